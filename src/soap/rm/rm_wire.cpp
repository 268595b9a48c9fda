/*
 * rm_wire.cpp - URL, request texts, reply parsing, authorization and framing of the RTSP client.
 */
#include "rm_wire.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "sdk_base64.h"
#include "sdk_md5.h"
#include "sdk_text.h"

namespace {

constexpr std::string_view kScheme = "rtsp://";
// The blank at the end belongs to the marker: the framing needs all nine characters before it
// takes bytes as the start of a reply. A shorter match at the end of the buffer goes through
// IsMarkerPrefix instead.
constexpr std::string_view kMarkerReply = "RTSP/1.0 ";
constexpr std::string_view kMarkerAnnounce = "ANNOUNCE ";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr size_t kMarkerLen = 9; /* both text markers are nine characters */
/* Body of the kept-stream announcement; Content-Length 24 counts the two CR LF pairs after it. */
constexpr const char *kKeepStreamHeaders =
    "Content-Length: 24\r\nContent-Type: text/parameters\r\n\r\nANNOUNCE_KEEP_STREAM";
constexpr const char *kInterleaved01 = "interleaved=0-1";

// Indexed directly by enStreamType, so the order must follow RM_STREAM_TYPE_E (0 to 5).
// RM_BuildRequest checks that range before it reads the table; a new transport kind needs an entry
// here and a wider check there.
const char *const kTransportToken[] = {"RTP/AVP/TCP", "RTP/AVP", "TS/TCP", "TS/UDP", "ORVANE1/TCP", "ORVANE2/TCP"};

// Works on ASCII letters only and ignores the process locale, so protocol names compare the same
// way everywhere.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

// Returns a view into the same text, so it lives only as long as the caller's buffer. A CR is
// removed at the end only, which copes with a stray one left before the line break.
std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

/* Copies s into a buffer of cap bytes; false (and nothing copied) when it does not fit. */
/* URL user information is percent-encoded (RFC 3986, 3.2.1): "%40" stands for '@'. A '%' that
 * is not followed by two hex digits stays as it is. */
int HexValue(char c)
{
    // The result is 0 to 15, or -1 for anything else; PercentDecode relies on the negative value
    // to recognise a '%' that starts no escape.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The result is never longer than the input. "a%40b" gives "a@b", while "50%" and "%zz" come back
// unchanged. Decoding is a single pass: "%2540" gives "%40", not "@".
std::string PercentDecode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // The bound i + 2 < s.size() keeps both digit reads inside the view, so a '%' among the
        // last two characters is copied literally.
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}


// The URL is later written into the request line as it stands, so a blank would split that line
// and a CR LF would end it early. The loop reads unsigned char, because with a signed char bytes
// from 0x80 up would be negative and count as control characters.
bool HasControlOrBlank(std::string_view s)
{
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7f)
            return true;
    return false;
}

/* Walks the header lines of an RTSP message: calls fn(name, value) for each "Name: value" line
 * after the first line, up to the empty line (or the end of the text). */
template <typename Fn>
void ForEachHeader(std::string_view text, Fn fn)
{
    // The search for the first CR LF skips the request or status line. Text without any CR LF
    // therefore yields no headers and fn is not called.
    size_t pos = text.find("\r\n");
    while (pos != std::string_view::npos) {
        pos += 2;
        size_t end = text.find("\r\n", pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (line.empty())
            return;
        size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            // fn returns true to go on and false to stop the walk. Lines without a colon are
            // passed over. Both views point into text, so a callback that keeps them, as
            // GetAuthenticateInfo does, depends on that text staying in place.
            if (!fn(TrimBlanks(line.substr(0, colon)), TrimBlanks(line.substr(colon + 1))))
                return;
        }
        pos = end;
    }
}

// The whole view must be digits: "80" is read, while "80a", "-1", an empty view and a number
// beyond 64 bits fail. After a failure *pOut must not be used, since "80a" has already stored 80
// there.
bool ParseU64(std::string_view s, uint64_t *pOut)
{
    if (s.empty())
        return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), *pOut);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

/* Reads the decimal number at the start of s (after blanks); false when none. */
bool LeadingU64(std::string_view s, uint64_t *pOut)
{
    // For "200 OK" the count stops at the blank and 200 is read. Text after the digits is accepted
    // here, unlike in ParseU64, but a run of digits too large for 64 bits still fails.
    s = TrimBlanks(s);
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9')
        ++n;
    return n > 0 && ParseU64(s.substr(0, n), pOut);
}

/* Appends text to a request buffer; false when it does not fit. */
bool Append(RM_REQ_BUF_S *pstReq, std::string_view s)
{
    // ulLen doesn't count the terminating zero; the + 1 reserves room for it. A piece that doesn't
    // fit is refused whole, so the buffer stays terminated and holds what it had before.
    if (pstReq->ulLen + s.size() + 1 > sizeof(pstReq->acText))
        return false;
    std::memcpy(pstReq->acText + pstReq->ulLen, s.data(), s.size());
    pstReq->ulLen += s.size();
    pstReq->acText[pstReq->ulLen] = '\0';
    return true;
}

