// Builders of hand-made RTP and MPEG-TS packets for the player's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "sdk_bytes.h"

namespace playtest {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Filled(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (uint8_t)(seed + i * 7);
    return b;
}

struct RtpOpts {
    uint8_t csrcCount = 0;
    Bytes extension;     // extension words (multiple of 4 bytes); empty = no X bit
    uint8_t padding = 0; // padding bytes to append (P bit set when > 0)
};

inline Bytes Rtp(uint8_t pt, uint16_t seq, uint32_t ts, bool marker, const Bytes &payload, const RtpOpts &o = {})
{
    Bytes b;
    b.push_back((uint8_t)(0x80 | (o.padding ? 0x20 : 0) | (o.extension.empty() ? 0 : 0x10) | o.csrcCount));
    b.push_back((uint8_t)((marker ? 0x80 : 0) | pt));
    b.resize(8);
    SDK_StoreBE16(b.data() + 2, seq);
    SDK_StoreBE32(b.data() + 4, ts);
    for (int i = 0; i < 4; ++i)
        b.push_back(0x11); // SSRC
    for (int i = 0; i < o.csrcCount * 4; ++i)
        b.push_back(0x22);
    if (!o.extension.empty()) {
        size_t words = o.extension.size() / 4;
        b.insert(b.end(), {0xBE, 0xDE, 0, 0});
        SDK_StoreBE16(b.data() + b.size() - 2, (uint16_t)words);
        b.insert(b.end(), o.extension.begin(), o.extension.end());
    }
    b.insert(b.end(), payload.begin(), payload.end());
    if (o.padding) {
        for (int i = 0; i < o.padding - 1; ++i)
            b.push_back(0);
        b.push_back(o.padding);
    }
    return b;
}

inline Bytes StartCode()
{
    return {0, 0, 0, 1};
}

// A frame-building record (RTP reassembly, TS demultiplexing) over a frame buffer of its own:
// st points at buf; frame() is what the last complete frame left in it.
template <typename State>
struct FrameBuffer {
    Bytes buf;
    State st{};
    explicit FrameBuffer(uint32_t size) : buf(size)
    {
        st.pucFrameBuf = buf.data();
        st.ulFrameBufSize = size;
    }
    Bytes frame() const { return Bytes(buf.begin(), buf.begin() + (long)st.ulFrameLen); }
};

// ---- MPEG-TS ------------------------------------------------------------------------------
constexpr size_t kTs = 188;

// A PAT naming one program whose PMT is on pmtPid.
inline Bytes TsPat(uint16_t pmtPid, uint8_t cc = 0)
{
    Bytes p(kTs, 0xFF);
    p[0] = 0x47;
    p[1] = 0x40;
    p[2] = 0x00;
    p[3] = (uint8_t)(0x10 | cc);
    p[4] = 0; // pointer_field
    Bytes sec = {
        0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, (uint8_t)(0xE0 | (pmtPid >> 8)), (uint8_t)pmtPid,
        0,    0,    0,    0};
    std::copy(sec.begin(), sec.end(), p.begin() + 5);
    return p;
}

// A PMT with (stream_type, pid) entries.
inline Bytes TsPmt(uint16_t pmtPid, std::initializer_list<std::pair<uint8_t, uint16_t>> streams, uint8_t cc = 0)
{
    Bytes p(kTs, 0xFF);
    p[0] = 0x47;
    p[1] = (uint8_t)(0x40 | (pmtPid >> 8));
    p[2] = (uint8_t)pmtPid;
    p[3] = (uint8_t)(0x10 | cc);
    p[4] = 0;
    uint16_t sectionLen = (uint16_t)(9 + 5 * streams.size() + 4);
    Bytes sec = {
        0x02, (uint8_t)(0xB0 | (sectionLen >> 8)), (uint8_t)sectionLen, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0,
        0x00};
    for (auto [type, pid] : streams)
        sec.insert(sec.end(), {type, (uint8_t)(0xE0 | (pid >> 8)), (uint8_t)pid, 0xF0, 0x00});
    sec.insert(sec.end(), {0, 0, 0, 0}); // CRC (not checked)
    std::copy(sec.begin(), sec.end(), p.begin() + 5);
    return p;
}

struct TsOpts {
    bool start = false; // payload_unit_start (a PES header follows the adaptation field)
    bool end = false;   // transport_priority: last packet of a frame
    uint8_t cc = 0;
    int64_t pcr = -1; // PCR base to carry, -1 none
    uint8_t pesHeaderDataLen = 5;
};

// A media packet with an adaptation field that pads the payload to exactly payload.size().
inline Bytes TsMedia(uint16_t pid, const TsOpts &o, const Bytes &payload)
{
    Bytes p(kTs, 0xFF);
    p[0] = 0x47;
    p[1] = (uint8_t)((o.start ? 0x40 : 0) | (o.end ? 0x20 : 0) | (pid >> 8));
    p[2] = (uint8_t)pid;
    p[3] = (uint8_t)(0x30 | o.cc);
    size_t pesLen = o.start ? 9 + o.pesHeaderDataLen : 0;
    size_t adaptLen = kTs - 5 - pesLen - payload.size();
    p[4] = (uint8_t)adaptLen;
    if (adaptLen > 0) {
        p[5] = 0x00;
        if (o.pcr >= 0 && adaptLen >= 7) {
            p[5] = 0x10;
            uint64_t base = (uint64_t)o.pcr;
            p[6] = (uint8_t)(base >> 25);
            p[7] = (uint8_t)(base >> 17);
            p[8] = (uint8_t)(base >> 9);
            p[9] = (uint8_t)(base >> 1);
            p[10] = (uint8_t)(((base & 1) << 7) | 0x7E);
            p[11] = 0;
        }
    }
    size_t off = 5 + adaptLen;
    if (o.start) {
        Bytes pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, o.pesHeaderDataLen};
        std::copy(pes.begin(), pes.end(), p.begin() + off);
        off += 9 + o.pesHeaderDataLen;
    }
    std::copy(payload.begin(), payload.end(), p.begin() + off);
    return p;
}

} // namespace playtest
