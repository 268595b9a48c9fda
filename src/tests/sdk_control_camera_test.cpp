// Device control of an IP camera through the public functions, against the camera simulator: PTZ
// and presets go to the camera's own operations (the preset index as given), refusals keep the
// translated camera code, and unknown commands are refused before anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VoldexNetSDK.h"
#include "soap_test_support.h"

namespace {

// Each test starts with a user logged in to the camera simulator; user_ is the handle for the
// public functions.
class SdkControlCamera : public soaptest::CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        user_ = Login("cam-pass1", &record_);
        // A fatal failure in SetUp keeps the test body from running with an invalid user.
        ASSERT_GT(user_, 0);
    }

    size_t Sent(const char *op) const { return sim_->Requests(op).size(); }

    SDK_USER_CB_S *record_ = nullptr;
    int32_t user_ = -1;
};

TEST_F(SdkControlCamera, PresetCommandsReachTheCameraWithTheGivenIndex)
{
    struct Case {
        const char *name;
        uint32_t cmd;
        const char *op;
    };
    const Case cases[] = {
        {"set", VOLDEX_PRESET_SET, "SetPreset"},
        {"go to", VOLDEX_PRESET_GOTO, "GotoPreset"},
        {"delete", VOLDEX_PRESET_DELETE, "RemovePreset"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(1, VOLDEX_PTZPreset(user_, 0, c.cmd, 7)) << VOLDEX_GetLastError();
        const std::vector<camsim::Request> sent = sim_->Requests(c.op);
        // Exactly one request per command: a repeat or an additional query under this operation
        // would fail here. It also makes the access to the first element valid.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].fields.at("token"), "7ld");
    }
}

TEST_F(SdkControlCamera, PtzCommandsReachTheCamera)
{
    ASSERT_EQ(1, VOLDEX_PTZControl(user_, 2, VOLDEX_PTZ_PAN_LEFT, 0, 4)) << VOLDEX_GetLastError();
    // With the stop option set, the camera gets the stop-all code instead of the pan code, as the
    // second request below shows. The recorder path differs: there the pan code goes out
    // unchanged.
    ASSERT_EQ(1, VOLDEX_PTZControl(user_, 2, VOLDEX_PTZ_PAN_LEFT, 1, 4)) << "the stop option";
    const std::vector<camsim::Request> sent = sim_->Requests("SDK-PtzCommand");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].fields.at("cmd"), std::to_string(VOLDEX_PTZ_PAN_LEFT));
    EXPECT_EQ(sent[0].fields.at("para1"), "4");
    EXPECT_EQ(sent[0].fields.at("channel"), "2");
    EXPECT_EQ(sent[1].fields.at("cmd"), std::to_string(VOLDEX_PTZ_STOP_ALL));
}

TEST_F(SdkControlCamera, RefusedPtzKeepsTheTranslatedCameraCode)
{
    // The simulator answers the operation with this fault text, and the SDK has to turn the text
    // into its own error code.
    sim_->SetFault("SDK-PtzCommand", "SOAP-ENC:Serial mode don't match");
    EXPECT_EQ(0, VOLDEX_PTZControl(user_, 0, VOLDEX_PTZ_TILT_UP, 0, 3));
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_SERIAL_MODE));
}

TEST_F(SdkControlCamera, UnknownCommandsAreRefusedWithoutAnyRequest)
{
    EXPECT_EQ(0, VOLDEX_PTZPreset(user_, 0, 3, 1));
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_INVALID_PARAM));
    EXPECT_EQ(0, VOLDEX_PTZControl(user_, 0, 0x0600, 0, 3));
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_INVALID_PARAM));
    // The counts are unsigned, so the sum is zero only if none of the four operations was sent.
    EXPECT_EQ(Sent("SDK-PtzCommand") + Sent("SetPreset") + Sent("GotoPreset") + Sent("RemovePreset"), 0u);
}

} // namespace