bool AppendU64(RM_REQ_BUF_S *pstReq, uint64_t v)
{
    // The largest 64-bit value has 20 digits, so 24 bytes suffice and the conversion result needs
    // no check.
    char ac[24];
    auto r = std::to_chars(ac, ac + sizeof(ac), v);
    return Append(pstReq, std::string_view(ac, static_cast<size_t>(r.ptr - ac)));
}

/* Appends s as the inside of a quoted string (RFC 2616 quoted-pair for '"' and '\'). */
bool AppendQuoted(RM_REQ_BUF_S *pstReq, std::string_view s)
{
    // Goes character by character, so a failure can leave part of the text in the buffer; callers
    // have to discard the request line then. The value a"b is written as a\"b.
    for (char c : s) {
        if ((c == '"' || c == '\\') && !Append(pstReq, "\\"))
            return false;
        if (!Append(pstReq, std::string_view(&c, 1)))
            return false;
    }
    return true;
}

/* Inserts s at offset pos of the request. */
bool InsertAt(RM_REQ_BUF_S *pstReq, size_t pos, std::string_view s)
{
    // Both checks come before any byte moves, so a failed insertion leaves the request as it was.
    // s must not point into the same request, because the move below would shift or overwrite it.
    if (pos > pstReq->ulLen || pstReq->ulLen + s.size() + 1 > sizeof(pstReq->acText))
        return false;
    // The + 1 moves the terminating zero along with the tail.
    std::memmove(pstReq->acText + pos + s.size(), pstReq->acText + pos, pstReq->ulLen - pos + 1);
    std::memcpy(pstReq->acText + pos, s.data(), s.size());
    pstReq->ulLen += s.size();
    return true;
}

void HexDigest(std::string_view data, char acOut[33])
{
    MD5_HexDigest(data.data(), data.size(), acOut);
}

/* Value of the quoted or plain parameter name=... in an authentication header value. Writes the
 * unescaped value; returns 0, RM_ERR_PARAM when absent, RM_ERR_TOO_LONG over ulMax. */
uint32_t AuthParam(std::string_view value, std::string_view name, char *pcOut, size_t ulMax)
{
    // Reads the parameters from left to right and steps over each value as a unit, so a name
    // inside another parameter's quoted string isn't taken for a parameter. In Digest realm="cam",
    // nonce="a1" the token Digest has no '=' and is passed over, then realm yields cam. pcOut
    // needs room for ulMax + 1 bytes and is written only on success.
    size_t pos = 0;
    while (pos < value.size()) {
        /* skip separators, read a token */
        while (pos < value.size() && (value[pos] == ' ' || value[pos] == ',' || value[pos] == '\t'))
            ++pos;
        size_t nameStart = pos;
        while (pos < value.size() && value[pos] != '=' && value[pos] != ',' && value[pos] != ' ')
            ++pos;
        std::string_view token = value.substr(nameStart, pos - nameStart);
        while (pos < value.size() && value[pos] == ' ')
            ++pos;
        if (pos >= value.size() || value[pos] != '=')
            continue; /* the scheme name or a bare token */
        ++pos;
        while (pos < value.size() && value[pos] == ' ')
            ++pos;
        // Each value is collected here, wanted or not. One that exceeds the array only sets
        // tooLong, which matters only if its name is the requested one; an overlong parameter of
        // another name doesn't spoil the search.
        char acVal[1024];
        size_t n = 0;
        bool tooLong = false;
        if (pos < value.size() && value[pos] == '"') {
            ++pos;
            while (pos < value.size() && value[pos] != '"') {
                // In a quoted pair the backslash is skipped and the next character is taken
                // literally, so \" doesn't end the string.
                if (value[pos] == '\\' && pos + 1 < value.size())
                    ++pos;
                if (n < sizeof(acVal) - 1)
                    acVal[n++] = value[pos];
                else
                    tooLong = true;
                ++pos;
            }
            if (pos >= value.size())
                return RM_ERR_PARAM; /* no closing quote */
            ++pos;
        } else {
            while (pos < value.size() && value[pos] != ',' && value[pos] != ' ') {
                if (n < sizeof(acVal) - 1)
                    acVal[n++] = value[pos];
                else
                    tooLong = true;
                ++pos;
            }
        }
        if (EqualsNoCase(token, name)) {
            if (tooLong || n > ulMax)
                return RM_ERR_TOO_LONG;
            std::memcpy(pcOut, acVal, n);
            pcOut[n] = '\0';
            return RM_OK;
        }
    }
    return RM_ERR_PARAM;
}

bool StartsWith(const uint8_t *p, size_t n, std::string_view m)
{
    return n >= m.size() && std::memcmp(p, m.data(), m.size()) == 0;
}

// '$' opens an interleaved packet, and only channels 0, 1 and 2 are accepted. This narrows the
// chance that a '$' inside other data is taken for a packet when the stream is searched after an
// error.
bool IsPacketHead(const uint8_t *p, size_t n)
{
    return n >= 2 && p[0] == '$' && p[1] <= 2;
}

