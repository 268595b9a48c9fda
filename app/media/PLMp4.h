#pragma once
// Clip recorder: writes the encoded video frames of one stream into an MP4 file through the clip
// writer (MP4ENC_*). Every live pane and the playback engine own one and reuse it clip after clip.
//
// Frames arrive on a player thread while the clip is opened and closed on the GUI thread: the three
// operations run under one lock. A clip starts at its first key frame, which the clip writer puts at
// time 0 (frames dropped before it leave no empty lead-in).

#include <QString>

#include <cstdint>
#include <mutex>
#include <vector>

#include "mp4_enc_sdk.h"

class PLMp4 {
public:
    // Video formats of the stream's frames (as the SDK reports them).
    static constexpr int32_t kVideoFormatH264 = 2;
    static constexpr int32_t kVideoFormatMJPEG = 3;
    static constexpr int32_t kVideoFormatH265 = 4;
    // Ticks per millisecond of the frames' 90 kHz time stamps.
    static constexpr int64_t kTicksPerMs = 90;
    // Permissions of a new clip file.
    static constexpr unsigned kFileMode = 0644;

    PLMp4() = default;
    // Closes a clip that is still open (as closeMP4File).
    ~PLMp4();
    PLMp4(const PLMp4 &) = delete;
    PLMp4 &operator=(const PLMp4 &) = delete;

    // Creates the clip file (it must not exist yet: an existing file or link is left alone) and
    // keeps the picture size and frame rate for the clip's description. A clip still open is closed
    // first. False, logged "mp4 file open failed", when the file cannot be created.
    bool openMP4File(const QString &path, int32_t width, int32_t height, int32_t frameRate);

    // One encoded frame (H.264 or H.265 NAL units behind start codes) with its 90 kHz time stamp.
    // The caller keeps its buffer. Frames before the clip's first key frame are dropped. True when
    // the frame was stored in the clip.
    bool writeMP4Data(const uint8_t *data, uint32_t dataLength, int32_t videoFormat, bool keyFrame, int64_t stamptime);

    // Ends the clip: writes its index and closes the file. True when a clip was completed; a clip
    // that never opened or never got a key frame reports false, and its empty file is removed.
    bool closeMP4File();

    // A clip file is open.
    bool isOpen() const;

private:
    bool createWriterLocked(int32_t videoFormat, int64_t stamptime);
    uint64_t clipTimeMsLocked(int64_t stamptime);
    void removeEmptyFileLocked();
    bool closeLocked();

    mutable std::mutex lock_;
    int hFile_ = -1;
    QString path_;
    MP4ENC_HANDLE hEncoder_ = nullptr;
    int32_t videoFormat_ = 0; // format of the frames of the current writer
    bool saveKeyFrame_ = false;
    bool refusedFormatLogged_ = false;
    int64_t dlStartTime_ = 0;     // time stamp of the first frame given to the current writer
    int64_t lastStamp_ = 0;       // time stamp of the previous frame
    int64_t clipTicks_ = 0;       // ticks since dlStartTime_, carried across 32-bit stamp wraps
    int64_t dlVideoSequence_ = 0; // frames written, over every clip of this recorder
    tagFormatStreamInfo stStreamInfo_{};
    std::vector<uint8_t> keyFrame_; // own copy of a key frame: the writer edits key frames in place
};
