#pragma once
// The local clip player's frame holder: one decoded I420 picture, packed plane after plane. The file
// player's thread writes each new picture and the 30 Hz redraw reads the newest; both only try the
// lock, so neither waits (a busy picture is dropped, a busy redraw skipped). The planes start at room
// for 4,160,000 luma pixels and grow once, up to 4096 x 3072; larger pictures are dropped.

#include "xplayer_types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class PLPlayDataBean {
public:
    static constexpr size_t kInitialLumaBytes = 4160000;
    static constexpr size_t kInitialChromaBytes = 1040000;
    static constexpr uint32_t kMaxWidth = 4096;
    static constexpr uint32_t kMaxHeight = 3072;

    PLPlayDataBean();
    PLPlayDataBean(const PLPlayDataBean &) = delete;
    PLPlayDataBean &operator=(const PLPlayDataBean &) = delete;

    std::mutex &lock() { return lock_; }

    // With the lock held: copies the picture's rows into the planes (Y width x height, U and V
    // (width / 2) x (height / 2)). False, nothing changed, for a picture beyond 4096 x 3072, an
    // empty one, or one whose planes or line sizes do not cover its size.
    bool storePictureLocked(const tagVOLDEXPictureData &picture);
    // Tries the lock and stores; false when the lock was busy or the picture refused.
    bool tryStorePicture(const tagVOLDEXPictureData &picture);

    // With the lock held: the stored picture as one I420 buffer (Y, then U, then V) in *out, grown
    // when it is too small. False before the first picture.
    bool copyI420Locked(std::vector<uint8_t> *out, int *width, int *height) const;
    // Tries the lock and copies; false when the lock was busy or nothing is stored.
    bool tryCopyI420(std::vector<uint8_t> *out, int *width, int *height);

    // With the lock held.
    bool hasVideoData() const { return hasVideoData_; }
    int picWith() const { return picWith_; }
    int picHeight() const { return picHeight_; }
    const uint8_t *pucDataY() const { return y_.bytes.get(); }
    const uint8_t *pucDataU() const { return u_.bytes.get(); }
    const uint8_t *pucDataV() const { return v_.bytes.get(); }
    size_t lumaCapacity() const { return y_.size; }

    // Pictures stored so far and pictures refused (any thread).
    uint64_t picturesStored() const { return stored_.load(); }
    uint64_t picturesRefused() const { return refused_.load(); }

private:
    // A plane's buffer; allocated without clearing (only stored rows are ever read).
    struct Plane {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        void reserve(size_t wanted);
    };

    std::mutex lock_;
    bool hasVideoData_ = false;
    int picWith_ = 0;
    int picHeight_ = 0;
    Plane y_;
    Plane u_;
    Plane v_;
    std::atomic<uint64_t> stored_{0};
    std::atomic<uint64_t> refused_{0};
};
