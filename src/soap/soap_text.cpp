// Pure text helpers of the IP-camera side (see soap_text.h).
#include "soap_text.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "soap_codes.h"
#include "sdk_text.h"

namespace {

// Reads and rewrites stream URIs by position: the first seven characters count as the scheme, and
// the host runs from there to the first '/' or ':'. The functions that change a URI in place
// assemble the result in a separate string first, because their source still points into the
// caller's buffer, and then copy it back within the buffer's size. Credentials are percent-encoded
// before insertion, so that a ':' or '@' inside them cannot pass for a separator. Masking works on
// the text alone and accepts unencoded separators in the password too.
bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool IsSubDelim(unsigned char c)
{
    // strchr also matches the terminator of its list, so a zero byte has to be excluded
    // separately.
    return std::strchr("!$&'()*+,;=", c) != nullptr && c != '\0';
}

// The host of a URI text: from the end of the scheme up to '/' or ':' or the end.
std::string_view HostOf(std::string_view uri)
{
    // substr throws when the text is shorter than the scheme, so callers check the length first.
    std::string_view rest = uri.substr(MW_SDK_URI_SCHEME_LEN);
    return rest.substr(0, rest.find_first_of("/:"));
}

} // namespace

uint32_t SOAP_ParseNumber(const char *pcText, uint32_t ulWidth)
{
    if (pcText == nullptr) {
        return 0;
    }
    uint32_t i = 0;
    while (i < ulWidth && pcText[i] != '\0' && (pcText[i] < '0' || pcText[i] > '9')) {
        ++i;
    }
    uint32_t value = 0;
    // The terminator is not a digit, so it ends this loop without a test of its own. "ch12:34"
    // gives 12 with width 4, but 1 with width 3.
    while (i < ulWidth && pcText[i] >= '0' && pcText[i] <= '9') {
        value = value * 10u + static_cast<uint32_t>(pcText[i] - '0');
        ++i;
    }
    return value;
}

uint32_t MW_SDK_ONVIF_RewriteStreamUri(char *pcUri, size_t ulCap, const char *pcServerIP, uint16_t usRtspPort)
{
    if (pcUri == nullptr || pcServerIP == nullptr || ulCap == 0) {
        return SOAP_ERR_PARAM;
    }
    const size_t len = strnlen(pcUri, ulCap);
    // A length equal to the capacity means that no terminator was found inside the buffer.
    if (len == ulCap || len < MW_SDK_URI_SCHEME_LEN) {
        return SOAP_ERR_PARAM;
    }
    const std::string_view uri(pcUri, len);
    const std::string_view host = HostOf(uri);
    if (host.size() >= MW_SDK_URI_HOST_LIMIT) {
        return SOAP_ERR_PARAM;
    }
    const std::string_view scheme = uri.substr(0, MW_SDK_URI_SCHEME_LEN);
    const std::string_view rest = uri.substr(MW_SDK_URI_SCHEME_LEN + host.size());

    std::string path; // what follows the new port; empty when the URI ends after host or port
    if (!rest.empty() && rest[0] == ':') {
        // The span just fits a colon, five digits and the slash, as in ":65535/". For ":554/live"
        // the slash is found at index 4 and the path becomes "/live".
        const std::string_view window = rest.substr(0, MW_SDK_URI_PORT_SPAN);
        const size_t slash = window.find('/');
        if (slash != std::string_view::npos) {
            path.assign(rest.substr(slash));
        } else if (rest.size() > MW_SDK_URI_PORT_SPAN) {
            // Something other than a port before the path: only the host is replaced.
            std::string out(scheme);
            out.append(pcServerIP).append(rest);
            SDK_CopyText(pcUri, ulCap, out.data(), out.size());
            return 0;
        }
        // A port and nothing after it: rewritten like a port followed by its path.
    } else {
        // The rest is empty or starts with '/', since the host ends at nothing else but ':'.
        path.assign(rest);
    }
    std::string out("rtsp://");
    out.append(pcServerIP).append(":").append(std::to_string(usRtspPort)).append(path);
    SDK_CopyText(pcUri, ulCap, out.data(), out.size());
    return 0;
}

