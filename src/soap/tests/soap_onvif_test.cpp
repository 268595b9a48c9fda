// ONVIF media and presets against the camera simulator: the profile choice, the stream URI and its
// rewrite, the preset tokens, the UsernameToken digest and the ONVIF faults.
#include <gtest/gtest.h>

#include <tuple>

#include <cstring>

#include "SOAP_IF.h"
#include "mw_sdk_onvif_client.h"
#include "sdk_err_table.h"
#include "soap_codes.h"
#include "soap_test_support.h"
#include "soap_text.h"

namespace soaptest {
namespace {

// Every test here starts with a user that is already logged in to the simulator. The tests look
// requests up by operation name or compare counts taken before and after a call, so they don't
// depend on what the login itself sent.
class CameraOnvif : public CameraTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first because the login needs a running simulator. A fatal
        // failure in SetUp keeps the test body from running, so tests may use user_ without a null
        // check.
        CameraTest::SetUp();
        ASSERT_GT(Login("cam-pass1", &user_), 0);
    }
    SDK_USER_CB_S *user_ = nullptr;
};

TEST_F(CameraOnvif, StreamUriOfEachStreamReachesTheCameraAtItsRtspPort)
{
    const std::string rtsp = std::to_string(sim_->RtspPort());
    // Each row ties a stream number to the profile token that must be asked for and a link mode to
    // the protocol number that must be sent: mode 1 gives "1", while 0 and 7 both give "0".
    struct {
        uint32_t stream, linkMode;
        const char *token, *protocol;
        std::string uri;
    } cases[] = {
        {1, 1, "token_main", "1", "rtsp://127.0.0.1:" + rtsp + "/media/video1"},
        {2, 0, "token_sub", "0", "rtsp://127.0.0.1:" + rtsp + "/media/video2"},   // no port in the answer
        {3, 7, "token_third", "0", "rtsp://127.0.0.1:" + rtsp + "/media/video3"}, // other link modes send UDP
    };
    for (const auto &c : cases) {
        char uri[MW_SDK_STREAM_URI_LEN];
        ASSERT_EQ(0u, MW_SDK_ONVIF_GetStreamUriByStream(user_, c.stream, 0, c.linkMode, uri)) << c.stream;
        EXPECT_EQ(c.uri, uri);
        // Each round adds one more GetStreamUri to the record, so the newest entry is the one that
        // belongs to this row.
        const camsim::Request last = sim_->Requests("GetStreamUri").back();
        EXPECT_EQ(c.token, last.fields.at("token"));
        EXPECT_EQ("0", last.fields.at("stream")) << "RTP-Unicast";
        EXPECT_EQ(c.protocol, last.fields.at("protocol"));
    }
}

TEST_F(CameraOnvif, ProfileIsChosenByNameAndOnlyWhenFixed)
{
    // The order is chosen to catch wrong selections for stream 2: taking the second entry would
    // give token_main, and taking the first matching name would give not_fixed. The right entry
    // has fixed set to false, so the attribute has to be present but needn't be true.
    sim_->SetProfiles({
        {"media_profile2", "not_fixed", std::nullopt, "rtsp://192.0.2.10/wrong"},
        {"media_profile1", "token_main", true, "rtsp://192.0.2.10/one"},
        {"media_profile2", "token_sub", false, "rtsp://192.0.2.10/two"},
    });
    char uri[MW_SDK_STREAM_URI_LEN];
    ASSERT_EQ(0u, MW_SDK_ONVIF_GetStreamUriByStream(user_, 2, 0, 1, uri));
    EXPECT_EQ("token_sub", sim_->Requests("GetStreamUri").back().fields.at("token"))
        << "stream 2 takes media_profile2 wherever it stands, never one without the fixed attribute";

    // The name matches stream 1 but the fixed attribute is absent, so the result is the same as
    // when no name matches.
    sim_->SetProfiles({{"media_profile1", "unfixed", std::nullopt, "rtsp://192.0.2.10/one"}});
    EXPECT_EQ(SOAP_ERR_NO_PROFILE, MW_SDK_ONVIF_GetStreamUriByStream(user_, 1, 0, 1, uri));
    EXPECT_EQ(VOLDEX_ERR_STREAM_NOT_READY, SDK_SoapErrToSdk(SOAP_ERR_NO_PROFILE));
    EXPECT_EQ(SOAP_ERR_NO_PROFILE, MW_SDK_ONVIF_GetStreamUriByStream(user_, 4, 0, 1, uri)) << "streams are 1..3";

    // An answer with no profiles at all is reported differently from one whose profiles don't fit:
    // SOAP_ERR_COMMON here, SOAP_ERR_NO_PROFILE above.
    sim_->SetProfiles({});
    EXPECT_EQ(SOAP_ERR_COMMON, MW_SDK_ONVIF_GetStreamUriByStream(user_, 1, 0, 1, uri)) << "no profile array";
}

