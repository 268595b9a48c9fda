/*
 * Answers the cloud's JSON requests for accounts, devices, shares, push registrations and network
 * tests. InstallRestService routes them to Post and Get, which wrap the chosen operation in a
 * handler and pass it to Answer. Answer applies the knobs, runs the handler under the state's lock
 * and turns its Outcome into the reply, so operations must not take that lock again. Operations
 * read and change the shared CloudState directly and report failure through a result code. Proving
 * a contact takes a fixed order: SendCode, then CheckCode, then the sign-up, reset or contact
 * change that uses up the check.
 */
#include "rest_service.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

namespace cloudsim {

namespace {

// Result codes of the service.
constexpr int kOk = 0;
constexpr int kFailed = -1;
constexpr int kMobileTaken = 10;
constexpr int kMobileUnknown = 11;
constexpr int kEmailTaken = 12;
constexpr int kEmailUnknown = 13;
constexpr int kUserTaken = 14;
constexpr int kUserUnknown = 15;
constexpr int kWrongCredentials = 16;
constexpr int kCodeNotSent = 17;
constexpr int kCodeExpired = 18;
constexpr int kCodeMismatch = 19;
constexpr int kSerialUnknown = 21;
constexpr int kDeviceTaken = 22;
constexpr int kDeviceUnknown = 23;
constexpr int kShareToSelf = 24;
constexpr int kSharePassword = 26;
constexpr int kShareExpired = 27;
constexpr int kShareCodeUnknown = 28;

// Size of the id of a share code.
constexpr size_t kShareCodeIdSize = 8;
// What a device answers when the catalogue gives no network figures.
constexpr const char *kDefaultDelay = "35";
constexpr const char *kDefaultSizePer = "10000";
constexpr const char *kDefaultNumPer = "3600";

// Answer looks up the text here when an operation gives none. A result that is not in the table,
// which a knob can force, is described as "error".
const std::map<int, const char *> kDescriptions = {
    {kOk, "Ok"},
    {kFailed, "operation failed"},
    {kMobileTaken, "the mobile number is already registered"},
    {kMobileUnknown, "the mobile number is not registered"},
    {kEmailTaken, "the e-mail address is already registered"},
    {kEmailUnknown, "the e-mail address is not registered"},
    {kUserTaken, "the user name is already registered"},
    {kUserUnknown, "the user name is not registered"},
    {kWrongCredentials, "user name and password do not match"},
    {kCodeNotSent, "sending the code failed"},
    {kCodeExpired, "the code has expired"},
    {kCodeMismatch, "the code does not match"},
    {kSerialUnknown, "no such serial number"},
    {kDeviceTaken, "the device is already registered"},
    {kDeviceUnknown, "the device is not registered"},
    {kShareToSelf, "a device cannot be shared with its owner"},
    {kSharePassword, "wrong share password"},
    {kShareExpired, "the share has expired"},
    {kShareCodeUnknown, "no such share code"},
};

// What an operation answers.
struct Outcome {
    int result = kOk;
    json data;               // null: no "data"
    std::string description; // empty: the text of the result
};

// The empty description lets Answer fill in the text that belongs to the result.
Outcome Fail(int result)
{
    return Outcome{result, nullptr, {}};
}

// A missing key and a value that is not a string both give an empty string, so callers test for
// empty and need no type checks. A number sent without quotes therefore counts as missing.
std::string Text(const json &body, const char *key)
{
    const auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Unlike Text, this tells an empty value from an absent key. Register depends on that to separate
// Unbind from Bind.
bool Has(const json &body, const char *key)
{
    return body.contains(key);
}

// Splits at semicolons and drops empty items: "a;;b;" gives "a" and "b", and an empty text gives
// no items.
std::vector<std::string> SplitList(const std::string &text)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        // min turns the npos of the last item into the text's size; start then becomes size + 1,
        // which ends the loop.
        const size_t end = std::min(text.find(';', start), text.size());
        if (end > start) {
            items.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return items;
}

// Text that is not a number gives 0. Used as a duration, that makes a share or code expire at the
// moment it is created, since expiry is tested with <=.
int64_t Seconds(const std::string &text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

// all_of is true for an empty range, so the empty text has to be excluded separately.
bool LooksLikeMobile(const std::string &text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Guesses the kind of an unknown identifier from its form: "a@b" gives 13, "555" gives 11, and
// "bob" or an empty text gives 15.
int UnknownCodeFor(const std::string &identifier)
{
    if (identifier.find('@') != std::string::npos) {
        return kEmailUnknown;
    }
    return LooksLikeMobile(identifier) ? kMobileUnknown : kUserUnknown;
}

json UserRecord(const Account &a)
{
    return {{"uid", a.uid}, {"u", a.user}, {"m", a.mobile}, {"e", a.email}};
}

// Returns the stored value with its own JSON type; the fallback is a string.
json Item(const Device &d, const char *key, const char *fallback = "")
{
    const auto it = d.items.find(key);
    return it != d.items.end() ? *it : json(fallback);
}

json BindRecord(const Device &d)
{
    return {{"sn", d.Serial()}, {"n2", d.displayName}, {"n", d.Name()}, {"dt", Item(d, "t")}};
}

class RestService {
public:
    RestService(SimContext &ctx, CloudState &state) : ctx_(ctx), state_(state) {}

    // Serves both POST routes. Under netTest the one operation accepted is "nettest", which in
    // turn fails on the general route because Dispatch does not know it.
    void Post(const httplib::Request &req, httplib::Response &res, bool netTest)
    {
        const json body = json::parse(req.body, nullptr, false);
        const bool isObject = !body.is_discarded() && body.is_object();
        const std::string t = isObject ? Text(body, "t") : std::string();
        // The handler captures locals by reference, which works because Answer runs it before
        // returning. A body without a usable "t" is looked up and logged under "?".
        Answer(res, t.empty() ? "?" : t, "", [&](const Knobs &k) {
            if (!isObject) {
                return Fail(kFailed);
            }
            if (netTest) {
                if (t != "nettest") {
                    return Fail(kFailed);
                }
                Account *a = Signed(body, k);
                return a != nullptr ? StartNetTest(*a, body, HostOf(req)) : Fail(kWrongCredentials);
            }
            return Dispatch(t, body, k);
        });
    }

    // Takes the argument from the undecoded target, so an encoded slash in a name is not mistaken
    // for a separator. For "/v2/m/a%2Fb?x=1", base is "v2/m", the tail after the slash is "a%2Fb",
    // and arg becomes "a/b" as one segment.
    void Get(const httplib::Request &req, httplib::Response &res)
    {
        const std::string base = "v2/" + req.matches[1].str();
        const std::string raw = req.target.substr(0, req.target.find('?'));
        // The extra 1 counts the leading slash that base lacks. min keeps the offset within raw,
        // because substr throws when it starts past the end.
        std::string tail = raw.substr(std::min(raw.size(), base.size() + 1));
        bool oneSegment = true;
        if (!tail.empty() && tail[0] == '/') {
            tail.erase(0, 1);
        }
        oneSegment = tail.find('/') == std::string::npos;
        const std::string arg = UrlDecode(tail);
        Answer(res, base, arg, [&](const Knobs &k) {
            const Account *a = BasicAccount(req, k);
            if (a == nullptr) {
                return Fail(kWrongCredentials);
            }
            const std::string name = oneSegment ? arg : std::string("\x01"); // several segments: nothing matches
            if (base == "v2/m") {
                return DeviceList(*a, name);
            }
            if (base == "v2/p") {
                return ShareList(*a, name);
            }
            if (base == "v2/netdelay") {
                return NetDelay(*a, name);
            }
            // The route's pattern allows four kinds, so what is left here is "nettest".
            return NetResult(*a, name);
        });
    }

private:
    // Runs the operation under the state's lock with the knobs that apply to it, and answers.
    void Answer(httplib::Response &res, const std::string &op, const std::string &arg,
                const std::function<Outcome(const Knobs &)> &handle)
    {
        // Knobs are chosen per operation: op is the body's "t" for POST and a path such as "v2/m"
        // for GET.
        const Knobs k = ctx_.KnobsFor(op);
        // When this returns true the request ends here, before the operation could change any
        // state.
        if (ApplyTransportFaults(ctx_, k, res)) {
            SimContext::Print("rest %s %s status=%d", op.c_str(), arg.c_str(), k.httpStatus);
            return;
        }
        Outcome outcome;
        if (k.hasResult && k.result != kOk) {
            outcome = Fail(k.result); // a forced failure changes nothing
        } else {
            // The lock covers the operation alone. An Outcome holds its own JSON values rather
            // than references into the state, so the reply can be built after the lock is
            // released.
            std::lock_guard<std::mutex> lock(state_.Lock());
            outcome = handle(k);
            // A forced Ok still runs the operation and then hides its failure, so such a reply can
            // say Ok and lack the usual "data".
            if (k.hasResult) {
                outcome.result = kOk;
            }
        }
        // Data goes out with successful results alone, so an operation that wants to report
        // partial failures must return kOk.
        if (outcome.result != kOk) {
            outcome.data = nullptr;
        }
        if (outcome.description.empty()) {
            const auto it = kDescriptions.find(outcome.result);
            outcome.description = it != kDescriptions.end() ? it->second : "error";
        }
        SimContext::Print("rest %s %s result=%d", op.c_str(), arg.c_str(), outcome.result);
        json reply = {{"result", ResultValue(k, outcome.result)}, {"description", outcome.description}};
        if (!outcome.data.is_null()) {
            reply["data"] = outcome.data;
        }
        SendReply(k, res, reply);
    }

    // StartNetTest puts this host into the URL it returns, so the client is sent back to the
    // address it used; the loopback address stands in when there is no Host header.
    static std::string HostOf(const httplib::Request &req)
    {
        const std::string host = req.get_header_value("Host");
        return host.empty() ? "127.0.0.1" : host;
    }

    // Operations that need the signed-in account ("u" and "p"), by "t".
    using SignedOperation = Outcome (RestService::*)(Account &, const json &);

    // Operations in the table share one signature and get their account from WithAccount. The four
    // tested by hand handle credentials themselves or need none. Names must match exactly as
    // spelled here, because clients send them.
    Outcome Dispatch(const std::string &t, const json &body, const Knobs &k)
    {
        static const std::map<std::string, SignedOperation> kSignedOperations = {
            {"ShareSet", &RestService::ShareSet},         {"ShareCancel", &RestService::ShareCancel},
            {"ShareModify", &RestService::ShareModify},   {"AlarmSet", &RestService::AlarmSet},
            {"CreateQRCode", &RestService::CreateQRCode}, {"ShareSetAPP", &RestService::ScanQRCode},
            {"DeleteQRCode", &RestService::DeleteQRCode},
        };
        if (t == "Register") {
            return Register(body, k);
        }
        if (t == "Vertify") {
            // One "t" covers both steps: without a code in "c" a new one is made, with one it is
            // checked.
            return Text(body, "c").empty() ? SendCode(body) : CheckCode(body);
        }
        if (t == "Reset") {
            return Reset(body);
        }
        if (t == "MobileInfo") {
            return MobileInfo(body, k);
        }
        const auto it = kSignedOperations.find(t);
        return it != kSignedOperations.end() ? WithAccount(body, k, it->second) : Fail(kFailed);
    }

    // The variants of "Register", told apart by "cf" and the keys present.
    Outcome Register(const json &body, const Knobs &k)
    {
        // The order of these tests decides between overlapping bodies: one with both "np" and "sn"
        // changes the password and leaves the device alone.
        if (Text(body, "cf") == "true") {
            return SignUp(body);
        }
        if (Has(body, "np")) {
            return WithAccount(body, k, &RestService::ModifyPassword);
        }
        if (Has(body, "sn")) {
            // With "sn" present, no "n" binds the device, an empty "n" unbinds it, and a filled
            // "n" renames it.
            if (!Has(body, "n")) {
                return WithAccount(body, k, &RestService::Bind);
            }
            return WithAccount(body, k, Text(body, "n").empty() ? &RestService::Unbind : &RestService::Rename);
        }
        // The key's presence is what counts. To change just a mobile number or e-mail address the
        // body must still carry "nu", even empty, or it is taken as a sign-in.
        if (Has(body, "nu")) {
            return WithAccount(body, k, &RestService::ModifyUserInfo);
        }
        return SignIn(body, k);
    }

    // Looks up the account first, so the operation can rely on a signed-in account and does no
    // credential check of its own.
    Outcome WithAccount(const json &body, const Knobs &k, SignedOperation operation)
    {
        Account *a = Signed(body, k);
        return a != nullptr ? (this->*operation)(*a, body) : Fail(kWrongCredentials);
    }

    // Credentials ---------------------------------------------------------------------------------
    Account *Signed(const json &body, const Knobs &k)
    {
        // "p" is compared with the stored digest, so a clear password does not match. Returns null
        // for an unknown account, an empty or wrong "p", or when the knob rejects credentials.
        Account *a = state_.FindAccount(Text(body, "u"));
        if (k.rejectCredentials || a == nullptr || Text(body, "p").empty() || Text(body, "p") != a->digest) {
            return nullptr;
        }
        return a;
    }

    // The GET counterpart of Signed: the Basic password must also be the digest.
    Account *BasicAccount(const httplib::Request &req, const Knobs &k)
    {
        const std::string auth = req.get_header_value("Authorization");
        const std::string basic = "Basic ";
        // rfind with position 0 is a prefix test, so the scheme must be written exactly "Basic ".
        if (k.rejectCredentials || auth.rfind(basic, 0) != 0) {
            return nullptr;
        }
        const std::string decoded = Base64Decode(auth.substr(basic.size()));
        // Splits at the first colon, so later ones belong to the password: "bob:a:b" is user "bob"
        // with "a:b".
        const auto colon = decoded.find(':');
        if (colon == std::string::npos) {
            return nullptr;
        }
        Account *a = state_.FindAccount(decoded.substr(0, colon));
        return a != nullptr && decoded.substr(colon + 1) == a->digest ? a : nullptr;
    }

    // Codes -----------------------------------------------------------------------------------------
    static std::string Contact(const json &body) { return Text(body, "m").empty() ? Text(body, "e") : Text(body, "m"); }

    // True when the contact's code was checked within the code lifetime; the check is used up.
    bool UseCheckedContact(const std::string &contact)
    {
        auto &checked = state_.CheckedContacts();
        const auto it = checked.find(contact);
        if (it == checked.end()) {
            return false;
        }
        // A check exactly kCodeLifetimeSeconds old still counts. The entry is erased either way,
        // so a stale one has to be renewed through SendCode and CheckCode.
        const bool fresh = ctx_.NowSeconds() - it->second <= kCodeLifetimeSeconds;
        checked.erase(it);
        return fresh;
    }

    // The same test without using up the check. ModifyUserInfo needs it to judge two contacts
    // before it consumes either.
    bool IsChecked(const std::string &contact)
    {
        const auto &checked = state_.CheckedContacts();
        const auto it = checked.find(contact);
        return it != checked.end() && ctx_.NowSeconds() - it->second <= kCodeLifetimeSeconds;
    }

    // "cf" set to "true" means sign-up, where the contact must not be registered yet; otherwise it
    // must already belong to an account.
    Outcome SendCode(const json &body)
    {
        const std::string contact = Contact(body);
        if (contact.empty()) {
            return Fail(kCodeNotSent);
        }
        const bool mobile = !Text(body, "m").empty();
        const bool known = state_.FindAccount(contact) != nullptr;
        if (Text(body, "cf") == "true" && known) {
            return Fail(mobile ? kMobileTaken : kEmailTaken);
        }
        if (Text(body, "cf") != "true" && !known) {
            return Fail(mobile ? kMobileUnknown : kEmailUnknown);
        }
        // A new code replaces the contact's earlier one, so just the latest can be checked. "ed"
        // in the answer is the lifetime in seconds.
        state_.SentCodes()[contact] = SentCode{state_.NewCode(), ctx_.NowSeconds(), false};
        return Outcome{kOk, {{"ed", kCodeLifetimeSeconds}}, {}};
    }

    // A missing, used or late code is reported as expired; a wrong one as a mismatch.
    Outcome CheckCode(const json &body)
    {
        const std::string contact = Contact(body);
        auto &sent = state_.SentCodes();
        const auto it = sent.find(contact);
        if (contact.empty() || it == sent.end() || it->second.used) {
            return Fail(kCodeExpired);
        }
        if (ctx_.NowSeconds() - it->second.sentAt > kCodeLifetimeSeconds) {
            it->second.used = true;
            return Fail(kCodeExpired);
        }
        // A mismatch does not mark the code as used, so the client may try again within its
        // lifetime.
        if (it->second.code != Text(body, "c")) {
            return Fail(kCodeMismatch);
        }
        it->second.used = true;
        // Starts a second period, counted from the check and not from sending: a code sent at 100
        // and checked at 150 can be used until 150 + kCodeLifetimeSeconds.
        state_.CheckedContacts()[contact] = ctx_.NowSeconds();
        return Outcome{};
    }

    // Accounts ----------------------------------------------------------------------------------------
    Outcome SignUp(const json &body)
    {
        const std::string mobile = Text(body, "m");
        const std::string email = Text(body, "e");
        const std::string contact = Contact(body);
        if (contact.empty() || Text(body, "p").empty()) {
            return Fail(kFailed);
        }
        if (!mobile.empty() && state_.FindAccount(mobile) != nullptr) {
            return Fail(kMobileTaken);
        }
        if (!email.empty() && state_.FindAccount(email) != nullptr) {
            return Fail(kEmailTaken);
        }
        // Tested last because it uses up the check: a sign-up that fails on a taken contact can be
        // repeated without a new code.
        if (!UseCheckedContact(contact)) {
            return Fail(kCodeExpired);
        }
        const Account *a = state_.CreateAccount(mobile, email, Text(body, "p"));
        return Outcome{kOk, {{"uid", a->uid}, {"u", a->user}}, {}};
    }

    // An unknown identifier is reported by its kind before the password is looked at; a known one
    // with a wrong password gives kWrongCredentials.
    Outcome SignIn(const json &body, const Knobs &k)
    {
        const std::string identifier = Text(body, "u");
        if (state_.FindAccount(identifier) == nullptr) {
            return Fail(UnknownCodeFor(identifier));
        }
        const Account *a = Signed(body, k);
        return a != nullptr ? Outcome{kOk, UserRecord(*a), {}} : Fail(kWrongCredentials);
    }

    Outcome ModifyPassword(Account &account, const json &body)
    {
        if (Text(body, "np").empty()) {
            return Fail(kFailed);
        }
        // "np" is stored as the new digest, just as Signed will compare it. The clear password has
        // to go as well, because the P2P service accepts it too and the old one would keep working
        // there.
        account.digest = Text(body, "np");
        account.clearPassword.clear();
        return Outcome{kOk, UserRecord(account), {}};
    }

    // All refusals come before the first change, so a failed request leaves the account and its
    // checked contacts as they were. Empty values and values equal to the current ones are
    // skipped.
    Outcome ModifyUserInfo(Account &account, const json &body)
    {
        const std::string mobile = Text(body, "m");
        const std::string email = Text(body, "e");
        const std::string user = Text(body, "nu");
        const bool newMobile = !mobile.empty() && mobile != account.mobile;
        const bool newEmail = !email.empty() && email != account.email;
        const Account *other = nullptr;
        // other is assigned inside the condition, so the lookup runs just for a changed value. A
        // match on the same account is allowed, for instance when the new mobile number is already
        // its user name.
        if (newMobile && (other = state_.FindAccount(mobile)) != nullptr && other != &account) {
            return Fail(kMobileTaken);
        }
        if (newEmail && (other = state_.FindAccount(email)) != nullptr && other != &account) {
            return Fail(kEmailTaken);
        }
        if (!user.empty() && user != account.user && (other = state_.FindAccount(user)) != nullptr &&
            other != &account) {
            return Fail(kUserTaken);
        }
        // Both contacts are judged before either check is used up; otherwise a bad e-mail address
        // would cost the user the check of the mobile number.
        if ((newMobile && !IsChecked(mobile)) || (newEmail && !IsChecked(email))) {
            return Fail(kCodeExpired);
        }
        if (newMobile) {
            UseCheckedContact(mobile);
            account.mobile = mobile;
        }
        if (newEmail) {
            UseCheckedContact(email);
            account.email = email;
        }
        if (!user.empty()) {
            account.user = user;
        }
        return Outcome{kOk, UserRecord(account), {}};
    }

    // Needs no sign-in: the checked contact takes the place of the old password. The check is
    // consumed last, once nothing else can refuse the request.
    Outcome Reset(const json &body)
    {
        const std::string contact = Contact(body);
        Account *a = state_.FindAccount(contact);
        if (contact.empty() || Text(body, "p").empty()) {
            return Fail(kFailed);
        }
        if (a == nullptr) {
            return Fail(Text(body, "m").empty() ? kEmailUnknown : kMobileUnknown);
        }
        if (!UseCheckedContact(contact)) {
            return Fail(kCodeExpired);
        }
        a->digest = Text(body, "p");
        a->clearPassword.clear();
        return Outcome{kOk, UserRecord(*a), {}};
    }

    // Devices ------------------------------------------------------------------------------------------
    Device *OwnDevice(const Account &a, Device *d) { return d != nullptr && d->ownerUid == a.uid ? d : nullptr; }

    // A device that has an owner is refused even when that owner is the caller, so binding twice
    // gives kDeviceTaken.
    Outcome Bind(Account &account, const json &body)
    {
        Device *d = state_.FindDeviceBySerial(Text(body, "sn"));
        if (d == nullptr) {
            return Fail(kSerialUnknown);
        }
        if (!d->ownerUid.empty()) {
            return Fail(kDeviceTaken);
        }
        d->ownerUid = account.uid;
        d->displayName = Text(body, "n2");
        return Outcome{kOk, BindRecord(*d), {}};
    }

    Outcome Rename(Account &account, const json &body)
    {
        Device *d = OwnDevice(account, state_.FindDeviceBySerial(Text(body, "sn")));
        // "n" must be the device's own name and serves as a cross-check of the serial; the value
        // that changes is the display name, from "n2".
        if (d == nullptr || d->Name() != Text(body, "n")) {
            return Fail(kDeviceUnknown);
        }
        d->displayName = Text(body, "n2");
        return Outcome{kOk, BindRecord(*d), {}};
    }

    Outcome Unbind(Account &account, const json &body)
    {
        Device *d = OwnDevice(account, state_.FindDeviceBySerial(Text(body, "sn")));
        if (d == nullptr) {
            return Fail(kDeviceUnknown);
        }
        d->ownerUid.clear();
        d->displayName.clear();
        const std::string serial = d->Serial();
        // Shares and share codes belong to the old ownership. If they stayed, earlier receivers
        // would keep entries for a device that someone else may bind next.
        std::erase_if(state_.Shares(), [&](const Share &s) { return s.serial == serial; });
        std::erase_if(state_.ShareCodes(), [&](const ShareCode &c) { return c.serial == serial; });
        return Outcome{};
    }

    // Builds the record as one viewer sees it. Callers must have checked CanSee first, since
    // nothing here refuses a device.
    json DeviceRecord(const Device &d, const Account &viewer, int64_t now)
    {
        const bool own = d.ownerUid == viewer.uid;
        const Share *share = own ? nullptr : state_.ShareTo(viewer, d, now);
        json r = json::object();
        r["sn"] = d.Serial();
        // A receiver's own name for the device, set through ShareModify, takes precedence over the
        // owner's display name.
        r["n2"] = share != nullptr && !share->receiverName.empty() ? share->receiverName : d.displayName;
        r["n"] = d.Name();
        r["t"] = Item(d, "t");
        r["ip"] = Item(d, "ip");
        r["dp"] = Item(d, "dp");
        r["li"] = Item(d, "li");
        r["pl"] = Item(d, "pl");
        r["lp"] = Item(d, "lp");
        r["np"] = Item(d, "np");
        r["si"] = Item(d, "si");
        // A stored "sf" wins; otherwise the owner gets "false" and other viewers "true", as
        // strings.
        r["sf"] = d.items.contains("sf") ? d.items["sf"] : json(own ? "false" : "true");
        // The share's remaining seconds as text: expiresAt 1000 at time 400 gives "600". Without a
        // share it is empty.
        r["dt"] = share != nullptr ? json(std::to_string(share->expiresAt - now)) : json("");
        r["du"] = share != nullptr ? json(share->deviceUser) : Item(d, "du");
        r["sip"] = Item(d, "sip");
        r["dip"] = Item(d, "dip");
        r["ek"] = Item(d, "ek");
        return r;
    }

    Outcome DeviceList(const Account &a, const std::string &name)
    {
        const int64_t now = ctx_.NowSeconds();
        json list = json::array();
        for (const Device &d : state_.Devices()) {
            if (state_.CanSee(a, d, now) && (name.empty() || d.Name() == name)) {
                list.push_back(DeviceRecord(d, a, now));
            }
        }
        // An account without devices gets Ok and an empty list; asking for one name that is not
        // visible is an error.
        if (!name.empty() && list.empty()) {
            return Fail(kDeviceUnknown);
        }
        return Outcome{kOk, list, {}};
    }

    // Shares --------------------------------------------------------------------------------------------
    void PutShare(const Share &share)
    {
        // Keeps at most one share per device and receiver. The new entry replaces the old one
        // whole, so a receiverName set earlier is lost. share must not refer to an element of this
        // list, because the erase would invalidate it before it is appended.
        auto &shares = state_.Shares();
        std::erase_if(shares,
                      [&](const Share &s) { return s.serial == share.serial && s.receiverUid == share.receiverUid; });
        shares.push_back(share);
    }

    // Shares a device with several receivers and handles each by itself, so one bad name does not
    // stop the others. With "st" as "bob;nobody" and just bob registered, bob gets the share and
    // the data is one entry with "su" "nobody" and "fr" 15.
    Outcome ShareSet(Account &account, const json &body)
    {
        const Device *d = OwnDevice(account, state_.FindDeviceByName(Text(body, "n")));
        if (d == nullptr) {
            return Fail(kDeviceUnknown);
        }
        const std::vector<std::string> dests = SplitList(Text(body, "st"));
        if (dests.empty()) {
            return Fail(kFailed);
        }
        // "sdt" is a duration in seconds; the share stores the absolute end time, the same for all
        // receivers of this request.
        const int64_t expiresAt = ctx_.NowSeconds() + Seconds(Text(body, "sdt"));
        json failed = json::array();
        for (const std::string &dest : dests) {
            const Account *to = state_.FindAccount(dest);
            if (to == nullptr || to == &account) {
                failed.push_back({{"su", dest}, {"fr", to == nullptr ? kUserUnknown : kShareToSelf}});
                continue;
            }
            PutShare(Share{d->Serial(), account.uid, to->uid, Text(body, "du"), Text(body, "sd"), {}, expiresAt});
        }
        if (failed.empty()) {
            return Outcome{kOk, nullptr, "Ok"};
        }
        // Partial failure stays kOk because Answer would drop the list otherwise; the description
        // "POk" is what marks it.
        return Outcome{kOk, failed, "POk"};
    }

    // Works from both sides: by default the caller gives up a share received, and with "of" set to
    // "true" the owner withdraws the one given to "st".
    Outcome ShareCancel(Account &account, const json &body)
    {
        const Device *d = state_.FindDeviceByName(Text(body, "n"));
        if (d == nullptr) {
            return Fail(kDeviceUnknown);
        }
        std::string receiverUid = account.uid;
        if (Text(body, "of") == "true") {
            if (d->ownerUid != account.uid) {
                return Fail(kDeviceUnknown);
            }
            const Account *to = state_.FindAccount(Text(body, "st"));
            if (to == nullptr) {
                return Fail(kUserUnknown);
            }
            receiverUid = to->uid;
        }
        // A count of zero means there was no such share, which is reported as an unknown device.
        const size_t removed = std::erase_if(
            state_.Shares(), [&](const Share &s) { return s.serial == d->Serial() && s.receiverUid == receiverUid; });
        return removed != 0 ? Outcome{} : Fail(kDeviceUnknown);
    }

    // Changes the name the receiver sees and leaves the owner's display name alone. Stopping at
    // the first match is enough, since PutShare keeps one share per device and receiver.
    Outcome ShareModify(Account &account, const json &body)
    {
        const Device *d = state_.FindDeviceByName(Text(body, "on"));
        for (Share &s : state_.Shares()) {
            if (d != nullptr && s.serial == d->Serial() && s.receiverUid == account.uid) {
                s.receiverName = Text(body, "nn2");
                return Outcome{};
            }
        }
        return Fail(kDeviceUnknown);
    }

    // Lists the shares the account has given, not those it received. A name, when present, must be
    // that of a device it owns.
    Outcome ShareList(const Account &a, const std::string &name)
    {
        const int64_t now = ctx_.NowSeconds();
        if (!name.empty() && OwnDevice(a, state_.FindDeviceByName(name)) == nullptr) {
            return Fail(kDeviceUnknown);
        }
        json list = json::array();
        for (const Share &s : state_.Shares()) {
            const Device *d = state_.FindDeviceBySerial(s.serial);
            const Account *to = state_.FindAccountByUid(s.receiverUid);
            // Expired shares are skipped but not erased, so the list in the state can be longer
            // than the answer.
            if (s.ownerUid != a.uid || s.expiresAt <= now || d == nullptr || to == nullptr ||
                (!name.empty() && d->Name() != name)) {
                continue;
            }
            list.push_back({{"n", d->Name()},
                            {"n2", d->displayName},
                            {"stu", to->user},
                            {"stm", to->mobile},
                            {"ste", to->email},
                            {"dt", std::to_string(s.expiresAt - now)},
                            {"du", s.deviceUser},
                            {"sd", s.description}});
        }
        return Outcome{kOk, list, {}};
    }

    // Share codes -----------------------------------------------------------------------------------------
    Outcome CreateQRCode(Account &account, const json &body)
    {
        const Device *d = OwnDevice(account, state_.FindDeviceByName(Text(body, "n")));
        if (d == nullptr) {
            return Fail(kDeviceUnknown);
        }
        // A device has at most one code made here. Without "cover" the existing one is returned
        // unchanged and the request's other values are ignored; with it, the old code is replaced.
        auto &codes = state_.ShareCodes();
        const auto existing =
            std::find_if(codes.begin(), codes.end(), [&](const ShareCode &c) { return c.serial == d->Serial(); });
        // Saved ahead of the erase, which invalidates the iterator; the final answer still has to
        // say whether there was a code before.
        const bool exists = existing != codes.end();
        if (exists && Text(body, "cover") != "true") {
            return Outcome{kOk, {{"qrid", existing->qrid}, {"exist", "true"}}, {}};
        }
        if (exists) {
            codes.erase(existing);
        }
        ShareCode code;
        // A knob can fix the id so that a test knows it in advance; otherwise a new one is
        // generated.
        const std::string forcedId = ctx_.CurrentKnobs().qrid;
        code.qrid = forcedId.empty() ? state_.NewId(kShareCodeIdSize) : forcedId;
        code.serial = d->Serial();
        code.ownerUid = account.uid;
        code.deviceUser = Text(body, "du");
        code.passwordDigest = Text(body, "cp");
        code.expiresAt = ctx_.NowSeconds() + Seconds(Text(body, "sdt"));
        codes.push_back(code);
        return Outcome{kOk, {{"qrid", code.qrid}, {"exist", exists ? "true" : "false"}}, {}};
    }

    // The order of the tests decides the answer: an expired code reports kShareExpired even when
    // the password is wrong too. A successful scan leaves the code in place, so other accounts can
    // use it as well.
    Outcome ScanQRCode(Account &account, const json &body)
    {
        const auto &codes = state_.ShareCodes();
        const auto code =
            std::find_if(codes.begin(), codes.end(), [&](const ShareCode &c) { return c.qrid == Text(body, "qrid"); });
        if (code == codes.end()) {
            return Fail(kShareCodeUnknown);
        }
        if (code->expiresAt <= ctx_.NowSeconds()) {
            return Fail(kShareExpired);
        }
        if (code->passwordDigest != Text(body, "cp")) {
            return Fail(kSharePassword);
        }
        if (code->ownerUid == account.uid) {
            return Fail(kShareToSelf);
        }
        // The share ends when the code does, not a full period after the scan: a code that expires
        // at 1000 and is scanned at 900 gives 100 seconds.
        PutShare(Share{code->serial, code->ownerUid, account.uid, code->deviceUser, {}, {}, code->expiresAt});
        return Outcome{};
    }

    // Reports on each id separately and answers Ok as a whole: "fr" is 0 for a removed code and 28
    // otherwise. Another account's code is left alone and looks the same as an unknown one.
    Outcome DeleteQRCode(Account &account, const json &body)
    {
        json results = json::array();
        for (const std::string &qrid : SplitList(Text(body, "qrid"))) {
            const size_t removed = std::erase_if(
                state_.ShareCodes(), [&](const ShareCode &c) { return c.qrid == qrid && c.ownerUid == account.uid; });
            results.push_back({{"qrid", qrid}, {"fr", removed != 0 ? kOk : kShareCodeUnknown}});
        }
        return Outcome{kOk, results, {}};
    }

    // Push and alarms ---------------------------------------------------------------------------------------
    Outcome MobileInfo(const json &body, const Knobs &k)
    {
        const std::string mi = Text(body, "mi");
        if (mi.empty()) {
            return Fail(kFailed);
        }
        PushRegistration reg;
        const std::string firstLaunch = Md5Hex(mi);
        // On first launch there is no account yet, so the phone signs with the MD5 of its "mi" as
        // both user and password, and the registration names no account. Any other pair must pass
        // Signed. The reject knob rules out the first-launch form too, and Signed then refuses.
        if (k.rejectCredentials || Text(body, "u") != firstLaunch || Text(body, "p") != firstLaunch) {
            const Account *a = Signed(body, k);
            if (a == nullptr) {
                return Fail(kWrongCredentials);
            }
            reg.accountUid = a->uid;
        }
        reg.fields = json::object();
        for (const char *key : {"mo", "mv", "df", "jf", "pm", "jn", "al"}) {
            reg.fields[key] = Text(body, key);
        }
        // Keyed by "mi", so a later registration of the same phone replaces the earlier one
        // together with its account.
        state_.Pushes()[mi] = reg;
        return Outcome{};
    }

    Outcome AlarmSet(Account &account, const json &body)
    {
        const Device *d = state_.FindDeviceBySerial(Text(body, "sn"));
        // Seeing the device is enough, so a receiver of a share can set the switch as well as the
        // owner.
        if (d == nullptr || !state_.CanSee(account, *d, ctx_.NowSeconds())) {
            return Fail(kDeviceUnknown);
        }
        if (Text(body, "mi").empty()) {
            return Fail(kFailed);
        }
        // The switch belongs to a pair of phone and device, with a key such as "phone1|SN5"; "af"
        // is stored as sent.
        state_.AlarmSwitches()[Text(body, "mi") + "|" + d->Serial()] = Text(body, "af");
        return Outcome{};
    }

    // Network tests -------------------------------------------------------------------------------------------
    const Device *VisibleBySerial(const Account &a, const std::string &serial)
    {
        // An unknown device and one the account cannot see both give null, so the client cannot
        // tell them apart.
        const Device *d = state_.FindDeviceBySerial(serial);
        return d != nullptr && state_.CanSee(a, *d, ctx_.NowSeconds()) ? d : nullptr;
    }

    // Records the test under a new id and returns its URL; no measurement runs here. The client
    // passes the id to the GET route later, where NetResult looks it up.
    Outcome StartNetTest(Account &account, const json &body, const std::string &host)
    {
        const Device *d = VisibleBySerial(account, Text(body, "sn"));
        if (d == nullptr) {
            return Fail(kDeviceUnknown);
        }
        NetTest test{state_.NewId(kShareCodeIdSize), d->Serial()};
        state_.NetTests().push_back(test);
        return Outcome{
            kOk, {{"sn", test.serial}, {"url", "udp://" + host + "/nettest/" + test.tid}, {"tid", test.tid}}, {}};
    }

    Outcome NetDelay(const Account &a, const std::string &serial)
    {
        const Device *d = VisibleBySerial(a, serial);
        if (d == nullptr) {
            return Fail(kDeviceUnknown);
        }
        return Outcome{kOk, {{"delay", Item(*d, "delay", kDefaultDelay)}}, {}};
    }

    // Access is checked again with the current state, so an account that has lost the device since
    // the test started gets kFailed, just as for an unknown id. The figures come from the device's
    // items, or the defaults.
    Outcome NetResult(const Account &a, const std::string &tid)
    {
        for (const NetTest &test : state_.NetTests()) {
            const Device *d = test.tid == tid ? VisibleBySerial(a, test.serial) : nullptr;
            if (d != nullptr) {
                return Outcome{
                    kOk,
                    {{"sizeper", Item(*d, "sizeper", kDefaultSizePer)}, {"numper", Item(*d, "numper", kDefaultNumPer)}},
                    {}};
            }
        }
        return Fail(kFailed);
    }

    SimContext &ctx_;
    CloudState &state_;
};

} // namespace

void InstallRestService(httplib::Server &server, SimContext &ctx, CloudState &state)
{
    // The handlers share ownership through their captured copies, so the service lives as long as
    // the server keeps them. It holds ctx and state by reference, and both must outlive the
    // server.
    auto service = std::make_shared<RestService>(ctx, state);
    server.Post("/v2/s", Logged(ctx, [service](const httplib::Request &req, httplib::Response &res) {
                    service->Post(req, res, false);
                }));
    server.Post("/v2/nettest", Logged(ctx, [service](const httplib::Request &req, httplib::Response &res) {
                    service->Post(req, res, true);
                }));
    // The tail is optional and not captured: matches[1] gives Get the kind, and Get cuts the
    // argument out of the raw target itself.
    server.Get(R"(/v2/(m|p|netdelay|nettest)(?:/.*)?)",
               Logged(ctx, [service](const httplib::Request &req, httplib::Response &res) { service->Get(req, res); }));
}

} // namespace cloudsim
