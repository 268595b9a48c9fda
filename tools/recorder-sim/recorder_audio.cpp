// The recorder simulator's G.711 sound packets.
#include "recorder_audio.h"

#include <random>

#include "sdk_bytes.h"

namespace recsim {

namespace {

// Cuts a looped G.711 buffer into RTP packets as the video advances. The AudioPacer constructor
// draws the starting numbers from a seed, and each PacketsUpTo call carries on from the counters
// the last one left. One pacer therefore belongs to one stream for its whole life.
constexpr size_t kRtpHeaderLen = 12;
constexpr uint8_t kRtpVersion2 = 0x80;
constexpr uint64_t kPacketMs = kAudioPacketSamples * 1000 / kAudioRate;

} // namespace

bool ParseAudioLaw(const std::string &text, G711Law *out)
{
    if (text == "mulaw") {
        *out = G711Law::Mulaw;
    } else if (text == "alaw") {
        *out = G711Law::Alaw;
    } else {
        return false;
    }
    return true;
}

AudioPacer::AudioPacer(std::shared_ptr<const AudioConfig> config, uint32_t seed) : config_(std::move(config))
{
    // The same seed gives the same starting numbers, so a run can be repeated.
    std::mt19937 rng(seed ^ 0xA0D10u);
    seq_ = static_cast<uint16_t>(rng());
    timestamp_ = static_cast<uint32_t>(rng());
    ssrc_ = static_cast<uint32_t>(rng());
}

void AudioPacer::PacketsUpTo(uint64_t videoMs, std::vector<std::vector<uint8_t>> *out)
{
    if (!config_ || config_->samples.empty()) {
        return;
    }
    const std::vector<uint8_t> &samples = config_->samples;
    const uint8_t pt = config_->law == G711Law::Alaw ? kPayloadTypeAlaw : kPayloadTypeMulaw;
    // Packet n is due once n * 20 ms of video have played: with videoMs 50 and none sent, 20 and
    // 40 pass, 60 stops the loop, and two packets go out.
    while ((sent_ + 1) * kPacketMs <= videoMs) {
        std::vector<uint8_t> pkt(kRtpHeaderLen + kAudioPacketSamples);
        pkt[0] = kRtpVersion2;
        pkt[1] = pt;
        SDK_StoreBE16(pkt.data() + 2, seq_++);
        SDK_StoreBE32(pkt.data() + 4, timestamp_);
        SDK_StoreBE32(pkt.data() + 8, ssrc_);
        for (size_t i = 0; i < kAudioPacketSamples; ++i) {
            pkt[kRtpHeaderLen + i] = samples[offset_];
            offset_ = (offset_ + 1) % samples.size();
        }
        timestamp_ += static_cast<uint32_t>(kAudioPacketSamples);
        ++sent_;
        out->push_back(std::move(pkt));
    }
}

} // namespace recsim