/* A proper prefix of a marker that stands at the end of the buffer (it may continue). */
bool IsMarkerPrefix(const uint8_t *p, size_t n)
{
    // n is the number of bytes from p to the end of the buffer. The test n < m.size() restricts
    // this to incomplete markers, as complete ones are found by StartsWith. A lone '$' counts too,
    // because its channel byte hasn't arrived.
    if (n == 0)
        return false;
    if (n == 1 && p[0] == '$')
        return true;
    for (std::string_view m : {kMarkerReply, kMarkerAnnounce})
        if (n < m.size() && std::memcmp(p, m.data(), n) == 0)
            return true;
    return false;
}

} // namespace

const char *RM_MethodName(RM_METHOD_E enMethod)
{
    switch (enMethod) {
    case RM_METHOD_SETUP:
        return "SETUP";
    case RM_METHOD_PLAY:
        return "PLAY";
    case RM_METHOD_OPTIONS:
        return "OPTIONS";
    case RM_METHOD_TEARDOWN:
        return "TEARDOWN";
    case RM_METHOD_ANNOUNCE:
        return "ANNOUNCE";
    }
    return "";
}

// Steps over 0 when the counter wraps: after the largest 64-bit value comes 1. That keeps 0 free,
// which is also what RM_ParseRTSPMsg leaves in ulCSeq when it reads no number.
uint64_t RM_NextCSeq(uint64_t ulCSeq)
{
    uint64_t n = ulCSeq + 1;
    return n == 0 ? 1 : n;
}

uint32_t RM_GetUserPassword(const char *pcURL, RM_WIRE_SESSION_S *pstSession, const char **ppcWhy)
{
    const char *pcDummy = nullptr;
    const char **why = ppcWhy ? ppcWhy : &pcDummy;
    if (pcURL == nullptr || pstSession == nullptr) {
        *why = "Invalid RTSP URL";
        return RM_ERR_PARAM;
    }
    // Looks at no more than one byte past the limit: enough to tell that the URL is too long
    // without walking an endless or unterminated text.
    size_t len = strnlen(pcURL, kRmMaxUrlLen + 1);
    if (len > kRmMaxUrlLen) {
        *why = "URL too long";
        return RM_ERR_TOO_LONG;
    }
    std::string_view url(pcURL, len);
    if (len < kRmMinUrlLen || !EqualsNoCase(url.substr(0, kScheme.size()), kScheme)) {
        *why = "Invalid RTSP URL";
        return RM_ERR_FAILED;
    }
    if (HasControlOrBlank(url)) {
        *why = "Invalid RTSP URL [blank or control character]";
        return RM_ERR_FAILED;
    }
    std::string_view rest = url.substr(kScheme.size());
    std::string_view authority = rest.substr(0, rest.find('/'));
    size_t at = authority.rfind('@');
    pstSession->szUserName[0] = '\0';
    pstSession->szPassword[0] = '\0';
    if (at == std::string_view::npos) {
        SDK_CopyWhole(pstSession->szURL, sizeof(pstSession->szURL), url);
        return RM_OK;
    }
    std::string_view userinfo = authority.substr(0, at);
    // The first colon ends the user name; later ones belong to the password. Splitting comes
    // before decoding, so an escaped "%3A" in the user name isn't taken for the separator. Without
    // a colon the whole text is the user name and the password is empty.
    size_t colon = userinfo.find(':');
    const std::string user = PercentDecode(userinfo.substr(0, colon));
    const std::string pass =
        PercentDecode(colon == std::string_view::npos ? std::string_view() : userinfo.substr(colon + 1));
    // The limits apply to the decoded text, which is what the session stores; the escaped form in
    // the URL may be up to three times as long.
    if (user.size() > kRmMaxCredentialLen) {
        *why = "User name too long";
        return RM_ERR_TOO_LONG;
    }
    if (pass.size() > kRmMaxCredentialLen) {
        *why = "Password too long";
        return RM_ERR_TOO_LONG;
    }
    SDK_CopyWhole(pstSession->szUserName, sizeof(pstSession->szUserName), user);
    SDK_CopyWhole(pstSession->szPassword, sizeof(pstSession->szPassword), pass);
    /* "rtsp://" followed by everything after the at sign; shorter than the input, so it fits. */
    std::memcpy(pstSession->szURL, pcURL, kScheme.size());
    std::string_view after = rest.substr(at + 1);
    if (!after.empty())
        std::memcpy(pstSession->szURL + kScheme.size(), after.data(), after.size());
    pstSession->szURL[kScheme.size() + after.size()] = '\0';
    return RM_OK;
}

int RM_IsUsableIPv4(const char *pcText)
{
    struct in_addr a;
    if (pcText == nullptr || inet_pton(AF_INET, pcText, &a) != 1)
        return 0;
    return a.s_addr != htonl(INADDR_ANY) && a.s_addr != htonl(INADDR_BROADCAST);
}

