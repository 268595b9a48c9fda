// The control side of the recorder simulator: presets, PTZ, channel list, stream capability and
// configuration, the log, and the control port that pushes device reports on demand.
#include "recorder_control.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "recorder_net.h"

namespace recsim {

namespace {

// Answers a client's control requests from a scripted configuration and keeps a record of what was
// asked. The constructor registers one handler per operation with the RecorderSim; a handler reads
// the request's elements, notes a ControlRequest and fills the response, while some also change
// the state or report an event line. A separate thread, begun by Start and joined by Stop, serves
// a line-based text port whose commands push reports, drop sessions or add log entries. The
// handlers, the accessors and that thread share the presets, configuration, request record and
// event sink under mutex_, which must not be held when calling a method that takes it.
constexpr int kControlBacklog = 8;
constexpr uint16_t kCodecH264 = 1;
constexpr uint16_t kPtzDeletePreset = VMP_PTZ_DEL_PRESET;
constexpr uint16_t kPtzGotoPreset = VMP_PTZ_GOTO_PRESET;
constexpr uint16_t kLogMainAlarm = 1;
constexpr uint16_t kLogMainException = 2;
constexpr uint16_t kLogSubAlarm = 1;          // scripted alarms: sub type 1
constexpr uint16_t kLogSubException = 3;      // scripted exceptions: sub type 3
constexpr uint32_t kLogUserAddr = 0xC0A80002; // 192.168.0.2

// Flattens a channel id into the eight bytes kept in the request record. The handlers use byte 7
// as the channel number that keys presets and stream settings. The copy takes eight bytes from the
// structure, so VMP_CHANNEL_ID_S must not become smaller than that.
std::array<uint8_t, 8> ChannelIdBytes(const BP_IE_S *ie)
{
    std::array<uint8_t, 8> out{};
    const auto id = VMP_ReadIE<VMP_CHANNEL_ID_S>(ie);
    std::memcpy(out.data(), &id, out.size());
    return out;
}

bool HasSession(VMP_MSG_CLS_S *msg)
{
    return VMP_GetReqIECnt(msg, VMP_TAG_SESSION) > 0;
}

// The start of a request's record: its operation, whether it carried a session, its channel.
ControlRequest Seen(const Request &req, bool hadSession, const std::array<uint8_t, 8> &channelId = {})
{
    ControlRequest seen;
    seen.op = req.op;
    seen.hadSession = hadSession;
    seen.channelId = channelId;
    return seen;
}

// IP channels are indexed from 1 after the local ones, while ucChannel keeps the overall number.
// With 4 local channels, IP channel 6 gets index 2 and channel 6. An IP channel numbered 4 or
// lower keeps its own number as index, which avoids a zero or wrapped subtraction.
VMP_CHANNEL_ID_S ChannelIdOf(const ChannelSpec &c, uint32_t localChannels)
{
    VMP_CHANNEL_ID_S id{};
    id.ucKind = c.ip ? VMP_CHANNEL_KIND_IP : VMP_CHANNEL_KIND_LOCAL;
    id.ucIndex = static_cast<uint8_t>(c.ip && c.channel > localChannels ? c.channel - localChannels : c.channel);
    id.ucOne = 1;
    id.ucChannel = c.channel;
    return id;
}

// Copies text into a fixed-width field and zeroes the rest, so no old bytes go out. Text of N
// bytes or more is cut at N and then leaves no terminating zero.
template <size_t N>
void PutText(char (&field)[N], const std::string &text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

VMP_STREAM_CFG_S Stream(uint8_t index, int32_t width, int32_t height, int32_t bitRate)
{
    VMP_STREAM_CFG_S s{};
    s.byIndex = index;
    s.byEnable = 1;
    s.byCodeType = kCodecH264;
    s.byCodeMode = 0;
    s.iImageQuality = 3;
    s.iSmoothLevel = 1;
    s.iFrameRate = 25;
    s.iBitRate = bitRate;
    s.iGopSize = 50;
    s.iWidth = width;
    s.iHeight = height;
    s.iVinWidth = 1920;
    s.iVinHeight = 1080;
    s.iVinFrameRate = 25;
    return s;
}

// Accepts plain decimal digits only: a sign, a space or a hex prefix fails. On failure *out is
// left untouched.
bool ToNumber(const std::string &text, uint64_t *out)
{
    // The largest 64-bit value has 20 digits, so anything longer cannot fit, leading zeros
    // included.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const uint64_t next = v * 10 + static_cast<uint64_t>(c - '0');
        // A wrapped product no longer divides back to v. 18446744073709551615 passes, but one more
        // wraps to 0, and 0 / 10 differs from 1844674407370955161.
        if (next / 10 != v) {
            return false; // beyond 64 bits
        }
        v = next;
    }
    *out = v;
    return true;
}

} // namespace

ControlConfig DefaultControl(uint32_t localChannels)
{
    ControlConfig config;
    // The channel number is stored in 8 bits, so the list stops at 255 instead of wrapping round
    // to channel 0.
    for (uint32_t c = 1; c <= localChannels && c <= 0xFF; ++c) {
        ChannelSpec spec;
        spec.channel = static_cast<uint8_t>(c);
        char name[16];
        std::snprintf(name, sizeof name, "Camera %02u", c);
        spec.name = name;
        config.channels.push_back(spec);
    }
    const uint32_t base = 1700000000;
    config.log = {
        {base, 1, 1, "CH01", "admin", kLogUserAddr},
        {base + 60, 2, 3, "", "system", 0},
        {base + 120, 1, 2, "CH02", "admin", kLogUserAddr},
    };
    return config;
}

LogEntrySpec LogEntry(uint16_t mainType, uint16_t subType, uint32_t channel, uint32_t time)
{
    char text[16];
    std::snprintf(text, sizeof text, "CH%02u", channel);
    return {time, mainType, subType, text, "admin", kLogUserAddr};
}

// Builds alarm and exception entries in pairs that share a time and a channel, 2 * perType in all.
// With perType 3, start 1000, step 10 and 2 channels, the pairs fall at 1000, 1010 and 1020 on
// channels 1, 2 and 1.
std::vector<LogEntrySpec> ScriptedLog(uint32_t perType, uint32_t start, uint32_t step, uint32_t channels)
{
    std::vector<LogEntrySpec> log;
    // Zero channels counts as one, because the modulo below would otherwise divide by zero.
    const uint32_t spread = channels != 0 ? channels : 1;
    for (uint32_t i = 0; i < perType; ++i) {
        const uint32_t time = start + i * step;
        const uint32_t channel = i % spread + 1;
        log.push_back(LogEntry(kLogMainAlarm, kLogSubAlarm, channel, time));
        log.push_back(LogEntry(kLogMainException, kLogSubException, channel, time));
    }
    return log;
}

VMP_STREAM_CFG_S StreamEntry(uint8_t index, int32_t width, int32_t height, int32_t frameRate, int32_t bitRate)
{
    VMP_STREAM_CFG_S s = Stream(index, width, height, bitRate);
    s.iFrameRate = frameRate;
    return s;
}

StreamSpec DefaultStreams()
{
    StreamSpec spec;
    spec.streams = {Stream(0, 1920, 1080, 4096), Stream(1, 704, 576, 1024), Stream(2, 352, 288, 256)};
    return spec;
}

RecorderControl::RecorderControl(RecorderSim &sim, ControlConfig config) : sim_(sim), config_(std::move(config))
{
    // Wraps a member function as a callable that holds this, so the simulator must not call these
    // handlers once the object is gone.
    auto bind = [this](uint16_t (RecorderControl::*fn)(const Request &, VMP_MSG_CLS_S *)) {
        return [this, fn](const Request &req, VMP_MSG_CLS_S *msg) { return (this->*fn)(req, msg); };
    };
    sim_.AddHandler(VMP_OP_SET_PRESET, bind(&RecorderControl::OnSetPreset));
    sim_.AddHandler(VMP_OP_PTZ, bind(&RecorderControl::OnPtz));
    sim_.AddHandler(VMP_OP_CHANNEL_LIST, bind(&RecorderControl::OnChannelList));
    sim_.AddHandler(VMP_OP_CHANNEL_CAP, bind(&RecorderControl::OnChannelCap));
    sim_.AddHandler(VMP_OP_CHANNEL_CAP_V2, bind(&RecorderControl::OnStreamCfg));
    sim_.AddHandler(VMP_OP_SET_STREAM_INFO, bind(&RecorderControl::OnSetStreamInfo));
    // The log query carries no session.
    sim_.AddHandler(VMP_OP_LOG_QUERY, bind(&RecorderControl::OnLogQuery), false);
}

RecorderControl::~RecorderControl()
{
    Stop();
}

// Returns true without opening anything when the control port is switched off. The settings are
// copied under the lock, and the listening socket is then opened without holding it.
bool RecorderControl::Start(std::string *error)
{
    std::string bindAddr;
    uint16_t port = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!config_.serveControlPort) {
            return true;
        }
        bindAddr = config_.bindAddr;
        port = config_.controlPort;
    }
    if (!ListenTcp(bindAddr, port, kControlBacklog, "control", "control", &listenFd_, &controlPort_, error)) {
        return false;
    }
    // The thread starts only after listening succeeded, since ServePort polls listenFd_ from its
    // first step.
    portThread_ = std::thread([this] { ServePort(); });
    return true;
}

