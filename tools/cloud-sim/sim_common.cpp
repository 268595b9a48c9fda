/*
 * Parses fault-injection options, keeps the simulator's shared state and shapes the replies that
 * handlers send. ParseKnob fills a Knobs value, SimContext stores it, and KnobsFor hands out a
 * copy that SendReply and ApplyTransportFaults act on. SimContext's one mutex guards the knobs,
 * the request log, the clock offset and the stop flag, and its getters return copies so that no
 * caller holds a reference into guarded data. The remaining functions are stateless text and
 * credential decoders.
 */
#include "sim_common.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "sdk_md5.h"

namespace cloudsim {

// Handles the option at args[i] and, if it takes a value, leaves i on that value, so the caller's
// own loop increment moves on to the next option. A false return has two meanings: with an empty
// error the option is unknown here and may belong to someone else; with text in error its value
// was missing or not a number.
bool ParseKnob(const std::vector<std::string> &args, size_t &i, Knobs &k, std::string *error)
{
    error->clear();
    const std::string &a = args[i];
    auto value = [&](std::string *out) {
        if (i + 1 >= args.size()) {
            *error = "missing value after " + a;
            return false;
        }
        *out = args[++i];
        return true;
    };
    auto number = [&](int *out) {
        std::string v;
        if (!value(&v)) {
            return false;
        }
        char *end = nullptr;
        long n = std::strtol(v.c_str(), &end, 10);
        // Both tests are needed: the first catches text with no digits, including an empty value,
        // the second trailing characters, so "12x" is refused.
        if (end == v.c_str() || *end != '\0') {
            *error = "not a number: " + v;
            return false;
        }
        *out = static_cast<int>(n);
        return true;
    };
    if (a == "--p2p-refuse" || a == "--p2p-no-command" || a == "--p2p-wrong-cid" || a == "--p2p-stun-after-turn") {
        bool &flag = a == "--p2p-refuse"       ? k.p2pRefuse
                     : a == "--p2p-no-command" ? k.p2pNoCommand
                     : a == "--p2p-wrong-cid"  ? k.p2pWrongCid
                                               : k.p2pStunAfterTurn;
        flag = true;
        return true;
    }
    if (a == "--reject-credentials") {
        k.rejectCredentials = true;
        return true;
    }
    if (a == "--p2p-fail-posts") {
        return number(&k.p2pFailPosts);
    }
    if (a == "--result") {
        // A separate flag lets a requested result of 0 be told apart from no request at all.
        k.hasResult = true;
        return number(&k.result);
    }
    if (a == "--result-as-text") {
        k.resultAsText = true;
        return true;
    }
    if (a == "--result-as-array") {
        k.resultAsArray = true;
        return true;
    }
    if (a == "--malformed-json") {
        k.malformedJson = true;
        return true;
    }
    if (a == "--empty-reply") {
        k.emptyReply = true;
        return true;
    }
    if (a == "--omit") {
        std::string key;
        if (!value(&key)) {
            return false;
        }
        k.omit.insert(key);
        return true;
    }
    if (a == "--delay-ms") {
        return number(&k.delayMs);
    }
    if (a == "--http-status") {
        return number(&k.httpStatus);
    }
    if (a == "--description") {
        k.hasDescription = true;
        return value(&k.description);
    }
    if (a == "--only") {
        return value(&k.only);
    }
    if (a == "--qrid") {
        return value(&k.qrid);
    }
    return false;
}

// Splits at white space outside double quotes. Quotes are dropped and may sit inside a word, so a
// "b c"d gives two words, a and b cd. There is no escape for a quote, and an unclosed one runs to
// the end of the text.
std::vector<std::string> SplitWords(const std::string &text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            // Marks a word as begun even if nothing follows, so that "" yields an empty argument
            // instead of vanishing.
            inWord = true;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

std::string UrlDecode(const std::string &in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '+') {
            // A percent sign without two hex digits after it falls through to the last branch and
            // is kept literally.
            out += ' ';
        } else if (in[i] == '%' && i + 2 < in.size() && isxdigit(static_cast<unsigned char>(in[i + 1])) &&
                   isxdigit(static_cast<unsigned char>(in[i + 2]))) {
            out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Stops at the first '=' and returns an empty string on any character outside the alphabet, line
// breaks included.
std::string Base64Decode(const std::string &in)
{
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : in) {
        if (c == '=') {
            break;
        }
        size_t v = kAlphabet.find(c);
        if (v == std::string::npos) {
            return {};
        }
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        // count is the number of bits not yet output. For "QQ==", two values of 16 make 1040 with
        // 12 bits; shifting right by 4 gives 65, 'A', and the 4 left over are dropped.
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string Md5Hex(const std::string &text)
{
    char hex[MD5_HEX_LEN];
    MD5_HexDigest(text.data(), text.size(), hex);
    return hex;
}

Knobs SimContext::CurrentKnobs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return knobs_;
}

Knobs SimContext::KnobsFor(const std::string &op) const
{
    // CurrentKnobs releases the lock before returning, so the test and the result use one
    // consistent snapshot. An operation that the knobs don't apply to gets default ones.
    Knobs knobs = CurrentKnobs();
    return knobs.AppliesTo(op) ? knobs : Knobs{};
}

void SimContext::SetKnobs(const Knobs &knobs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    knobs_ = knobs;
}

void SimContext::LogRequest(const httplib::Request &req)
{
    LoggedRequest entry;
    entry.method = req.method;
    entry.path = req.target.substr(0, req.target.find('?'));
    entry.authorization = req.get_header_value("Authorization");
    if (!req.body.empty()) {
        // Parsing with exceptions off gives a discarded value on bad JSON; the raw text is then
        // logged as a string. This runs before the lock is taken, so a large body doesn't hold up
        // other threads.
        entry.body = json::parse(req.body, nullptr, false);
        if (entry.body.is_discarded()) {
            entry.body = req.body;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(entry));
}

std::vector<LoggedRequest> SimContext::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Uses the steady clock, so changes to the system time have no effect; only Advance shifts it.
// Fractions are cut: 2.9 seconds after an Advance of 600 gives 602.
int64_t SimContext::NowSeconds() const
{
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    std::lock_guard<std::mutex> lock(mutex_);
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() + clockOffset_;
}

void SimContext::Advance(int64_t seconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clockOffset_ += seconds;
}

void SimContext::Delay(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait releases the mutex, so other requests go on meanwhile. The predicate ignores
    // spurious wake-ups and returns at once if Stop has already run.
    stopCond_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopped_; });
}

void SimContext::Stop()
{
    {
        // Setting the flag under the mutex keeps a thread in Delay from missing the wake-up
        // between its test and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    stopCond_.notify_all();
}

void SimContext::Print(const char *format, ...)
{
    static std::mutex printLock;
    std::lock_guard<std::mutex> lock(printLock);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Logs before calling the handler, so a request is recorded whatever the handler does. ctx is held
// by reference and must outlive the returned handler.
httplib::Server::Handler Logged(SimContext &ctx, httplib::Server::Handler handler)
{
    return [&ctx, handler = std::move(handler)](const httplib::Request &req, httplib::Response &res) {
        ctx.LogRequest(req);
        handler(req, res);
    };
}

// The two flags combine: 16 becomes "16" as text, [16] as array and ["16"] with both.
json ResultValue(const Knobs &k, int value)
{
    json result = k.resultAsText ? json(std::to_string(value)) : json(value);
    if (k.resultAsArray) {
        return json::array({result});
    }
    return result;
}

void SendReply(const Knobs &k, httplib::Response &res, json reply)
{
    // Each key is removed from the top level and from data, either the object itself or the
    // objects in its array, but no deeper.
    for (const std::string &key : k.omit) {
        reply.erase(key);
        if (reply.contains("data") && reply["data"].is_object()) {
            reply["data"].erase(key);
        } else if (reply.contains("data") && reply["data"].is_array()) {
            for (json &item : reply["data"]) {
                if (item.is_object()) {
                    item.erase(key);
                }
            }
        }
    }
    // Comes after the removal, so a set description appears even if that key is also omitted.
    if (k.hasDescription) {
        reply["description"] = k.description;
    }
    std::string body = reply.dump();
    if (k.emptyReply) {
        body = "{}";
    } else if (k.malformedJson) {
        // Cutting the text in half and adding a control character and a stray quote breaks the
        // JSON while the status stays 200. An empty reply takes precedence over this.
        body = body.substr(0, body.size() / 2) + "\x01\"";
    }
    res.status = 200;
    res.set_content(body, kContentType);
}

// Returns true once it has filled in the response; the caller must then send nothing more. A delay
// alone returns false, and the normal reply follows.
bool ApplyTransportFaults(SimContext &ctx, const Knobs &k, httplib::Response &res)
{
    if (k.delayMs > 0) {
        ctx.Delay(k.delayMs);
    }
    if (k.httpStatus != 0) {
        res.status = k.httpStatus;
        res.set_content(R"({"error":"simulated failure"})", kContentType);
        return true;
    }
    return false;
}

void BasicCredentials(const httplib::Request &req, std::string *user, std::string *password)
{
    user->clear();
    password->clear();
    const std::string auth = req.get_header_value("Authorization");
    const std::string basic = "Basic ";
    if (auth.rfind(basic, 0) == 0) {
        const std::string decoded = Base64Decode(auth.substr(basic.size()));
        // Splits at the first colon, so a password may contain colons. Without one, or with
        // another scheme, both outputs stay empty.
        const auto colon = decoded.find(':');
        if (colon != std::string::npos) {
            *user = decoded.substr(0, colon);
            *password = decoded.substr(colon + 1);
        }
    }
}

} // namespace cloudsim
