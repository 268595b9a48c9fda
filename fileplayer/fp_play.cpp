// The file play thread: seeks, one frame per pass, key-frame wait, decoders by stream kind,
// picture delivery and pacing to the file's frame rate.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "fp_manager.h"
#include "sdk_clock.h"

namespace {

constexpr const char *kPlaySource = "src/player_manager";
#define PLAY_LOG(level, ...) Player_WriteLog((level), kPlaySource, __LINE__, __VA_ARGS__)

constexpr int32_t kMsPerSecond = 1000;
constexpr uint32_t kTicksPerMs = 90;

bool IsVideo(int32_t k)
{
    return k == FP_KIND_H264 || k == FP_KIND_JPEG || k == FP_KIND_H265;
}
bool IsAudio(int32_t k)
{
    return k == FP_KIND_G711U || k == FP_KIND_AUDIO || k == 2 || k == FP_KIND_G711A || k == 7;
}
constexpr int32_t kKindPrivate = 6;

void SleepMs(int32_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t DecodeVideo(FP_PORT_S *p, XXCODE_FRAME_S *frame)
{
    TACP_SDK_mutex_lock(&p->stPictureLock);
    uint32_t ret = CODE_Decoder(&p->stVideo, frame, 0, &p->stOut);
    TACP_SDK_mutex_unlock(&p->stPictureLock);
    return ret;
}

// The decoder took the frame and gives its picture with a later one (or holds none when drained):
// nothing failed.
bool NoPicture(uint32_t ret)
{
    return ret == FP_ERR_NEED_MORE || ret == FP_ERR_H265_NO_PICTURE;
}

// After a seek the decoder starts anew at the key frame. While the port is paused that frame's
// picture must come out now, but a decoder that works ahead in frame threads holds it back:
// draining hands it out. A drained decoder has let go of its reference pictures, so when playing
// resumes the same seek is made again and decoding starts once more at the key frame.
uint32_t DecodeShowingNow(FP_PORT_S *p, XXCODE_FRAME_S *frame)
{
    uint32_t ret = DecodeVideo(p, frame);
    if (!NoPicture(ret) || p->lFrameControl.load() != 0)
        return ret;
    XXCODE_FRAME_S empty{nullptr, 0, 0};
    ret = DecodeVideo(p, &empty);
    p->lReplaySeek = p->lLastSeek;
    return ret;
}

// At the end of the file, the pictures a decoder still holds are shown, paced.
void DrainAtEnd(FP_PORT_S *p, XX_TIME_S start)
{
    if (p->stVideo.llStreamKind != FP_KIND_H264 && p->stVideo.llStreamKind != FP_KIND_H265)
        return;
    for (uint32_t i = 0; i < FP_DRAIN_MAX && p->lRunning.load(); ++i) {
        XXCODE_FRAME_S empty{nullptr, 0, 0};
        if (DecodeVideo(p, &empty) != FP_OK)
            return;
        p->lOutIsAudio = 0;
        if (p->pfnPicture.load() == nullptr)
            continue;
        Player_ReportDecodedData(p);
        if (p->lPictureFlag.load() != 0 && p->lPlaying.load()) {
            Player_RenderSleepProc(&start, static_cast<int32_t>(p->stFile.ulFrameRate.load()), p->fSpeed);
        }
        start = XX_GetTime();
    }
}

void TakeSeek(FP_PORT_S *p, int32_t seconds)
{
    uint32_t ret = File_SetPlayTime(&p->stFile, static_cast<uint32_t>(seconds));
    if (ret != FP_OK) {
        PLAY_LOG(FP_LOG_WARN, "Port [%03u] Start __FilePayThreadEntry warm, File_SetPlayTime fail, error(%u)",
                 p->ulPort, ret);
    }
    // Pictures the decoder still holds belong to the old position: it starts anew at the key frame.
    TACP_SDK_mutex_lock(&p->stPictureLock);
    CODE_DestroyCode(&p->stVideo);
    p->stOut.apucPlane[0] = p->stOut.apucPlane[1] = p->stOut.apucPlane[2] = nullptr;
    TACP_SDK_mutex_unlock(&p->stPictureLock);
    p->lShowNext = 1;
}

} // namespace

void Player_UpdateFrameRate(FP_PORT_S *p)
{
    const uint64_t ts = p->stFrame.ullTimeStamp;
    if (p->ullPrevTimeStamp == 0) {
        p->ullPrevTimeStamp = ts;
        return;
    }
    uint32_t delta = static_cast<uint32_t>(ts) - static_cast<uint32_t>(p->ullPrevTimeStamp);
    if (delta == 0)
        return;
    uint32_t interval = delta / kTicksPerMs;
    if (static_cast<int32_t>(interval) > FP_FRAME_INTERVAL_MAX_MS) {
        // A jump (seek, gap, step back) keeps the last rate.
        interval = p->lFrameRate != 0 ? static_cast<uint32_t>(kMsPerSecond / p->lFrameRate)
                                      : static_cast<uint32_t>(FP_FRAME_INTERVAL_DEFAULT_MS);
    }
    p->lFrameInterval = static_cast<int32_t>(interval);
    p->lFrameRate = interval == 0 ? 0 : static_cast<int32_t>(kMsPerSecond / interval);
    p->ullPrevTimeStamp = ts;
}

void Player_PauseAtEnd(FP_PORT_S *p)
{
    std::lock_guard<std::mutex> control(p->stControlLock);
    if (p->lSeek.load() == -1)
        p->lFrameControl.store(0);
}

uint32_t Player_ParserFile(FP_PORT_S *p)
{
    FP_FRAME_S frame{};
    uint32_t ret = File_ReadOneFrame(&p->stFile, &frame);
    if (ret != FP_OK) {
        if (ret != FP_ERR_END_OF_FILE) {
            PLAY_LOG(FP_LOG_ERROR, "Port [%03u] Player_ParserFile fail, File_ReadOneFrame fail, error(%u)", p->ulPort,
                     ret);
        }
        return ret;
    }
    p->stFrame.ullTimeStamp = frame.ullTimeStamp;
    p->stFrame.lStreamKind = frame.lStreamKind;
    p->stFrame.lFrameType = frame.lFrameType;
    p->stFrame.pucData = frame.pucData;
    p->stFrame.ulLen = frame.ulDataLen;
    // MPEG-TS files are paced at the rate measured from their frames once one is known.
    if (p->stFile.pstMp4 == nullptr && IsVideo(frame.lStreamKind) && p->lFrameRate != 0) {
        p->stFile.ulFrameRate.store(static_cast<uint32_t>(p->lFrameRate));
    }
    return FP_OK;
}

uint32_t Player_FindDecode(int32_t lKind, FP_PORT_S *p)
{
    if (IsVideo(lKind)) {
        Player_UpdateFrameRate(p);
        if (p->stVideo.llStreamKind == lKind)
            return FP_OK;
        TACP_SDK_mutex_lock(&p->stPictureLock);
        CODE_DestroyCode(&p->stVideo);
        p->stOut.apucPlane[0] = p->stOut.apucPlane[1] = p->stOut.apucPlane[2] = nullptr;
        TACP_SDK_mutex_unlock(&p->stPictureLock);
        XXCODE_FRAME_S param{p->stFrame.pucData, p->stFrame.ulLen, 0};
        uint32_t ret =
            CODE_CreateCode(XX_CODE_MODE_DECODE, lKind, lKind == FP_KIND_H265 ? &param : nullptr, &p->stVideo);
        if (ret != FP_OK)
            PLAY_LOG(FP_LOG_ERROR, "CODE_CreateCode Payload[%d] failed, error(0x%x)", lKind, ret);
        return ret;
    }
    if (IsAudio(lKind)) {
        if (p->stAudio.llStreamKind == lKind)
            return FP_OK;
        CODE_DestroyCode(&p->stAudio);
        uint32_t ret = CODE_CreateCode(XX_CODE_MODE_DECODE, lKind, nullptr, &p->stAudio);
        if (ret != FP_OK)
            PLAY_LOG(FP_LOG_ERROR, "CODE_CreateCode Payload[%d] failed, error(0x%x)", lKind, ret);
        return ret;
    }
    return lKind == kKindPrivate ? FP_OK : FP_ERR_NOT_POSSIBLE;
}

uint32_t Player_Decoder(FP_CUR_FRAME_S *f, FP_PORT_S *p)
{
    XXCODE_FRAME_S frame{f->pucData, f->ulLen, 0};
    uint32_t ret = FP_OK;
    if (IsVideo(f->lStreamKind)) {
        ret = p->lShowNext ? DecodeShowingNow(p, &frame) : DecodeVideo(p, &frame);
        p->lShowNext = 0;
        if (ret == FP_OK)
            p->lOutIsAudio = 0;
    } else {
        ret = CODE_Decoder(&p->stAudio, &frame, 0, &p->stOut);
        if (ret == FP_OK)
            p->lOutIsAudio = 1;
    }
    if (ret != FP_OK && !NoPicture(ret))
        PLAY_LOG(FP_LOG_ERROR, "CODE_Decoder failed, error(0x%x)", ret);
    return ret;
}

void Player_ReportDecodedData(FP_PORT_S *p)
{
    // Read once per picture: clearing the callback elsewhere takes effect from the next one.
    VXP_DECODE_VIDEO_CB cb = p->pfnPicture.load();
    void *user = p->pPictureUser.load();
    if (cb == nullptr)
        return;
    tagVOLDEXPictureData pic{};
    for (int i = 0; i < 3; ++i) {
        pic.pucData[i] = p->stOut.apucPlane[i];
        pic.ulLineSize[i] = static_cast<uint32_t>(p->stOut.aullLineSize[i]);
    }
    pic.pucData[3] = nullptr;
    pic.ulLineSize[3] = 0;
    pic.ulPicHeight = static_cast<uint32_t>(p->stOut.ullHeight);
    pic.ulPicWidth = static_cast<uint32_t>(p->stOut.ullWidth);
    p->ulPicturesOut.fetch_add(1);
    cb(p->ulPort, &pic, user, 0);
}

uint32_t Player_RenderSleepProc(const XX_TIME_S *pstStart, int32_t lFrameRate, float fSpeed)
{
    XX_TIME_S now = XX_GetTime();
    int32_t elapsed = XX_DiffMs(&now, pstStart);
    // A file without a usable rate is paced at the default one; the sleep stays within a second.
    int32_t rate = lFrameRate > 0 ? lFrameRate : static_cast<int32_t>(FP_PACING_DEFAULT_RATE);
    float speed = fSpeed > 0.0f ? fSpeed : 1.0f;
    int32_t target = static_cast<int32_t>(std::min(1000.0f * speed / static_cast<float>(rate), 1000.0f));
    if (target - elapsed > 0)
        SDK_SleepUs(static_cast<int64_t>(target - elapsed) * 1000); // on the SDK's clock: tests may skip it
    return FP_OK;
}

void *__FilePayThreadEntry(void *pArg)
{
    auto *p = static_cast<FP_PORT_S *>(pArg);
    PLAY_LOG(FP_LOG_INFO, "Port [%03u] Start __FilePayThreadEntry thread succeed", p->ulPort);
    p->lKeyWait = 1;
    while (p->lRunning.load() == 1) {
        XX_TIME_S start = XX_GetTime();
        int32_t seek = p->lSeek.exchange(-1);
        if (seek == -1) {
            if (p->lFrameControl.load() == 0) {
                SleepMs(FP_PAUSE_POLL_MS);
                continue;
            }
            if (p->lReplaySeek >= 0) { // resuming after a seek shown while paused
                TakeSeek(p, p->lReplaySeek);
                p->lReplaySeek = -1;
                p->lShowNext = 0;
                p->lSkipPicture = 1; // the key frame's picture was shown by the seek
            }
        } else {
            TakeSeek(p, seek); // then one frame is read whatever the frame control says
            p->lLastSeek = seek;
            p->lReplaySeek = -1;
            p->lSkipPicture = 0;
        }

        uint32_t ret = Player_ParserFile(p);
        if (ret != FP_OK) {
            p->lKeyWait = 1;
            if (ret == FP_ERR_END_OF_FILE) {
                DrainAtEnd(p, start);
                Player_PauseAtEnd(p);
                PLAY_LOG(FP_LOG_INFO, "Port [%03u] Start __FilePayThreadEntry thread info, file read end", p->ulPort);
            } else {
                PLAY_LOG(FP_LOG_INFO,
                         "Port [%03u] Start __FilePayThreadEntry thread warm, Player_ParserFile fail, error(%u)",
                         p->ulPort, ret);
            }
            continue;
        }
        const int32_t kind = p->stFrame.lStreamKind;
        if (p->lKeyWait == 1 && (kind == FP_KIND_H264 || kind == FP_KIND_H265)) {
            if (p->stFrame.lFrameType != FP_FRAME_KEY)
                continue;
            p->lKeyWait = 0;
        }
        if (kind == kKindPrivate)
            continue;
        ret = Player_FindDecode(kind, p);
        if (ret != FP_OK) {
            PLAY_LOG(FP_LOG_ERROR, "Port[%03u] Player_FindDecode failed, error(0x%x)", p->ulPort, ret);
            continue;
        }
        ret = Player_Decoder(&p->stFrame, p);
        if (ret != FP_OK) {
            if (!NoPicture(ret))
                PLAY_LOG(FP_LOG_ERROR, "Port[%03u] Player_Decoder failed, error(0x%x)", p->ulPort, ret);
            continue;
        }
        if (p->lOutIsAudio)
            continue;
        if (p->lSkipPicture) {
            p->lSkipPicture = 0;
            continue;
        }
        if (p->pfnPicture.load() != nullptr) {
            Player_ReportDecodedData(p);
            if (p->lPictureFlag.load() == 0)
                continue;
        }
        if (p->lPlaying.load() == 1) {
            Player_RenderSleepProc(&start, static_cast<int32_t>(p->stFile.ulFrameRate.load()), p->fSpeed);
        }
    }
    return nullptr;
}
