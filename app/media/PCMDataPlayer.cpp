#include "media/PCMDataPlayer.h"

#include "foundation/TOBRLogger.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The sink's own buffer: about 60 ms of sound ahead of what plays (the server rounds it). Sound
// starts once the sink's buffer is full, so it holds less than three of the smallest blocks
// (20 ms of G.711, 320 bytes).
constexpr qsizetype kSinkBufferBytes = 1000;
// How often the output thread moves queued buffers into the sink and frees the played ones.
constexpr int kFeedIntervalMs = 10;
// Sound that is wholly in the sink but has not started after this long (less than a full sink
// buffer, held back until the buffer fills) is followed by silence, so that it plays.
constexpr std::chrono::milliseconds kStartWait{100};

} // namespace

// The sound output on the player's thread: a QAudioSink in push mode and the timer that feeds it.
//
// The sink is kept for the output's whole life and restarted rather than rebuilt. Stopping a
// PulseAudio sink disconnects its stream while a drain it asked for when it ran dry may still be
// answered: the sound server's thread then calls back into the sink object. A sink is therefore
// deleted only after a start that follows its stop has returned: that start waits for its new
// stream, whose answer comes after every answer about the old one.
class PCMAudioOutput : public QObject {
public:
    explicit PCMAudioOutput(PCMDataPlayer &player) : player_(player), timer_(this)
    {
        timer_.setInterval(kFeedIntervalMs);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { feed(); });
    }
    ~PCMAudioOutput() override
    {
        drop();
        retire();
    }

    // Starts the sink afresh with an empty buffer (a new sink when the default output changed);
    // false, logged, when no sound output can be opened.
    bool rebuild()
    {
        drop();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            return failed("no sound output device");
        }
        if (sink_ != nullptr && device_ != device) {
            retire();
        }
        if (sink_ == nullptr) {
            QAudioFormat format;
            format.setSampleRate(PCMDataPlayer::kSampleRate);
            format.setChannelCount(1);
            format.setSampleFormat(QAudioFormat::Int16);
            sink_ = new QAudioSink(device, format, this);
            device_ = device;
        }
        sink_->setBufferSize(kSinkBufferBytes);
        io_ = sink_->start();
        if (io_ == nullptr || sink_->error() != QAudio::NoError) {
            const int error = static_cast<int>(sink_->error());
            drop();
            return failed("sound output " + device.description().toStdString() + " cannot be opened (error " +
                          std::to_string(error) + ")");
        }
        sinkBytes_ = 0;
        lastPlayed_ = 0;
        lastProgress_ = std::chrono::steady_clock::now();
        lastBuildFailed_ = false;
        timer_.start();
        return true;
    }

    // Stops the sink at once; it stays for the next start.
    void drop()
    {
        timer_.stop();
        if (sink_ != nullptr) {
            sink_->stop();
            io_ = nullptr;
        }
    }

    // Frees the buffers whose bytes the sink has taken out of its own buffer (played), then writes
    // queued bytes while the sink has room for them.
    void feed()
    {
        if (sink_ == nullptr) {
            return;
        }
        const bool failed = sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError;
        const qsizetype inSink = std::max<qsizetype>(0, sink_->bufferSize() - sink_->bytesFree());
        const uint64_t played = sinkBytes_ - std::min<uint64_t>(sinkBytes_, static_cast<uint64_t>(inSink));
        const auto now = std::chrono::steady_clock::now();
        if (played != lastPlayed_) {
            lastPlayed_ = played;
            lastProgress_ = now;
        }
        std::lock_guard<std::mutex> state(player_.stateLock_);
        bool freed = false;
        while (!player_.queued_.empty()) {
            PCMDataPlayer::Buffer &b = player_.audioQueueBuffers_[static_cast<size_t>(player_.queued_.front())];
            if (b.written < b.size || b.end > played) {
                break;
            }
            b.used = false; // the buffer-done callback of the queue
            player_.queued_.pop_front();
            freed = true;
        }
        bool allWritten = true;
        for (int index : player_.queued_) {
            PCMDataPlayer::Buffer &b = player_.audioQueueBuffers_[static_cast<size_t>(index)];
            if (b.written == b.size) {
                continue;
            }
            if (failed || !write(b.data.data() + b.written, b.size - b.written, &b.written)) {
                allWritten = false;
                break;
            }
            b.end = sinkBytes_;
        }
        if (!failed && allWritten && !player_.queued_.empty() && sinkBytes_ > played &&
            now - lastProgress_ >= kStartWait) {
            padWithSilence();
        }
        if (freed) {
            player_.stalled_ = false;
        }
        if (failed && !player_.outputFailed_) {
            appLog().error("PCMDataPlayer: sound output failed (error {})", static_cast<int>(sink_->error()));
            player_.outputFailed_ = true;
        }
        if (freed || failed) {
            player_.room_.notify_all();
        }
    }

