// rtsp_sim.cpp - the camera-side RTSP simulator.
#include "rtsp_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace rtspsim {

namespace {

// Has to agree with the "RTP/AVP 96" and "rtpmap:96" lines that Serve() puts into the DESCRIBE
// answer.
constexpr uint8_t kPayloadType = 96;
// The SETUP reply repeats this value as the text "ssrc=5EED1234"; change both together.
constexpr uint32_t kSsrc = 0x5EED1234;
// Timeout of the polls in AcceptLoop() and Serve(), and so the longest an idle loop takes to see
// that running_ was cleared.
constexpr uint32_t kPollMs = 50;

std::string Lower(std::string s)
{
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char above 0x7F can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Strips blanks and tabs at both ends, and a carriage return at the end only. A string of nothing
// but blanks gives an empty string.
std::string Trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Lower-case hex, as the digest formula hashes and compares it: 16 digest bytes become 32
// characters.
std::string Md5Hex(const std::string &s)
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), d, &n, EVP_md5(), nullptr);
    // Each snprintf writes two digits and a terminator that the next pair overwrites; the extra
    // byte holds the last terminator.
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned i = 0; i < n; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return std::string(hex, 2 * n);
}

std::string Base64(const std::string &s)
{
    // Four characters for each started group of three bytes, plus the terminator that
    // EVP_EncodeBlock writes. Five input bytes need 4 * (7 / 3) + 1 = 9, and the resize below cuts
    // that to the 8 returned.
    std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(s.data()), static_cast<int>(s.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// name=value or name="value" inside an authorization header value.
std::string AuthParam(const std::string &v, const std::string &name)
{
    size_t pos = 0;
    while (pos < v.size()) {
        while (pos < v.size() && (v[pos] == ' ' || v[pos] == ','))
            ++pos;
        size_t eq = v.find('=', pos);
        if (eq == std::string::npos)
            return {};
        std::string key = Trim(v.substr(pos, eq - pos));
        // The first key still carries the scheme word in front of it, so only what follows the
        // last blank counts as the name.
        size_t sp = key.rfind(' ');
        if (sp != std::string::npos)
            key = key.substr(sp + 1); // "Digest username"
        pos = eq + 1;
        while (pos < v.size() && v[pos] == ' ')
            ++pos;
        std::string val;
        // A quoted value may contain commas and equals signs, so it is read up to the closing
        // quote; a backslash makes the next character literal.
        if (pos < v.size() && v[pos] == '"') {
            ++pos;
            while (pos < v.size() && v[pos] != '"') {
                if (v[pos] == '\\' && pos + 1 < v.size())
                    ++pos;
                val.push_back(v[pos++]);
            }
            ++pos;
        } else {
            size_t end = v.find(',', pos);
            val = Trim(v.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
            pos = end == std::string::npos ? v.size() : end;
        }
        if (Lower(key) == name)
            return val;
    }
    return {};
}

// Appends the fixed 12-byte RTP header in network byte order. The payload type shares its byte
// with the marker bit and must stay below 128: type 96 gives 0x60, or 0xE0 with the marker.
void PutRtpHeader(std::vector<uint8_t> &p, bool marker, uint16_t seq, uint32_t ts,
                  RtpStamp stamp = {kPayloadType, kSsrc})
{
    // Version 2, with no padding, no extension and no contributing sources.
    p.push_back(0x80);
    p.push_back(static_cast<uint8_t>((marker ? 0x80 : 0) | stamp.payloadType));
    p.push_back(static_cast<uint8_t>(seq >> 8));
    p.push_back(static_cast<uint8_t>(seq));
    for (int i = 3; i >= 0; --i)
        p.push_back(static_cast<uint8_t>(ts >> (8 * i)));
    for (int i = 3; i >= 0; --i)
        p.push_back(static_cast<uint8_t>(stamp.ssrc >> (8 * i)));
}

// NAL units between start codes as (offset, length), the zero bytes before a start code dropped.
std::vector<std::pair<size_t, size_t>> SplitAnnexB(const std::vector<uint8_t> &annexB)
{
    std::vector<std::pair<size_t, size_t>> nals;
    size_t i = 0, start = std::string::npos;
    while (i + 3 <= annexB.size()) {
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                // Two start codes in a row leave end equal to start, a unit of length 0 that
                // ClassifyNal() later reports as unusable.
                while (end > start && annexB[end - 1] == 0)
                    --end;
                nals.push_back({start, end - start});
            }
            i += 3;
            start = i;
        } else
            ++i;
    }
    // The last unit has no start code behind it and runs to the end of the buffer, trailing zeros
    // included.
    if (start != std::string::npos && start < annexB.size())
        nals.push_back({start, annexB.size() - start});
    return nals;
}

size_t NalHeaderLen(NalCodec codec)
{
    return codec == NalCodec::H264 ? 1 : 2;
}

// What the access-unit split needs of a NAL unit; units too short to classify are left out.
struct NalKind {
    bool usable = false;
    bool vcl = false;     // a slice
    bool starter = false; // opens a new access unit after a slice
};

// Reads the unit type from the header and the "first slice of a picture" bit from the byte after
// it. The caller combines starter with its own memory of a seen slice, because a starter alone
// does not end an access unit.
NalKind ClassifyNal(const uint8_t *nal, size_t len, NalCodec codec)
{
    if (codec == NalCodec::H264) {
        if (len == 0)
            return {};
        const uint8_t type = nal[0] & 0x1F;
        const bool vcl = type == 1 || type == 5;
        // first_mb_in_slice is Exp-Golomb coded, and its value 0 is the single bit 1; a set top
        // bit thus means that the slice begins a new picture.
        const bool firstSlice = vcl && len > 1 && (nal[1] & 0x80);
        // Delimiter (9), parameter sets (7, 8) and SEI (6) precede the slices they belong to, so
        // after a slice they open the next unit.
        return {true, vcl, type == 9 || type == 7 || type == 8 || type == 6 || firstSlice};
    }
    // Two header bytes and the first slice byte are needed, as nal[2] is read below.
    if (len < 3)
        return {};
    const uint8_t type = (nal[0] >> 1) & 0x3F;
    const bool vcl = type < 32;
    // In H.265 the first bit after the header is first_slice_segment_in_pic_flag itself.
    const bool firstSlice = vcl && (nal[2] & 0x80);
    // Types 32 to 35 are VPS, SPS, PPS and delimiter; 39 is the SEI that comes before the slices.
    return {true, vcl, (type >= 32 && type <= 35) || type == 39 || firstSlice};
}

// The headers in front of a fragment: FU-A indicator and header (H.264), or the payload header of
// type 49 and the FU header (H.265); S and E mark the first and the last fragment.
void PutFuHeaders(std::vector<uint8_t> &p, const uint8_t *nal, NalCodec codec, bool first, bool last)
{
    const uint8_t se = static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0));
    if (codec == NalCodec::H264) {
        p.push_back(static_cast<uint8_t>((nal[0] & 0xE0) | 28));
        p.push_back(static_cast<uint8_t>(se | (nal[0] & 0x1F)));
        return;
    }
    // Keeps the top bit and the lowest bit, which belongs to the layer id, and replaces the six
    // type bits between them.
    p.push_back(static_cast<uint8_t>((nal[0] & 0x81) | (49 << 1)));
    p.push_back(nal[1]);
    p.push_back(static_cast<uint8_t>(se | ((nal[0] >> 1) & 0x3F)));
}

