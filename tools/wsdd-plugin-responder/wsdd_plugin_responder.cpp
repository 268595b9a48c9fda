// wsdd-plugin-responder: gSOAP's own WS-Discovery plugin (2005/04 with WS-Addressing 2004/08) as a
// second, independent peer of the discovery tests and benchmark.
//
//   wsdd-plugin-responder --bind ADDR [--xaddrs TEXT] [--scopes TEXT]
//       Answers the standard Probe on ADDR:3702 (0.0.0.0 for broadcasts; bound with address reuse)
//       with one ProbeMatch, through the plugin's managed mode. Prints "ready", then a line per
//       answered probe: "answer Probe relates-to ID".
//   wsdd-plugin-responder --probe ADDR --count N [--quiet-ms MS]
//       The plugin as the client: sends one standard Probe to ADDR:3702 from a port of its own and
//       counts the ProbeMatches that relate to it until N arrived or none came for MS milliseconds
//       (default 1000). Prints "received N first_ms F last_ms L" (from the probe's send).
#include "wsddapi.h"

#include "wsdd.nsmap"

#include <getopt.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kPort = 3702;
constexpr int kBufferBytes = 2 * 1024 * 1024; // the engine's receive buffer, for a fair burst
constexpr const char *kTypes = "dn:NetworkVideoTransmitter";

volatile sig_atomic_t g_stop = 0;
std::string g_xaddrs;
std::string g_scopes;
std::string g_probeId;
long g_received = 0;
std::chrono::steady_clock::time_point g_sent;
double g_firstMs = -1;
double g_lastMs = -1;

void OnSignal(int)
{
    g_stop = 1;
}

double SinceSent()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_sent).count();
}

void Usage()
{
    fprintf(stderr, "usage: wsdd-plugin-responder --bind ADDR [--xaddrs TEXT] [--scopes TEXT]\n"
                    "       wsdd-plugin-responder --probe ADDR --count N [--quiet-ms MS]\n");
    exit(2);
}

void LargeBuffers(struct soap *soap)
{
    soap->rcvbuf = kBufferBytes;
    soap->sndbuf = kBufferBytes;
}

void ForceReceiveBuffer(int fd)
{
    const int bytes = kBufferBytes;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
}

int Respond(const std::string &bind)
{
    struct soap *soap = soap_new1(SOAP_IO_UDP);
    soap_register_plugin(soap, soap_wsa);
    soap->bind_flags = SO_REUSEADDR;
    soap->connect_flags = SO_BROADCAST;
    if (!soap_valid_socket(soap_bind(soap, bind == "0.0.0.0" ? nullptr : bind.c_str(), kPort, 100))) {
        soap_print_fault(soap, stderr);
        return 1;
    }
    if (g_xaddrs.empty()) {
        g_xaddrs = "http://" + bind + "/onvif/device_service";
    }
    printf("ready\n");
    fflush(stdout);
    while (!g_stop) {
        // Listens for a second at a time so a signal ends the loop.
        if (soap_wsdd_listen(soap, 1) != SOAP_OK) {
            soap_print_fault(soap, stderr);
        }
    }
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    return 0;
}

int ProbeAndCount(const std::string &target, long count, int quietMs)
{
    struct soap *soap = soap_new1(SOAP_IO_UDP);
    soap_register_plugin(soap, soap_wsa);
    LargeBuffers(soap);
    if (!soap_valid_socket(soap_bind(soap, nullptr, 0, 100))) {
        soap_print_fault(soap, stderr);
        return 1;
    }
    ForceReceiveBuffer(soap->master);
    g_probeId = soap_wsa_rand_uuid(soap);
    const std::string endpoint = "soap.udp://" + target + ":" + std::to_string(kPort);
    g_sent = std::chrono::steady_clock::now();
    if (soap_wsdd_Probe(soap, SOAP_WSDD_ADHOC, SOAP_WSDD_TO_TS, endpoint.c_str(), g_probeId.c_str(), nullptr, kTypes,
                        nullptr, nullptr) != SOAP_OK) {
        soap_print_fault(soap, stderr);
        return 1;
    }
    while (g_received < count && !g_stop) {
        const long before = g_received;
        soap_wsdd_listen(soap, -quietMs * 1000); // negative: microseconds
        if (g_received == before) {
            break; // quiet for the whole wait
        }
    }
    printf("received %ld first_ms %.3f last_ms %.3f\n", g_received, g_firstMs, g_lastMs);
    fflush(stdout);
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    return 0;
}

} // namespace

