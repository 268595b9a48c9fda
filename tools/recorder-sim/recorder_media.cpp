// The recorder simulator's media side: live and playback streams, recordings, playback control.
#include "recorder_media.h"
#include "sdk_bytes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "camera_sim.h"
#include "recorder_net.h"
#include "rtsp_sim.h"

namespace recsim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kResultNoStream = 50301;      // a stream ID the simulator did not hand out
constexpr uint16_t kResultNoPlayback = 50403;    // a playback stream ID it did not hand out
constexpr uint16_t kResultStreamRefused = 50301; // a live start naming a stream type it does not serve
constexpr uint32_t kFirstStreamType = 1;
constexpr uint32_t kLastStreamType = 3;
constexpr uint32_t kLinkUdp = 0;
constexpr uint32_t kLinkTcpConvert = 4; // playback always comes over TCP
constexpr uint8_t kMediaAddrKind = 5;
constexpr uint16_t kFamilyIPv4 = 2;
constexpr int kMediaBacklog = 64;
constexpr int kNatWaitMs = 3000;     // a media connection must send its opening packet by then
constexpr int kSendTimeoutMs = 1000; // a TCP client that stops reading is dropped after this
constexpr size_t kNatPacketLen = 28;
constexpr uint8_t kNatHead[10] = {0x24, 0x00, 0x00, 0x18, 0xFF, 0xFD, 0x00, 0x30, 0x00, 0x01};
constexpr size_t kNatIdOffset = 10;
constexpr uint8_t kInterleavedMark = '$';
constexpr uint8_t kInterleavedChannel = 0;
constexpr uint32_t kRtpClock = 90000;
constexpr uint32_t kSpeedNormal = 9;
constexpr uint32_t kStatusStart = 9;
constexpr uint32_t kStatusPause = 100;
constexpr uint32_t kStatusResume = 101;
constexpr uint32_t kStatusSeek = 104;
constexpr uint32_t kValueNone = 0xFFFFFFFFu;                 // the value of pause, resume and the speed codes
constexpr auto kLateResync = std::chrono::milliseconds(500); // behind schedule by more: start afresh

// Play speed codes 7 to 13: quarter speed to sixteen times.
double SpeedFactor(uint32_t code)
{
    switch (code) {
    case 7:
        return 0.25;
    case 8:
        return 0.5;
    case 10:
        return 2;
    case 11:
        return 4;
    case 12:
        return 8;
    case 13:
        return 16;
    default:
        return 1;
    }
}

bool SendAll(int fd, const uint8_t *data, size_t len)
{
    while (len > 0) {
        const ssize_t n = send(fd, data, len, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// The stream's NAT value: 16 printable characters (the client hands it on as a text).
void MakeNat(uint32_t id, uint8_t out[kNatValueLen])
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::random_device rd;
    const uint64_t salt = (static_cast<uint64_t>(rd()) << 32) | rd();
    const uint64_t v = (static_cast<uint64_t>(id) << 40) ^ salt;
    out[0] = 'N';
    out[1] = 'T';
    for (size_t i = 2; i < kNatValueLen; ++i) {
        out[i] = static_cast<uint8_t>(kHex[(v >> (4 * (i - 2))) & 0xF]);
    }
}

uint8_t ChannelOf(const VMP_MSG_CLS_S *msg)
{
    return VMP_ReadIE<VMP_CHANNEL_ID_S>(VMP_GetReqIE(msg, VMP_TAG_CHANNEL_ID)).ucChannel;
}

} // namespace

struct RecorderMedia::Packets {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<bool> frameEnd;
    std::vector<size_t> frameFirst; // first packet of each frame
    uint32_t frames = 0;
    uint32_t durationTicks = 0; // of one pass through the fixture
};

struct RecorderMedia::Stream {
    uint32_t id = 0;
    bool playback = false;
    uint32_t channel = 0;
    uint32_t linkMode = 0;
    uint8_t nat[kNatValueLen] = {};
    sockaddr_in target{}; // element 501 of the request
    std::thread thread;

    std::mutex mu; // everything below
    std::condition_variable cv;
    bool stop = false;
    bool sending = false;
    int fd = -1; // TCP media connection
    bool playing = false;
    bool paused = false;
    uint32_t speed = kSpeedNormal;
    uint32_t base = 0; // recording time at the start or the last jump (seconds)
    uint32_t end = 0;  // the opened end time: nothing is sent beyond it (0: no end)
    uint64_t framesSinceBase = 0;
    double fps = 25;
    uint64_t bytesSent = 0; // RTP bytes, without the interleaved heads

    uint32_t Position() const
    {
        const uint32_t at = base + static_cast<uint32_t>(static_cast<double>(framesSinceBase) / (fps > 0 ? fps : 25));
        return end != 0 && at > end ? end : at;
    }
    bool AtEnd() const { return playback && end != 0 && Position() >= end; }
};

bool ParseStreamTypes(const std::string &text, std::set<uint32_t> *out)
{
    std::set<uint32_t> types;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        if (item.size() != 1 || item[0] < '0' + static_cast<int>(kFirstStreamType) ||
            item[0] > '0' + static_cast<int>(kLastStreamType)) {
            return false;
        }
        types.insert(static_cast<uint32_t>(item[0] - '0'));
        at = comma + 1;
    }
    *out = std::move(types);
    return true;
}