// send() may take only part of the data, so it is repeated until nothing is left. False means the
// connection failed, possibly after some bytes went out. On a shared socket the caller must hold
// Conn::writeMu, or another message could land in the middle.
bool SendAll(int fd, const void *data, size_t len)
{
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE.
        ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

void PutWord(std::vector<uint8_t> &f, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        f.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

// Groups the NAL units into access units and sends each group with one timestamp. gapMs runs
// parallel to packets and holds the pause after each packet. mtu limits the payload without the
// 12-byte RTP header and must exceed headerLen + 1, or fragments would carry no data; fps must be
// above zero.
RtpStream PacketizeAnnexB(const std::vector<uint8_t> &annexB, double fps, size_t mtu, NalCodec codec, RtpStamp stamp)
{
    const std::vector<std::pair<size_t, size_t>> nals = SplitAnnexB(annexB);
    const size_t headerLen = NalHeaderLen(codec);
    RtpStream out;
    uint16_t seq = 1;
    uint32_t frame = 0;
    // Rounded to whole milliseconds: 25 fps gives 40, 30 fps gives 33.
    uint32_t gap = static_cast<uint32_t>(1000.0 / fps + 0.5);
    std::vector<std::pair<size_t, size_t>> au;
    auto flush = [&] {
        if (au.empty())
            return;
        // Computed from the frame number rather than by adding up steps, so rounding does not
        // accumulate. On the 90 kHz clock at 25 fps, frames 0, 1 and 2 get 0, 3600 and 7200.
        uint32_t ts = static_cast<uint32_t>(frame * (90000.0 / fps));
        for (size_t k = 0; k < au.size(); ++k) {
            const uint8_t *nal = annexB.data() + au[k].first;
            size_t len = au[k].second;
            bool lastNal = k + 1 == au.size();
            if (len <= mtu) {
                std::vector<uint8_t> p;
                // The marker bit belongs on the last packet of the access unit, which tells the
                // receiver that the picture is complete.
                PutRtpHeader(p, lastNal, seq++, ts, stamp);
                p.insert(p.end(), nal, nal + len);
                out.packets.push_back(std::move(p));
                out.gapMs.push_back(0);
                continue;
            }
            // Fragments start behind the NAL header, since PutFuHeaders() carries its contents.
            size_t off = headerLen;
            while (off < len) {
                // The fragment headers take headerLen + 1 bytes, so a full fragment comes to
                // exactly mtu. With mtu 1400 and H.264 that leaves 1398 bytes of data, and a unit
                // of 3000 bytes is cut into 1398, 1398 and 203.
                size_t n = std::min(mtu - headerLen - 1, len - off);
                bool first = off == headerLen, last = off + n == len;
                std::vector<uint8_t> p;
                PutRtpHeader(p, lastNal && last, seq++, ts, stamp);
                PutFuHeaders(p, nal, codec, first, last);
                p.insert(p.end(), nal + off, nal + off + n);
                out.packets.push_back(std::move(p));
                out.gapMs.push_back(0);
                off += n;
            }
        }
        // The packets of one picture go out back to back, and the whole frame interval follows the
        // last. back() exists because a non-empty unit has produced at least one packet.
        out.gapMs.back() = gap;
        au.clear();
        ++frame;
    };
    // Parameter sets ahead of the first slice must stay with it, so a starter splits only once a
    // slice is in the group. Types 7, 8, 5, 1 with two first slices give the groups {7, 8, 5} and
    // {1}.
    bool haveVcl = false;
    for (auto &n : nals) {
        const NalKind kind = ClassifyNal(annexB.data() + n.first, n.second, codec);
        if (!kind.usable)
            continue;
        if (kind.starter && haveVcl) {
            flush();
            haveVcl = false;
        }
        au.push_back(n);
        haveVcl = haveVcl || kind.vcl;
    }
    // No starter follows the last picture, so it is sent here; for input without usable units this
    // does nothing.
    flush();
    return out;
}

RtpStream PacketizeH264(const std::vector<uint8_t> &annexB, double fps, size_t mtu)
{
    return PacketizeAnnexB(annexB, fps, mtu, NalCodec::H264, {kPayloadType, kSsrc});
}

// Builds five big-endian words, the picture and two closing words. The third word is the picture
// size plus 12: a picture of 204 bytes gives 216 there and a frame of 20 + 204 + 8 = 232 bytes.
std::vector<uint8_t> WrapPushedFrame(const std::vector<uint8_t> &picture, uint32_t kind)
{
    std::vector<uint8_t> f;
    PutWord(f, 0x77AA77AAu);
    PutWord(f, 0);
    PutWord(f, static_cast<uint32_t>(picture.size() + 12));
    PutWord(f, 0);
    PutWord(f, kind);
    f.insert(f.end(), picture.begin(), picture.end());
    PutWord(f, 0x77AB77ABu);
    PutWord(f, 0);
    return f;
}

// State of one client connection, shared by its Serve() thread and the media thread that PLAY
// starts. conns_ keeps a reference until Stop(), which is also where fd and pushFd are closed.
struct Server::Conn {
    int fd = -1;
    std::string peer;
    // Held for each whole reply and each whole interleaved packet, as both go out on fd.
    std::mutex writeMu;
    std::atomic<bool> open{true};
    // Set by PLAY and cleared by TEARDOWN or the end of Serve(); the media loops run while it is
    // true.
    std::atomic<bool> playing{false};
    // Once set, requests on this connection are still recorded but get no reply.
    std::atomic<bool> silent{false};
    int transport = 0; // 0..5 as the client names them
    std::string destination;
    uint16_t clientPort = 0;
    std::string session;
    // Set under mu_ by Push() after it has connected, so that Stop() can shut the socket down.
    int pushFd = -1;
};

Server::Server(Config config) : cfg_(std::move(config)) {}

Server::~Server()
{
    Stop();
}

// Binds, listens and starts the accept thread. On failure it closes the socket, leaves running_
// untouched and fills error if one was given.
bool Server::Start(std::string *error)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(cfg_.port);
    inet_pton(AF_INET, cfg_.bindAddress.c_str(), &a.sin_addr);
    if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || ::listen(listenFd_, 16) != 0) {
        if (error)
            *error = std::string("cannot listen: ") + std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // Reads the address back because a configured port of 0 lets the system choose.
    socklen_t l = sizeof(a);
    ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&a), &l);
    port_ = ntohs(a.sin_port);
    // Must come before the thread starts, as AcceptLoop() returns at once while running_ is false.
    running_.store(true);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// Order matters: end the accept thread so that no new connections appear, wake the blocked