uint32_t MW_SDK_GetIPFromURI(const char *pcUri, char *pcOut, size_t ulOutSize)
{
    if (pcUri == nullptr || pcOut == nullptr || ulOutSize == 0) {
        return SOAP_ERR_PARAM;
    }
    const size_t len = strnlen(pcUri, MW_SDK_STREAM_URI_LEN);
    if (len < MW_SDK_URI_SCHEME_LEN) {
        return SOAP_ERR_PARAM;
    }
    // An owned string is needed because inet_pton expects a terminated text, which a view into the
    // URI does not provide.
    const std::string host(HostOf(std::string_view(pcUri, len)));
    if (host.size() >= MW_SDK_URI_HOST_LIMIT || host.size() >= ulOutSize) {
        return SOAP_ERR_PARAM;
    }
    in_addr addr{};
    // inet_pton accepts nothing but a complete dotted address, so host names are refused here.
    // s_addr is in network byte order, hence the htonl on the constants.
    if (inet_pton(AF_INET, host.c_str(), &addr) != 1 || addr.s_addr == htonl(INADDR_ANY) ||
        addr.s_addr == htonl(INADDR_BROADCAST)) {
        return SOAP_ERR_PARAM;
    }
    SDK_CopyText(pcOut, ulOutSize, host.data(), host.size());
    return 0;
}

uint32_t MW_SDK_PercentEncodeUserInfo(const char *pcText, char *pcOut, size_t ulOutSize)
{
    if (pcText == nullptr || pcOut == nullptr || ulOutSize == 0) {
        return SOAP_ERR_PARAM;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    size_t o = 0;
    for (const char *p = pcText; *p != '\0'; ++p) {
        // Without the unsigned cast, a non-ASCII byte could be negative and index outside kHex.
        const auto c = static_cast<unsigned char>(*p);
        if (IsUnreserved(c) || IsSubDelim(c)) {
            if (o + 1 >= ulOutSize) {
                return SOAP_ERR_PARAM;
            }
            pcOut[o++] = static_cast<char>(c);
        } else {
            // Three characters and the terminator must fit: '@' as "%40" needs a four-byte output.
            // An escape is therefore written whole or not at all.
            if (o + 3 >= ulOutSize) {
                return SOAP_ERR_PARAM;
            }
            pcOut[o++] = '%';
            pcOut[o++] = kHex[c >> 4];
            pcOut[o++] = kHex[c & 0x0F];
        }
    }
    pcOut[o] = '\0';
    return 0;
}

uint32_t MW_SDK_AddAuthToURI(char *pcUri, size_t ulCap, const char *pcUser, const char *pcPassword)
{
    if (pcUri == nullptr || pcUser == nullptr || pcPassword == nullptr || ulCap == 0) {
        return SOAP_ERR_PARAM;
    }
    const size_t len = strnlen(pcUri, ulCap);
    if (len == ulCap || len < MW_SDK_URI_SCHEME_LEN) {
        return SOAP_ERR_PARAM;
    }
    // Every byte may become three characters.
    char user[3 * MW_SDK_STREAM_URI_LEN];
    char password[3 * MW_SDK_STREAM_URI_LEN];
    // Credentials of up to 255 bytes fit even if each byte is escaped: 3 * 255 + 1 = 766 of 768.
    // Encoding finishes before pcUri is touched, so a refusal leaves the URI unchanged.
    if (MW_SDK_PercentEncodeUserInfo(pcUser, user, sizeof user) != 0 ||
        MW_SDK_PercentEncodeUserInfo(pcPassword, password, sizeof password) != 0) {
        return SOAP_ERR_PARAM;
    }
    std::string out("rtsp://");
    out.append(user).append(":").append(password).append("@").append(pcUri + MW_SDK_URI_SCHEME_LEN,
                                                                     len - MW_SDK_URI_SCHEME_LEN);
    SDK_CopyText(pcUri, ulCap, out.data(), out.size());
    return 0;
}

void MW_SDK_MaskUriPassword(const char *pcUri, char *pcOut, size_t ulOutSize)
{
    if (pcOut == nullptr || ulOutSize == 0) {
        return;
    }
    if (pcUri == nullptr) {
        pcOut[0] = '\0';
        return;
    }
    const std::string_view uri(pcUri, strnlen(pcUri, MW_SDK_STREAM_URI_LEN));
    const size_t schemeEnd = uri.find("://");
    const size_t start = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    // Without a '/', the count computed from npos is still huge and substr cuts it to the end of
    // the text.
    const std::string_view authority = uri.substr(start, uri.find('/', start) - start);
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos) {
        SDK_CopyText(pcOut, ulOutSize, uri.data(), uri.size());
        return;
    }
    // The first colon separates user from password, so further colons belong to the password and
    // are hidden as well.
    const size_t colon = authority.substr(0, at).find(':');
    std::string out(uri.substr(0, start));
    if (colon != std::string_view::npos) {
        out.append(authority.substr(0, colon)).append(":***");
    } else {
        // A user name without a password is kept as it is, and no mask is added.
        out.append(authority.substr(0, at));
    }
    out.append(uri.substr(start + at));
    SDK_CopyText(pcOut, ulOutSize, out.data(), out.size());
}
