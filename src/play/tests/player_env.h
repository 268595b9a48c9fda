// The stream player set up once for a test program that opens ports: XPlayer_Init with a short
// receive wait, the decoders' frame threads (0: the library's automatic count) and, where the
// program watches for them, the exception callback; XPlayer_Cleanup at the program's end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "module_code.h"
#include "module_net.h"
#include "player_sdk_func.h"

namespace playtest {

constexpr uint32_t kTestRecvWaitMs = 50;

class PlayerEnv : public ::testing::Environment {
public:
    explicit PlayerEnv(uint32_t decodeThreads = 0, XP_EXCEPTION_CB onException = nullptr)
        : decodeThreads_(decodeThreads), onException_(onException)
    {}
    void SetUp() override
    {
        ASSERT_EQ(XPlayer_Init(), 0u);
        XXNET_SetRecvWaitMs(kTestRecvWaitMs);
        XXCODE_SetDecodeThreads(decodeThreads_);
        if (onException_ != nullptr)
            XPlayer_SetExceptionCB(onException_);
    }
    void TearDown() override { XPlayer_Cleanup(); }

private:
    uint32_t decodeThreads_;
    XP_EXCEPTION_CB onException_;
};

} // namespace playtest
