// What a client posts to the SDK's notification server: the bytes are one connection's input (HTTP
// request or requests, SOAP envelope, Notify messages), served as the server serves a connection
// from the subscribed camera's address, through the alarm callback. The texts the event client
// reads itself (time, reference identifier and host, decimal values, topic) get the same bytes.
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "VoldexNetSDK.h"
#include "mw_sdk_event_client.h"
#include "sdk_ctx.h"
#include "sdk_start.h"
#include "soapH.h"

namespace {

constexpr uint32_t kCameraIP = 0x7F000001; // 127.0.0.1
constexpr const char *kReference = "http://127.0.0.1:81/onvif/Subscription?Idx=1";

std::string_view g_input;

size_t FakeRecv(struct soap *, char *buf, size_t len)
{
    const size_t n = len < g_input.size() ? len : g_input.size();
    if (n != 0) {
        std::memcpy(buf, g_input.data(), n);
        g_input.remove_prefix(n);
    }
    return n;
}
int FakeSend(struct soap *, const char *, size_t)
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

void OnAlarm(int32_t, uint32_t, void *info, uint32_t length)
{
    if (length == sizeof(tagVOLDEXAlarmInfo)) {
        int64_t time;
        std::memcpy(&time, info, sizeof time);
        asm volatile("" : : "r"(time));
    }
}

// An SDK context (the stream player only: no protocol's threads) with its alarm callback and one
// camera user subscribed at 127.0.0.1.
bool Setup()
{
    SDK_RegisterPlayer(&SDK_StreamPlayer());
    if (SDK_Start() != 1 || VOLDEX_SetAlarmMessCallBack(OnAlarm) != 1) {
        return false;
    }
    SDK_USER_CB_S *user = nullptr;
    if (SDK_CreateUserCB(&user) != 0) {
        return false;
    }
    user->ulProtocol = SDK_PROTOCOL_IPC;
    user->ulUserID = SDK_DrawUserID();
    std::strcpy(user->pstLoginInfo->szServerIP, "127.0.0.1");
    std::strcpy(user->pstLoginInfo->szSubscribeRef, kReference);
    user->pstLoginInfo->ulSubscribeID = 1;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Setup();
    // The connection's descriptor: no socket, so the server takes the peer the accept noted.
    static const int connection = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (!ready || connection < 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char *>(data), size);
    int64_t seconds = 0;
    int32_t value = 0;
    uint32_t code = 0;
    char host[64];
    MW_SDK_EVENT_ParseUtcTime(text.c_str(), &seconds);
    MW_SDK_EVENT_ReadDecimal(text.c_str(), &value);
    MW_SDK_EVENT_ReferenceID(text.c_str());
    MW_SDK_EVENT_ReferenceHost(text.c_str(), host, sizeof host);
    MW_SDK_EVENT_FindTopic(text.c_str(), &code);
    MW_SDK_EVENT_ApplyState(0x40005, text.c_str());

    struct soap *s = MW_SDK_EVENT_NewContext();
    if (s == nullptr) {
        return 0;
    }
    g_input = std::string_view(reinterpret_cast<const char *>(data), size);
    s->frecv = FakeRecv;
    s->fsend = FakeSend;
    s->fclosesocket = FakeCloseSocket;
    s->fshutdownsocket = FakeShutdown;
    s->socket = connection;
    s->ip = kCameraIP;
    MW_SDK_EVENT_ServeConnection(s);
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
    return 0;
}
