// device_http_pages.h - the pages a recorder or IP camera serves on its HTTP port so that a client
// can tell its kind and its service ports: "Version.html" (a JSON object with "DeviceType" and
// "URL", the relative path of the port page) and the port page (a JSON object with "IPAddr", the
// device's own addresses, and its local and NAT service ports).
//
// A simulator keeps one DevicePages, changes its configuration at any time with Set(), and mounts
// it on its cpp-httplib server. Mount() registers one catch-all GET route that serves
// "/Version.html" and the port page at whatever path the configuration names (404 elsewhere), so
// mount it after the simulator's own GET routes: cpp-httplib picks the first route that matches.
#ifndef DEVICE_HTTP_PAGES_H
#define DEVICE_HTTP_PAGES_H

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

namespace device_http {

// Ports of the port page; an empty optional leaves the item out of the page.
struct PortPage {
    std::vector<std::string> ipAddrs; // "IPAddr": the device's own addresses
    bool includeIpAddrs = true;       // false: no "IPAddr" item at all
    std::optional<int> httpPort;      // "HTTPPort"
    std::optional<int> appPort;       // "APPPort" (the SDK port)
    std::optional<int> livePort;      // "LivePort"
    std::optional<int> rtspPort;      // "RTSPPort"
    std::optional<int> natHttpPort;   // "NATHTTPPort"
    std::optional<int> natAppPort;    // "NATAPPPort"
    std::optional<int> natLivePort;   // "NATLivePort"
    std::optional<int> natRtspPort;   // "NATRTSPPort"
};

struct PagesConfig {
    bool serveVersion = true;                      // false: "Version.html" answers 404
    std::optional<std::string> deviceType = "NVR"; // "DeviceType" ("IPC" for a camera); empty optional: left out
    std::optional<std::string> portPageUrl = "PortList.html"; // "URL"; empty optional: left out
    bool servePortPage = true;                                // false: the port page answers 404
    PortPage ports;
    // Served verbatim instead of the generated page when set (broken pages for fault tests).
    std::optional<std::string> versionBody;
    std::optional<std::string> portPageBody;
};

// The page texts for a configuration.
std::string BuildVersionPage(const PagesConfig &config);
std::string BuildPortPage(const PagesConfig &config);

class DevicePages {
public:
    DevicePages() = default;
    explicit DevicePages(PagesConfig config) : config_(std::move(config)) {}

    void Set(PagesConfig config);
    PagesConfig Get() const;

    // Serves the request when its path is one of the pages; false (response untouched) otherwise.
    bool Handle(const httplib::Request &req, httplib::Response &res) const;
    // Registers the catch-all route described above; the object must outlive the server.
    void Mount(httplib::Server &server);

private:
    mutable std::mutex mutex_;
    PagesConfig config_;
};

} // namespace device_http

#endif // DEVICE_HTTP_PAGES_H