bool ParseChannelList(const std::string &text, std::set<uint32_t> *out)
{
    std::set<uint32_t> channels;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        if (item.empty() || item.size() > 3 || item.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        const auto channel = static_cast<uint32_t>(std::stoul(item));
        if (channel < 1 || channel > 255) {
            return false;
        }
        channels.insert(channel);
        at = comma + 1;
    }
    *out = std::move(channels);
    return true;
}

std::vector<uint8_t> ReadFixture(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::shared_ptr<const RecorderMedia::Packets> RecorderMedia::Packetize(const std::vector<uint8_t> &annexB) const
{
    auto packets = std::make_shared<Packets>();
    if (!annexB.empty()) {
        rtspsim::RtpStream rtp = config_.codec == Codec::H265 ? camsim::PacketizeH265(annexB, config_.fps)
                                                              : rtspsim::PacketizeH264(annexB, config_.fps);
        packets->packets = std::move(rtp.packets);
        bool frameStarts = true;
        for (size_t i = 0; i < rtp.gapMs.size(); ++i) {
            if (frameStarts) {
                packets->frameFirst.push_back(i);
            }
            frameStarts = rtp.gapMs[i] > 0;
            packets->frameEnd.push_back(frameStarts);
            packets->frames += frameStarts ? 1 : 0;
        }
        packets->durationTicks = static_cast<uint32_t>(packets->frames * (kRtpClock / config_.fps));
    }
    return packets;
}

RecorderMedia::RecorderMedia(RecorderSim &sim, MediaConfig config)
    : sim_(sim), config_(std::move(config)), epoch_(std::chrono::steady_clock::now())
{
    packets_ = Packetize(config_.annexB);
    for (const auto &[channel, annexB] : config_.channelAnnexB) {
        channelPackets_[channel] = Packetize(annexB);
    }
    audio_ = std::make_shared<const AudioConfig>(config_.audio);

    auto bind = [this](uint16_t (RecorderMedia::*fn)(const Request &, VMP_MSG_CLS_S *)) {
        return [this, fn](const Request &req, VMP_MSG_CLS_S *msg) { return (this->*fn)(req, msg); };
    };
    sim_.AddHandler(VMP_OP_START_LIVE, bind(&RecorderMedia::OnStartLive));
    sim_.AddHandler(VMP_OP_STOP_LIVE, bind(&RecorderMedia::OnStopLive));
    sim_.AddHandler(VMP_OP_STOP_VOICE, [this](const Request &, VMP_MSG_CLS_S *) -> uint16_t {
        Record(VMP_OP_STOP_VOICE);
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.voiceStops;
        return 0;
    });
    sim_.AddHandler(VMP_OP_VOD_QUERY, bind(&RecorderMedia::OnQuery));
    sim_.AddHandler(VMP_OP_VOD_OPEN, bind(&RecorderMedia::OnOpen));
    sim_.AddHandler(VMP_OP_VOD_CONTROL, bind(&RecorderMedia::OnControl));
    sim_.AddHandler(VMP_OP_VOD_CLOSE, bind(&RecorderMedia::OnClose));
    sim_.AddHandler(VMP_OP_VOD_STATUS, bind(&RecorderMedia::OnStatus));
}

RecorderMedia::~RecorderMedia()
{
    Stop();
}

bool RecorderMedia::Start(std::string *error)
{
    tcpFd_ = ReusableTcpSocket();
    udpFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (tcpFd_ < 0 || udpFd_ < 0) {
        return StartFailed(error, "socket");
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The TCP and UDP live ports share one number: try until both bind.
    for (int attempt = 0; attempt < 50; ++attempt) {
        addr.sin_port = htons(config_.livePort);
        if (bind(tcpFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            return StartFailed(error, "cannot bind the live port " + std::to_string(config_.livePort));
        }
        socklen_t len = sizeof addr;
        getsockname(tcpFd_, reinterpret_cast<sockaddr *>(&addr), &len);
        if (bind(udpFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            break;
        }
        if (config_.livePort != 0) {
            return StartFailed(error, "cannot bind the UDP live port " + std::to_string(config_.livePort));
        }
        close(tcpFd_);
        tcpFd_ = ReusableTcpSocket();
        addr.sin_port = 0;
    }
    if (listen(tcpFd_, kMediaBacklog) != 0) {
        return StartFailed(error, "cannot listen on the live port");
    }
    livePort_ = ntohs(addr.sin_port);
    device_http::PagesConfig pages = sim_.Pages().Get();
    pages.ports.livePort = livePort_;
    pages.ports.natLivePort = livePort_;
    sim_.Pages().Set(pages);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    udpThread_ = std::thread([this] { UdpLoop(); });
    return true;
}

void RecorderMedia::Stop()
{
    if (stopping_.exchange(true)) {
        return;
    }
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    if (udpThread_.joinable()) {
        udpThread_.join();
    }
    {
        std::lock_guard<std::mutex> lock(attachMutex_);
        for (auto &a : attachThreads_) {
            a.thread.join();
        }
        attachThreads_.clear();
    }
    std::vector<uint32_t> ids;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto &[id, stream] : streams_) {
            ids.push_back(id);
        }
    }
    for (uint32_t id : ids) {
        EndStream(id);
    }
    for (int *fd : {&tcpFd_, &udpFd_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

MediaStats RecorderMedia::GetStats() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

std::vector<uint16_t> RecorderMedia::Operations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ops_;
}

std::vector<QuerySeen> RecorderMedia::Queries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queries_;
}

std::vector<OpenSeen> RecorderMedia::Opens() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

std::vector<ControlSeen> RecorderMedia::Controls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return controls_;
}

size_t RecorderMedia::ActiveStreams() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return streams_.size();
}

size_t RecorderMedia::SendingStreams() const
{
    std::vector<std::shared_ptr<Stream>> all;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto &[id, stream] : streams_) {
            all.push_back(stream);
        }
    }
    size_t n = 0;
    for (auto &s : all) {
        std::lock_guard<std::mutex> lock(s->mu);
        n += s->sending ? 1 : 0;
    }
    return n;
}

