// Shared pieces of the discovery tests: answers written as text, the log file of this test
// process, and a sink for the records the engine delivers.
#ifndef DISCOVERY_TEST_SUPPORT_H
#define DISCOVERY_TEST_SUPPORT_H

#include "Discovery.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace discovery_test {

inline constexpr const char *kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char *kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";

// The scope list of a typical camera: a type scope, hardware IPC-B12, name Gate and version
// "V1.2" followed by two spaces.
inline const std::string kCameraScopes =
    "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/hardware/IPC-B12 "
    "onvif://www.onvif.org/name/Gate onvif://www.onvif.org/version/V1.2  ";

// One ProbeMatch entry; a missing value leaves its element out.
std::string Match(const std::optional<std::string> &xaddrs, const std::optional<std::string> &scopes);
// A header with RelatesTo in WS-Addressing 2004/08 and/or 2005/08.
std::string Header(const std::optional<std::string> &wsaRelatesTo,
                   const std::optional<std::string> &wsa5RelatesTo = std::nullopt);
// A whole envelope: header (may be empty: none) and body.
std::string Envelope(const std::string &header, const std::string &body, const char *soapNamespace = kSoap12);
// A ProbeMatches (or OrvaneProbeMatches) body with these entries.
std::string MatchesBody(const std::vector<std::string> &entries, const char *element = "ProbeMatches");

// The log file of this test process (set as the library's log path on first use).
std::string LogPath();
// The lines the log gained since `offset` (a byte offset of the file); *offset moves to the end.
std::vector<std::string> NewLogLines(size_t *offset);
size_t LogSize();

// Collects records from the engine's thread.
class RecordSink {
public:
    static void Callback(const DiscoveryDeviceRecord *record, void *self);
    bool WaitForCount(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::vector<DiscoveryDeviceRecord> Records();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DiscoveryDeviceRecord> records_;
};

// A unique folder for this test process under the build's test folder.
std::string TempDir();

} // namespace discovery_test

#endif // DISCOVERY_TEST_SUPPORT_H