void RecorderControl::Stop()
{
    // The first call does the work and later ones return at once, so the destructor may follow an
    // explicit Stop. The flag is also what ends the loops in ServePort and ServeClient.
    if (stopping_.exchange(true)) {
        return;
    }
    // Join before closing: the thread may still be polling listenFd_, and a closed descriptor
    // number could be reused for something else.
    if (portThread_.joinable()) {
        portThread_.join();
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
}

// Hands out a copy, so the caller can walk it while handlers go on adding requests.
std::vector<ControlRequest> RecorderControl::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void RecorderControl::ClearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

void RecorderControl::AddPreset(uint8_t channel, uint8_t preset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    presets_[channel].insert(preset);
}

std::set<uint8_t> RecorderControl::Presets(uint8_t channel) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Looks up with find because operator[] would insert an empty set, which a const method cannot
    // do. A channel without presets gives an empty set.
    auto it = presets_.find(channel);
    return it != presets_.end() ? it->second : std::set<uint8_t>{};
}

// A channel with no settings of its own gets the three default streams. The result is a copy, and
// the method takes mutex_ itself, so it cannot be called with the lock held.
StreamSpec RecorderControl::Streams(uint8_t channel) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = config_.streamCfg.find(channel);
    return it != config_.streamCfg.end() ? it->second : DefaultStreams();
}

