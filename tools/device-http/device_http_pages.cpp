// The device's probe pages: JSON texts built from a configuration, served on cpp-httplib.
#include "device_http_pages.h"

#include <nlohmann/json.hpp>

namespace device_http {

namespace {

// Request paths begin with a slash, unlike the relative port page URL in the configuration.
constexpr const char *kVersionPath = "/Version.html";
constexpr const char *kContentType = "text/html";

void PutPort(nlohmann::json &page, const char *key, const std::optional<int> &value)
{
    if (value) {
        page[key] = *value;
    }
}

} // namespace

std::string BuildVersionPage(const PagesConfig &config)
{
    // Tests whether a body is set, not whether it has text, so an empty one is served as an empty
    // page.
    if (config.versionBody) {
        return *config.versionBody;
    }
    // Starting from an object makes a page with every item left out "{}" instead of "null".
    nlohmann::json page = nlohmann::json::object();
    if (config.deviceType) {
        page["DeviceType"] = *config.deviceType;
    }
    if (config.portPageUrl) {
        page["URL"] = *config.portPageUrl;
    }
    return page.dump();
}

std::string BuildPortPage(const PagesConfig &config)
{
    if (config.portPageBody) {
        return *config.portPageBody;
    }
    const PortPage &p = config.ports;
    nlohmann::json page = nlohmann::json::object();
    // An empty address list still gives "IPAddr": []; only the flag removes the item.
    if (p.includeIpAddrs) {
        page["IPAddr"] = p.ipAddrs;
    }
    PutPort(page, "HTTPPort", p.httpPort);
    PutPort(page, "APPPort", p.appPort);
    PutPort(page, "LivePort", p.livePort);
    PutPort(page, "RTSPPort", p.rtspPort);
    PutPort(page, "NATHTTPPort", p.natHttpPort);
    PutPort(page, "NATAPPPort", p.natAppPort);
    PutPort(page, "NATLivePort", p.natLivePort);
    PutPort(page, "NATRTSPPort", p.natRtspPort);
    return page.dump();
}

void DevicePages::Set(PagesConfig config)
{
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = std::move(config);
}

// Returns a copy, so the caller can build pages without holding the lock while Set swaps the
// configuration.
PagesConfig DevicePages::Get() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return config_;
}

bool DevicePages::Handle(const httplib::Request &req, httplib::Response &res) const
{
    // One snapshot serves the whole request, so path check and page content come from the same
    // configuration.
    PagesConfig config = Get();
    if (req.path == kVersionPath) {
        // A page switched off counts as handled: the 404 is set here and the result is true.
        if (!config.serveVersion) {
            res.status = 404;
            return true;
        }
        res.set_content(BuildVersionPage(config), kContentType);
        return true;
    }
    // "PortList.html" matches the path "/PortList.html". Without the check for empty text, an
    // empty URL would claim "/". The version path was tested earlier and wins if both are the
    // same.
    if (config.portPageUrl && !config.portPageUrl->empty() && req.path == "/" + *config.portPageUrl) {
        if (!config.servePortPage) {
            res.status = 404;
            return true;
        }
        res.set_content(BuildPortPage(config), kContentType);
        return true;
    }
    return false;
}

void DevicePages::Mount(httplib::Server &server)
{
    // The pattern matches every path, and Handle looks up the configured one per request, so a URL
    // changed by Set works without mounting again.
    server.Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        if (!Handle(req, res)) {
            res.status = 404;
        }
    });
}

} // namespace device_http
