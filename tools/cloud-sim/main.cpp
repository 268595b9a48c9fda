// cloud-sim: the cloud services on 127.0.0.1, for tests and demonstrations: the lookup service of
// the device SDK (lookup_service.h), the account service of the application (rest_service.h) and
// the routes only tests use (test_routes.h), all over one state (sim_state.h).
//
// Usage: cloud-sim --port P [--bind ADDR] [--devices FILE] [--account USER:PASSWORD]...
//                  [--ddns-user U] [--ddns-word W] [--stun ADDR [--stun-alt ADDR] [--stun-port P]]
//                  [--tls-port Q --tls-cert FILE --tls-key FILE] [fault knobs]
// Fault knobs:
//   --reject-credentials   every credential is wrong (401 for "m/", result 5 for "v3/s", 16 for "v2")
//   --result N             answers with result N (and no data unless N is 0); a failure changes nothing
//   --result-as-text       "result" is sent as a text ("0") instead of a number
//   --result-as-array      "result" is sent inside a list ([0])
//   --description TEXT     "description" is TEXT
//   --malformed-json       replies are cut-off JSON
//   --empty-reply          replies are "{}"
//   --omit KEY             leaves KEY out of the replies (top level and "data"); repeatable
//   --delay-ms N           waits N ms before answering
//   --http-status N        answers every request with status N and an error body
//   --only OP              the knobs above apply only to OP: a "t" of "v2/s" ("Register", ...),
//                          "nettest", a GET path ("v2/m", "v2/p", "v2/netdelay", "v2/nettest"),
//                          "v3/s" or "m"
//   --qrid TEXT            CreateQRCode answers this id
// With --stun it also runs the cloud P2P service and its STUN server (p2p_service.h).
// The fault knobs can also be replaced while it runs (POST /sim/knobs, see test_routes.h).
// With --tls-port it serves the same routes over TLS too and prints "tls <port>" first. Prints
// "ready <port>" once it listens (port 0 picks a free port) and one line per request (never a
// password, digest, code or credential); stops cleanly on SIGTERM or SIGINT.
//
// The devices file is a JSON object {"devices": [...], "accounts": [...]}. A device is an object
// with its cloud name "name" and the items the services answer: "sn", "pl", "lp", "np", "ip",
// "li", "du", "dp", "sip", "os" (lookups; "du", "dp", "sip" and "os" only by "m/"), "t", "si",
// "dip", "ek", "n2" (display name), "owner" (the user name of an account; none: the device waits
// to be bound), "sf" (answered as it stands instead of "false" for the owner and "true" for a
// share), "delay", "sizeper" and "numper" (network test figures). An account is {"u", "password"
// (clear), "m", "e", "uid"}. --account adds an account too; with none at all there is "demo:demo".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include <httplib.h>

#include "lookup_service.h"
#include "p2p_service.h"
#include "rest_service.h"
#include "sim_common.h"
#include "sim_state.h"
#include "test_routes.h"

namespace {

using cloudsim::json;

constexpr const char *kDefaultDdnsUser = "voldexd";
constexpr const char *kDefaultDdnsWord = "voldexd";

struct Options {
    std::string bind = "127.0.0.1";
    int port = 0;
    bool tls = false;
    int tlsPort = 0;
    std::string tlsCert;
    std::string tlsKey;
    std::string devicesFile;
    std::vector<std::pair<std::string, std::string>> accounts; // user, clear password
    cloudsim::LookupOptions lookup{kDefaultDdnsUser, kDefaultDdnsWord};
    cloudsim::Knobs knobs;
    cloudsim::P2POptions p2p;
};

[[noreturn]] void Usage(const std::string &why)
{
    std::fprintf(stderr, "cloud-sim: %s\n", why.c_str());
    std::fprintf(stderr,
                 "usage: cloud-sim --port P [--bind ADDR] [--devices FILE] [--account USER:PASSWORD]...\n"
                 "       [--ddns-user U] [--ddns-word W] [--tls-port Q --tls-cert FILE --tls-key FILE]\n"
                 "       [--reject-credentials] [--result N] [--result-as-text] [--result-as-array]\n"
                 "       [--description TEXT] [--malformed-json] [--empty-reply] [--omit KEY]... [--delay-ms N]\n"
                 "       [--http-status N] [--only OP] [--qrid TEXT]\n"
                 "       [--stun ADDR [--stun-alt ADDR] [--stun-port P] [--p2p-refuse] [--p2p-no-command]\n"
                 "        [--p2p-wrong-cid] [--p2p-stun-after-turn]]\n");
    std::exit(2);
}

int PortNumber(const std::string &v)
{
    char *end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (end == v.c_str() || *end != '\0' || n < 0 || n > 65535) {
        Usage("not a port: " + v);
    }
    return static_cast<int>(n);
}

Options ParseArgs(int argc, char **argv)
{
    Options opt;
    bool havePort = false;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                Usage("missing value after " + a);
            }
            return args[++i];
        };
        if (a == "--port") {
            opt.port = PortNumber(next());
            havePort = true;
        } else if (a == "--tls-port") {
            opt.tlsPort = PortNumber(next());
            opt.tls = true;
        } else if (a == "--tls-cert") {
            opt.tlsCert = next();
        } else if (a == "--tls-key") {
            opt.tlsKey = next();
        } else if (a == "--bind") {
            opt.bind = next();
        } else if (a == "--devices") {
            opt.devicesFile = next();
        } else if (a == "--account") {
            const std::string v = next();
            const auto colon = v.find(':');
            if (colon == std::string::npos) {
                Usage("--account takes USER:PASSWORD");
            }
            opt.accounts.emplace_back(v.substr(0, colon), v.substr(colon + 1));
        } else if (a == "--stun") {
            opt.p2p.stunAddr = next();
        } else if (a == "--stun-alt") {
            opt.p2p.altAddr = next();
        } else if (a == "--stun-port") {
            opt.p2p.stunPort = PortNumber(next());
        } else if (a == "--ddns-user") {
            opt.lookup.ddnsUser = next();
        } else if (a == "--ddns-word") {
            opt.lookup.ddnsWord = next();
        } else {
            std::string error;
            if (!cloudsim::ParseKnob(args, i, opt.knobs, &error)) {
                Usage(error.empty() ? "unknown option " + a : error);
            }
        }
    }
    if (!havePort) {
        Usage("--port is required");
    }
    if (opt.tls && (opt.tlsCert.empty() || opt.tlsKey.empty())) {
        Usage("--tls-port needs --tls-cert and --tls-key");
    }
    return opt;
}

