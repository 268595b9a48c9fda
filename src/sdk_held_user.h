/*
 * sdk_held_user.h - a user record held for the length of one public call: found by ID with
 * SDK_HoldUser (a held record is not freed by the keep-alive path) and released on every way out.
 */
#ifndef SDK_HELD_USER_H
#define SDK_HELD_USER_H

#include <cstdint>

#include "sdk_client.h"
#include "sdk_ctx.h"
#include "sdk_user.h"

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
            SDK_LOG(rc, "%s", pcFailText);
            SDK_SetLastError(rc);
        }
        return rc;
    }
    // Hold for an operation only recorders have: as Hold, and 8 (kept as last error) for an
    // IP-camera user, whose record stays held until the end of the call.
    uint32_t HoldRecorder(int32_t lUserID, const char *pcFailText)
    {
        if (const uint32_t rc = Hold(lUserID, pcFailText); rc != 0) {
            return rc;
        }
        if (IsCamera()) {
            SDK_LOG(VOLDEX_ERR_NOT_SUPPORT, "not supported by an IP camera");
            SDK_SetLastError(VOLDEX_ERR_NOT_SUPPORT);
            return VOLDEX_ERR_NOT_SUPPORT;
        }
        return 0;
    }
    SDK_USER_CB_S *Get() const { return user_; }
    bool IsCamera() const { return user_->ulProtocol == SDK_PROTOCOL_IPC; }

private:
    SDK_USER_CB_S *user_ = nullptr;
};

#endif /* SDK_HELD_USER_H */