private:
    // Deletes the stopped sink once the sound server can no longer call back into it: a start
    // (and stop) in between flushes the answers about its last stream.
    void retire()
    {
        if (sink_ == nullptr) {
            return;
        }
        if (sink_->start() != nullptr) {
            sink_->stop();
        }
        delete sink_;
        sink_ = nullptr;
        io_ = nullptr;
    }

    // Writes what the sink has room for of n bytes, adding the count to *written; true when all went.
    bool write(const uint8_t *data, uint32_t n, uint32_t *written)
    {
        const qsizetype room = sink_->bytesFree() / PCMDataPlayer::kBytesPerSample * PCMDataPlayer::kBytesPerSample;
        const qint64 wrote =
            room > 0 ? io_->write(reinterpret_cast<const char *>(data), std::min<qsizetype>(room, n)) : 0;
        if (wrote > 0) {
            sinkBytes_ += static_cast<uint64_t>(wrote);
            *written += static_cast<uint32_t>(wrote);
        }
        return wrote == static_cast<qint64>(n);
    }

    // Fills the sink's free room with silence: held-back sound then starts.
    void padWithSilence()
    {
        const qsizetype room = sink_->bytesFree() / PCMDataPlayer::kBytesPerSample * PCMDataPlayer::kBytesPerSample;
        if (room <= 0) {
            return;
        }
        const std::vector<char> silence(static_cast<size_t>(room), 0);
        const qint64 wrote = io_->write(silence.data(), room);
        sinkBytes_ += static_cast<uint64_t>(std::max<qint64>(wrote, 0));
        lastProgress_ = std::chrono::steady_clock::now();
    }

    // Logs a failed build once until a build succeeds again (a player without output is asked
    // again with every block).
    bool failed(const std::string &why)
    {
        if (!lastBuildFailed_) {
            appLog().error("PCMDataPlayer: {}", why);
            lastBuildFailed_ = true;
        }
        return false;
    }

    PCMDataPlayer &player_;
    QTimer timer_;
    QAudioSink *sink_ = nullptr;
    QAudioDevice device_; // the sink's output
    QIODevice *io_ = nullptr;
    uint64_t sinkBytes_ = 0; // bytes written into the current sink
    uint64_t lastPlayed_ = 0;
    std::chrono::steady_clock::time_point lastProgress_; // when the sink last took bytes
    bool lastBuildFailed_ = false;
};

PCMDataPlayer::PCMDataPlayer(std::chrono::milliseconds roomWaitLimit)
    : roomWaitLimit_(roomWaitLimit), thread_(std::make_unique<QThread>())
{
    thread_->setObjectName(QStringLiteral("PCMDataPlayer"));
    output_ = new PCMAudioOutput(*this);
    output_->moveToThread(thread_.get());
    thread_->start();
    // The sound output is opened by the first block played (or a reset), never here: a screen makes
    // its player as it loads, and opening an output waits for the sound server's answer, which a
    // server that does not answer never gives. The first window must not wait on it.
}

