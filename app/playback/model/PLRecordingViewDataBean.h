#pragma once
// The frame holder of remote playback: the newest decoded picture of the played channel as packed
// I420 planes. The picture callback writes it on a player thread, the screen's redraw reads it on the
// GUI thread; both only try the lock and skip their turn when it is busy.
//
// Picture sizes come from the device: the planes grow (under the lock) to the picture's size up to
// the largest picture the player shows, 4096 x 3072; a larger or malformed picture is dropped and
// logged. Odd sizes copy width / 2 x height / 2 chroma bytes, within the planes.

#include "foundation/PLSDKTypes.h"

#include <cstdint>
#include <mutex>
#include <vector>

class PLRecordingViewDataBean {
public:
    static constexpr int32_t kMaxPicWidth = 4096;
    static constexpr int32_t kMaxPicHeight = 3072;

    // True when a picture of that size fits the holder (both sides 1 or more, within the limits).
    static bool acceptsSize(int64_t width, int64_t height);
    // Bytes of a packed I420 picture: width x height + 2 x (width / 2) x (height / 2).
    static size_t packedSize(int32_t width, int32_t height);

    // Copies one decoded picture row by row (line sizes may exceed the width). False when the lock
    // was busy (the picture is dropped) or the picture is refused.
    bool storePicture(const tagVOLDEXPictureData &picture);

    // The reader's side: holds the lock while it lives, when it could be taken.
    class Reader {
    public:
        explicit Reader(PLRecordingViewDataBean &holder);
        bool locked() const { return lock_.owns_lock(); }
        bool hasVideoData() const { return holder_.hasVideoData_; }
        int32_t picWith() const { return holder_.picWith_; }
        int32_t picHeight() const { return holder_.picHeight_; }
        // Pictures stored so far: a new one since the last read shows that the stream still moves.
        uint64_t pictureCount() const { return holder_.pictureCount_; }
        const uint8_t *pucDataY() const { return holder_.y_.data(); }
        const uint8_t *pucDataU() const { return holder_.u_.data(); }
        const uint8_t *pucDataV() const { return holder_.v_.data(); }
        // The three planes packed into one buffer (grown as needed): n, n / 4, n / 4 bytes for an
        // even picture. Returns the bytes written.
        size_t copyPacked(std::vector<uint8_t> &out) const;

    private:
        PLRecordingViewDataBean &holder_;
        std::unique_lock<std::mutex> lock_;
    };

private:
    std::mutex lock_; // the planes and the size fields
    bool hasVideoData_ = false;
    int32_t picWith_ = 0;
    int32_t picHeight_ = 0;
    uint64_t pictureCount_ = 0;
    std::vector<uint8_t> y_;
    std::vector<uint8_t> u_;
    std::vector<uint8_t> v_;
};
