#pragma once
// The stretch of recording a playback's frames have covered, by their own time stamps (90 kHz: the
// RTP time stamp, or the MPEG-TS demultiplexer's): the steps from each frame's stamp to the next,
// summed from the first frame. The stamps wrap, at 32 bits (RTP) or 33 (MPEG-TS); a step back or
// one longer than kMaxStepTicks (a stream that starts over, a stamp out of place) adds nothing.
// One thread adds; the owner serialises.

#include <cstdint>
#include <optional>

class PLFrameClock {
public:
    static constexpr int64_t kTicksPerSecond = 90000;
    static constexpr int64_t kMaxStepTicks = 10 * kTicksPerSecond;

    void add(uint64_t stamp);
    // Ticks from the first frame to the newest; none before the first.
    std::optional<int64_t> ticks() const { return last_ ? std::optional<int64_t>(ticks_) : std::nullopt; }

private:
    std::optional<uint64_t> last_;
    int64_t ticks_ = 0;
};
