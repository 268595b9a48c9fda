// What a port's decoded-video and decoded-audio callbacks delivered: each picture's size, the
// MD5 of its I420 bytes (as ffmpeg's framemd5 hashes a yuv420p frame), when it came, how long
// after its decode and at which time the pacing scheduled it; the sound bytes with their wave
// format.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "com_public.h"
#include "player_manager.h"
#include "player_sdk_func.h"

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

namespace playtest {

struct DeliveredPicture {
    uint32_t port, width, height;
    uint32_t lineSize[4];
    bool fourthPlaneNull;
    std::string md5;
    std::chrono::steady_clock::time_point at;
    int32_t sinceDecodeMs;       // callback time minus the picture's put time, -1 when not found
    XX_TIME_S target;            // the pacing's time for this picture (the render thread's schedule)
    int32_t targetSinceDecodeMs; // the scheduled time minus the picture's put time, -1 when not found
};

struct DeliveredSound {
    uint32_t waveFormat;
    std::vector<uint8_t> bytes;
};

inline std::string I420Md5(const tagVOLDEXPictureData *d)
{
    AVMD5 *ctx = av_md5_alloc();
    av_md5_init(ctx);
    const uint32_t rows[3] = {d->ulPicHeight, d->ulPicHeight / 2, d->ulPicHeight / 2};
    for (int p = 0; p < 3; ++p)
        av_md5_update(ctx, d->pucData[p], (size_t)d->ulLineSize[p] * rows[p]);
    uint8_t digest[16];
    av_md5_final(ctx, digest);
    av_free(ctx);
    static const char *k = "0123456789abcdef";
    std::string s;
    for (uint8_t b : digest) {
        s += k[b >> 4];
        s += k[b & 15];
    }
    return s;
}

// One process-wide sink: the callbacks carry only a 32-bit user value.
class DecodeSink {
public:
    static DecodeSink &Get()
    {
        static DecodeSink s;
        return s;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> l(m_);
        pictures.clear();
        sounds.clear();
    }
    std::vector<DeliveredPicture> Pictures()
    {
        std::lock_guard<std::mutex> l(m_);
        return pictures;
    }
    std::vector<DeliveredSound> Sounds()
    {
        std::lock_guard<std::mutex> l(m_);
        return sounds;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> l(m_);
        return pictures.size() + sounds.size();
    }

    // Runs on the port's render thread, which holds the slot being delivered: its put time can
    // be read from the queue.
    static int32_t OnPicture(uint32_t port, tagVOLDEXPictureData *d, int64_t, int64_t)
    {
        DeliveredPicture p{};
        p.at = std::chrono::steady_clock::now();
        XX_TIME_S now = XX_GetTime();
        p.port = port;
        p.width = d->ulPicWidth;
        p.height = d->ulPicHeight;
        for (int i = 0; i < 4; ++i)
            p.lineSize[i] = d->ulLineSize[i];
        p.fourthPlaneNull = d->pucData[3] == nullptr;
        p.sinceDecodeMs = -1;
        p.targetSinceDecodeMs = -1;
        // The render thread paced this picture just before the callback: its schedule is the port's.
        p.target = XXPlayer_GetPortInfo(port)->stPace.stPrevTarget;
        const XXYUV_QUEUE_S &q = XXPlayer_GetPortInfo(port)->stYuvQueue;
        const XXYUV_FRAME_S *slots = q.pstSlots.load(std::memory_order_acquire);
        for (uint32_t i = 0; slots != nullptr && i < q.ulCount; ++i) {
            if (slots[i].pucY == d->pucData[0]) {
                p.sinceDecodeMs = XX_DiffMs(&now, &slots[i].stPutTime);
                p.targetSinceDecodeMs = XX_DiffMs(&p.target, &slots[i].stPutTime);
            }
        }
        p.md5 = I420Md5(d);
        DecodeSink &s = Get();
        std::lock_guard<std::mutex> l(s.m_);
        s.pictures.push_back(std::move(p));
        return 0;
    }
    static int32_t OnSound(uint32_t, tagVOLDEXAudioData *d, int64_t, int64_t)
    {
        DecodeSink &s = Get();
        std::lock_guard<std::mutex> l(s.m_);
        s.sounds.push_back({d->ulWaveFormat, std::vector<uint8_t>(d->pucData, d->pucData + d->ulDataLen)});
        return 0;
    }

    std::vector<DeliveredPicture> pictures;
    std::vector<DeliveredSound> sounds;

private:
    std::mutex m_;
};

} // namespace playtest
