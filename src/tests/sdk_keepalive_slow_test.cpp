// The keep-alive loss with the real timings: a recorder that stops answering is reported lost
// (exception 0x8000) after about 45 to 60 seconds, and its user is freed.
#include <gtest/gtest.h>

#include <chrono>

#include "sdk_client.h"
#include "sdk_ctx.h"
#include "sdk_vmp_test_support.h"

namespace {

using std::chrono::seconds;

class KeepAliveRealTimings : public VmpNetTest {
protected:
    SDK_KEEPALIVE_TIMINGS_S Timings() const override { return SDK_KEEPALIVE_DEFAULT_TIMINGS; }
};

TEST_F(KeepAliveRealTimings, SilentRecorderIsLostWithinTheKeepAliveRule)
{
    auto sim = StartSim(SimConfig());
    const int32_t id = Login(*sim);
    ASSERT_GT(id, 0);
    recsim::Faults silent;
    silent.noAnswer = true;
    sim->SetFaults(silent);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitReports(1, seconds(90)));
    const auto took = std::chrono::steady_clock::now() - start;
    // Three checks in a row fail (15 s apart, each waiting 3 x 5 s); the first starts within a
    // period of the silence.
    EXPECT_GE(took, seconds(40));
    EXPECT_LE(took, seconds(66));
    EXPECT_EQ(Reports()[0].type, static_cast<uint32_t>(VOLDEX_EXCEPTION_KEEPALIVE));
    EXPECT_EQ(Reports()[0].userID, id);
    EXPECT_TRUE(WaitFor(
        [] {
            SDK_CTX_S *ctx = SDK_GetCtx();
            SDK_ReadLock(&ctx->stUserLock);
            const bool empty = ctx->ulUserCount == 0;
            SDK_Unlock(&ctx->stUserLock);
            return empty;
        },
        std::chrono::milliseconds(20000)));
}

} // namespace