// Expects szURL as RM_GetUserPassword leaves it, without credentials: an '@' in the host is
// refused as an unknown character. On success szServerIP is filled for a numeric address and left
// empty for a host name, which tells the caller that a lookup is still needed.
uint32_t RM_GetIpPort(RM_WIRE_SESSION_S *pstSession, const char **ppcWhy)
{
    const char *pcDummy = nullptr;
    const char **why = ppcWhy ? ppcWhy : &pcDummy;
    std::string_view url(pstSession->szURL, strnlen(pstSession->szURL, sizeof(pstSession->szURL)));
    if (url.size() < kRmMinUrlLen || !EqualsNoCase(url.substr(0, kScheme.size()), kScheme)) {
        *why = "Invalid RTSP URL";
        return RM_ERR_FAILED;
    }
    std::string_view rest = url.substr(kScheme.size());
    std::string_view authority = rest.substr(0, rest.find('/'));
    size_t colon = authority.find(':');
    std::string_view host = authority.substr(0, colon);
    uint16_t port = kRmDefaultPort;
    if (colon != std::string_view::npos) {
        std::string_view digits = authority.substr(colon + 1);
        uint64_t v = 0;
        // "host:" with nothing after the colon keeps the default port. Otherwise the digits must
        // form a number from 1 to 65535, checked in 64 bits before the cast, so 65537 is refused
        // rather than cut to 1.
        if (!digits.empty()) {
            if (!ParseU64(digits, &v) || v == 0 || v > 65535) {
                *why = "Invalid port in URL";
                return RM_ERR_BAD_ADDRESS;
            }
            port = static_cast<uint16_t>(v);
        }
    }
    if (host.empty()) {
        *why = "Invalid IP in URL [empty]";
        return RM_ERR_BAD_ADDRESS;
    }
    if (host.size() > kRmMaxHostLen) {
        *why = "Invalid IP in URL [too long]";
        return RM_ERR_BAD_ADDRESS;
    }
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                  c == '_';
        if (!ok) {
            *why = "Invalid IP in URL [unknown]";
            return RM_ERR_BAD_ADDRESS;
        }
    }
    SDK_CopyWhole(pstSession->szServerHost, sizeof(pstSession->szServerHost), host);
    pstSession->szServerIP[0] = '\0';
    bool allDigitsAndDots =
        std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    // A host made only of digits and dots is held to be an address and must parse as one. "1.2.3"
    // is therefore an error here and not a name to look up.
    if (allDigitsAndDots) {
        if (!RM_IsUsableIPv4(pstSession->szServerHost)) {
            *why = "Invalid IP in URL [unknown]";
            return RM_ERR_BAD_ADDRESS;
        }
        SDK_CopyWhole(pstSession->szServerIP, sizeof(pstSession->szServerIP), host);
    }
    pstSession->usServerPort = port;
    return RM_OK;
}

// Writes the request line, the CSeq line and then what the method needs. Each step runs only while
// ok holds, so nothing is added after a piece that didn't fit; with RM_ERR_TOO_LONG the buffer
// holds an incomplete request that must not be sent. Authorization is added afterwards by
// RM_AddDigestAuth or RM_AddBasicAuth, which search the finished text.
uint32_t RM_BuildRequest(RM_METHOD_E enMethod, const RM_WIRE_SESSION_S *pstSession, uint64_t ulCSeq,
                         RM_REQ_BUF_S *pstReq)
{
    pstReq->ulLen = 0;
    pstReq->acText[0] = '\0';
    // SETUP addresses szVideoURL; the other methods use szURL.
    const char *pcUrl = enMethod == RM_METHOD_SETUP ? pstSession->szVideoURL : pstSession->szURL;
    if (enMethod == RM_METHOD_SETUP && (pstSession->enStreamType < 0 || pstSession->enStreamType > 5))
        return RM_ERR_PARAM;
    bool ok = Append(pstReq, RM_MethodName(enMethod)) && Append(pstReq, " ") && Append(pstReq, pcUrl) &&
              Append(pstReq, " RTSP/1.0\r\nCSeq: ") && AppendU64(pstReq, ulCSeq) && Append(pstReq, "\r\n");
    // Ends with the empty line that closes the header, so it has to be the last piece a method
    // appends.
    auto userAgent = [&] {
        return Append(pstReq, "User-Agent: ") && Append(pstReq, kRmUserAgent) && Append(pstReq, "\r\n\r\n");
    };
    auto session = [&] {
        return Append(pstReq, "Session: ") && Append(pstReq, pstSession->szSessionID) && Append(pstReq, "\r\n");
    };
    switch (enMethod) {
    case RM_METHOD_SETUP: {
        int32_t t = pstSession->enStreamType;
        ok = ok && Append(pstReq, "Transport: ") && Append(pstReq, kTransportToken[t]) && Append(pstReq, ";unicast;");
        // RTP over TCP needs only the channel pair. The other kinds name a destination and client
        // ports, and those over TCP carry the channels as well. With ports 6000 and 6001, UDP ends
        // in client_port=6000-6001.
        if (t == RM_STREAM_RTP_TCP)
            ok = ok && Append(pstReq, kInterleaved01);
        else {
            if (t == RM_STREAM_TS_TCP || t == RM_STREAM_PRIVATE1_TCP || t == RM_STREAM_PRIVATE2_TCP)
                ok = ok && Append(pstReq, kInterleaved01) && Append(pstReq, ";");
            ok = ok && Append(pstReq, "destination=") && Append(pstReq, pstSession->szLocalIP) &&
                 Append(pstReq, ";client_port=") && AppendU64(pstReq, pstSession->usClientPort) &&
                 Append(pstReq, "-") && AppendU64(pstReq, pstSession->usClientPort2);
        }
        ok = ok && Append(pstReq, "\r\n") && userAgent();
        break;
    }
    case RM_METHOD_PLAY: {
        /* The scale goes out with six decimals whatever the process locale. */
        char acScale[48];
        // A scale of 0 stands for unset and goes out as 1.000000; negative values and fractions
        // pass as they are, so 0.5 becomes 0.500000. The largest float takes 39 digits, a point
        // and six decimals, 47 characters with a sign, which fits the 48 bytes.
        float fScale = pstSession->fScale == 0.0f ? 1.0f : pstSession->fScale;
        auto r =
            std::to_chars(acScale, acScale + sizeof(acScale), static_cast<double>(fScale), std::chars_format::fixed, 6);
        ok = ok && session() && Append(pstReq, "Scale: ") &&
             Append(pstReq, std::string_view(acScale, static_cast<size_t>(r.ptr - acScale))) &&
             Append(pstReq, "\r\nRange: ") && Append(pstReq, kRmRange) && Append(pstReq, "\r\n") && userAgent();
        break;
    }
    case RM_METHOD_OPTIONS:
    case RM_METHOD_TEARDOWN:
        ok = ok && session() && userAgent();
        break;
    case RM_METHOD_ANNOUNCE:
        // This request carries a body, so no User-Agent follows. The 20 characters of
        // ANNOUNCE_KEEP_STREAM and these four make up the announced length of 24; changing either
        // means changing Content-Length too.
        ok = ok && session() && Append(pstReq, kKeepStreamHeaders) && Append(pstReq, "\r\n\r\n");
        break;
    }
    return ok ? RM_OK : RM_ERR_TOO_LONG;
}