void RecorderMedia::SetEventSink(std::function<void(const std::string &)> sink)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

bool ParseDropPercent(const std::string &text, double *out)
{
    try {
        size_t used = 0;
        const double v = std::stod(text, &used);
        if (used != text.size() || !(v >= 0 && v <= 100)) {
            return false;
        }
        *out = v;
        return true;
    } catch (...) {
        return false;
    }
}

bool RecorderMedia::DropsPacket(double draw) const
{
    return config_.dropPercent > 0 && draw < config_.dropPercent;
}

void RecorderMedia::Event(const std::string &line)
{
    std::function<void(const std::string &)> sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sink = sink_;
    }
    if (sink) {
        sink(line);
    }
}

void RecorderMedia::Record(uint16_t op)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ops_.push_back(op);
}

std::vector<RecorderMedia::Recording> RecorderMedia::RecordingsOf(const MediaConfig &config, uint32_t start,
                                                                  uint32_t end, const uint32_t *type, size_t max)
{
    std::vector<Recording> out;
    const uint32_t len = config.recordingSeconds > 0 ? config.recordingSeconds : 1;
    const uint32_t stride = len + config.recordingGap;
    const size_t types = config.recordingTypes.empty() ? 1 : config.recordingTypes.size();
    for (uint32_t i = 0; i < config.recordingsPerChannel && out.size() < max; ++i) {
        Recording r;
        r.start = config.recordingStart + i * stride;
        r.end = r.start + len;
        r.type = config.recordingTypes.empty() ? 0 : config.recordingTypes[i % types];
        if (r.end < start || r.start > end || (type != nullptr && *type != r.type)) {
            continue;
        }
        out.push_back(r);
    }
    return out;
}