// threads, join them, and only then close the sockets. The exchange makes a second call, such as
// the destructor's after an explicit Stop(), return at once.
void Server::Stop()
{
    if (!running_.exchange(false))
        return;
    if (acceptThread_.joinable())
        acceptThread_.join();
    /* A media thread can sit in send() for good on a client that stopped reading (a peer gone without a
     * word, its port cut): shutting the sockets down wakes it, and the connection threads with it. */
    {
        std::lock_guard<std::mutex> g(mu_);
        for (auto &c : conns_) {
            if (c->fd >= 0)
                ::shutdown(c->fd, SHUT_RDWR);
            if (c->pushFd >= 0)
                ::shutdown(c->pushFd, SHUT_RDWR);
        }
    }
    /* connection threads may still start a media thread while they wind down: join until none is left */
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> g(mu_);
            // The list is taken out under the lock but joined without it, since Serve() needs mu_
            // in Record() and when it starts a media thread; joining with mu_ held would deadlock.
            threads.swap(threads_);
        }
        if (threads.empty())
            break;
        for (auto &t : threads)
            t.join();
    }
    std::lock_guard<std::mutex> g(mu_);
    // With the threads gone, no one can still use a descriptor number that the system may hand out
    // again after close().
    for (auto &c : conns_) {
        if (c->fd >= 0)
            ::close(c->fd);
        if (c->pushFd >= 0)
            ::close(c->pushFd);
    }
    conns_.clear();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
}