// Computes the Digest response without qop: MD5 of "user:realm:password", MD5 of "method:URL",
// then MD5 of the first hash, the nonce and the second hash joined by colons. pcMethod must be the
// method of the request that is sent, since the server repeats the calculation. The values are
// hashed unescaped, although the header line writes them with quoted pairs.
void RM_DigestResponse(const char *pcMethod, const RM_WIRE_SESSION_S *pstSession, char acOut[33])
{
    /* Sizes: every field is bounded by its limit, so these texts fit. */
    char acBuf[kRmMaxUrlLen + 3 * kRmMaxCredentialLen + kRmMaxNonceLen + 128];
    char acHA1[33], acHA2[33];
    int n = std::snprintf(acBuf, sizeof(acBuf), "%s:%s:%s", pstSession->szUserName, pstSession->szRealm,
                          pstSession->szPassword);
    HexDigest(std::string_view(acBuf, static_cast<size_t>(n)), acHA1);
    n = std::snprintf(acBuf, sizeof(acBuf), "%s:%s", pcMethod, pstSession->szURL);
    HexDigest(std::string_view(acBuf, static_cast<size_t>(n)), acHA2);
    n = std::snprintf(acBuf, sizeof(acBuf), "%s:%s:%s", acHA1, pstSession->szNonce, acHA2);
    HexDigest(std::string_view(acBuf, static_cast<size_t>(n)), acOut);
}

// Needs a request from RM_BuildRequest and the realm and nonce from GetAuthenticateInfo. The uri
// parameter repeats the szURL that was hashed; if the two differed, the server would get another
// response value.
uint32_t RM_AddDigestAuth(const char *pcMethod, const RM_WIRE_SESSION_S *pstSession, RM_REQ_BUF_S *pstReq)
{
    std::string_view text(pstReq->acText, pstReq->ulLen);
    size_t cseq = text.find("CSeq:");
    size_t eol = cseq == std::string_view::npos ? cseq : text.find("\r\n", cseq);
    if (eol == std::string_view::npos)
        return RM_ERR_NO_CSEQ;
    char acResponse[33];
    RM_DigestResponse(pcMethod, pstSession, acResponse);
    // The line is built apart and inserted in one step, so pstReq is unchanged when it doesn't
    // fit. Escaping can double the length of a value; Append catches that.
    RM_REQ_BUF_S stLine;
    stLine.ulLen = 0;
    stLine.acText[0] = '\0';
    bool ok = Append(&stLine, "Authorization: Digest username=\"") && AppendQuoted(&stLine, pstSession->szUserName) &&
              Append(&stLine, "\", realm=\"") && AppendQuoted(&stLine, pstSession->szRealm) &&
              Append(&stLine, "\", nonce=\"") && AppendQuoted(&stLine, pstSession->szNonce) &&
              Append(&stLine, "\", uri=\"") && AppendQuoted(&stLine, pstSession->szURL) &&
              Append(&stLine, "\", response=\"") && Append(&stLine, acResponse) && Append(&stLine, "\"\r\n");
    // eol + 2 is just after the CR LF of the CSeq line, which is why the new line brings its own
    // CR LF at the end.
    if (!ok || !InsertAt(pstReq, eol + 2, std::string_view(stLine.acText, stLine.ulLen)))
        return RM_ERR_TOO_LONG;
    return RM_OK;
}