void RecorderControl::SetStreams(uint8_t channel, StreamSpec spec)
{
    std::lock_guard<std::mutex> lock(mutex_);
    config_.streamCfg[channel] = std::move(spec);
}

void RecorderControl::SetChannels(std::vector<ChannelSpec> channels)
{
    std::lock_guard<std::mutex> lock(mutex_);
    config_.channels = std::move(channels);
}

// Replaces the log and the paging mode under one lock, so a query sees either both old values or
// both new ones.
void RecorderControl::SetLog(std::vector<LogEntrySpec> log, bool ignorePageSize)
{
    std::lock_guard<std::mutex> lock(mutex_);
    config_.log = std::move(log);
    config_.ignorePageSize = ignorePageSize;
}

void RecorderControl::SetEventSink(std::function<void(const std::string &)> sink)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

void RecorderControl::Note(const ControlRequest &seen)
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(seen);
}

// Copies the sink under the lock and calls it after release, so a sink may call back into this
// object without a deadlock. A call already under way can still reach the old sink just after
// SetEventSink has replaced it.
void RecorderControl::Event(const std::string &line)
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

// ---- operations ------------------------------------------------------------------------------------

uint16_t RecorderControl::OnSetPreset(const Request &req, VMP_MSG_CLS_S *msg)
{
    ControlRequest seen = Seen(req, true, ChannelIdBytes(VMP_GetReqIE(msg, VMP_TAG_CHANNEL_ID)));
    seen.param1 = VMP_ReadIE<VMP_IE_PRESET_S>(VMP_GetReqIE(msg, VMP_TAG_PRESET)).ucPreset;
    Note(seen);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Presets are a set, so setting the same number twice changes nothing, though both
        // requests are noted and reported.
        presets_[seen.channelId[7]].insert(seen.param1);
    }
    Event("preset set " + std::to_string(seen.channelId[7]) + " " + std::to_string(seen.param1));
    return 0;
}

