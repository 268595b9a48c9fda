// Logout against keep-alive on the same users: logins, logouts (twice at once), local clean-ups,
// direct checks and the keep-alive thread's own checks and frees all run together. Any use of a
// freed user record shows under AddressSanitizer or ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sdk_client.h"
#include "sdk_ctx.h"
#include "sdk_keepalive.h"
#include "sdk_user_life.h"
#include "sdk_vmp_test_support.h"
#include "vmp/sdk_msg_send.h"

namespace {

using std::chrono::milliseconds;

class LogoutHammer : public VmpNetTest {
protected:
    SDK_KEEPALIVE_TIMINGS_S Timings() const override
    {
        SDK_KEEPALIVE_TIMINGS_S t = SDK_KEEPALIVE_DEFAULT_TIMINGS;
        t.ulPeriodMs = 5;
        t.ulFreeStepMs = 2;
        return t;
    }
};

uint32_t UserCount()
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    SDK_ReadLock(&ctx->stUserLock);
    const uint32_t n = ctx->ulUserCount;
    SDK_Unlock(&ctx->stUserLock);
    return n;
}

TEST_F(LogoutHammer, LogoutKeepAliveAndCleanUpOnTheSameUsersRunClean)
{
    constexpr int kWorkers = 3;
    constexpr int kRounds = 6;
    SDK_SetRequestWaitMs(300);
    auto sim = StartSim(SimConfig());
    std::atomic<int> logins{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; round < kRounds; ++round) {
                const int32_t id = Login(*sim);
                if (id <= 0) {
                    continue;
                }
                ++logins;
                // Two logouts, a loss and direct checks of the same user, all at once.
                std::thread a([id] { VOLDEX_Logout(id); });
                std::thread b([id] { VOLDEX_Logout(id); });
                std::thread c([id, w, round] {
                    if ((w + round) % 2 == 0) {
                        SDK_CleanUser(id);
                    }
                    SDK_KeepAliveCheck(static_cast<uint32_t>(id));
                    SDK_KeepAliveCheck(static_cast<uint32_t>(id));
                });
                std::thread d([id] {
                    SDK_USER_CB_S *user = nullptr;
                    if (SDK_HoldUser(id, &user) == 0) {
                        VMP_KeepAlive(user);
                        SDK_ReleaseUser(user);
                    }
                });
                a.join();
                b.join();
                c.join();
                d.join();
            }
        });
    }
    for (auto &t : workers) {
        t.join();
    }
    EXPECT_GT(logins.load(), kWorkers * kRounds / 2);
    // The keep-alive thread frees every marked user once nothing uses it.
    EXPECT_TRUE(WaitFor([] { return UserCount() == 0; }, milliseconds(10000)));
}

} // namespace