std::shared_ptr<RecorderMedia::Stream> RecorderMedia::NewStream(bool playback, uint32_t channel, uint32_t linkMode,
                                                                const BP_IE_S *mediaAddr)
{
    auto stream = std::make_shared<Stream>();
    stream->playback = playback;
    stream->channel = channel;
    stream->linkMode = linkMode;
    stream->fps = config_.fps;
    const auto addr = VMP_ReadIE<VMP_IE_MEDIA_ADDR_S>(mediaAddr);
    stream->target.sin_family = AF_INET;
    stream->target.sin_port = htons(addr.usPort);
    std::memcpy(&stream->target.sin_addr, addr.aucIPv4, sizeof addr.aucIPv4);
    std::lock_guard<std::mutex> lock(mutex_);
    stream->id = nextStream_++;
    MakeNat(stream->id, stream->nat);
    streams_[stream->id] = stream;
    return stream;
}

void RecorderMedia::WriteMediaAnswer(VMP_MSG_CLS_S *msg, const Stream &stream)
{
    VMP_EncodeRsp(msg);
    VMP_WriteIEU32(VMP_GetRspIE(msg, VMP_TAG_HANDLE), stream.id);
    VMP_IE_MEDIA_ADDR_S own{};
    own.ucKind = kMediaAddrKind;
    own.usPort = livePort_;
    own.usFamily = kFamilyIPv4;
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    std::memcpy(own.aucIPv4, &loopback, sizeof own.aucIPv4);
    VMP_WriteIE(VMP_GetRspIE(msg, VMP_TAG_MEDIA_ADDR), own);
    VMP_IE_NAT_PARAM_S nat{};
    std::memcpy(nat.aucData, stream.nat, sizeof nat.aucData);
    VMP_WriteIE(VMP_GetRspIE(msg, VMP_TAG_NAT_PARAM), nat);
}

uint16_t RecorderMedia::OnStartLive(const Request &, VMP_MSG_CLS_S *msg)
{
    Record(VMP_OP_START_LIVE);
    const uint32_t channel = ChannelOf(msg);
    const uint32_t link = VMP_ReadIEU32(VMP_GetReqIE(msg, VMP_TAG_LINK_MODE));
    const uint32_t type = VMP_ReadIEU32(VMP_GetReqIE(msg, VMP_TAG_STREAM_TYPE));
    if (config_.refusedLiveChannels.count(channel) != 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++stats_.liveRefused;
        }
        Event("live refused ch " + std::to_string(channel) + " channel");
        return kResultStreamRefused;
    }
    if (config_.refusedStreamTypes.count(type) != 0) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++stats_.liveRefused;
        }
        Event("live refused ch " + std::to_string(channel) + " type " + std::to_string(type));
        return kResultStreamRefused;
    }
    auto stream = NewStream(false, channel, link, VMP_GetReqIE(msg, VMP_TAG_MEDIA_ADDR));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.liveStarts;
    }
    WriteMediaAnswer(msg, *stream);
    Event("live start ch " + std::to_string(channel) + " stream " + std::to_string(stream->id) +
          (link == kLinkUdp ? " udp" : " tcp") + " type " + std::to_string(type));
    return 0;
}

uint16_t RecorderMedia::OnStopLive(const Request &, VMP_MSG_CLS_S *msg)
{
    return EndRequested(msg, VMP_OP_STOP_LIVE, kResultNoStream, &MediaStats::liveStops, "live stop stream ");
}

