/*
 * Answers two kinds of device lookup over HTTP from one shared CloudState: a JSON request proved
 * by a digest, and a GET with Basic credentials. Each handler takes the knobs of its own route,
 * lets a transport fault end the request, then copies the device's items while holding the state
 * lock and sends the reply after releasing it. The installer puts one service object behind both
 * routes; it refers to the context and state without owning them, so both must outlive the
 * server's handlers.
 */
#include "lookup_service.h"

#include <set>

namespace cloudsim {

namespace {

constexpr int kResultOk = 0;
constexpr int kResultRefused = 5;
constexpr int kResultNoDevice = 23;

// Items a DDNS reply never carries.
const std::set<std::string> kAccountOnlyItems = {"du", "dp", "sip", "os"};
// Items of the catalogue that only the REST service answers.
const std::set<std::string> kRestOnlyItems = {"owner", "n2", "sf", "delay", "sizeper", "numper"};

json LookupItems(const Device &device, bool withAccountItems)
{
    // An object from the start, not null: the callers read null as "no device", so a device whose
    // items are all filtered out still counts as found.
    json data = json::object();
    for (const auto &[key, value] : device.items.items()) {
        // With items "name", "sn", "du" and "owner", a DDNS lookup gets only "sn", an account
        // lookup "sn" and "du".
        if (key != "name" && kRestOnlyItems.count(key) == 0 &&
            (withAccountItems || kAccountOnlyItems.count(key) == 0)) {
            data[key] = value;
        }
    }
    return data;
}

class LookupService {
public:
    LookupService(SimContext &ctx, CloudState &state, LookupOptions options)
        : ctx_(ctx), state_(state), options_(std::move(options))
    {}

    void Ddns(const httplib::Request &req, httplib::Response &res)
    {
        const Knobs k = ctx_.KnobsFor("v3/s");
        if (ApplyTransportFaults(ctx_, k, res)) {
            return;
        }
        // With false as the third argument a syntax error yields a discarded value instead of an
        // exception.
        json body = json::parse(req.body, nullptr, false);
        std::string encoded;
        int result = kResultOk;
        // The order matters: indexing with a key works only on an object, and a missing key then
        // reads as null, which fails is_string().
        if (body.is_discarded() || !body.is_object() || body.value("t", "") != "GetDevInfo" || !body["n"].is_string() ||
            !body["u"].is_string() || !body["p"].is_string()) {
            result = kResultRefused;
        } else {
            encoded = body["n"].get<std::string>();
            // The digest covers the name as received, still encoded: "my%20nvr" is hashed as it
            // stands, and the decoded form serves only for the search and the log.
            if (k.rejectCredentials || body["u"] != options_.ddnsUser ||
                body["p"] != Md5Hex(options_.ddnsWord + encoded)) {
                result = kResultRefused;
            }
        }
        const std::string name = UrlDecode(encoded);
        json data;
        {
            // The device pointer is used only under this lock; the items are copied out before it
            // is released.
            std::lock_guard<std::mutex> lock(state_.Lock());
            const Device *device = result == kResultOk ? state_.FindDeviceByName(name) : nullptr;
            if (result == kResultOk && device == nullptr) {
                result = kResultNoDevice;
            }
            if (device != nullptr) {
                data = LookupItems(*device, false);
            }
        }
        // Replaces the outcome only after the lookup, so a forced 0 for an unknown name still
        // carries no data, and a forced 5 for a known one drops it.
        if (k.hasResult) {
            result = k.result;
        }
        SimContext::Print("lookup v3/s name=%s result=%d", name.c_str(), result);
        json reply = {{"result", ResultValue(k, result)}};
        if (result == kResultOk && !data.is_null()) {
            reply["data"] = data;
        }
        SendReply(k, res, reply);
    }

    void Account(const httplib::Request &req, httplib::Response &res)
    {
        const Knobs k = ctx_.KnobsFor("m");
        if (ApplyTransportFaults(ctx_, k, res)) {
            return;
        }
        const std::string name = UrlDecode(req.matches[1].str());
        std::string user;
        std::string password;
        BasicCredentials(req, &user, &password);
        json reply;
        bool allowed = false;
        {
            std::lock_guard<std::mutex> lock(state_.Lock());
            const cloudsim::Account *account = state_.FindAccount(user);
            // An empty password is refused before the comparisons, so it can't match an empty
            // stored value.
            allowed = !k.rejectCredentials && account != nullptr && !password.empty() &&
                      (password == account->clearPassword || password == account->digest);
            const Device *device = allowed ? state_.FindDeviceByName(name) : nullptr;
            const int64_t now = ctx_.NowSeconds();
            // A device without an owner is visible to every account that logged in. A non-null
            // device implies a non-null account, which makes the dereference valid.
            if (device != nullptr && (device->ownerUid.empty() || state_.CanSee(*account, *device, now))) {
                reply = LookupItems(*device, true);
                // A receiver of a share logs in as the device user the share granted.
                const Share *share =
                    device->ownerUid == account->uid ? nullptr : state_.ShareTo(*account, *device, now);
                if (share != nullptr) {
                    reply["du"] = share->deviceUser;
                }
            }
        }
        if (!allowed) {
            SimContext::Print("lookup m name=%s status=401", name.c_str());
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"cloud\"");
            res.set_content(R"({"error":"unauthorized"})", kContentType);
            return;
        }
        SimContext::Print("lookup m name=%s status=%d", name.c_str(), reply.is_null() ? 404 : 200);
        // Unknown names and devices this account may not see both leave the reply null, so the
        // client can't tell them apart.
        if (reply.is_null()) {
            res.status = 404;
            res.set_content(R"({"error":"no such device"})", kContentType);
            return;
        }
        SendReply(k, res, reply);
    }

private:
    SimContext &ctx_;
    CloudState &state_;
    const LookupOptions options_;
};

} // namespace

void InstallLookupService(httplib::Server &server, SimContext &ctx, CloudState &state, const LookupOptions &options)
{
    // Both handlers hold a copy of this pointer, which keeps the service alive after this function
    // returns.
    auto service = std::make_shared<LookupService>(ctx, state, options);
    server.Post("/v3/s", Logged(ctx, [service](const httplib::Request &req, httplib::Response &res) {
                    service->Ddns(req, res);
                }));
    server.Get(R"(/m/(.+))", Logged(ctx, [service](const httplib::Request &req, httplib::Response &res) {
                   service->Account(req, res);
               }));
}

} // namespace cloudsim