json DefaultCatalogue()
{
    return json::parse(R"({"devices": [
      {"name": "demo-nvr", "pl": "http;sdk;rtsp;live", "lp": "80;6060;554;7070", "np": "8080;16060;1554;17070",
       "ip": "127.0.0.1", "li": "127.0.0.1", "du": "admin", "dp": "demo-password", "sn": "SN0000000001",
       "sip": "127.0.0.1", "os": "true"}
    ]})");
}

void LoadState(const Options &opt, cloudsim::CloudState &state)
{
    json catalogue = DefaultCatalogue();
    if (!opt.devicesFile.empty()) {
        std::ifstream in(opt.devicesFile);
        if (!in) {
            Usage("cannot read " + opt.devicesFile);
        }
        catalogue = json::parse(in, nullptr, false);
        if (catalogue.is_discarded() || !catalogue.is_object() || !catalogue["devices"].is_array()) {
            Usage("not a devices file: " + opt.devicesFile);
        }
    }
    // Accounts first: the devices name their owners.
    for (const auto &[user, password] : opt.accounts) {
        state.AddAccount(user, password);
    }
    std::string error;
    if (!state.Load(catalogue, &error)) {
        Usage(opt.devicesFile + ": " + error);
    }
    if (!state.HasAccounts()) {
        state.AddAccount("demo", "demo");
    }
}

void Install(httplib::Server &server, cloudsim::SimContext &ctx, cloudsim::CloudState &state, const Options &opt,
             cloudsim::P2PService *p2p)
{
    if (p2p != nullptr) {
        p2p->Install(server);
    }
    cloudsim::InstallLookupService(server, ctx, state, opt.lookup);
    cloudsim::InstallRestService(server, ctx, state);
    cloudsim::InstallTestRoutes(server, ctx, state);
}

// Binds the server; the port it listens on, or -1.
int Bind(httplib::Server &server, const std::string &address, int port)
{
    if (port == 0) {
        return server.bind_to_any_port(address);
    }
    return server.bind_to_port(address, port) ? port : -1;
}

} // namespace

int main(int argc, char **argv)
{
    const Options opt = ParseArgs(argc, argv);
    cloudsim::CloudState state;
    LoadState(opt, state);

    // SIGTERM and SIGINT are taken by one thread with sigwait(), which stops the servers.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    cloudsim::SimContext ctx(opt.knobs);
    std::unique_ptr<cloudsim::P2PService> p2p;
    if (!opt.p2p.stunAddr.empty()) {
        p2p = std::make_unique<cloudsim::P2PService>(ctx, state);
        std::string error;
        if (!p2p->Start(opt.p2p, &error)) {
            std::fprintf(stderr, "cloud-sim: %s\n", error.c_str());
            return 1;
        }
    }
    httplib::Server server;
    Install(server, ctx, state, opt, p2p.get());
    std::unique_ptr<httplib::SSLServer> tlsServer;
    if (opt.tls) {
        tlsServer = std::make_unique<httplib::SSLServer>(opt.tlsCert.c_str(), opt.tlsKey.c_str());
        if (!tlsServer->is_valid()) {
            std::fprintf(stderr, "cloud-sim: cannot use the certificate %s and key %s\n", opt.tlsCert.c_str(),
                         opt.tlsKey.c_str());
            return 1;
        }
        Install(*tlsServer, ctx, state, opt, p2p.get());
    }

    const int port = Bind(server, opt.bind, opt.port);
    if (port <= 0) {
        std::fprintf(stderr, "cloud-sim: cannot listen on %s:%d\n", opt.bind.c_str(), opt.port);
        return 1;
    }
    int tlsPort = 0;
    if (tlsServer) {
        tlsPort = Bind(*tlsServer, opt.bind, opt.tlsPort);
        if (tlsPort <= 0) {
            std::fprintf(stderr, "cloud-sim: cannot listen on %s:%d\n", opt.bind.c_str(), opt.tlsPort);
            return 1;
        }
    }

    std::thread stopper([&server, &tlsServer, &ctx, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        ctx.Stop();
        server.stop();
        if (tlsServer) {
            tlsServer->stop();
        }
    });
    std::thread tlsThread;
    if (tlsServer) {
        tlsThread = std::thread([&tlsServer] { tlsServer->listen_after_bind(); });
        cloudsim::SimContext::Print("tls %d", tlsPort);
    }
    cloudsim::SimContext::Print("ready %d", port);
    server.listen_after_bind();
    // The server stopped: by the signal thread, or on its own after an error.
    if (stopper.joinable()) {
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    if (tlsThread.joinable()) {
        tlsThread.join();
    }
    if (p2p) {
        p2p->Stop();
    }
    return 0;
}
