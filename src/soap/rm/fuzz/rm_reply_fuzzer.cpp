// Fuzzes what a camera sends: the framing of replies and interleaved packets on the RTSP
// connection (as the receive step cuts them, in the given read sizes), the reply parser and the
// challenge reader on every message found, and stream URLs and the log masking.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rm_wire.h"

namespace {

void OnUnit(void *, const RM_UNIT_S *u, const uint8_t *unit)
{
    if (u->enKind != RM_UNIT_RTSP)
        return;
    /* the message ring hands messages on as zero-terminated text */
    std::vector<char> text(unit, unit + u->ulTake);
    text.push_back('\0');
    RM_REPLY_S reply;
    RM_ParseRTSPMsg(text.data(), u->ulTake, &reply, nullptr);
    static RM_WIRE_SESSION_S session;
    GetAuthenticateInfo(text.data(), u->ulTake, &session, nullptr);
    if (session.szRealm[0] != '\0') {
        RM_REQ_BUF_S req;
        std::strcpy(session.szURL, "rtsp://127.0.0.1/x");
        if (RM_BuildRequest(RM_METHOD_OPTIONS, &session, 1, &req) == RM_OK) {
            RM_AddDigestAuth("OPTIONS", &session, &req);
            RM_AddBasicAuth(&session, &req);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* first byte: read size (1 to 256 bytes per read), so splits at every position are tried */
    if (size < 1)
        return 0;
    size_t chunk = static_cast<size_t>(data[0]) + 1;
    data += 1;
    size -= 1;
    static std::vector<uint8_t> buf(kRmRcvBufLen);
    size_t held = 0;
    size_t pos = 0;
    while (pos < size) {
        while (held + kRmRcvChunk > kRmRcvBufLen) {
            size_t drop = RM_CorrectBufError(buf.data(), held);
            std::memmove(buf.data(), buf.data() + drop, held - drop);
            held -= drop;
        }
        size_t n = std::min(chunk, size - pos);
        std::memcpy(buf.data() + held, data + pos, n);
        held += n;
        pos += n;
        held = RM_ConsumeUnits(buf.data(), held, OnUnit, nullptr, nullptr);
    }
    /* also the raw input as one message, as a stream URL and through the log masking */
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    RM_REPLY_S reply;
    RM_ParseRTSPMsg(text.data(), size, &reply, nullptr);
    static RM_WIRE_SESSION_S url;
    if (RM_GetUserPassword(text.data(), &url, nullptr) == RM_OK)
        RM_GetIpPort(&url, nullptr);
    static char masked[kRmMsgBufLen];
    RM_MaskMessage(text.data(), masked, sizeof(masked));
    RM_MaskUrl(text.data(), masked, 16);
    return 0;
}
