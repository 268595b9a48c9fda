/*
 * Registers the HTTP routes through which a test steers the running simulator and looks into it:
 * faults and clock go in through the context, logged requests and sent codes come out. The
 * handlers keep references to the context and the state, so both must outlive the server. Only the
 * code lookup touches the cloud state, and it takes that state's lock itself.
 */
#include "test_routes.h"

#include <cstdlib>

namespace cloudsim {

void InstallTestRoutes(httplib::Server &server, SimContext &ctx, CloudState &state)
{
    server.Post("/sim/knobs", [&ctx](const httplib::Request &req, httplib::Response &res) {
        const std::vector<std::string> args = SplitWords(req.body);
        // Starts from defaults, so a post replaces the whole set instead of adding to it. It is
        // installed only after every word has parsed; a bad word leaves the previous knobs in
        // force.
        Knobs knobs;
        // ParseKnob moves i onto the knob's value, and ++i then steps to the next knob: "--result
        // 5 --omit np" takes two rounds.
        for (size_t i = 0; i < args.size(); ++i) {
            std::string error;
            if (!ParseKnob(args, i, knobs, &error)) {
                res.status = 400;
                res.set_content(error.empty() ? "not a knob: " + args[i] : error, "text/plain");
                return;
            }
        }
        ctx.SetKnobs(knobs);
        SimContext::Print("knobs %s", req.body.c_str());
        res.set_content("ok", "text/plain");
    });
    server.Get("/sim/requests", [&ctx](const httplib::Request &, httplib::Response &res) {
        json list = json::array();
        for (const LoggedRequest &r : ctx.Requests()) {
            list.push_back(
                {{"method", r.method}, {"path", r.path}, {"authorization", r.authorization}, {"body", r.body}});
        }
        res.set_content(list.dump(), kContentType);
    });
    server.Get("/sim/code", [&state](const httplib::Request &req, httplib::Response &res) {
        const std::string to = req.get_param_value("to");
        // Held until the reply is built, because the iterator points into the shared map.
        std::lock_guard<std::mutex> lock(state.Lock());
        const auto it = state.SentCodes().find(to);
        if (it == state.SentCodes().end()) {
            res.status = 404;
            res.set_content(R"({"error":"no code sent there"})", kContentType);
            return;
        }
        res.set_content(json{{"code", it->second.code}}.dump(), kContentType);
    });
    server.Post("/sim/clock", [&ctx](const httplib::Request &req, httplib::Response &res) {
        char *end = nullptr;
        const long long seconds = std::strtoll(req.body.c_str(), &end, 10);
        // strtoll leaves end at the start when it finds no digits, which tells an empty or wordy
        // body from a real 0.
        if (end == req.body.c_str()) {
            res.status = 400;
            res.set_content("not a number of seconds", "text/plain");
            return;
        }
        ctx.Advance(seconds);
        SimContext::Print("clock +%lld", seconds);
        res.set_content("ok", "text/plain");
    });
}

} // namespace cloudsim
