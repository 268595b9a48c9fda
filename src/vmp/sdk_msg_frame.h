/*
 * sdk_msg_frame.h - finding VMP frames in a TCP byte stream. Pure: bytes in, frame positions out;
 * no sockets, threads or SDK context.
 *
 * A frame starts at a pair of 0xBC bytes and is the 36-byte header plus the body length the
 * header announces (read in the byte order the header declares). Bytes before the first pair are
 * junk. A frame longer than VMP_MAX_MSG_LEN can never be kept whole: its pair is dropped and the
 * search goes on after its first byte, so nothing beyond the carry-over bound is ever kept or
 * allocated, and the length arithmetic is done in 64 bits so it cannot wrap.
 */
#ifndef SDK_MSG_FRAME_H
#define SDK_MSG_FRAME_H

#include <stdint.h>

#include <cstddef>
#include <vector>

#include "vmp/bp_msg.h"

/* Most bytes kept between reads of one connection: one whole frame of the largest size. */
constexpr uint32_t SDK_MSG_RECV_BUF_LEN = VMP_MAX_MSG_LEN;

enum SDK_MSG_PARSE_E : uint32_t {
    SDK_MSG_PARSE_FOUND = 0,    /* a whole frame at *pulStart, *pulFrameLen bytes */
    SDK_MSG_PARSE_NOT_YET = 1,  /* keep the bytes from *pulSkip on and wait for more */
    SDK_MSG_PARSE_TOO_LONG = 2, /* the frame at *pulStart announces more than VMP_MAX_MSG_LEN:
                                   drop the bytes up to *pulSkip (its first byte included) */
};

/* Looks for the first frame in the run of bytes. Junk before a pair is counted in *pulSkip; a run
 * without a pair keeps a last lone 0xBC (the pair may be split between two reads). A null
 * argument gives NOT_YET with nothing to keep. */
uint32_t SDK_MsgRecvParse(const uint8_t *pucData, uint32_t ulLen, uint32_t *pulStart, uint32_t *pulFrameLen,
                          uint32_t *pulSkip);

/* The carry-over of one connection: joins the bytes of successive reads and hands out every whole
 * frame in order. The frame handed out may be changed in place (byte-order conversion). */
class SdkFrameAssembler {
public:
    /* What the frame handler asks for. */
    enum class Next {
        kContinue, /* go on with the next frame */
        kDropRest, /* drop everything still held (a report that could not be decoded) */
    };

    /* Appends the bytes and calls onFrame(uint8_t *frame, uint32_t len) -> Next for every whole
     * frame. Returns the number of frames handed out. */
    template <typename OnFrame>
    uint32_t Feed(const uint8_t *pucData, size_t ulLen, OnFrame &&onFrame)
    {
        if (pucData != nullptr && ulLen != 0) {
            buf_.insert(buf_.end(), pucData, pucData + ulLen);
        }
        uint32_t frames = 0;
        size_t pos = 0;
        while (pos < buf_.size()) {
            const size_t left = buf_.size() - pos;
            const uint32_t run = left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left);
            uint32_t start = 0;
            uint32_t frameLen = 0;
            uint32_t skip = 0;
            const uint32_t rc = SDK_MsgRecvParse(buf_.data() + pos, run, &start, &frameLen, &skip);
            if (rc == SDK_MSG_PARSE_NOT_YET) {
                pos += skip;
                dropped_ += skip;
                break;
            }
            if (rc == SDK_MSG_PARSE_TOO_LONG) {
                pos += skip;
                dropped_ += skip;
                continue;
            }
            dropped_ += start;
            ++frames;
            const Next next = onFrame(buf_.data() + pos + start, frameLen);
            pos += static_cast<size_t>(start) + frameLen;
            if (next == Next::kDropRest) {
                dropped_ += buf_.size() - pos;
                pos = buf_.size();
            }
        }
        Consume(pos);
        return frames;
    }

    /* Bytes held for the next read. */
    size_t Pending() const { return buf_.size(); }
    /* Junk and refused bytes dropped so far. */
    uint64_t Dropped() const { return dropped_; }
    void Clear() { buf_.clear(); }

private:
    void Consume(size_t ulCount);

    std::vector<uint8_t> buf_;
    uint64_t dropped_ = 0;
};

#endif /* SDK_MSG_FRAME_H */