uint32_t RM_AddBasicAuth(const RM_WIRE_SESSION_S *pstSession, RM_REQ_BUF_S *pstReq)
{
    // Room for both credentials, the colon and the terminating zero. The Base64 array below is
    // sized from it: four characters for every three bytes begun, plus a terminator.
    char acPlain[2 * kRmMaxCredentialLen + 2];
    int n = std::snprintf(acPlain, sizeof(acPlain), "%s:%s", pstSession->szUserName, pstSession->szPassword);
    char acB64[4 * ((sizeof(acPlain) + 2) / 3) + 1];
    int written = SDK_Base64Encode(acB64, reinterpret_cast<const unsigned char *>(acPlain), n);
    if (written <= 1)
        return RM_ERR_PARAM;
    std::string_view text(pstReq->acText, pstReq->ulLen);
    // The first empty line ends the header. Searching from the front matters for ANNOUNCE, whose
    // body ends with the same four bytes.
    size_t end = text.find(kHeaderEnd);
    if (end == std::string_view::npos)
        return RM_ERR_PARAM;
    RM_REQ_BUF_S stLine;
    stLine.ulLen = 0;
    stLine.acText[0] = '\0';
    bool ok = Append(&stLine, "\r\nAuthorization: Basic ") && Append(&stLine, acB64);
    /* inserted before the CR LF that ends the last header line, so the line keeps its own end */
    if (!ok || !InsertAt(pstReq, end, std::string_view(stLine.acText, stLine.ulLen)))
        return RM_ERR_TOO_LONG;
    return RM_OK;
}

// Reads status, CSeq and session id from one complete message. *pstReply is reset first, so fields
// not found are zero or empty even on failure. An overlong session id is not an error here:
// bSessionIdTooLong is set, the id stays empty and the caller decides.
uint32_t RM_ParseRTSPMsg(const char *pcText, size_t ulLen, RM_REPLY_S *pstReply, const char **ppcWhy)
{
    const char *pcDummy = nullptr;
    const char **why = ppcWhy ? ppcWhy : &pcDummy;
    *pstReply = RM_REPLY_S{};
    std::string_view text(pcText, ulLen);
    // The version may stand after other bytes; header reading starts from the line it is on. The
    // status code must follow after a blank, so "RTSP/1.0 401 Unauthorized" gives 401.
    size_t ver = text.find("RTSP/1.0");
    if (ver == std::string_view::npos) {
        *why = "RTSP_VER ERR";
        return RM_ERR_FAILED;
    }
    /* the status line: RTSP/1.0 <code> <reason> */
    std::string_view status = text.substr(ver + 8);
    if (status.empty() || status.front() != ' ' ||
        !LeadingU64(status.substr(0, status.find("\r\n")), &pstReply->ulStateCode)) {
        *why = "RTSP_VER ulStateCode ERR";
        return RM_ERR_FAILED;
    }
    pstReply->usKind = 0;
    bool haveCSeq = false, cseqOk = false;
    size_t headerStart = ver;
    ForEachHeader(text.substr(headerStart), [&](std::string_view name, std::string_view value) {
        // The first CSeq and the first Session line count; repeated ones are ignored.
        if (!haveCSeq && EqualsNoCase(name, "CSeq")) {
            haveCSeq = true;
            cseqOk = LeadingU64(value, &pstReply->ulCSeq);
        } else if (!pstReply->bHasSession && EqualsNoCase(name, "Session")) {
            pstReply->bHasSession = 1;
            // Parameters after the semicolon are cut off: "12345;timeout=60" gives the id 12345.
            std::string_view id = TrimBlanks(value.substr(0, value.find(';')));
            if (id.size() > kRmMaxSessionIdLen)
                pstReply->bSessionIdTooLong = 1;
            else
                SDK_CopyWhole(pstReply->szSessionID, sizeof(pstReply->szSessionID), id);
        }
        return true;
    });
    if (!haveCSeq) {
        *why = "HDR_CSEQ ERR";
        return RM_ERR_FAILED;
    }
    if (!cseqOk) {
        pstReply->ulCSeq = 0;
        *why = "HDR_CSEQ ulCSeq ERR";
        return RM_ERR_FAILED;
    }
    if (pstReply->bHasSession && !pstReply->bSessionIdTooLong && pstReply->szSessionID[0] == '\0') {
        *why = "HDR_SESSION szSessionID";
        return RM_ERR_FAILED;
    }
    return RM_OK;
}

