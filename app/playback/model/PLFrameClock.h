#pragma once
// The stretch of recording a playback's frames have covered, by their own time stamps (90 kHz: the
// RTP time stamp, or the MPEG-TS demultiplexer's): from the first frame's stamp to the furthest one
// since. The stamps wrap, at 32 bits (RTP) or 33 (MPEG-TS). A frame stamped behind the furthest by
// at most kMaxStepTicks (a frame sent out of order, as B-frames are) adds nothing; one further from
// it than that either way (a stream that starts over, a stamp out of place) begins a new run from
// itself, adding nothing either. One thread adds; the owner serialises.

#include <cstdint>
#include <optional>

class PLFrameClock {
public:
    static constexpr int64_t kTicksPerSecond = 90000;
    static constexpr int64_t kMaxStepTicks = 10 * kTicksPerSecond;

    void add(uint64_t stamp);
    // Ticks from the first frame to the furthest; none before the first.
    std::optional<int64_t> ticks() const { return furthest_ ? std::optional<int64_t>(ticks_) : std::nullopt; }

private:
    std::optional<uint64_t> furthest_;
    int64_t ticks_ = 0;
};