// The port comes from Start(), so call this afterwards. path is appended as it is and needs its
// own leading slash.
std::string Server::Url(const std::string &path, const std::string &credentials) const
{
    return "rtsp://" + (credentials.empty() ? std::string() : credentials + "@") + cfg_.bindAddress + ":" +
           std::to_string(port_) + path;
}

std::vector<Request> Server::Requests() const
{
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

size_t Server::Count(const std::string &method) const
{
    std::lock_guard<std::mutex> g(mu_);
    return static_cast<size_t>(
        std::count_if(requests_.begin(), requests_.end(), [&](const Request &r) { return r.method == method; }));
}

// Returns true as soon as n requests with this method are recorded, also when they came before the
// call, because the condition is tested before waiting. False means that the timeout passed first.
bool Server::WaitForCount(const std::string &method, size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, timeout, [&] {
        return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                 [&](const Request &r) { return r.method == method; })) >= n;
    });
}

void Server::Record(const Request &r)
{
    {
        std::lock_guard<std::mutex> g(mu_);
        requests_.push_back(r);
    }
    // Notified after the lock is released, so a woken waiter does not run straight into a held
    // mutex.
    cv_.notify_all();
}

// Waits in short polls instead of a blocking accept, so that Stop() can end the loop by clearing
// running_. Each client gets its own Serve() thread.
void Server::AcceptLoop()
{
    while (running_.load()) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        sockaddr_in peer{};
        socklen_t l = sizeof(peer);
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr *>(&peer), &l, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Without this, small replies and packets could be held back to be merged, which would
        // distort the send timing.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        auto c = std::make_shared<Conn>();
        c->fd = fd;
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof(ip));
        c->peer = ip;
        connections_.fetch_add(1);
        // The connection and its thread are entered under one lock, so Stop() finds both lists
        // consistent.
        std::lock_guard<std::mutex> g(mu_);
        conns_.push_back(c);
        threads_.emplace_back([this, c] { Serve(c); });
    }
}