uint16_t RecorderMedia::EndRequested(VMP_MSG_CLS_S *msg, uint16_t op, uint16_t unknown, uint32_t MediaStats::*count,
                                     const char *event)
{
    Record(op);
    const uint32_t id = VMP_ReadIEU32(VMP_GetReqIE(msg, VMP_TAG_HANDLE));
    if (!EndStream(id)) {
        return unknown;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++(stats_.*count);
    }
    Event(event + std::to_string(id));
    return 0;
}

uint16_t RecorderMedia::OnQuery(const Request &, VMP_MSG_CLS_S *msg)
{
    Record(VMP_OP_VOD_QUERY);
    QuerySeen q{};
    q.channel = ChannelOf(msg);
    const auto range = VMP_ReadIE<VMP_IE_TIME_RANGE_S>(VMP_GetReqIE(msg, VMP_TAG_TIME_RANGE));
    q.start = range.ulStart;
    q.end = range.ulEnd;
    q.typeGiven = VMP_GetReqIECnt(msg, VMP_TAG_RECORD_TYPE) > 0;
    q.type = q.typeGiven ? VMP_ReadIEU32(VMP_GetReqIE(msg, VMP_TAG_RECORD_TYPE)) : 0;
    // The stream index counts from 0 for stream type 1.
    q.streamType =
        VMP_GetReqIECnt(msg, VMP_TAG_STREAM_INDEX) > 0 ? VMP_ReadIEU32(VMP_GetReqIE(msg, VMP_TAG_STREAM_INDEX)) + 1 : 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.queries;
        queries_.push_back(q);
    }
    constexpr size_t kPage = 200; // files one answer carries at most
    const auto files = config_.refusedStreamTypes.count(q.streamType) != 0
                           ? std::vector<Recording>{}
                           : RecordingsOf(config_, q.start, q.end, q.typeGiven ? &q.type : nullptr, kPage);
    Event("recording search ch " + std::to_string(q.channel) + " begin " + std::to_string(q.start) + " end " +
          std::to_string(q.end));
    Event("recording query ch " + std::to_string(q.channel) + " type " + std::to_string(q.streamType) + " found " +
          std::to_string(files.size()));
    VMP_SetRspIECnt(msg, VMP_TAG_RECORD, static_cast<uint32_t>(files.size()));
    VMP_EncodeRsp(msg);
    for (size_t i = 0; i < files.size(); ++i) {
        VMP_IE_RECORD_S rec{};
        std::snprintf(reinterpret_cast<char *>(rec.aucName), sizeof rec.aucName, "ch%02u_%u", q.channel,
                      files[i].start);
        rec.ulType = files[i].type;
        rec.ulStart = files[i].start;
        rec.ulEnd = files[i].end;
        VMP_WriteIE(VMP_GetRspIE(msg, VMP_TAG_RECORD, static_cast<uint32_t>(i)), rec);
    }
    return 0;
}

uint16_t RecorderMedia::OnOpen(const Request &, VMP_MSG_CLS_S *msg)
{
    Record(VMP_OP_VOD_OPEN);
    const auto rec = VMP_ReadIE<VMP_IE_RECORD_S>(VMP_GetReqIE(msg, VMP_TAG_RECORD));
    const uint32_t channel = ChannelOf(msg);
    auto stream = NewStream(true, channel, kLinkTcpConvert, VMP_GetReqIE(msg, VMP_TAG_MEDIA_ADDR));
    {
        std::lock_guard<std::mutex> lock(stream->mu);
        stream->base = rec.ulStart;
        stream->end = rec.ulEnd;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stats_.vodOpens;
        opens_.push_back(OpenSeen{channel, rec.ulType, rec.ulStart, rec.ulEnd});
    }
    WriteMediaAnswer(msg, *stream);
    Event("playback open ch " + std::to_string(channel) + " stream " + std::to_string(stream->id) + " begin " +
          std::to_string(rec.ulStart) + " end " + std::to_string(rec.ulEnd));
    return 0;
}