PCMDataPlayer::~PCMDataPlayer()
{
    stop();
    QMetaObject::invokeMethod(
        output_, [this] { delete output_; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    appLog().info("PCMDataPlayer dealloc...");
}

PCMDataPlayer::Stats PCMDataPlayer::stats() const
{
    std::lock_guard<std::mutex> state(stateLock_);
    return stats_;
}

bool PCMDataPlayer::checkBufferHasUsed()
{
    std::lock_guard<std::mutex> state(stateLock_);
    if (!queued_.empty()) {
        return true;
    }
    appLog().debug("PCMDataPlayer 播放中断............");
    return false;
}

void PCMDataPlayer::stopLocked()
{
    QMetaObject::invokeMethod(
        output_, [this] { output_->drop(); }, Qt::BlockingQueuedConnection);
    std::lock_guard<std::mutex> state(stateLock_);
    for (Buffer &b : audioQueueBuffers_) {
        b.used = false;
        b.written = 0;
    }
    queued_.clear();
    hasOutput_ = false;
    outputFailed_ = false;
    stalled_ = false;
}

void PCMDataPlayer::resetLocked()
{
    stopLocked();
    bool built = false;
    QMetaObject::invokeMethod(
        output_, [this, &built] { built = output_->rebuild(); }, Qt::BlockingQueuedConnection);
    std::lock_guard<std::mutex> state(stateLock_);
    hasOutput_ = built;
    outputFailed_ = !built;
    ++stats_.outputs;
}

// Runs a stop or reset under the player's lock. A block waiting for room gives up first (it holds
// that lock while it waits), so the step never waits for the sound output.
void PCMDataPlayer::exclusive(void (PCMDataPlayer::*step)())
{
    {
        std::lock_guard<std::mutex> state(stateLock_);
        ++stopRequests_;
        room_.notify_all();
    }
    {
        std::lock_guard<std::mutex> play(sysnLock_);
        (this->*step)();
    }
    std::lock_guard<std::mutex> state(stateLock_);
    --stopRequests_;
}

void PCMDataPlayer::stop()
{
    exclusive(&PCMDataPlayer::stopLocked);
}

void PCMDataPlayer::reset()
{
    exclusive(&PCMDataPlayer::resetLocked);
}

int PCMDataPlayer::waitForRoomLocked(std::unique_lock<std::mutex> &state)
{
    const auto freeBuffer = [this] {
        for (int i = 0; i < kBufferCount; ++i) {
            if (!audioQueueBuffers_[static_cast<size_t>(i)].used) {
                return i;
            }
        }
        return -1;
    };
    int index = freeBuffer();
    if (!hasOutput_ || outputFailed_ || stopRequests_ > 0) {
        return -1;
    }
    if (index >= 0 || stalled_) {
        return index;
    }
    ++stats_.roomWaits;
    stats_.waiting = true;
    room_.wait_for(state, roomWaitLimit_, [&] { return freeBuffer() >= 0 || outputFailed_ || stopRequests_ > 0; });
    stats_.waiting = false;
    index = outputFailed_ || stopRequests_ > 0 ? -1 : freeBuffer();
    if (index < 0 && !outputFailed_ && stopRequests_ == 0) {
        stalled_ = true;
        appLog().warn("PCMDataPlayer: the sound output took nothing for {} ms; blocks are dropped until it plays again",
                      roomWaitLimit_.count());
    }
    return index;
}

bool PCMDataPlayer::play(const uint8_t *bytes, uint32_t length)
{
    // Whole samples only: the output takes nothing else.
    const uint32_t whole = length - length % kBytesPerSample;
    if (bytes == nullptr || whole == 0) {
        appLog().warn("PCMDataPlayer: block refused ({} bytes{})", length, bytes == nullptr ? ", no buffer" : "");
        return false;
    }
    if (whole != length) {
        appLog().warn("PCMDataPlayer: the last byte of a {}-byte block is half a sample and not played", length);
    }
    length = whole;
    std::lock_guard<std::mutex> play(sysnLock_);
    bool rebuild;
    {
        std::lock_guard<std::mutex> state(stateLock_);
        rebuild = !hasOutput_ || outputFailed_;
    }
    if (rebuild) {
        resetLocked();
    }
    std::unique_lock<std::mutex> state(stateLock_);
    for (uint32_t offset = 0; offset < length;) {
        const int index = waitForRoomLocked(state);
        if (index < 0) {
            ++stats_.blocksDropped;
            appLog().debug("PCMDataPlayer: {} bytes dropped", length - offset);
            return false;
        }
        Buffer &b = audioQueueBuffers_[static_cast<size_t>(index)];
        b.size = std::min(kBufferBytes, length - offset);
        std::memcpy(b.data.data(), bytes + offset, b.size);
        b.used = true;
        b.written = 0;
        queued_.push_back(index);
        ++stats_.blocksQueued;
        offset += b.size;
        QMetaObject::invokeMethod(
            output_, [this] { output_->feed(); }, Qt::QueuedConnection);
    }
    return true;
}