uint16_t RecorderControl::OnPtz(const Request &req, VMP_MSG_CLS_S *msg)
{
    ControlRequest seen = Seen(req, true, ChannelIdBytes(VMP_GetReqIE(msg, VMP_TAG_CHANNEL_ID)));
    const auto ptz = VMP_ReadIE<VMP_IE_PTZ_S>(VMP_GetReqIE(msg, VMP_TAG_PTZ));
    seen.command = ptz.usCommand;
    seen.param1 = ptz.ucParam1;
    seen.param2 = ptz.ucParam2;
    // Noted before the preset check, so a refused goto or delete still shows up in Requests().
    Note(seen);
    const uint8_t channel = seen.channelId[7];
    if (seen.command == kPtzGotoPreset || seen.command == kPtzDeletePreset) {
        const bool deleting = seen.command == kPtzDeletePreset;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto &set = presets_[channel];
            // Both goto and delete need a preset that was set before. An unknown one returns the
            // error with no event line, and a successful goto leaves the set as it was.
            if (set.count(seen.param1) == 0) {
                return kResultPresetUnknown;
            }
            if (deleting) {
                set.erase(seen.param1);
            }
        }
        // The lock's block has ended here because Event takes mutex_ again.
        Event(std::string("preset ") + (deleting ? "delete " : "goto ") + std::to_string(channel) + " " +
              std::to_string(seen.param1));
        return 0;
    }
    // Other PTZ commands change no state; they are only reported, with the first parameter shown
    // as the speed.
    char line[64];
    std::snprintf(line, sizeof line, "ptz %u 0x%x speed %u", channel, seen.command, seen.param1);
    Event(line);
    return 0;
}

uint16_t RecorderControl::OnChannelList(const Request &req, VMP_MSG_CLS_S *msg)
{
    std::vector<ChannelSpec> channels;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One copy serves both the announced count and the entries, so a SetChannels call in
        // between cannot make them disagree.
        channels = config_.channels;
    }
    ControlRequest seen = Seen(req, HasSession(msg));
    Note(seen);
    // Local channels are counted over the whole list first, since the index of an IP channel
    // depends on the total wherever it stands in the list.
    uint32_t localChannels = 0;
    for (const ChannelSpec &c : channels) {
        localChannels += c.ip ? 0 : 1;
    }
    // The handlers that return entries keep one order: set the counts, call VMP_EncodeRsp, then
    // fetch and fill each entry.
    VMP_SetRspIECnt(msg, VMP_TAG_CHANNEL_INFO, static_cast<uint32_t>(channels.size()));
    VMP_EncodeRsp(msg);
    for (size_t i = 0; i < channels.size(); ++i) {
        const ChannelSpec &c = channels[i];
        VMP_IE_CHANNEL_INFO_S info{};
        info.stChannelId = ChannelIdOf(c, localChannels);
        info.ucStatus = c.status;
        info.ucStreamCnt = c.streams;
        info.ucCameraType = c.cameraType;
        PutText(info.szName, c.name);
        info.ulIP = c.address;
        VMP_WriteIE(VMP_GetRspIE(msg, VMP_TAG_CHANNEL_INFO, static_cast<uint32_t>(i)), info);
    }
    return 0;
}

uint16_t RecorderControl::OnChannelCap(const Request &req, VMP_MSG_CLS_S *msg)
{
    // This request names its channel with the CHANNEL_ID_EX element, unlike the other handlers
    // here that read a channel.
    ControlRequest seen = Seen(req, true, ChannelIdBytes(VMP_GetReqIE(msg, VMP_TAG_CHANNEL_ID_EX)));
    seen.capMask = VMP_ReadIEU32(VMP_GetReqIE(msg, VMP_TAG_CAP_MASK));
    Note(seen);
    const StreamSpec spec = Streams(seen.channelId[7]);
    VMP_SetRspIECnt(msg, VMP_TAG_STREAM_CAP, 1);
    VMP_EncodeRsp(msg);
    VMP_IE_STREAM_CAP_S cap{};
    cap.ulCap = spec.streamCap;
    // The second word carries the number of streams the channel has.
    cap.ulWord4 = static_cast<uint32_t>(spec.streams.size());
    cap.usWord8 = spec.vinWidth;
    cap.usWord10 = spec.vinHeight;
    VMP_WriteIE(VMP_GetRspIE(msg, VMP_TAG_STREAM_CAP), cap);
    return 0;
}

