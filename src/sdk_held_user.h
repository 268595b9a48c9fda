/*
 * sdk_held_user.h - a user record held for the length of one public call: found by ID with
 * SDK_HoldUser (a held record is not freed by the keep-alive path) and released on every way out,
 * with the entry of the user's driver the call dispatches to.
 */
#ifndef SDK_HELD_USER_H
#define SDK_HELD_USER_H

#include <cstdint>

#include "sdk_ctx.h"
#include "sdk_driver.h"
#include "sdk_user.h"
#include "sdk_user_life.h"

class SdkHeldUser {
public:
    SdkHeldUser() = default;
    ~SdkHeldUser()
    {
        if (user_ != nullptr) {
            SDK_ReleaseUser(user_);
        }
    }
    SdkHeldUser(const SdkHeldUser &) = delete;
    SdkHeldUser &operator=(const SdkHeldUser &) = delete;

    // 0, or the code kept as last error with the text logged.
    uint32_t Hold(int32_t lUserID, const char *pcFailText)
    {
        const uint32_t rc = SDK_HoldUser(lUserID, &user_);
        if (rc != 0) {
            user_ = nullptr;
            SDK_REPORT(rc, "%s", pcFailText);
        }
        return rc;
    }
    // Hold for one operation of the user's driver: as Hold, and 8 (kept as last error) when the
    // user's protocol does not have it; the record stays held until the end of the call. On 0
    // *pfnOut is the driver's entry.
    template <typename Entry>
    uint32_t HoldFor(int32_t lUserID, Entry SDK_DRIVER_S::*pEntry, Entry *pfnOut, const char *pcFailText)
    {
        if (const uint32_t rc = Hold(lUserID, pcFailText); rc != 0) {
            return rc;
        }
        const SDK_DRIVER_S *driver = SDK_DriverOf(user_);
        *pfnOut = driver != nullptr ? driver->*pEntry : nullptr;
        if (*pfnOut == nullptr) {
            return SDK_REPORT(VOLDEX_ERR_NOT_SUPPORT, "not supported by %s",
                              driver != nullptr ? driver->pcName : "the device");
        }
        return 0;
    }
    SDK_USER_CB_S *Get() const { return user_; }

private:
    SDK_USER_CB_S *user_ = nullptr;
};

#endif /* SDK_HELD_USER_H */