// ---- the plugin's event handlers --------------------------------------------------------------

void wsdd_event_Hello(struct soap *, unsigned int, const char *, unsigned int, const char *, const char *, const char *,
                      const char *, const char *, const char *, const char *, unsigned int)
{}

void wsdd_event_Bye(struct soap *, unsigned int, const char *, unsigned int, const char *, const char *, const char *,
                    const char *, const char *, const char *, const char *, unsigned int *)
{}

soap_wsdd_mode wsdd_event_Probe(struct soap *soap, const char *MessageID, const char *, const char *, const char *,
                                const char *, struct wsdd__ProbeMatchesType *matches)
{
    soap_wsdd_init_ProbeMatches(soap, matches);
    // The plugin keeps the pointers until it has sent the answer.
    soap_wsdd_add_ProbeMatch(soap, matches, "urn:uuid:plugin-device", kTypes, g_scopes.c_str(), nullptr,
                             g_xaddrs.c_str(), 1);
    printf("answer Probe relates-to %s\n", MessageID ? MessageID : "");
    fflush(stdout);
    return SOAP_WSDD_MANAGED;
}

void wsdd_event_ProbeMatches(struct soap *, unsigned int, const char *, unsigned int, const char *,
                             const char *RelatesTo, struct wsdd__ProbeMatchesType *matches)
{
    if (RelatesTo == nullptr || g_probeId != RelatesTo || matches == nullptr) {
        return;
    }
    const double at = SinceSent();
    if (g_firstMs < 0) {
        g_firstMs = at;
    }
    g_lastMs = at;
    ++g_received;
}

soap_wsdd_mode wsdd_event_Resolve(struct soap *, const char *, const char *, const char *,
                                  struct wsdd__ResolveMatchType *)
{
    return SOAP_WSDD_ADHOC;
}

void wsdd_event_ResolveMatches(struct soap *, unsigned int, const char *, unsigned int, const char *, const char *,
                               struct wsdd__ResolveMatchType *)
{}

int main(int argc, char **argv)
{
    std::string bind;
    std::string probe;
    long count = 0;
    int quietMs = 1000;
    g_scopes = "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/hardware/PLUGIN-CAM "
               "onvif://www.onvif.org/name/Plugin onvif://www.onvif.org/version/V2.0";
    static const option kLong[] = {
        {"bind", required_argument, nullptr, 'b'},
        {"xaddrs", required_argument, nullptr, 'x'},
        {"scopes", required_argument, nullptr, 's'},
        {"probe", required_argument, nullptr, 'p'},
        {"count", required_argument, nullptr, 'c'},
        {"quiet-ms", required_argument, nullptr, 'q'},
        {nullptr, 0, nullptr, 0},
    };
    for (int c; (c = getopt_long(argc, argv, "", kLong, nullptr)) != -1;) {
        switch (c) {
        case 'b':
            bind = optarg;
            break;
        case 'x':
            g_xaddrs = optarg;
            break;
        case 's':
            g_scopes = optarg;
            break;
        case 'p':
            probe = optarg;
            break;
        case 'c':
            count = atol(optarg);
            break;
        case 'q':
            quietMs = atoi(optarg);
            break;
        default:
            Usage();
        }
    }
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    if (!bind.empty()) {
        return Respond(bind);
    }
    if (!probe.empty() && count > 0) {
        return ProbeAndCount(probe, count, quietMs);
    }
    Usage();
}