uint16_t RecorderControl::OnStreamCfg(const Request &req, VMP_MSG_CLS_S *msg)
{
    ControlRequest seen = Seen(req, HasSession(msg), ChannelIdBytes(VMP_GetReqIE(msg, VMP_TAG_CHANNEL_ID)));
    // Streams returns a copy, so the counts set below still match the entries written if the
    // settings change meanwhile.
    const StreamSpec spec = Streams(seen.channelId[7]);
    const auto n = static_cast<uint32_t>(spec.streams.size());
    seen.v1Entries = n;
    // The record holds what the answer carries: with three streams and sendV2 off, that is 3 V1
    // entries and 0 V2 entries.
    seen.v2Entries = spec.sendV2 ? n : 0;
    Note(seen);
    VMP_SetRspIECnt(msg, VMP_TAG_STREAM_V1, n);
    VMP_SetRspIECnt(msg, VMP_TAG_STREAM_V2, seen.v2Entries);
    VMP_SetRspIECnt(msg, VMP_TAG_VIDEO_INPUT, spec.sendVideoInput ? 1 : 0);
    VMP_EncodeRsp(msg);
    VMP_IE_CHANNEL_ID_EX_S id{};
    // The answer repeats the channel id bytes exactly as the request gave them.
    std::memcpy(&id.stChannelId, seen.channelId.data(), sizeof id.stChannelId);
    VMP_WriteIE(VMP_GetRspIE(msg, VMP_TAG_CHANNEL_ID_EX), id);
    for (uint32_t i = 0; i < n; ++i) {
        VMP_WriteIE(VMP_GetRspIE(msg, VMP_TAG_STREAM_V1, i), VMP_StreamCfgToV1(spec.streams[i]));
        if (spec.sendV2) {
            VMP_WriteIE(VMP_GetRspIE(msg, VMP_TAG_STREAM_V2, i), VMP_StreamCfgToV2(spec.streams[i]));
        }
    }
    if (spec.sendVideoInput) {
        VMP_IE_VIDEO_INPUT_S vin{};
        vin.usWidth = spec.vinWidth;
        vin.usHeight = spec.vinHeight;
        vin.ucFrameRate = spec.vinFrameRate;
        VMP_WriteIE(VMP_GetRspIE(msg, VMP_TAG_VIDEO_INPUT), vin);
    }
    return 0;
}

uint16_t RecorderControl::OnSetStreamInfo(const Request &req, VMP_MSG_CLS_S *msg)
{
    ControlRequest seen = Seen(req, true, ChannelIdBytes(VMP_GetReqIE(msg, VMP_TAG_CHANNEL_ID)));
    seen.v1Entries = VMP_GetReqIECnt(msg, VMP_TAG_STREAM_V1);
    seen.v2Entries = VMP_GetReqIECnt(msg, VMP_TAG_STREAM_V2);
    // The settings are taken from the V2 entries alone; V1 entries are counted for the record. A
    // request without V2 entries therefore changes nothing, yet still succeeds and reports a count
    // of 0.
    for (uint32_t i = 0; i < seen.v2Entries; ++i) {
        seen.streams.push_back(
            VMP_StreamCfgFromV2(VMP_ReadIE<VMP_IE_STREAM_V2_S>(VMP_GetReqIE(msg, VMP_TAG_STREAM_V2, i))));
    }
    Note(seen);
    if (!seen.streams.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = config_.streamCfg.find(seen.channelId[7]);
        // Starts from the current or default settings, so replacing the streams keeps the
        // channel's other fields, such as its capability word and video input size. The lookup is
        // done here because Streams() would lock mutex_ a second time.
        StreamSpec spec = it != config_.streamCfg.end() ? it->second : DefaultStreams();
        spec.streams = seen.streams;
        for (VMP_STREAM_CFG_S &stream : spec.streams) {
            // Lowers frame rates above the configured maximum, where 0 means no limit. With a
            // maximum of 15, a request for 25 is stored as 15 and a later query returns 15, while
            // the noted request still shows 25.
            if (config_.maxFrameRate > 0 && stream.iFrameRate > static_cast<int32_t>(config_.maxFrameRate)) {
                stream.iFrameRate = static_cast<int32_t>(config_.maxFrameRate);
            }
        }
        config_.streamCfg[seen.channelId[7]] = spec;
    }
    Event("streams set " + std::to_string(seen.channelId[7]) + " " + std::to_string(seen.v2Entries));
    return 0;
}

