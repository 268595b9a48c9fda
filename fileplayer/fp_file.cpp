// File sources: probing, properties, frame reads and seeks of MP4 and MPEG-TS clips.
#include "fp_file.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

namespace {

// Opens a clip, settles from its content whether it is MP4 or MPEG-TS, and then serves properties,
// frames and seeks through one FP_FILE_S. After a successful creation pstMp4 is the switch: set,
// the calls go to the MP4 reader; null, they take the transport stream path here. That path lives
// on the position of the open stream, since a frame read goes on wherever the last read or seek
// stopped. Reads and seeks on one source therefore must not overlap, while duration, frame rate
// and current PCR are atomic and can be queried from another thread.
constexpr const char *kFileSource = "src/module_file";
#define FILE_LOG(level, ...) Player_WriteLog((level), kFileSource, __LINE__, __VA_ARGS__)

constexpr uint32_t kProbeOffset = 4;
constexpr uint8_t kTsSync = 0x47;
constexpr uint8_t kPriorityBit = 0x20;
// Two packets long, so a sync byte found as late as offset 187 still has the place of the next
// one, offset 375, inside the buffer.
constexpr uint32_t kSyncProbeLen = 2 * FP_TS_PACKET_LEN; // read at a bisection point

// Blanks the fields one by one, because the atomic members rule out assigning a fresh struct.
// Nothing is released here: pointers still held must be freed first or they are lost.
void ResetSource(FP_FILE_S *f)
{
    f->pFile = nullptr;
    f->ullFirstPcr = 0;
    f->ulDuration.store(0);
    f->usPcrPid = 0;
    f->ullFileSize = 0;
    f->ulFrameRate.store(0);
    f->pstMp4 = nullptr;
    f->pucFrameBuf = nullptr;
    f->ulPacketBytes = 0;
    f->pucPacketBuf = nullptr;
    f->stDemux = TS_DEMUX_S{};
    f->ullCurPcr.store(0);
}

// A successful seek also clears the stream's end-of-file mark, so reading can resume after the end
// was reached.
bool SeekTo(FILE *f, uint64_t off)
{
    return fseeko(f, static_cast<off_t>(off), SEEK_SET) == 0;
}

// Leaves the stream at its end, so callers have to reposition before they read on. The result 0
// stands for an empty file as well as for a failed seek.
uint64_t EndOf(FILE *f)
{
    if (fseeko(f, 0, SEEK_END) != 0)
        return 0;
    off_t end = ftello(f);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// Reads one 188-byte packet at the current position: 0, 263 at the end, 265 short or without
// sync byte.
uint32_t ReadPacket(FILE *f, uint8_t *p)
{
    uint32_t len = FP_TS_PACKET_LEN;
    uint32_t ret = ZOR_FileRead(f, p, &len);
    if (ret != FP_OK)
        return ret;
    // Only the length is judged here. The first byte is left to the caller, and File_GetPCR tests
    // it on its own.
    if (len != FP_TS_PACKET_LEN) {
        FILE_LOG(FP_LOG_ERROR, "read data != %u, read len = %lu", FP_TS_PACKET_LEN, static_cast<unsigned long>(len));
        return FP_ERR_TS_PACKET;
    }
    return FP_OK;
}

// Needed after every jump in the file: the packets read next do not continue the counters of those
// read before, and would otherwise look like losses. The other demultiplexer fields keep their
// values.
void ClearContinuity(TS_DEMUX_S *d)
{
    for (TS_CONTINUITY_S &c : d->astCc)
        c = TS_CONTINUITY_S{};
    d->lAssembling = 0;
}

// Gathers packets in pucPacketBuf until one carries the priority bit, which marks the last packet
// of a frame, then has TS_SpellFrame turn the whole batch into one frame. Every call starts with
// an empty batch, so packets gathered before an error are not carried over into the next call.
uint32_t ReadTsFrame(FP_FILE_S *s, FP_FRAME_S *out)
{
    s->ulPacketBytes = 0;
    TS_DEMUX_S &d = s->stDemux;
    // Set on each call because ResetSource and the creation blank the whole demultiplexer, buffer
    // pointer included.
    d.pucFrameBuf = s->pucFrameBuf;
    d.ulFrameBufSize = FP_FRAME_BUF_SIZE;
    for (;;) {
        // Tested before the read, so a packet always fits. The buffer takes 11155 packets (2097140
        // bytes); a frame of exactly that many still passes if the last one has the priority bit,
        // and only the need for one more drops it.
        if (s->ulPacketBytes + FP_TS_PACKET_LEN > FP_PACKET_BUF_SIZE) {
            // A frame of more packets than the buffer holds: dropped; reading goes on after it.
            FILE_LOG(FP_LOG_ERROR, "frame of more than %u bytes of packets, dropped", FP_PACKET_BUF_SIZE);
            s->ulPacketBytes = 0;
            ClearContinuity(&d); // its packets were skipped, not lost
            return FP_ERR_PARAM;
        }
        uint8_t *p = s->pucPacketBuf + s->ulPacketBytes;
        uint32_t len = FP_TS_PACKET_LEN;
        uint32_t ret = ZOR_FileRead(s->pFile, p, &len);
        if (ret != FP_OK)
            return ret;
        if (len != FP_TS_PACKET_LEN) {
            FILE_LOG(FP_LOG_ERROR, "read data != 188, read len = %lu", static_cast<unsigned long>(len));
            // A cut packet at the end of a recording ends it; the frame it belongs to is incomplete.
            return std::feof(s->pFile) ? FP_ERR_END_OF_FILE : FP_ERR_TS_PACKET;
        }
        // The packet is already consumed at this point, so the next call goes on 188 bytes
        // further.
        if (p[0] != kTsSync)
            return FP_ERR_FAILED;
        s->ulPacketBytes += FP_TS_PACKET_LEN;
        if (!(p[1] & kPriorityBit))
            continue;

        // The batch is complete, and its length is always a multiple of 188.
        uint32_t spell = TS_SpellFrame(s->pucPacketBuf, s->ulPacketBytes, &d);
        s->ulPacketBytes = 0;
        if (spell == 0) {
            // The frame is lent, not copied: it lies in the source's own buffer, which the next
            // read uses again and File_DestroyFileParser frees.
            out->pucData = s->pucFrameBuf;
            out->ulDataLen = d.ulFrameLen;
            out->lStreamKind = d.lFrameKind;
            out->lFrameType = d.lFrameType;
            out->ullTimeStamp = d.ullLastPcr;
            // Published for File_GetPlayTime, which derives the play position from it.
            s->ullCurPcr.store(d.ullLastPcr);
            return FP_OK;
        }
        if (spell == FP_ERR_UNKNOWN_STREAM) {
            FILE_LOG(FP_LOG_DEBUG, "unknown stream type");
        } else {
            FILE_LOG(FP_LOG_ERROR, "parser failed,error = %u", spell);
        }
        return spell;
    }
}

// Takes the first two PCRs for the frame rate and the last one for the duration. The fields are
// written only after all reads have succeeded, so a failure on the way leaves them as they were.
uint32_t TsProperties(FP_FILE_S *s)
{
    std::rewind(s->pFile);
    uint16_t pid = 0;
    uint64_t first = 0, next = 0, last = 0;
    uint32_t ret = File_GetPCR(s->pFile, 0, 0, &pid, &first);
    if (ret != FP_OK) {
        FILE_LOG(FP_LOG_ERROR, "File_GetFileProperty fail, File_GetPCR Get first frame pcr fail");
        return ret;
    }
    FILE_LOG(FP_LOG_DEBUG, "pid(0x%x), first pcr(%" PRIu64 ")", pid, first);
    // pid now holds the PID of the first PCR, so this search and the later ones stay on that PID.
    ret = File_GetPCR(s->pFile, 0, 0, &pid, &next);
    if (ret != FP_OK) {
        FILE_LOG(FP_LOG_ERROR, "File_GetFileProperty fail, File_GetPCR Get next frame pcr fail");
        return ret;
    }
    FILE_LOG(FP_LOG_INFO, "pid(0x%x), next pcr(%" PRIu64 ")", pid, next);
    // Two equal PCRs give no step to measure, so one more is tried; if that is equal too, the rate
    // stays 0 and the probe still goes on.
    if (next == first) {
        ret = File_GetPCR(s->pFile, 0, 0, &pid, &next);
        if (ret != FP_OK) {
            FILE_LOG(FP_LOG_ERROR, "File_GetFileProperty fail, File_GetPCR Get next frame pcr fail");
            return ret;
        }
    }
    uint32_t rate = 0;
    if (next == first) {
        FILE_LOG(FP_LOG_ERROR, "File_GetFileProperty fail, NextNextPCR - FirstPCR = 0");
    } else {
        // One PCR per frame: the step between the first two gives the rate.
        uint64_t ms = (next - first) / 90;
        // PCRs of 900000 and 903600 are 3600 ticks apart, which is 40 ms and gives 25 frames per
        // second. A step below 90 ticks comes out as 0 ms and must not reach the division. A PCR
        // that goes backwards wraps to a huge unsigned step and falls to the upper limit.
        rate = (ms == 0 || ms > FP_RATE_MEASURE_MAX_MS) ? 0 : static_cast<uint32_t>(1000 / ms);
    }
    // Rounds down to whole packets: 1000 bytes count as 5 packets, 940 bytes.
    const uint64_t whole = EndOf(s->pFile) / FP_TS_PACKET_LEN * FP_TS_PACKET_LEN;
    ret = File_GetPCR(s->pFile, 1, whole, &pid, &last);
    if (ret != FP_OK) {
        FILE_LOG(FP_LOG_ERROR, "File_GetFileProperty fail, File_GetPCR Get last frame pcr fail");
        return ret;
    }
    FILE_LOG(FP_LOG_DEBUG, "pid(0x%x), last pcr(%" PRIu64 ")", pid, last);
    if (whole == 0) {
        FILE_LOG(FP_LOG_ERROR, "File_GetFileProperty fail, File Len is Zero");
        return FP_ERR_FAILED;
    }
    // The search for the last PCR left the stream near its end; the first frame read has to start
    // at the first packet.
    std::rewind(s->pFile);
    s->ullFileSize = whole;
    s->ullFirstPcr = first;
    // Fractions of a second are cut off. When the last PCR is not above the first, the duration is
    // 0, and File_SetPlayTime then ignores every target but 0.
    s->ulDuration.store(last > first ? static_cast<uint32_t>((last - first) / FP_PCR_HZ) : 0);
    s->usPcrPid = pid;
    s->ulFrameRate.store(rate);
    s->ullCurPcr.store(first);
    return FP_OK;
}

} // namespace

// The error code is written only on failure, so a caller that looks at it must preset it.
FILE *ZOR_FileOpen(const char *pcPath, const char *pcMode, uint32_t *pulError)
{
    if (pcPath == nullptr || pcPath[0] == '\0') {
        FILE_LOG(FP_LOG_ERROR, "ZOR_FileOpen fail, File name is empty");
        if (pulError)
            *pulError = FP_ERR_PARAM;
        return nullptr;
    }
    FILE *f = std::fopen(pcPath, pcMode);
    if (f == nullptr) {
        FILE_LOG(FP_LOG_ERROR, "ZOR_FileOpen fail, File not find");
        if (pulError)
            *pulError = FP_ERR_FILE_OPEN;
    }
    return f;
}

// A short read counts as success, and callers that need a full packet compare the returned length.
// Only a read without a single byte gives the end code, and *pulLen then keeps the requested size.
uint32_t ZOR_FileRead(FILE *pFile, void *pBuf, uint32_t *pulLen)
{
    if (pFile == nullptr || pBuf == nullptr || pulLen == nullptr || *pulLen == 0) {
        FILE_LOG(FP_LOG_ERROR, "ZOR_FileRead fail, input param is invalid");
        return FP_ERR_PARAM;
    }
    size_t got = std::fread(pBuf, 1, *pulLen, pFile);
    if (got == 0) {
        FILE_LOG(FP_LOG_INFO, "ZOR_FileRead info, File read end");
        return FP_ERR_END_OF_FILE;
    }
    *pulLen = static_cast<uint32_t>(got);
    return FP_OK;
}

// The struct is reset without being released, so a source that is still open must go through
// File_DestroyFileParser first.
uint32_t File_CreateFileParser(const char *pcPath, FP_FILE_S *pstFile)
{
    if (pstFile == nullptr)
        return FP_ERR_PARAM;
    ResetSource(pstFile);
    uint32_t openError = 0;
    FILE *f = ZOR_FileOpen(pcPath, "rb", &openError);
    if (f == nullptr) {
        FILE_LOG(FP_LOG_WARN, "File_CreateFileParser fail, fopen fail, error(%u)", openError);
        return FP_ERR_OPEN_MEDIA;
    }
    return File_CreateFromStream(f, pstFile);
}

// Once both arguments have passed the check, the stream belongs to the source, and a failure
// closes it too. Each failing step breaks out of the one-pass loop to the shared cleanup at the
// end.
uint32_t File_CreateFromStream(FILE *pFile, FP_FILE_S *s)
{
    if (pFile == nullptr || s == nullptr)
        return FP_ERR_PARAM;
    ResetSource(s);
    s->pFile = pFile;
    uint32_t ret = FP_OK;
    do {
        s->pucFrameBuf = static_cast<uint8_t *>(std::malloc(FP_FRAME_BUF_SIZE));
        if (s->pucFrameBuf == nullptr) {
            FILE_LOG(FP_LOG_ERROR, "File_CreateFileParser fail, ZOR_MALLOC[%u] failed", FP_FRAME_BUF_SIZE);
            ret = FP_ERR_NOMEM;
            break;
        }
        if (MP4_IsMp4File(pFile)) {
            s->pstMp4 = MP4_CreateMp4Parser(pFile, nullptr);
            if (s->pstMp4 == nullptr) {
                FILE_LOG(FP_LOG_ERROR, "File_CreateFileParser fail, MP4_CreateMp4Parser fail");
                ret = FP_ERR_PARAM;
                break;
            }
        } else if (TS_IsTsFile(pFile)) {
            // Only transport streams need the gathering buffer; for MP4 it stays null.
            s->pucPacketBuf = static_cast<uint8_t *>(std::malloc(FP_PACKET_BUF_SIZE));
            if (s->pucPacketBuf == nullptr) {
                FILE_LOG(FP_LOG_ERROR, "File_CreateFileParser fail, ZOR_MALLOC[%u] failed", FP_PACKET_BUF_SIZE);
                ret = FP_ERR_NOMEM;
                break;
            }
            s->stDemux = TS_DEMUX_S{};
        } else {
            ret = FP_ERR_NOT_POSSIBLE;
            break;
        }
        ret = File_GetFileProperty(s);
        if (ret != FP_OK)
            FILE_LOG(FP_LOG_ERROR, "File_CreateFileParser fail, File_GetFileProperty");
    } while (false);
    if (ret != FP_OK)
        File_DestroyFileParser(s);
    return ret;
}

// The caller has to make sure that nobody is still reading from the source; CloseFile in the
// manager joins the play thread first. The final reset nulls the pointers, so a second call does
// not free or close anything twice.
void File_DestroyFileParser(FP_FILE_S *s)
{
    if (s == nullptr)
        return;
    MP4_DestroyMp4Parser(s->pstMp4);
    std::free(s->pucFrameBuf);
    std::free(s->pucPacketBuf);
    if (s->pFile)
        std::fclose(s->pFile);
    ResetSource(s);
}

uint32_t File_GetFileProperty(FP_FILE_S *s)
{
    if (s == nullptr || s->pFile == nullptr)
        return FP_ERR_PARAM;
    if (s->pstMp4 == nullptr)
        return TsProperties(s);
    MP4_INFO_S info{};
    uint32_t ret = MP4_GetMp4Info(s->pstMp4, &info);
    if (ret != FP_OK) {
        FILE_LOG(FP_LOG_ERROR, "File_GetFileProperty fail, MP4_GetMp4Info fail, error(%u)", ret);
        return ret;
    }
    s->ullFirstPcr = 0;
    s->ulDuration.store(info.ulDuration);
    s->ulFrameRate.store(info.ulFrameRate);
    return FP_OK;
}

// Forwards, the stream is left just behind the packet found, so repeated calls walk from PCR to
// PCR. Backwards, each round steps one packet further from the end: with 940 whole bytes it reads
// at 752, 564 and so on down to 0, and the sixth round reports the end.
uint32_t File_GetPCR(FILE *pFile, uint32_t ulFromEnd, uint64_t ullWholeSize, uint16_t *pusPid, uint64_t *pullPcr)
{
    if (pFile == nullptr || pusPid == nullptr || pullPcr == nullptr)
        return FP_ERR_PARAM;
    uint8_t packet[FP_TS_PACKET_LEN];
    uint64_t whole = ullWholeSize;
    if (ulFromEnd && whole == 0)
        whole = EndOf(pFile) / FP_TS_PACKET_LEN * FP_TS_PACKET_LEN;
    for (uint64_t back = 1;; ++back) {
        if (ulFromEnd) {
            // Packets counted back from the last whole one: a cut packet at the end is skipped.
            if (back * FP_TS_PACKET_LEN > whole)
                return FP_ERR_END_OF_FILE;
            // Seeks anew in each round, because the packet just read moved the position towards
            // the end again.
            if (!SeekTo(pFile, whole - back * FP_TS_PACKET_LEN))
                return FP_ERR_TS_PACKET;
        }
        uint32_t ret = ReadPacket(pFile, packet);
        if (ret != FP_OK)
            return ret;
        if (packet[0] != kTsSync)
            return FP_ERR_TS_PACKET;
        if (TS_GetPcr(packet, pusPid, pullPcr) == 0)
            return FP_OK;
    }
}

// Either way the data ends up in the source's single frame buffer, so a frame has to be used
// before the next one is read.
uint32_t File_ReadOneFrame(FP_FILE_S *s, FP_FRAME_S *out)
{
    if (s == nullptr || out == nullptr || s->pFile == nullptr)
        return FP_ERR_PARAM;
    if (s->pstMp4 != nullptr) {
        out->pucData = s->pucFrameBuf;
        out->ulBufSize = FP_FRAME_BUF_SIZE;
        uint32_t ret = MP4_GetOneFrameData(s->pFile, s->pstMp4, out);
        if (ret != FP_OK && ret != FP_ERR_END_OF_FILE) // the end of the file is no failure
            FILE_LOG(FP_LOG_ERROR, "File_ReadOneFrame fail, MP4_GetOneFrameData fail, error(%u)", ret);
        return ret;
    }
    return ReadTsFrame(s, out);
}

// For MPEG-TS this is the distance from the first PCR in whole seconds: 990000 against 900000
// gives 1. A seek does not touch ullCurPcr, so the old position is reported until the next frame
// has been read.
uint32_t File_GetPlayTime(FP_FILE_S *s, int32_t *plSeconds)
{
    if (s == nullptr || plSeconds == nullptr)
        return FP_ERR_PARAM;
    if (s->pstMp4 != nullptr) {
        uint32_t ret = MP4_GetCurSampleIndex(s->pstMp4, plSeconds);
        if (ret != FP_OK)
            FILE_LOG(FP_LOG_ERROR, "File_GetPlayTime fail, MP4_GetPlayTime fail, error(%u)", ret);
        return ret;
    }
    uint64_t cur = s->ullCurPcr.load();
    *plSeconds = cur > s->ullFirstPcr ? static_cast<int32_t>((cur - s->ullFirstPcr) / FP_PCR_HZ) : 0;
    return FP_OK;
}

uint32_t File_GetFileTime(FP_FILE_S *s, uint32_t *pulSeconds)
{
    if (s == nullptr || pulSeconds == nullptr)
        return FP_ERR_PARAM;
    *pulSeconds = s->ulDuration.load();
    return FP_OK;
}

// Second 0 simply rewinds, without a search. For MPEG-TS a target at or past the duration returns
// success and leaves the position alone.
uint32_t File_SetPlayTime(FP_FILE_S *s, uint32_t ulSeconds)
{
    if (s == nullptr || s->pFile == nullptr)
        return FP_ERR_PARAM;
    if (s->pstMp4 != nullptr) {
        uint32_t ret = MP4_SetPlayTime(s->pFile, s->pstMp4, ulSeconds);
        if (ret != FP_OK)
            FILE_LOG(FP_LOG_ERROR, "File_SetPlayTime fail, MP4_SetPlayTime fail, error(%u)", ret);
        return ret;
    }
    if (ulSeconds == 0) {
        std::rewind(s->pFile);
        ClearContinuity(&s->stDemux);
        return FP_OK;
    }
    if (ulSeconds >= s->ulDuration.load())
        return FP_OK;
    // Second 10 of a clip starting at PCR 900000 gives the target 1800000. The product is formed
    // in 64 bits because 32 bits would overflow from 47722 seconds on.
    uint32_t ret = File_SeekByPcr(s, s->ullFirstPcr + uint64_t{ulSeconds} * FP_PCR_HZ);
    // Cleared even when the search failed, since its probes have moved the stream anyway.
    ClearContinuity(&s->stDemux);
    return ret;
}

// The stream position carries the result of the search over to the scan below; the returned offset
// is not used further.
uint32_t File_SeekByPcr(FP_FILE_S *s, uint64_t ullTarget)
{
    uint64_t offset = 0;
    uint8_t probe[kSyncProbeLen];
    uint32_t ret = File_SearchPcrOffset(s->pFile, 1, 0, s->ullFileSize, probe, ullTarget, &offset);
    if (ret != FP_OK) {
        FILE_LOG(FP_LOG_ERROR, "get offset failed");
        return ret;
    }
    // The search left the file just after the PCR packet it found: on to the next PAT.
    uint8_t packet[FP_TS_PACKET_LEN];
    for (;;) {
        // Remembered before the read, so that the stream can be put back in front of the PAT and
        // the next frame read begins with it. If no PAT follows, the scan ends with the read's
        // error code.
        off_t at = ftello(s->pFile);
        ret = ReadPacket(s->pFile, packet);
        if (ret != FP_OK)
            return ret;
        if (TS_IsPat(packet))
            return SeekTo(s->pFile, static_cast<uint64_t>(at)) ? FP_OK : FP_ERR_FAILED;
    }
}

// Bisects the byte range, on the assumption that PCRs grow with the file offset. pucBuf must hold
// kSyncProbeLen bytes. On success the stream stands just behind the packet at *pullOffset.
uint32_t File_SearchPcrOffset(FILE *pFile, uint32_t ulDepth, uint64_t ullLow, uint64_t ullHigh, uint8_t *pucBuf,
                              uint64_t ullTarget, uint64_t *pullOffset)
{
    uint8_t packet[FP_TS_PACKET_LEN];
    for (uint32_t depth = ulDepth;; ++depth) {
        // The middle on a packet boundary (the file starts with one); a packet found out of step
        // there is looked for within the next 188 bytes.
        uint64_t middle = (ullLow + ullHigh) / 2 / FP_TS_PACKET_LEN * FP_TS_PACKET_LEN;
        if (!SeekTo(pFile, middle))
            return FP_ERR_FAILED;
        uint32_t len = kSyncProbeLen;
        uint32_t ret = ZOR_FileRead(pFile, pucBuf, &len);
        if (ret != FP_OK)
            return ret;
        uint32_t sync = 0;
        if (len < FP_TS_PACKET_LEN)
            return FP_ERR_END_OF_FILE;
        // A probe that begins with the sync byte may be shorter than two packets, as happens near
        // the end of the file. Searching for the sync byte takes the full 376 bytes.
        if (pucBuf[0] != kTsSync && (len != kSyncProbeLen || TS_FindSync(pucBuf, FP_TS_PACKET_LEN, &sync) != 0)) {
            return FP_ERR_TS_PACKET;
        }
        middle += sync;
        // The probe moved the stream on by up to 376 bytes, so it goes back to the packet start
        // before the scan.
        if (!SeekTo(pFile, middle))
            return FP_ERR_FAILED;
        uint64_t pcr = 0;
        uint64_t packets = 0;
        for (;;) {
            ret = ReadPacket(pFile, packet);
            if (ret != FP_OK)
                return ret;
            if (TS_GetPcr(packet, nullptr, &pcr) == 0)
                break;
            ++packets;
        }
        // Offset of the packet that holds the PCR: from middle 940000 with 3 packets skipped it is
        // 940564.
        uint64_t position = middle + FP_TS_PACKET_LEN * packets;
        // A PCR at most 2 seconds before the target: the key frame that follows lies near it.
        if (pcr <= ullTarget && ullTarget - pcr <= FP_SEEK_WINDOW) {
            *pullOffset = position;
            return FP_OK;
        }
        if (pcr > ullTarget) {
            ullHigh = middle; // the first PCR after the middle is late: the one sought lies before it
        } else {
            // The PCR is too early, so everything up to and including its packet drops out. The
            // lower bound thereby rises in each such step and the search cannot stall.
            ullLow = position + FP_TS_PACKET_LEN;
        }
        // When the range is used up or the step limit is reached, the last PCR examined is
        // accepted although it lies outside the window, so the seek still lands somewhere near.
        if (depth + 1 >= FP_SEEK_DEPTH_MAX || ullLow >= ullHigh) {
            *pullOffset = position;
            return FP_OK;
        }
    }
}