// Header lines for a 401 reply, each closed with CRLF as reply() in Serve() expects. With Both,
// the client gets two separate challenges, Basic first.
std::string Server::Challenge() const
{
    std::string basic = "WWW-Authenticate: Basic realm=\"" + cfg_.realm + "\"\r\n";
    std::string digest = "WWW-Authenticate: Digest realm=\"" + cfg_.realm + "\", nonce=\"" + cfg_.nonce + "\"\r\n";
    switch (cfg_.auth) {
    case AuthMode::Basic:
        return basic;
    case AuthMode::Digest:
        return digest;
    case AuthMode::Both:
        return basic + digest;
    default:
        return {};
    }
}

// Checks the Authorization header against the configured user. refuseCredentials has an effect
// only when authentication is on, because AuthMode::None is accepted before it is looked at.
bool Server::Authorized(const Request &r) const
{
    if (cfg_.auth == AuthMode::None)
        return true;
    if (cfg_.refuseCredentials)
        return false;
    // Lower case works for whatever spelling the client sent, since Serve() stores header names
    // lowered.
    auto it = r.headers.find("authorization");
    if (it == r.headers.end())
        return false;
    const std::string &v = it->second;
    // The expected credentials are encoded and compared as text, so nothing the client sent has to
    // be decoded.
    bool basicOk = cfg_.auth != AuthMode::Digest && v.rfind("Basic ", 0) == 0 &&
                   Trim(v.substr(6)) == Base64(cfg_.user + ":" + cfg_.password);
    if (basicOk)
        return true;
    if (cfg_.auth == AuthMode::Basic || v.rfind("Digest ", 0) != 0)
        return false;
    std::string user = AuthParam(v, "username"), realm = AuthParam(v, "realm"), nonce = AuthParam(v, "nonce"),
                uri = AuthParam(v, "uri"), response = AuthParam(v, "response");
    if (user != cfg_.user || realm != cfg_.realm || nonce != cfg_.nonce)
        return false;
    // Digest without qop: response = MD5(MD5(user:realm:password):nonce:MD5(method:uri)). The
    // method enters the hash, so a response computed for DESCRIBE does not fit a SETUP.
    std::string ha1 = Md5Hex(user + ":" + realm + ":" + cfg_.password);
    std::string ha2 = Md5Hex(r.method + ":" + uri);
    return response == Md5Hex(ha1 + ":" + nonce + ":" + ha2);
}