// Stores the challenge of a refused request for the next attempt. Digest wins over Basic whatever
// their order in the reply. Realm and nonce are read into local buffers and copied once all needed
// values are valid, so a bad challenge leaves the old pair intact; enAuthType is already set by
// then.
uint32_t GetAuthenticateInfo(const char *pcText, size_t ulLen, RM_WIRE_SESSION_S *pstSession, const char **ppcWhy)
{
    const char *pcDummy = nullptr;
    const char **why = ppcWhy ? ppcWhy : &pcDummy;
    std::string_view digest, basic;
    ForEachHeader(std::string_view(pcText, ulLen), [&](std::string_view name, std::string_view value) {
        if (EqualsNoCase(name, "WWW-Authenticate")) {
            std::string_view scheme = value.substr(0, value.find(' '));
            if (digest.empty() && EqualsNoCase(scheme, "Digest"))
                digest = value;
            else if (basic.empty() && EqualsNoCase(scheme, "Basic"))
                basic = value;
        }
        return true;
    });
    std::string_view chosen;
    if (!digest.empty()) {
        pstSession->enAuthType = kRmAuthDigest;
        chosen = digest;
    } else if (!basic.empty()) {
        pstSession->enAuthType = kRmAuthBasic;
        chosen = basic;
    } else {
        *why = "Not Find Authenticate type";
        return RM_ERR_AUTH_TYPE;
    }
    char acRealm[kRmMaxRealmLen + 1];
    uint32_t ret = AuthParam(chosen, "realm", acRealm, kRmMaxRealmLen);
    if (ret != RM_OK) {
        *why = ret == RM_ERR_TOO_LONG ? "Realm too long" : "Not Find StartTarget:realm=\"";
        return ret;
    }
    if (pstSession->enAuthType == kRmAuthDigest) {
        char acNonce[kRmMaxNonceLen + 1];
        ret = AuthParam(chosen, "nonce", acNonce, kRmMaxNonceLen);
        if (ret != RM_OK) {
            *why = ret == RM_ERR_TOO_LONG ? "Nonce too long" : "Not Find StartTarget:nonce=\"";
            return ret;
        }
        std::strcpy(pstSession->szNonce, acNonce);
    }
    std::strcpy(pstSession->szRealm, acRealm);
    return RM_OK;
}

// Judges the unit at the start of the buffer without changing anything. NEED_MORE means the bytes
// fit a unit so far but it isn't complete; ulRcvState then tells whether a message (1) or a packet
// (2) is pending, with 0 when too little has arrived to know. Each other result has ulTake of at
// least 1, which RM_ConsumeUnits needs to make progress.
RM_UNIT_S RM_NextUnit(const uint8_t *pucBuf, size_t ulLen)
{
    RM_UNIT_S u{};
    u.enKind = RM_UNIT_NEED_MORE;
    if (ulLen == 0)
        return u;
    if (pucBuf[0] == '$') {
        if (ulLen < 2)
            return u;
        if (pucBuf[1] <= 2) {
            if (ulLen < kRmInterleavedHeadLen) {
                u.ulRcvState = 2;
                return u;
            }
            // The length is two bytes, high byte first: 0x05 0xDC is 1500. It is checked against
            // the limit before waiting for the payload, so a corrupt length can't make the
            // receiver wait for data that never comes.
            size_t len = (static_cast<size_t>(pucBuf[2]) << 8) | pucBuf[3];
            if (len > kRmMaxInterleavedLen) {
                u.enKind = RM_UNIT_GARBAGE;
                u.ulTake = RM_CorrectBufError(pucBuf, ulLen);
                u.pcWhy = "Error Pack Len";
                u.ulPayloadLen = len;
                return u;
            }
            if (ulLen < kRmInterleavedHeadLen + len) {
                u.ulRcvState = 2;
                return u;
            }
            u.enKind = RM_UNIT_INTERLEAVED;
            u.ucChannel = pucBuf[1];
            u.ulPayloadLen = len;
            u.ulTake = kRmInterleavedHeadLen + len;
            return u;
        }
    } else if (StartsWith(pucBuf, ulLen, kMarkerReply) || StartsWith(pucBuf, ulLen, kMarkerAnnounce)) {
        std::string_view text(reinterpret_cast<const char *>(pucBuf), ulLen);
        size_t end = text.find(kHeaderEnd);
        if (end == std::string_view::npos) {
            // Without an end of header the message could grow until the buffer is full, so past
            // the limit it is given up and the search for the next unit begins.
            if (ulLen > kRmMaxMsgLen) {
                u.enKind = RM_UNIT_GARBAGE;
                u.ulTake = RM_CorrectBufError(pucBuf, ulLen);
                u.pcWhy = "Msg size error";
                return u;
            }
            u.ulRcvState = 1;
            return u;
        }
        size_t header = end + kHeaderEnd.size();
        uint64_t body = 0;
        bool bad = false;
        // The walk stops at the first Content-Length. Without one, body stays 0 and the message
        // ends at the empty line.
        ForEachHeader(text.substr(0, header), [&](std::string_view name, std::string_view value) {
            if (EqualsNoCase(name, "Content-Length")) {
                bad = !ParseU64(value, &body);
                return false;
            }
            return true;
        });
        // body is compared alone first, because header + body could wrap: a length of 2^64 - 1
        // with a 100-byte header would add up to 99 and pass the second test.
        if (bad || body > kRmMaxMsgLen || header + body > kRmMaxMsgLen) {
            u.enKind = RM_UNIT_GARBAGE;
            u.ulTake = RM_CorrectBufError(pucBuf, ulLen);
            u.pcWhy = bad ? "Bad Content-Length" : "Msg size error";
            return u;
        }
        if (ulLen < header + body) {
            u.ulRcvState = 1;
            return u;
        }
        u.enKind = RM_UNIT_RTSP;
        u.ulTake = header + static_cast<size_t>(body);
        return u;
    } else if (IsMarkerPrefix(pucBuf, ulLen)) {
        return u; /* "RTSP/1." so far: wait for the rest */
    }
    // Reached by bytes that match no marker and by '$' with a channel above 2.
    u.enKind = RM_UNIT_GARBAGE;
    u.ulTake = RM_CorrectBufError(pucBuf, ulLen);
    u.pcWhy = "Unkwon Pack Received";
    return u;
}