uint16_t RecorderMedia::OnControl(const Request &, VMP_MSG_CLS_S *msg)
{
    Record(VMP_OP_VOD_CONTROL);
    const uint32_t id = VMP_ReadIEU32(VMP_GetReqIE(msg, VMP_TAG_HANDLE));
    const auto control = VMP_ReadIE<VMP_IE_PLAY_CONTROL_S>(VMP_GetReqIE(msg, VMP_TAG_PLAY_CONTROL));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        controls_.push_back(ControlSeen{id, control.ulCode, control.ulValue});
    }
    auto stream = FindStream(id);
    if (!stream || !stream->playback) {
        return kResultNoPlayback;
    }
    {
        std::lock_guard<std::mutex> lock(stream->mu);
        switch (control.ulCode) {
        case kStatusStart:
            // The 1X speed command (no time): normal speed and playing, where it stands.
            if (control.ulValue == kValueNone) {
                stream->speed = kSpeedNormal;
                stream->playing = true;
                stream->paused = false;
                break;
            }
            stream->playing = true;
            stream->paused = false;
            stream->base = control.ulValue;
            stream->framesSinceBase = 0;
            break;
        case kStatusPause:
            stream->paused = true;
            break;
        case kStatusResume:
            stream->paused = false;
            break;
        case kStatusSeek:
            stream->base = control.ulValue;
            stream->framesSinceBase = 0;
            break;
        default: // another speed code: a pause stays as it is
            stream->speed = control.ulCode;
            break;
        }
    }
    stream->cv.notify_all();
    Event("playback control stream " + std::to_string(id) + " code " + std::to_string(control.ulCode) + " value " +
          std::to_string(control.ulValue));
    return 0;
}

uint16_t RecorderMedia::OnClose(const Request &, VMP_MSG_CLS_S *msg)
{
    return EndRequested(msg, VMP_OP_VOD_CLOSE, kResultNoPlayback, &MediaStats::vodCloses, "playback close stream ");
}

uint16_t RecorderMedia::OnStatus(const Request &, VMP_MSG_CLS_S *msg)
{
    Record(VMP_OP_VOD_STATUS);
    const uint32_t id = VMP_ReadIEU32(VMP_GetReqIE(msg, VMP_TAG_HANDLE));
    Event("playback status stream " + std::to_string(id));
    auto stream = FindStream(id);
    if (!stream || !stream->playback) {
        return kResultNoPlayback;
    }
    VMP_IE_PLAY_CONTROL_S status{};
    {
        std::lock_guard<std::mutex> lock(stream->mu);
        status.ulValue = stream->Position();
        status.ulCode = stream->speed;
    }
    VMP_EncodeRsp(msg);
    VMP_WriteIEU32(VMP_GetRspIE(msg, VMP_TAG_HANDLE), id);
    VMP_WriteIE(VMP_GetRspIE(msg, VMP_TAG_PLAY_CONTROL), status);
    return 0;
}

std::shared_ptr<RecorderMedia::Stream> RecorderMedia::FindStream(uint32_t id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second;
}

std::shared_ptr<RecorderMedia::Stream> RecorderMedia::FindByNat(const uint8_t *nat) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &[id, stream] : streams_) {
        if (std::memcmp(stream->nat, nat, kNatValueLen) == 0) {
            return stream;
        }
    }
    return nullptr;
}

bool RecorderMedia::EndStream(uint32_t id)
{
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = streams_.find(id);
        if (it == streams_.end()) {
            return false;
        }
        stream = it->second;
        streams_.erase(it);
    }
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(stream->mu);
        stream->stop = true;
        fd = stream->fd;
        if (fd >= 0) {
            shutdown(fd, SHUT_RDWR); // a send in progress returns at once
        }
    }
    stream->cv.notify_all();
    if (stream->thread.joinable()) {
        stream->thread.join();
    }
    if (fd >= 0) {
        close(fd);
    }
    uint64_t bytes = 0;
    {
        std::lock_guard<std::mutex> lock(stream->mu);
        bytes = stream->bytesSent;
    }
    Event("stream " + std::to_string(id) + " sent " + std::to_string(bytes) + " bytes");
    return true;
}