// Collects bytes in a buffer and takes out complete messages one by one, so requests split over
// several reads or packed into one read both work. Each request is recorded first, then checked
// for silence and authorization, and only then dispatched by method.
void Server::Serve(std::shared_ptr<Conn> c)
{
    std::string in;
    char buf[16384];
    // extra holds complete header lines ending in CRLF; the CRLF added last closes the header
    // block. CSeq is echoed from the request, or sent as 0 if it had none.
    auto reply = [&](const Request &r, int status, const std::string &extra) {
        static const std::map<int, const char *> reasons = {{200, "OK"},
                                                            {400, "Bad Request"},
                                                            {401, "Unauthorized"},
                                                            {404, "Not Found"},
                                                            {454, "Session Not Found"},
                                                            {461, "Unsupported Transport"},
                                                            {501, "Not Implemented"},
                                                            {503, "Service Unavailable"}};
        auto reason = reasons.find(status);
        auto cseq = r.headers.find("cseq");
        std::string text =
            "RTSP/1.0 " + std::to_string(status) + " " + (reason == reasons.end() ? "Error" : reason->second) +
            "\r\nCSeq: " + (cseq == r.headers.end() ? "0" : cseq->second) + "\r\nServer: rtsp-sim\r\n" + extra + "\r\n";
        std::lock_guard<std::mutex> g(c->writeMu);
        SendAll(c->fd, text.data(), text.size());
    };
    while (running_.load() && c->open.load()) {
        pollfd p{c->fd, POLLIN, 0};
        int pr = ::poll(&p, 1, kPollMs);
        if (pr <= 0)
            continue;
        ssize_t n = ::recv(c->fd, buf, sizeof(buf), 0);
        // Zero means the client closed its side, or that Stop() or Stream() shut the socket down.
        if (n <= 0)
            break;
        in.append(buf, static_cast<size_t>(n));
        for (;;) {
            // Interleaved data: '$', a channel byte and a 16-bit length. Length bytes 00 1C mean
            // 28, so 32 bytes are dropped once they have arrived; until then the loop goes back to
            // reading.
            if (!in.empty() && in[0] == '$') {
                if (in.size() < 4)
                    break;
                size_t len = (static_cast<uint8_t>(in[2]) << 8) | static_cast<uint8_t>(in[3]);
                if (in.size() < 4 + len)
                    break;
                in.erase(0, 4 + len); // the client's RTCP
                continue;
            }
            size_t end = in.find("\r\n\r\n");
            if (end == std::string::npos)
                break;
            Request r;
            r.at = std::chrono::steady_clock::now();
            // Keeps the CRLF of the last header line, so each line in head has an end for the loop
            // below to find.
            std::string head = in.substr(0, end + 2);
            size_t lineEnd = head.find("\r\n");
            std::string first = head.substr(0, lineEnd);
            size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
            r.method = first.substr(0, sp1);
            // The URL lies between the first and the last blank; with fewer than two blanks it is
            // left empty.
            r.url = sp1 == std::string::npos || sp2 <= sp1 ? std::string() : first.substr(sp1 + 1, sp2 - sp1 - 1);
            for (size_t pos = lineEnd + 2; pos < head.size();) {
                size_t e = head.find("\r\n", pos);
                std::string line = head.substr(pos, e - pos);
                // Splits at the first colon, so a value may contain colons itself. A repeated
                // header overwrites the earlier one.
                size_t colon = line.find(':');
                if (colon != std::string::npos)
                    r.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
                pos = e + 2;
            }
            size_t body = 0;
            if (auto it = r.headers.find("content-length"); it != r.headers.end())
                body = std::strtoul(it->second.c_str(), nullptr, 10);
            // The body is not complete yet: nothing is removed from the buffer, and the request is
            // parsed again after the next read.
            if (in.size() < end + 4 + body)
                break;
            r.raw = in.substr(0, end + 4 + body);
            in.erase(0, end + 4 + body);
            // Recorded before any reply goes out, so a client that has its answer will find the
            // request counted. Unanswered and rejected requests are recorded too.
            Record(r);

            if (cfg_.noReplies || silent_.load() || c->silent.load())
                continue;
            if (!Authorized(r)) {
                reply(r, 401, Challenge());
                continue;
            }
            std::string sessionHeader = "Session: " + c->session + cfg_.sessionSuffix + "\r\n";
            // Compares with the bare id; sessionSuffix is sent to the client but must not come
            // back. Before the first SETUP the id is empty and nothing matches.
            auto sessionOk = [&] {
                auto it = r.headers.find("session");
                return it != r.headers.end() && !c->session.empty() && it->second == c->session;
            };
            if (r.method == "OPTIONS")
                reply(r, cfg_.optionsStatus, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, ANNOUNCE\r\n");
            else if (r.method == "DESCRIBE") {
                std::string sdp = "v=0\r\no=- 0 0 IN IP4 " + cfg_.bindAddress +
                                  "\r\ns=rtsp-sim\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                  "a=control:*\r\n";
                // The blank line before the body is written here, so the CRLF that reply() appends
                // lands behind the SDP. The SDP's own last CRLF is cut off for that reason, and
                // Content-Length still counts it.
                reply(r, 200,
                      "Content-Base: " + r.url + "/\r\nContent-Type: application/sdp\r\nContent-Length: " +
                          std::to_string(sdp.size()) + "\r\n\r\n" + sdp.substr(0, sdp.size() - 2));
            } else if (r.method == "SETUP") {
                if (cfg_.setupStatus != 200) {
                    reply(r, cfg_.setupStatus, "");
                    continue;
                }
                // A missing header gives an empty string, which matches no kind and ends in the
                // 461 below.
                std::string t = r.headers["transport"];
                std::string token = t.substr(0, t.find(';'));
                static const std::map<std::string, int> kinds = {{"RTP/AVP/TCP", 0}, {"RTP/AVP", 1}, {"RTP/AVP/UDP", 1},
                                                                 {"TS/TCP", 2},      {"TS/UDP", 3},  {"ORVANE1/TCP", 4},
                                                                 {"ORVANE2/TCP", 5}};
                auto k = kinds.find(token);
                if (k == kinds.end()) {
                    reply(r, 461, "");
                    continue;
                }
                // Kinds 0 and 2 are sent interleaved on this connection, 1 and 3 as datagrams, and
                // 4 and 5 over a connection that Push() opens to the client.
                c->transport = k->second;
                c->destination.clear();
                c->clientPort = 0;
                // Both keys are 12 characters long, hence the + 12 here and below. For
                // "client_port=5000-5001" strtoul stops at the dash and gives 5000.
                size_t d = t.find("destination=");
                if (d != std::string::npos)
                    c->destination = t.substr(d + 12, t.find(';', d) == std::string::npos ? std::string::npos
                                                                                          : t.find(';', d) - d - 12);
                size_t cp = t.find("client_port=");
                if (cp != std::string::npos)
                    c->clientPort = static_cast<uint16_t>(std::strtoul(t.c_str() + cp + 12, nullptr, 10));
                // Each successful SETUP draws a new number, which makes the connection's previous
                // id invalid. The header built above held the old id and is rebuilt.
                c->session = cfg_.sessionId + std::to_string(sessionCounter_.fetch_add(1));
                sessionHeader = "Session: " + c->session + cfg_.sessionSuffix + "\r\n";
                reply(r, 200, "Transport: " + t + ";ssrc=5EED1234\r\n" + sessionHeader);
            } else if (r.method == "PLAY") {
                if (!sessionOk()) {
                    reply(r, 454, "");
                    continue;
                }
                // Sleeps in 10 ms steps so that Stop() does not have to wait out a long delay.
                for (uint32_t waited = 0; waited < cfg_.playDelayMs && running_.load(); waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (cfg_.playStatus != 200) {
                    reply(r, cfg_.playStatus, sessionHeader);
                    continue;
                }
                // Sent before the media thread exists, so the reply precedes the first packet on
                // the same socket.
                reply(r, 200, "Range: npt=0.000-\r\n" + sessionHeader);
                if (cfg_.silentAfterPlay) {
                    c->silent.store(true);
                    continue;
                }
                // The exchange keeps a repeated PLAY from starting a second media thread; it is
                // answered with 200 all the same.
                if (!c->playing.exchange(true)) {
                    std::lock_guard<std::mutex> g(mu_);
                    if (c->transport == 4 || c->transport == 5) {
                        // Host and port are handed over as copies, so a later SETUP does not
                        // change where this push connects.
                        std::string host = c->destination.empty() ? c->peer : c->destination;
                        uint16_t port = c->clientPort;
                        threads_.emplace_back([this, c, host, port] { Push(c, host, port); });
                    } else
                        threads_.emplace_back([this, c] { Stream(c); });
                }
            } else if (r.method == "TEARDOWN") {
                for (uint32_t waited = 0; waited < cfg_.teardownDelayMs && running_.load(); waited += 10)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // The configured status is sent even if the session does not match; only the
                // Session header depends on that.
                reply(r, cfg_.teardownStatus, sessionOk() ? sessionHeader : "");
                if (cfg_.teardownStatus == 200)
                    c->playing.store(false);
            } else if (r.method == "ANNOUNCE")
                reply(r, sessionOk() ? 200 : 454, "");
            else
                reply(r, 501, "");
        }
    }
    // Tells the media thread to finish. The socket stays open here because that thread may still
    // be using it.
    c->playing.store(false);
    c->open.store(false);
}

// Sends RTP until the connection, the session or the server ends. Prepared packets are repeated in
// a circle, unchanged; without any, numbered packets with filler bytes are made up.
void Server::Stream(std::shared_ptr<Conn> c)
{
    bool udp = c->transport == 1 || c->transport == 3;
    int udpFd = -1;
    sockaddr_in to{};
    if (udp) {
        udpFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        to.sin_family = AF_INET;
        to.sin_port = htons(c->clientPort);
        // The client's own address serves as the target when SETUP named no destination.
        inet_pton(AF_INET, (c->destination.empty() ? c->peer : c->destination).c_str(), &to.sin_addr);
    }
    uint16_t seq = 1;
    uint32_t ts = 0;
    size_t index = 0, sent = 0;
    while (running_.load() && c->open.load() && c->playing.load()) {
        // The session is kept while the server is silent, and the stream resumes at the packet
        // where it paused.
        if (silent_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::vector<uint8_t> pkt;
        uint32_t gap = cfg_.packetIntervalMs;
        if (!cfg_.rtpPackets.empty()) {
            pkt = cfg_.rtpPackets[index % cfg_.rtpPackets.size()];
            // A missing entry in rtpPacketGapMs means no pause after that packet.
            gap = index % cfg_.rtpPackets.size() < cfg_.rtpPacketGapMs.size()
                      ? cfg_.rtpPacketGapMs[index % cfg_.rtpPackets.size()]
                      : 0;
            ++index;
        } else {
            PutRtpHeader(pkt, true, seq++, ts);
            // One frame at 25 fps on the 90 kHz clock, whatever packetIntervalMs says.
            ts += 3600;
            for (size_t k = 0; k < cfg_.syntheticPayload; ++k)
                pkt.push_back(static_cast<uint8_t>(k));
        }
        bool ok;
        if (udp)
            ok = ::sendto(udpFd, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) >= 0;
        else {
            // Interleaved framing on channel 0. The length has 16 bits, high byte first: 1412
            // bytes are written as 05 84, so a packet must stay below 65536 bytes.
            std::vector<uint8_t> frame = {'$', 0, static_cast<uint8_t>(pkt.size() >> 8),
                                          static_cast<uint8_t>(pkt.size())};
            frame.insert(frame.end(), pkt.begin(), pkt.end());
            std::lock_guard<std::mutex> g(c->writeMu);
            ok = SendAll(c->fd, frame.data(), frame.size());
        }
        if (!ok)
            break;
        packetsSent_.fetch_add(1);
        // A negative limit means none. The count is raised before the test, so 0 closes after the
        // first packet just as 1 does.
        if (cfg_.closeAfterPackets >= 0 && ++sent >= static_cast<size_t>(cfg_.closeAfterPackets)) {
            ::shutdown(c->fd, SHUT_RDWR);
            // Together with the shutdown this ends Serve() as well, also when the media itself
            // went out as datagrams.
            c->open.store(false);
            break;
        }
        if (gap > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gap));
    }
    if (udpFd >= 0)
        ::close(udpFd);
}

// Connects back to the client and sends pictures over that second connection. If the connect
// fails, the thread ends and the control connection stays up.
void Server::Push(std::shared_ptr<Conn> c, std::string host, uint16_t port)
{
    for (uint32_t waited = 0; waited < cfg_.pushDelayMs && running_.load(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof(to)) != 0) {
        ::close(fd);
        return;
    }
    {
        // From here on Stop() can wake a blocked send on this socket, and will close it.
        std::lock_guard<std::mutex> g(mu_);
        c->pushFd = fd;
    }
    size_t index = 0;
    bool rawDone = false;
    while (running_.load() && c->open.load() && c->playing.load()) {
        // Configured raw chunks replace the pictures. They are sent once, 5 ms apart, and then the
        // connection is held open without further data.
        if (!cfg_.pushRaw.empty()) {
            if (!rawDone) {
                for (const std::string &chunk : cfg_.pushRaw) {
                    if (!SendAll(fd, chunk.data(), chunk.size()))
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                framesPushed_.fetch_add(1);
                rawDone = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        std::vector<uint8_t> picture;
        if (!cfg_.jpegPictures.empty())
            picture = cfg_.jpegPictures[index++ % cfg_.jpegPictures.size()];
        else {
            // A JPEG start marker, 200 filler bytes and an end marker, 204 bytes in all. The
            // filler starts at index, so neighbouring pictures differ: 0 to 199, then 1 to 200.
            picture = {0xFF, 0xD8};
            for (int k = 0; k < 200; ++k)
                picture.push_back(static_cast<uint8_t>(index + k));
            picture.push_back(0xFF);
            picture.push_back(0xD9);
            ++index;
        }
        std::vector<uint8_t> f = WrapPushedFrame(picture);
        // While silent, frames are skipped rather than queued: the index moves on and the
        // connection stays open.
        if (!silent_.load()) {
            if (!SendAll(fd, f.data(), f.size()))
                break;
            framesPushed_.fetch_add(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(cfg_.frameIntervalMs));
    }
    // Only shut down, not closed: pushFd still holds the number, and Stop() closes it after the
    // threads are joined.
    std::lock_guard<std::mutex> g(mu_);
    ::shutdown(fd, SHUT_RDWR);
}

} // namespace rtspsim
