// recorder_audio.h - the sound of the recorder simulator's streams: raw 8 kHz G.711 (mu-law or
// A-law) sent as RTP payload type 0 or 8, 160 samples (20 ms) per packet, beside the video of
// live views and playbacks.
//
// The sound keeps pace with the video it goes with: after each video frame the stream sends the
// packets that bring its sound up to the video's play time, so a paused or faster playback pauses
// or speeds its sound too, and no wall clock is involved. The file loops.
#ifndef RECORDER_AUDIO_H
#define RECORDER_AUDIO_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace recsim {

enum class G711Law {
    Mulaw, // RTP payload type 0
    Alaw,  // RTP payload type 8
};

struct AudioConfig {
    std::vector<uint8_t> samples; // raw G.711 bytes at 8 kHz, one byte a sample; empty: no sound
    G711Law law = G711Law::Mulaw;
};

constexpr uint32_t kAudioRate = 8000;
constexpr size_t kAudioPacketSamples = 160; // 20 ms
constexpr uint8_t kPayloadTypeMulaw = 0;
constexpr uint8_t kPayloadTypeAlaw = 8;

// "mulaw" or "alaw" of --audio-law.
bool ParseAudioLaw(const std::string &text, G711Law *out);

// The sound packets of one stream: its own sequence numbers, 8 kHz time stamps and source id.
class AudioPacer {
public:
    AudioPacer(std::shared_ptr<const AudioConfig> config, uint32_t seed);

    // The RTP packets that bring the sound up to `videoMs` milliseconds of video (appended to out).
    void PacketsUpTo(uint64_t videoMs, std::vector<std::vector<uint8_t>> *out);
    uint64_t PacketsSent() const { return sent_; }

private:
    std::shared_ptr<const AudioConfig> config_;
    uint16_t seq_;
    uint32_t timestamp_;
    uint32_t ssrc_;
    size_t offset_ = 0; // next sample of the file
    uint64_t sent_ = 0;
};

} // namespace recsim

#endif // RECORDER_AUDIO_H
