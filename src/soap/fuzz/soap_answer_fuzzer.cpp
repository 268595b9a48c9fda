// Camera answers into the camera clients: the bytes stand for what the camera sends back (one
// answer per call, split at "\n--next--\n"), parsed by gSOAP and copied out by the login, the
// capability query and the stream-URI choice with its rewrite.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mw_sdk_newclient_shell.h"
#include "mw_sdk_onvif_client.h"
#include "soap_call.h"
#include "soap_text.h"

namespace {

constexpr std::string_view kSeparator = "\n--next--\n";
constexpr size_t kAnswers = 4; // login, capability, profiles, stream URI
constexpr SOAP_SOCKET kFakeSocket = 3;

std::vector<std::string_view> g_answers;
size_t g_next = 0;      // the answer of the next call
std::string_view g_now; // what is left of the current answer

SOAP_SOCKET FakeOpen(struct soap *, const char *, const char *, int)
{
    g_now = g_next < g_answers.size() ? g_answers[g_next] : std::string_view();
    ++g_next;
    return kFakeSocket;
}
int FakeSend(struct soap *, const char *, size_t)
{
    return SOAP_OK;
}
size_t FakeRecv(struct soap *, char *buf, size_t len)
{
    const size_t n = len < g_now.size() ? len : g_now.size();
    if (n == 0)
        return 0;
    std::memcpy(buf, g_now.data(), n);
    g_now.remove_prefix(n);
    return n;
}
int FakeClose(struct soap *)
{
    return SOAP_OK;
}
int FakeCloseSocket(struct soap *, SOAP_SOCKET)
{
    return SOAP_OK;
}
int FakeShutdown(struct soap *, SOAP_SOCKET, int)
{
    return SOAP_OK;
}

void Prepare(struct soap *s)
{
    s->fopen = FakeOpen;
    s->fsend = FakeSend;
    s->frecv = FakeRecv;
    s->fclose = FakeClose;
    s->fclosesocket = FakeCloseSocket;
    s->fshutdownsocket = FakeShutdown;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool prepared = (MW_SDK_SetCallPrepare(Prepare), true);
    (void)prepared;
    g_answers.clear();
    g_next = 0;
    std::string_view input(reinterpret_cast<const char *>(data), size);
    while (g_answers.size() + 1 < kAnswers) {
        const size_t at = input.find(kSeparator);
        if (at == std::string_view::npos)
            break;
        g_answers.push_back(input.substr(0, at));
        input.remove_prefix(at + kSeparator.size());
    }
    g_answers.push_back(input);

    SDK_USER_CB_S user{};
    SDK_LOGIN_INFO_S info{};
    user.pstLoginInfo = &info;
    std::strcpy(info.szUserName, "admin");
    std::strcpy(info.szPassword, "secret");
    std::strcpy(info.szServerIP, "10.0.0.5");
    info.usServerPort = 81;
    user.usMediaPort = 10554;

    MW_SDK_Login(&user);
    char capability[64];
    uint32_t len = sizeof capability;
    MW_SDK_GetCapability(&user, 2, &len, capability);
    char uri[MW_SDK_STREAM_URI_LEN];
    if (MW_SDK_ONVIF_GetStreamUriByStream(&user, 1, 0, 1, uri) == 0) {
        char ip[64];
        MW_SDK_GetIPFromURI(uri, ip, sizeof ip);
        MW_SDK_AddAuthToURI(uri, sizeof uri, info.szUserName, info.szPassword);
    }
    return 0;
}