TEST_F(CameraOnvif, RequestsCarryTheUsernameTokenOfTheLogin)
{
    char uri[MW_SDK_STREAM_URI_LEN];
    ASSERT_EQ(0u, MW_SDK_ONVIF_GetStreamUriByStream(user_, 1, 0, 1, uri));
    // One call for a stream URI sends two operations, GetProfiles to find the token and then
    // GetStreamUri, and both have to authenticate. The token's id must equal the user id stored in
    // the login information.
    for (const camsim::Request &r : sim_->Requests()) {
        if (r.op == "GetProfiles" || r.op == "GetStreamUri") {
            EXPECT_EQ("ok", r.fields.at("digest")) << r.op;
            EXPECT_EQ("admin", r.fields.at("wsse_user"));
            EXPECT_STREQ(user_->pstLoginInfo->szUserID, r.fields.at("wsse_id").c_str());
        }
    }
}

TEST_F(CameraOnvif, PresetsCarryTheNumberedTokenOfTheFirstProfile)
{
    EXPECT_EQ(0u, SOAP_PTZPreset(0, MW_SDK_PRESET_SET, 12, user_));
    EXPECT_EQ(0u, SOAP_PTZPreset(0, MW_SDK_PRESET_GOTO, 12, user_));
    EXPECT_EQ(0u, SOAP_PTZPreset(0, MW_SDK_PRESET_REMOVE, 12, user_));
    EXPECT_EQ(0u, SOAP_PTZPreset(0, 9, 12, user_)) << "other commands do nothing";
    const std::vector<camsim::Request> set = sim_->Requests("SetPreset");
    // Exactly one SetPreset also shows that the unknown command 9 wasn't treated as a set.
    ASSERT_EQ(1u, set.size());
    EXPECT_EQ("12ld", set[0].fields.at("token"));
    EXPECT_EQ("media_profile1", set[0].fields.at("profile"));
    EXPECT_EQ("", set[0].fields.at("name")) << "the name is sent empty";
    for (const char *op : {"GotoPreset", "RemovePreset"}) {
        const std::vector<camsim::Request> r = sim_->Requests(op);
        ASSERT_EQ(1u, r.size()) << op;
        EXPECT_EQ("12ld", r[0].fields.at("token"));
        EXPECT_EQ("media_profile1", r[0].fields.at("profile"));
        EXPECT_EQ("ok", r[0].fields.at("digest"));
    }
    // The preset made by the set is gone again, so the remove named the same token that the set
    // had created.
    EXPECT_TRUE(sim_->Presets().empty());
}

struct OnvifFaultCase {
    const char *name;
    const char *fault; // scripted fault; null: a wrong password fails the digest
    uint32_t code;
    // What SDK_SoapErrToSdk makes of code, which is the error the application gets to see.
    uint32_t lastError;
};