uint16_t RecorderControl::OnLogQuery(const Request &req, VMP_MSG_CLS_S *msg)
{
    ControlRequest seen = Seen(req, HasSession(msg));
    const auto types = VMP_ReadIE<VMP_IE_LOG_TYPE_S>(VMP_GetReqIE(msg, VMP_TAG_LOG_TYPE));
    const auto range = VMP_ReadIE<VMP_IE_TIME_RANGE_S>(VMP_GetReqIE(msg, VMP_TAG_TIME_RANGE));
    const auto page = VMP_ReadIE<VMP_IE_PAGE_S>(VMP_GetReqIE(msg, VMP_TAG_PAGE));
    seen.mainType = types.usMainType;
    seen.subType = types.usSubType;
    seen.begin = range.ulStart;
    seen.end = range.ulEnd;
    seen.page[0] = page.aulWord[0];
    seen.page[1] = page.aulWord[1];
    Note(seen);

    std::vector<LogEntrySpec> matching;
    bool ignorePageSize;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ignorePageSize = config_.ignorePageSize;
        for (const LogEntrySpec &e : config_.log) {
            // Both ends of the time range are included. Entries are chosen by main type and time;
            // the sub type is only recorded. Matches keep the order of the log, which is not
            // sorted here.
            if (e.mainType == seen.mainType && e.time >= seen.begin && e.time <= seen.end) {
                matching.push_back(e);
            }
        }
    }
    // One page: entries [(number - 1) * size, number * size), the first page for number 0.
    const uint64_t size = seen.page[0];
    // With 45 matches and size 20, page 3 gives first 40 and last 45, so 5 entries. Page 4 starts
    // at 60, is held to 45 and comes back empty, as does any page of size 0. Limiting both bounds
    // to the match count keeps the index below within the vector.
    const uint64_t number = seen.page[1] != 0 ? seen.page[1] : 1;
    size_t first = 0;
    size_t last = matching.size();
    // When the page size is ignored, every match is returned whichever page was asked for.
    if (!ignorePageSize) {
        first = static_cast<size_t>(std::min<uint64_t>((number - 1) * size, matching.size()));
        last = static_cast<size_t>(std::min<uint64_t>(first + size, matching.size()));
    }
    const auto n = static_cast<uint32_t>(last - first);
    Event("log query main " + std::to_string(seen.mainType) + " begin " + std::to_string(seen.begin) + " end " +
          std::to_string(seen.end) + " page " + std::to_string(seen.page[0]) + " " + std::to_string(seen.page[1]) +
          " found " + std::to_string(matching.size()));
    VMP_SetRspIECnt(msg, VMP_TAG_LOG_ENTRY, n);
    VMP_EncodeRsp(msg);
    for (uint32_t i = 0; i < n; ++i) {
        const LogEntrySpec &e = matching[first + i];
        VMP_IE_LOG_ENTRY_S entry{};
        entry.ulTime = e.time;
        entry.usMainType = e.mainType;
        entry.usSubType = e.subType;
        PutText(entry.szChannel, e.channelText);
        PutText(entry.szUserName, e.user);
        entry.ulUserIP = e.userAddr;
        VMP_WriteIE(VMP_GetRspIE(msg, VMP_TAG_LOG_ENTRY, i), entry);
    }
    // The total counts every match and not just this page, so a client can tell whether more pages
    // follow.
    VMP_WriteIEU32(VMP_GetRspIE(msg, VMP_TAG_LOG_TOTAL), static_cast<uint32_t>(matching.size()));
    return 0;
}

// ---- control port ----------------------------------------------------------------------------------

