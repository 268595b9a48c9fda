// discovery_parse.h - the device facts of one discovery answer entry, from its XAddrs and Scopes
// texts. Pure functions: no sockets, no log, no globals.
#ifndef DISCOVERY_PARSE_H
#define DISCOVERY_PARSE_H

#include "Discovery.h"

#include <optional>
#include <string>
#include <string_view>

// The ONVIF scope-URI prefix; the search for the next one starts one character past its end.
inline constexpr std::string_view kOnvifScopePrefix = "onvif://www.onvif.org";
inline constexpr size_t kOnvifScopeSearchStep = 22;

// The device's address: the host of the first (white-space separated) URI of an XAddrs list,
// when it is a dotted IPv4 address; none otherwise (a name, an IPv6 address, nothing).
std::optional<std::string> DiscoveryXAddrsIPv4(std::string_view xaddrs);

// The values of the five ONVIF scopes the record keeps (empty when absent). The text is cut at
// every scope prefix; each piece is classified by the first of hardware, name, macaddr, version
// and serial it carries, the first piece of a kind wins, and trailing white space goes.
struct DiscoveryScopeValues {
    std::string model;    // onvif://www.onvif.org/hardware/
    std::string name;     // onvif://www.onvif.org/name/
    std::string mac;      // onvif://www.onvif.org/macaddr/
    std::string firmware; // onvif://www.onvif.org/version/
    std::string serial;   // onvif://www.onvif.org/serial/
};
DiscoveryScopeValues DiscoveryParseScopes(std::string_view scopes);

// The record of one device: each value cut to 63 characters.
DiscoveryDeviceRecord DiscoveryMakeRecord(std::string_view ip, const DiscoveryScopeValues &values);

// Text without its trailing white space.
std::string_view DiscoveryTrimRight(std::string_view text);

#endif // DISCOVERY_PARSE_H