// Similar texts don't share a result: InvalidArgs is a parameter error, while InvalidArgVal ends
// as the common failure.
const OnvifFaultCase kOnvifFaults[] = {
    {"FailedDigest", nullptr, SOAP_ERR_NOT_AUTHORIZED, VOLDEX_ERR_NO_PERMISSION},
    {"InvalidArgs", "ter:InvalidArgs", SOAP_ERR_PARAM, VOLDEX_ERR_INVALID_PARAM},
    {"InvalidArgVal", "ter:InvalidArgVal", SOAP_ERR_COMMON, VOLDEX_ERR_FAIL},
    {"OutOfMemory", "ter:OutofMemory", SOAP_ERR_NOMEM, VOLDEX_ERR_MALLOC},
};

// The same faults in both forms a camera may send: SOAP 1.2 (env:Code, env:Subcode, env:Reason as
// application/soap+xml, as ONVIF cameras answer) and SOAP 1.1 (faultcode, faultstring, text/xml).
enum class FaultForm {
    Soap11,
    Soap12
};

// The inherited set-up logs in before the test body scripts a fault or spoils the password, so the
// login itself always runs under normal conditions.
class CameraOnvifFault : public CameraOnvif,
                         public ::testing::WithParamInterface<std::tuple<OnvifFaultCase, FaultForm>> {};

TEST_P(CameraOnvifFault, MapsToTheResultCode)
{
    const OnvifFaultCase &c = std::get<0>(GetParam());
    sim_->SetSoap12(std::get<1>(GetParam()) == FaultForm::Soap12);
    // Without a scripted fault the stored password is overwritten after the login. The next
    // request then computes its digest from the wrong password and the simulator rejects it by its
    // own check.
    if (c.fault != nullptr)
        sim_->SetFault("GotoPreset", c.fault);
    else
        std::snprintf(user_->pstLoginInfo->szPassword, sizeof user_->pstLoginInfo->szPassword, "not-the-password");
    const uint32_t rc = SOAP_PTZPreset(0, MW_SDK_PRESET_GOTO, 1, user_);
    EXPECT_EQ(c.code, rc);
    EXPECT_EQ(c.lastError, SDK_SoapErrToSdk(rc));
    // Makes sure that the refusal came from the digest and not from some other failure with the
    // same code.
    if (c.fault == nullptr) {
        EXPECT_EQ("bad", sim_->Requests("GotoPreset").at(0).fields.at("digest"));
    }
}

// Four faults in two forms give eight tests.
INSTANTIATE_TEST_SUITE_P(Cases, CameraOnvifFault,
                         ::testing::Combine(::testing::ValuesIn(kOnvifFaults),
                                            ::testing::Values(FaultForm::Soap11, FaultForm::Soap12)),
                         [](const auto &info) {
                             // Test names must be unique and purely alphanumeric, so the form is
                             // appended to the fault's name, as in InvalidArgsSoap12.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == FaultForm::Soap12 ? "Soap12" : "Soap11");
                         });

TEST_F(CameraOnvif, UserWithoutLoginInformationIsRefusedBeforeSending)
{
    // A user block that was created directly and never logged in, so it has no login information
    // to build a token from.
    SDK_USER_CB_S *recorder = nullptr;
    ASSERT_EQ(0u, SDK_CreateUserCB(&recorder));
    char uri[MW_SDK_STREAM_URI_LEN];
    // The count is taken after the login, so the comparison below covers just the three refused
    // calls.
    const size_t before = sim_->Requests().size();
    EXPECT_EQ(SOAP_ERR_USER_INVALID, MW_SDK_ONVIF_GetStreamUri(recorder, "token_main", 0, 1, uri));
    EXPECT_EQ(SOAP_ERR_PARAM, MW_SDK_ONVIF_GetStreamUri(user_, nullptr, 0, 1, uri));
    EXPECT_EQ(SOAP_ERR_PARAM, SOAP_PTZPreset(0, MW_SDK_PRESET_SET, 1, nullptr));
    EXPECT_EQ(before, sim_->Requests().size());
    SDK_FreeUserCB(recorder);
}

} // namespace
} // namespace soaptest