void RecorderMedia::AcceptLoop()
{
    while (!stopping_.load()) {
        pollfd pfd{tcpFd_, POLLIN, 0};
        if (poll(&pfd, 1, kPollStepMs) <= 0) {
            continue;
        }
        const int fd = accept4(tcpFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(attachMutex_);
        for (auto it = attachThreads_.begin(); it != attachThreads_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = attachThreads_.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        attachThreads_.push_back(Attacher{std::thread([this, fd, done] {
                                              Attach(fd);
                                              done->store(true);
                                          }),
                                          done});
    }
}

// Reads the opening packet of a media connection and hands the connection to its stream.
void RecorderMedia::Attach(int fd)
{
    uint8_t pkt[kNatPacketLen];
    size_t got = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kNatWaitMs);
    while (got < sizeof pkt && !stopping_.load() && Clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, kPollStepMs) <= 0) {
            continue;
        }
        const ssize_t n = recv(fd, pkt + got, sizeof pkt - got, 0);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    std::shared_ptr<Stream> stream;
    if (got == sizeof pkt && std::memcmp(pkt, kNatHead, sizeof kNatHead) == 0 && pkt[26] == 0 && pkt[27] == 0) {
        stream = FindByNat(pkt + kNatIdOffset);
    }
    bool attached = false;
    if (stream && stream->linkMode != kLinkUdp) {
        std::lock_guard<std::mutex> lock(stream->mu);
        if (!stream->stop && !stream->thread.joinable()) { // one media connection per stream
            stream->fd = fd;
            stream->sending = true;
            const timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            stream->thread = std::thread([this, stream] { Send(*stream); });
            attached = true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++(attached ? stats_.natAccepted : stats_.natRefused);
    }
    if (!attached) {
        Event("nat refused on tcp");
        close(fd);
        return;
    }
    Event("nat ok stream " + std::to_string(stream->id) + " tcp");
}

void RecorderMedia::UdpLoop()
{
    while (!stopping_.load()) {
        pollfd pfd{udpFd_, POLLIN, 0};
        if (poll(&pfd, 1, kPollStepMs) <= 0) {
            continue;
        }
        uint8_t pkt[64];
        const ssize_t n = recv(udpFd_, pkt, sizeof pkt, 0);
        std::shared_ptr<Stream> stream;
        if (n == static_cast<ssize_t>(kNatPacketLen) && std::memcmp(pkt, kNatHead, sizeof kNatHead) == 0) {
            stream = FindByNat(pkt + kNatIdOffset);
        }
        bool attached = false;
        if (stream && stream->linkMode == kLinkUdp) {
            std::lock_guard<std::mutex> lock(stream->mu);
            if (!stream->stop && !stream->thread.joinable()) {
                stream->sending = true;
                stream->thread = std::thread([this, stream] { Send(*stream); });
                attached = true;
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++(attached ? stats_.natAccepted : stats_.natRefused);
        }
        Event(attached ? "nat ok stream " + std::to_string(stream->id) + " udp" : std::string("nat refused on udp"));
    }
}

// The stream's sending thread: the fixture frame by frame at its rate (times the playback speed).
void RecorderMedia::Send(Stream &stream)
{
    const auto own = channelPackets_.find(stream.channel);
    const std::shared_ptr<const Packets> media = own != channelPackets_.end() ? own->second : packets_;
    std::mt19937 rng(stream.id);
    std::mt19937 dropRng(config_.dropSeed ^ (stream.id * 2654435761u));
    std::uniform_real_distribution<double> dropDraw(0, 100);
    uint16_t seq = static_cast<uint16_t>(rng());
    const uint32_t tsBase = static_cast<uint32_t>(rng());
    uint32_t loops = 0;
    size_t next = 0;
    if (!stream.playback && media->frames > 0) {
        // A live view joins the camera where it is now, like a viewer of a running camera.
        const double elapsed = std::chrono::duration<double>(Clock::now() - epoch_).count();
        next = media->frameFirst[static_cast<uint64_t>(elapsed * config_.fps) % media->frames];
    }
    AudioPacer audio(audio_, stream.id);
    std::vector<std::vector<uint8_t>> sound;
    uint64_t framesSent = 0;
    uint32_t reportedAt = 0; // the playback position last reported
    bool doneReported = false;
    uint64_t bytes = 0;
    auto due = Clock::now();
    std::vector<uint8_t> out;
    const double interval = 1000.0 / (config_.fps > 0 ? config_.fps : 25);
    std::unique_lock<std::mutex> lock(stream.mu);
    while (!stream.stop) {
        const bool run = !stream.playback || (stream.playing && !stream.paused);
        const bool fixtureDone = media->packets.empty() || (next >= media->packets.size() && !config_.loop);
        if (fixtureDone && !media->packets.empty() && !doneReported) {
            doneReported = true;
            const std::string line =
                "fixture done stream " + std::to_string(stream.id) + " bytes " + std::to_string(stream.bytesSent);
            lock.unlock();
            Event(line);
            lock.lock();
            continue;
        }
        const bool done = fixtureDone || stream.AtEnd();
        if (!run || done) {
            stream.cv.wait(lock);
            due = Clock::now();
            continue;
        }
        if (next >= media->packets.size()) {
            next = 0;
            ++loops;
        }
        const int fd = stream.fd;
        const double speed = stream.playback ? SpeedFactor(stream.speed) : 1;
        lock.unlock();
        const size_t head = fd >= 0 ? 4 : 0;
        // Sends out[head..] (an RTP packet) behind its interleaved head or as a datagram.
        auto emit = [&]() {
            if (fd >= 0) {
                out[0] = kInterleavedMark;
                out[1] = kInterleavedChannel;
                SDK_StoreBE16(out.data() + 2, static_cast<uint16_t>(out.size() - head));
                return SendAll(fd, out.data(), out.size());
            }
            // A datagram the client does not take is simply lost.
            sendto(udpFd_, out.data(), out.size(), 0, reinterpret_cast<const sockaddr *>(&stream.target),
                   sizeof stream.target);
            return true;
        };
        // One frame: its packets, renumbered for this stream.
        bool ok = true;
        uint32_t sent = 0;
        for (; next < media->packets.size() && ok; ++next) {
            const std::vector<uint8_t> &pkt = media->packets[next];
            out.assign(head, 0);
            out.insert(out.end(), pkt.begin(), pkt.end());
            uint8_t *rtp = out.data() + head;
            SDK_StoreBE16(rtp + 2, seq++);
            SDK_StoreBE32(rtp + 4, SDK_LoadBE32(rtp + 4) + tsBase + loops * media->durationTicks);
            if (!DropsPacket(dropDraw(dropRng))) {
                ok = emit();
            }
            bytes += pkt.size();
            ++sent;
            if (media->frameEnd[next]) {
                ++next;
                break;
            }
        }
        // The sound up to the end of this frame, between frames.
        ++framesSent;
        sound.clear();
        audio.PacketsUpTo(static_cast<uint64_t>(static_cast<double>(framesSent) * interval), &sound);
        for (size_t i = 0; i < sound.size() && ok; ++i) {
            out.assign(head, 0);
            out.insert(out.end(), sound[i].begin(), sound[i].end());
            ok = emit();
            bytes += sound[i].size();
            ++sent;
        }
        {
            std::lock_guard<std::mutex> statsLock(mutex_);
            stats_.packetsSent += sent;
            stats_.bytesSent += bytes;
        }
        lock.lock();
        stream.bytesSent += bytes;
        bytes = 0;
        if (!ok) {
            if (!stream.stop) {
                // The client went away without a stop: the stream ends with its connection.
                const std::string line = "media gone stream " + std::to_string(stream.id);
                lock.unlock();
                Event(line);
                lock.lock();
            }
            break;
        }
        ++stream.framesSinceBase;
        if (stream.playback && stream.Position() != reportedAt) {
            // Each new second of recording sent, so that a reader knows where the playback stood.
            reportedAt = stream.Position();
            const std::string line =
                "playback stream " + std::to_string(stream.id) + " at " + std::to_string(reportedAt);
            lock.unlock();
            Event(line);
            lock.lock();
        }
        due += std::chrono::microseconds(static_cast<int64_t>(interval * 1000 / speed));
        if (Clock::now() - due > kLateResync) {
            due = Clock::now();
        }
        stream.cv.wait_until(lock, due, [&stream] { return stream.stop; });
    }
    stream.sending = false;
}

} // namespace recsim