std::string RecorderControl::RunCommand(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    // Every word after the command must be a number, so one bad word gives "error" before anything
    // is run. An empty line passes this loop and is refused just after it.
    std::vector<uint64_t> numbers;
    for (size_t i = 1; i < words.size(); ++i) {
        uint64_t v = 0;
        if (!ToNumber(words[i], &v)) {
            return "error";
        }
        numbers.push_back(v);
    }
    if (words.empty()) {
        return "error";
    }
    const std::string &cmd = words[0];
    // The range checks come before the narrowing casts, so a value too large gives "error" instead
    // of being cut to another number. The line gives the 8-bit value first, but the call takes it
    // second. Without a third number the report carries the current time in seconds.
    if (cmd == "alarm" && (numbers.size() == 2 || numbers.size() == 3) && numbers[0] <= 0xFF && numbers[1] <= 0xFFFF) {
        const uint64_t time = numbers.size() == 3
                                  ? numbers[2]
                                  : static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                              std::chrono::system_clock::now().time_since_epoch())
                                                              .count());
        const int n = sim_.SendAlarmReport(static_cast<uint16_t>(numbers[1]), static_cast<uint8_t>(numbers[0]), time);
        return "sent " + std::to_string(n);
    }
    if (cmd == "exception" && numbers.size() == 2 && numbers[0] <= 0xFF && numbers[1] <= 0xFFFFFFFFull) {
        const int n = sim_.SendExceptionReport(static_cast<uint32_t>(numbers[1]), static_cast<uint8_t>(numbers[0]));
        return "sent " + std::to_string(n);
    }
    if (cmd == "bound" && numbers.empty()) {
        return "bound " + std::to_string(sim_.AlarmConnections());
    }
    if (cmd == "forget" && numbers.empty()) {
        return "forgot " + std::to_string(sim_.ForgetSessions());
    }
    // The numbers are main type, sub type, channel and time. "log 1 1 2 1700000000" adds an alarm
    // on CH02, and the answer gives the new length of the log, 4 if it held three entries.
    if (cmd == "log" && numbers.size() == 4 && numbers[0] <= 0xFFFF && numbers[1] <= 0xFFFF && numbers[2] <= 0xFF &&
        numbers[3] <= 0xFFFFFFFFull) {
        const LogEntrySpec entry = LogEntry(static_cast<uint16_t>(numbers[0]), static_cast<uint16_t>(numbers[1]),
                                            static_cast<uint32_t>(numbers[2]), static_cast<uint32_t>(numbers[3]));
        size_t count = 0;
        {
            // Only the append and the count need the lock; the commands above go to the simulator
            // without holding it.
            std::lock_guard<std::mutex> lock(mutex_);
            config_.log.push_back(entry);
            count = config_.log.size();
        }
        return "logged " + std::to_string(count);
    }
    return "error";
}

// Serves one client at a time on this thread; others wait in the listen backlog until the current
// one leaves or idles out.
void RecorderControl::ServePort()
{
    while (!stopping_.load()) {
        pollfd pfd{listenFd_, POLLIN, 0};
        // The timeout brings the loop back to check stopping_ even when nobody connects, which
        // lets Stop join the thread. A failed poll is simply tried again.
        if (poll(&pfd, 1, kPollStepMs) <= 0) {
            continue;
        }
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            ServeClient(fd);
            close(fd);
        }
    }
}

// Answers each complete line in turn until the client closes, a send fails, the idle limit is
// reached or Stop is called. The caller closes fd.
void RecorderControl::ServeClient(int fd)
{
    std::string pending;
    char buf[512];
    int idleMs = 0;
    while (!stopping_.load() && idleMs < static_cast<int>(kControlIdleMs)) {
        pollfd pfd{fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, kPollStepMs);
        if (ready <= 0) {
            // Idle time is counted in whole poll steps, so the limit is approximate. Any received
            // bytes reset it, even without a line end.
            idleMs += kPollStepMs;
            continue;
        }
        idleMs = 0;
        const ssize_t got = recv(fd, buf, sizeof buf, 0);
        if (got <= 0) {
            return;
        }
        pending.append(buf, static_cast<size_t>(got));
        size_t nl;
        // TCP keeps no line boundaries: one read may hold several commands or part of one.
        // "bound\nfor" runs "bound" and leaves "for" pending for the next read.
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            // Clients that end lines with CR LF are accepted too.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            const std::string answer = RunCommand(line) + "\n";
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the process. A short send also ends the connection, so no half answer
            // is followed by another.
            if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size())) {
                return;
            }
        }
        // Checked after the complete lines are taken out, so the limit applies to the unfinished
        // rest and stops a client that never ends its line from growing the buffer.
        if (pending.size() > kControlLineMax) {
            static const char kTooLong[] = "error\n";
            // The size less one leaves out the string's terminating zero.
            send(fd, kTooLong, sizeof kTooLong - 1, MSG_NOSIGNAL);
            return;
        }
    }
}

} // namespace recsim
