// Readers of the cloud's commands, the probes and the device list.
#include "nubra_parse.h"

#include <cstdio>
#include <cstring>

namespace {

/* First occurrence of the needle in [p, end), or null. */
const char *Find(const char *p, const char *end, const char *needle)
{
    const size_t n = std::strlen(needle);
    // Also ends the callers' repeated searches: once the rest of the range is shorter than the
    // needle, there can be no further match.
    if (p == nullptr || n == 0 || static_cast<size_t>(end - p) < n) {
        return nullptr;
    }
    const void *hit = memmem(p, static_cast<size_t>(end - p), needle, n);
    return static_cast<const char *>(hit);
}

/* Copies [p, up to '<' or end) into out, cut to cap - 1. */
void CopyUntilTag(const char *p, const char *end, char *out, size_t cap)
{
    size_t n = 0;
    // Compares with end before reading the byte, and keeps one place for the NUL: a cap of 16
    // copies at most 15 characters. cap must be at least 1.
    while (p + n < end && p[n] != '<' && n + 1 < cap) {
        ++n;
    }
    std::memcpy(out, p, n);
    out[n] = '\0';
}

/* The integer right after tag, or fallback. */
int IntAfter(const char *buf, const char *end, const char *tag, int fallback)
{
    const char *hit = Find(buf, end, tag);
    int value = 0;
    const char *next = nullptr;
    // A missing tag, text without digits and a number beyond 32 bits all end in the fallback, so
    // callers cannot tell them apart.
    if (hit == nullptr || !NubraReadInt(hit + std::strlen(tag), end, &value, &next)) {
        return fallback;
    }
    return value;
}

} // namespace

bool NubraReadInt(const char *p, const char *end, int *value, const char **next)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) {
        ++p;
    }
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    int64_t v = 0;
    const char *start = p;
    while (p < end && *p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        // Checked at each digit, so v cannot overflow however long the number is. One more than
        // INT32_MAX may pass, because -2147483648 needs it; without the minus sign the range check
        // after the loop refuses that value.
        if (v > static_cast<int64_t>(INT32_MAX) + 1) {
            return false;
        }
        ++p;
    }
    // A lone sign or no digit at all is a failure, not a zero.
    if (p == start) {
        return false;
    }
    v = negative ? -v : v;
    if (v > INT32_MAX || v < INT32_MIN) {
        return false;
    }
    *value = static_cast<int>(v);
    *next = p;
    return true;
}

bool NubraFindText(const char *buf, size_t len, const char *tag, char *out, size_t cap)
{
    if (cap == 0) {
        return false;
    }
    out[0] = '\0';
    if (buf == nullptr) {
        return false;
    }
    const char *end = buf + len;
    const char *hit = Find(buf, end, tag);
    if (hit == nullptr) {
        return false;
    }
    CopyUntilTag(hit + std::strlen(tag), end, out, cap);
    return true;
}

