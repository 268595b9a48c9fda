/*
 * Turns the XAddrs and Scopes texts of a discovery answer into a fixed-size device record.
 * DiscoveryXAddrsIPv4 yields the address, DiscoveryParseScopes the descriptive values, and
 * DiscoveryMakeRecord copies both into the record. No state is kept between calls, so they may run
 * on several threads at once.
 */
#include "discovery_parse.h"

#include <arpa/inet.h>

#include <cstring>

namespace {
constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

bool IsDottedIPv4(const std::string &text)
{
    in_addr addr;
    // inet_pton wants all four decimal parts, so a short form such as "10.1" is refused.
    return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

void CopyField(char (&field)[kDiscoveryFieldBytes], std::string_view value)
{
    // One byte is kept for the NUL: a value of 70 characters is cut to 63.
    const size_t n = std::min(value.size(), sizeof field - 1);
    memcpy(field, value.data(), n);
    field[n] = '\0';
}
} // namespace

std::string_view DiscoveryTrimRight(std::string_view text)
{
    const size_t end = text.find_last_not_of(kWhiteSpace);
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::optional<std::string> DiscoveryXAddrsIPv4(std::string_view xaddrs)
{
    const size_t start = xaddrs.find_first_not_of(kWhiteSpace);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view uri = xaddrs.substr(start);
    uri = uri.substr(0, uri.find_first_of(kWhiteSpace));
    const size_t scheme = uri.find("://");
    if (scheme != std::string_view::npos) {
        uri.remove_prefix(scheme + 3);
    }
    const std::string host(uri.substr(0, uri.find_first_of(":/?#")));
    if (!IsDottedIPv4(host)) {
        return std::nullopt;
    }
    return host;
}

DiscoveryScopeValues DiscoveryParseScopes(std::string_view scopes)
{
    struct Kind {
        std::string_view tail;
        std::string DiscoveryScopeValues::*field;
    };
    static const Kind kKinds[] = {
        {"/hardware/", &DiscoveryScopeValues::model}, {"/name/", &DiscoveryScopeValues::name},
        {"/macaddr/", &DiscoveryScopeValues::mac},    {"/version/", &DiscoveryScopeValues::firmware},
        {"/serial/", &DiscoveryScopeValues::serial},
    };
    constexpr size_t kKindCount = sizeof kKinds / sizeof kKinds[0];

    DiscoveryScopeValues values;
    bool found[kKindCount] = {};
    auto classify = [&](std::string_view segment) {
        segment = DiscoveryTrimRight(segment);
        for (size_t k = 0; k < kKindCount; ++k) {
            std::string prefix(kOnvifScopePrefix);
            prefix += kKinds[k].tail;
            const size_t at = segment.find(prefix);
            if (at == std::string_view::npos) {
                continue;
            }
            // An empty value also counts as found, so a later piece of the same kind does not fill
            // it.
            if (!found[k]) {
                found[k] = true;
                values.*(kKinds[k].field) =
                    std::string(DiscoveryTrimRight(segment.substr(std::min(segment.size(), at + prefix.size()))));
            }
            return;
        }
    };

    size_t cut = 0;
    size_t at = scopes.find(kOnvifScopePrefix);
    while (at != std::string_view::npos) {
        classify(scopes.substr(cut, at - cut));
        cut = at;
        at = at + kOnvifScopeSearchStep <= scopes.size() ? scopes.find(kOnvifScopePrefix, at + kOnvifScopeSearchStep)
                                                         : std::string_view::npos;
    }
    classify(scopes.substr(cut));
    return values;
}

DiscoveryDeviceRecord DiscoveryMakeRecord(std::string_view ip, const DiscoveryScopeValues &values)
{
    DiscoveryDeviceRecord record;
    // Clears the bytes behind each NUL too, so no leftover stack contents reach the callback.
    memset(&record, 0, sizeof record);
    CopyField(record.szIPAddr, ip);
    CopyField(record.szModel, values.model);
    CopyField(record.szSerialNo, values.serial);
    CopyField(record.szMACAddr, values.mac);
    CopyField(record.szDevName, values.name);
    CopyField(record.szFirmwareVer, values.firmware);
    return record;
}
