#pragma once
// Sound output of decoded stream audio: blocks of 16-bit mono PCM at 8000 Hz, handed over by a
// decoder thread, played in order through a QAudioSink that lives on the player's own thread.
//
// Room for three blocks of at most 2000 bytes (125 ms each): a block waits for a free buffer,
// which comes back once the sound output has taken the buffer's bytes. The wait is bounded: an
// output that stops taking sound makes play() drop the block (logged) and, until it moves again,
// drop later blocks at once, so a stalled output never holds a decoder thread.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class QThread;
class PCMAudioOutput;

class PCMDataPlayer {
public:
    static constexpr int kSampleRate = 8000;
    static constexpr int kBytesPerSample = 2;
    static constexpr int kBufferCount = 3;
    static constexpr uint32_t kBufferBytes = 2000;
    // Longest wait of play() for a free buffer before the block is dropped.
    static constexpr std::chrono::milliseconds kRoomWaitLimit{1000};

    struct Stats {
        uint64_t blocksQueued = 0;  // buffers filled and handed to the output
        uint64_t blocksDropped = 0; // play() calls that lost (part of) their block
        uint64_t roomWaits = 0;     // times a block had to wait for a free buffer
        bool waiting = false;       // a block is waiting for room now
        uint64_t outputs = 0;       // sound outputs (re)started so far
    };

    // Opens no sound output yet: the first block played, or reset(), opens it.
    explicit PCMDataPlayer(std::chrono::milliseconds roomWaitLimit = kRoomWaitLimit);
    ~PCMDataPlayer();
    PCMDataPlayer(const PCMDataPlayer &) = delete;
    PCMDataPlayer &operator=(const PCMDataPlayer &) = delete;

    // Stops the current output and starts it afresh with empty buffers.
    void reset();
    // Stops the output at once and drops it with every queued block; the next block builds a new one.
    void stop();
    // Plays length bytes (a whole number of samples; a block over 2000 bytes is split into several
    // buffers). True when every byte was queued; false, logged, for no bytes, or when the block (or
    // its rest) was dropped for want of room or of an output.
    bool play(const uint8_t *bytes, uint32_t length);
    // True when a buffer is queued and not yet played; false (logged) when the output ran dry.
    bool checkBufferHasUsed();

    Stats stats() const;

private:
    friend class PCMAudioOutput;
    struct Buffer {
        std::array<uint8_t, kBufferBytes> data{};
        uint32_t size = 0;
        bool used = false;    // queued and not yet played
        uint32_t written = 0; // bytes handed to the sink so far
        uint64_t end = 0;     // sink byte position after this buffer, once wholly written
    };

    int waitForRoomLocked(std::unique_lock<std::mutex> &state);
    void stopLocked();
    void resetLocked();
    void exclusive(void (PCMDataPlayer::*step)());

    const std::chrono::milliseconds roomWaitLimit_;
    std::mutex sysnLock_;          // serialises play, reset and stop
    mutable std::mutex stateLock_; // buffers and output state, shared with the output thread
    std::condition_variable room_;
    std::array<Buffer, kBufferCount> audioQueueBuffers_;
    std::deque<int> queued_; // used buffers in play order
    bool hasOutput_ = false;
    bool outputFailed_ = false;
    bool stalled_ = false;
    int stopRequests_ = 0; // stop or reset waiting for sysnLock_: waits end at once
    Stats stats_;
    std::unique_ptr<QThread> thread_;
    PCMAudioOutput *output_ = nullptr; // lives on thread_
};