// Returns how many bytes to drop so that the buffer starts with the next possible unit. The search
// begins at 1, since the unit at 0 has been rejected; a nonempty buffer thus loses at least one
// byte and callers can't loop on the same spot. With no candidate found everything goes.
size_t RM_CorrectBufError(const uint8_t *pucBuf, size_t ulLen)
{
    if (ulLen == 0)
        return 0;
    for (size_t i = 1; i < ulLen; ++i) {
        size_t left = ulLen - i;
        const uint8_t *p = pucBuf + i;
        if (IsPacketHead(p, left) || StartsWith(p, left, kMarkerReply) || StartsWith(p, left, kMarkerAnnounce))
            return i;
        /* a marker cut off by the end of the buffer: keep it */
        if (left < kMarkerLen && IsMarkerPrefix(p, left))
            return i;
    }
    return ulLen;
}

// Hands each complete unit to the callback, garbage included, then moves the unfinished rest to
// the front and returns its length, which is where the next read continues. The unit pointer
// refers to the buffer and is valid only during the call. *pulRcvState describes the unfinished
// unit, or is 0 if nothing is pending.
size_t RM_ConsumeUnits(uint8_t *pucBuf, size_t ulLen, RM_UNIT_FN pfnUnit, void *pCtx, uint32_t *pulRcvState)
{
    size_t off = 0;
    uint32_t state = 0;
    while (off < ulLen) {
        RM_UNIT_S u = RM_NextUnit(pucBuf + off, ulLen - off);
        state = u.ulRcvState;
        if (u.enKind == RM_UNIT_NEED_MORE)
            break;
        if (pfnUnit != nullptr)
            pfnUnit(pCtx, &u, pucBuf + off);
        off += u.ulTake;
    }
    if (pulRcvState != nullptr)
        *pulRcvState = state;
    if (off > 0)
        std::memmove(pucBuf, pucBuf + off, ulLen - off);
    return ulLen - off;
}

namespace {

/* Bounded output of the masking functions: appends while room is left, always terminated. */
struct OutBuf {
    char *p;
    // cap counts the terminating zero and len doesn't, so len stays at or below cap - 1. cap must
    // be at least 1, or the subtraction in Put would wrap; both masking functions return early for
    // 0.
    size_t cap, len;
    void Put(std::string_view s)
    {
        size_t n = std::min(s.size(), cap - 1 - len);
        if (n > 0)
            std::memcpy(p + len, s.data(), n);
        len += n;
        p[len] = '\0';
    }
};

void PutMaskedUrl(OutBuf &out, std::string_view url)
{
    size_t schemeEnd = url.find("://");
    size_t start = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    std::string_view rest = url.substr(start);
    std::string_view authority = rest.substr(0, rest.find('/'));
    size_t at = authority.rfind('@');
    if (at == std::string_view::npos) {
        out.Put(url);
        return;
    }
    std::string_view userinfo = authority.substr(0, at);
    out.Put(url.substr(0, start));
    out.Put(userinfo.substr(0, userinfo.find(':')));
    out.Put(":***");
    out.Put(rest.substr(at));
}

} // namespace

void RM_MaskUrl(const char *pcURL, char *pcOut, size_t ulCap)
{
    if (ulCap == 0)
        return;
    OutBuf out{pcOut, ulCap, 0};
    pcOut[0] = '\0';
    if (pcURL != nullptr)
        PutMaskedUrl(out, pcURL);
}

// Copies the message line by line and replaces the values of the authorization and session headers
// with stars. The line structure is kept, so the log still shows which headers were sent.
void RM_MaskMessage(const char *pcText, char *pcOut, size_t ulCap)
{
    if (ulCap == 0)
        return;
    OutBuf out{pcOut, ulCap, 0};
    pcOut[0] = '\0';
    if (pcText == nullptr)
        return;
    std::string_view text(pcText);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        size_t lineEnd = end == std::string_view::npos ? text.size() : end;
        std::string_view line = text.substr(pos, lineEnd - pos);
        size_t colon = line.find(':');
        std::string_view name =
            colon == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(0, colon));
        size_t sp = line.find(' ');
        size_t sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
        // A match implies that a colon was found, since name is empty otherwise, so colon + 1
        // below is a valid position.
        if (EqualsNoCase(name, "Authorization") || EqualsNoCase(name, "Session") ||
            EqualsNoCase(name, "Proxy-Authorization")) {
            out.Put(line.substr(0, colon + 1));
            out.Put(" ***");
        } else if (pos == 0 && sp != std::string_view::npos && sp2 != std::string_view::npos) {
            /* request line: the URL may carry credentials */
            out.Put(line.substr(0, sp + 1));
            // A status line takes this branch too: in "RTSP/1.0 200 OK" the middle word is 200,
            // which has no '@' and is copied unchanged.
            PutMaskedUrl(out, line.substr(sp + 1, sp2 - sp - 1));
            out.Put(line.substr(sp2));
        } else
            out.Put(line);
        if (end == std::string_view::npos)
            break;
        out.Put("\r\n");
        pos = end + 2;
    }
}