NubraCommandKind LibOrvNubra_ParseCommand(const uint8_t *bytes, size_t len, NubraCommand *out, bool *incomplete)
{
    // Zeroing first makes the kind NUBRA_CMD_OTHER and leaves unread fields 0 or empty on
    // whichever path returns.
    std::memset(out, 0, sizeof *out);
    if (incomplete != nullptr) {
        *incomplete = false;
    }
    const char *buf = reinterpret_cast<const char *>(bytes);
    const char *end = buf + len;
    if (buf == nullptr) {
        return NUBRA_CMD_OTHER;
    }
    if (Find(buf, end, "<t>TryStun</t>") != nullptr) {
        NubraTryStun &s = out->stun;
        if (const char *sp = Find(buf, end, "<sp>")) {
            int first = 0;
            int second = 0;
            const char *next = nullptr;
            // For "5000;6000" peerPort becomes 6000. The first number must be readable but is not
            // kept, and the ';' has to follow it without a blank.
            if (NubraReadInt(sp + 4, end, &first, &next) && next < end && *next == ';' &&
                NubraReadInt(next + 1, end, &second, &next)) {
                s.peerPort = second;
            }
        }
        // The needles include the closing bracket, so the search for the ci tag does not stop at a
        // cid tag.
        NubraFindText(buf, len, "<ci>", s.peerAddr, sizeof s.peerAddr);
        NubraFindText(buf, len, "<cid>", s.sessionId, sizeof s.sessionId);
        NubraFindText(buf, len, "<op>", s.op, sizeof s.op);
        // Only a port of 0 counts as missing; its range is not checked here. Fields that were read
        // stay in out, although the kind remains NUBRA_CMD_OTHER.
        if (s.peerAddr[0] == '\0' || s.sessionId[0] == '\0' || s.peerPort == 0) {
            if (incomplete != nullptr) {
                *incomplete = true;
            }
            return NUBRA_CMD_OTHER;
        }
        out->kind = NUBRA_CMD_TRY_STUN;
        return out->kind;
    }
    if (Find(buf, end, "<t>TryDetect</t>") != nullptr) {
        NubraTryDetect &d = out->detect;
        // The numbers are taken as they come. The limits on length, count and interval are kept by
        // LibOrvNubra_StartUdpForward.
        d.srcPort = IntAfter(buf, end, "<sp>", 0);
        d.dstPort = IntAfter(buf, end, "<dp>", 0);
        d.length = IntAfter(buf, end, "<pl>", 0);
        d.count = IntAfter(buf, end, "<pn>", 0);
        d.intervalMs = IntAfter(buf, end, "<pt>", 0);
        NubraFindText(buf, len, "<si>", d.srcAddr, sizeof d.srcAddr);
        NubraFindText(buf, len, "<di>", d.dstAddr, sizeof d.dstAddr);
        out->kind = NUBRA_CMD_TRY_DETECT;
        return out->kind;
    }
    return NUBRA_CMD_OTHER;
}

void LibOrvNubra_ParsePeerProbe(const uint8_t *bytes, size_t len, NubraProbe *out)
{
    std::memset(out, 0, sizeof *out);
    const char *buf = reinterpret_cast<const char *>(bytes);
    if (buf == nullptr) {
        return;
    }
    NubraFindText(buf, len, "<PeerID>", out->id, sizeof out->id);
    NubraFindText(buf, len, "<PeerIP>", out->addr, sizeof out->addr);
    out->port = IntAfter(buf, buf + len, "<PeerPort>", 0);
}

size_t LibOrvNubra_FormatProbe(const char *id, const char *addr, int port, char *out, size_t cap)
{
    const int n = std::snprintf(out, cap, "<root><PeerID>%s</PeerID><PeerIP>%s</PeerIP><PeerPort>%d</PeerPort></root>",
                                id != nullptr ? id : "", addr != nullptr ? addr : "", port);
    // snprintf returns the length the whole text needs, so n >= cap reveals a cut probe. The
    // markup takes 68 characters; a 63-character id, a 15-character address and a 5-digit port
    // bring it to 151.
    if (n < 0 || static_cast<size_t>(n) >= cap || static_cast<size_t>(n) > NUBRA_PROBE_MAX) {
        return 0;
    }
    return static_cast<size_t>(n);
}

void LibOrvNubra_ParseDeviceList(const char *buf, size_t len, NubraDeviceList *out)
{
    std::memset(out, 0, sizeof *out);
    if (buf == nullptr) {
        return;
    }
    const char *end = buf + len;
    const char *p = buf;
    // Serial numbers and names are gathered in two passes that both start at buf, so it does not
    // matter which of the two stands first within a device. The third of each lands in devices[2].
    for (size_t i = 0; i < NUBRA_MAX_DEVICES; ++i) {
        const char *hit = Find(p, end, "<sn>");
        if (hit == nullptr) {
            break;
        }
        CopyUntilTag(hit + 4, end, out->devices[i].sn, sizeof out->devices[i].sn);
        p = hit + 4;
    }
    p = buf;
    size_t names = 0;
    while (names < NUBRA_MAX_DEVICES) {
        // The opening bracket is part of the needle, which keeps this search from matching inside
        // an sn tag.
        const char *hit = Find(p, end, "<n>");
        if (hit == nullptr) {
            break;
        }
        CopyUntilTag(hit + 3, end, out->devices[names].name, sizeof out->devices[names].name);
        ++names;
        p = hit + 3;
    }
    // Names alone set the count: three serial numbers with two names give 2, and the third serial
    // number stays in a slot beyond the count.
    out->count = static_cast<int>(names);
    NubraFindText(buf, len, "<sip>", out->stunHost, sizeof out->stunHost);
}
