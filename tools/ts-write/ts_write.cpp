/*
 * Turns an Annex-B byte stream into TS packets: find start codes, group NAL units into access
 * units, then pass each unit in pieces through one DRV_TsMux packetiser. WriteTsFromAnnexB loads
 * the whole input, SplitAccessUnits copies it into units, and WriteTsFile opens the output only
 * after MuxAccessUnits has finished, so a packetiser failure leaves an existing output file
 * untouched. All units of a run share one muxer and must come in stream order, since their times
 * follow from their index.
 */
#include "ts_write.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "drv_ts.h"

namespace tswrite {
namespace {

constexpr uint32_t kClockHz = 90000;
constexpr uint8_t kH265StreamType = 0x24;
// Largest value the 16-bit usLen field of a frame head can hold; a longer piece would have its
// length truncated.
constexpr size_t kPieceMax = 0xFFFF;

struct Nal {
    size_t start;   // first byte of its start code
    size_t payload; // first byte of the NAL header
};

std::vector<Nal> FindNals(const uint8_t *d, size_t n)
{
    std::vector<Nal> nals;
    for (size_t i = 0; i + 3 <= n; ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            // A zero before the three-byte code belongs to it: 00 00 00 01 at offset 10 gives
            // start 10 and payload 14, so the extra zero does not end up in the previous unit.
            size_t start = (i > 0 && d[i - 1] == 0) ? i - 1 : i;
            nals.push_back({start, i + 3});
            i += 2;
        }
    }
    return nals;
}

// Whether the unit at p (NAL header first) opens a new access unit once a picture was seen, and
// whether it is a picture (VCL) unit and a key picture.
struct NalKind {
    bool vcl = false;
    bool firstSlice = false;
    bool opensAu = false; // non-VCL units that only come before a picture
    bool key = false;
};

NalKind Classify(const uint8_t *p, size_t len, bool h265)
{
    NalKind k;
    if (h265) {
        // The flag read below sits in the third byte, after the two-byte H.265 header. A shorter
        // unit keeps every flag false and so stays with the current access unit.
        if (len < 3)
            return k;
        uint32_t type = (p[0] >> 1) & 0x3F;
        k.vcl = type <= 31;
        k.firstSlice = k.vcl && (p[2] & 0x80);
        // Parameter sets, delimiters and prefix SEI precede a picture. Suffix SEI (40), end
        // markers (36, 37) and filler (38) are left out because they belong to the picture before
        // them.
        k.opensAu =
            (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
        k.key = type >= 16 && type <= 23;
    } else {
        if (len < 2)
            return k;
        uint32_t type = p[0] & 0x1F;
        k.vcl = type >= 1 && type <= 5;
        // first_mb_in_slice is Exp-Golomb coded, where 0 is the single bit 1, so a set top bit
        // means the slice starts at macroblock 0.
        k.firstSlice = k.vcl && (p[1] & 0x80);
        k.opensAu = (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
        k.key = type == 5;
    }
    return k;
}

} // namespace

// Cuts only once the current unit holds a picture. For SPS, PPS, IDR, P the first three stay
// together as a key unit, and the P slice's first-slice flag closes it. Bytes before the first
// start code are dropped.
std::vector<AccessUnit> SplitAccessUnits(const uint8_t *data, size_t len, bool h265)
{
    std::vector<AccessUnit> units;
    std::vector<Nal> nals = FindNals(data, len);
    size_t auStart = nals.empty() ? len : nals[0].start;
    bool sawPicture = false;
    bool key = false;
    for (size_t i = 0; i < nals.size(); ++i) {
        size_t end = i + 1 < nals.size() ? nals[i + 1].start : len;
        NalKind k = Classify(data + nals[i].payload, end - nals[i].payload, h265);
        if (sawPicture && (k.opensAu || k.firstSlice)) {
            units.push_back({std::vector<uint8_t>(data + auStart, data + nals[i].start), key});
            auStart = nals[i].start;
            sawPicture = false;
            key = false;
        }
        if (k.vcl) {
            sawPicture = true;
            key = key || k.key;
        }
    }
    // Trailing units without a picture, such as lone parameter sets, produce no access unit.
    if (sawPicture)
        units.push_back({std::vector<uint8_t>(data + auStart, data + len), key});
    return units;
}

std::vector<std::vector<uint8_t>> MuxAccessUnits(const std::vector<AccessUnit> &units, const Options &options)
{
    DRV_TS_MUX_S *raw = nullptr;
    if (DRV_TsMuxCreate(3, 2, &raw) != DRV_OK)
        return {};
    std::unique_ptr<DRV_TS_MUX_S, void (*)(DRV_TS_MUX_S *)> mux(raw, DRV_TsMuxFree);
    if (options.h265 && DRV_TsMuxSetVideoStreamType(mux.get(), kH265StreamType) != DRV_OK)
        return {};
    // stepTicks wins over frameRate; a rate of 30 gives 90000 / 30 = 3000 ticks, and 0 falls back
    // to 25 per second.
    const uint64_t step = options.stepTicks   ? options.stepTicks
                          : options.frameRate ? kClockHz / options.frameRate
                                              : kClockHz / 25;
    const size_t pieceLen = std::min(options.pieceLen ? options.pieceLen : kPieceMax, kPieceMax);

    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> frame;
    uint32_t seq = 0;
    bool started = false;
    for (size_t n = 0; n < units.size(); ++n) {
        const AccessUnit &au = units[n];
        started = started || au.key;
        if (!started)
            continue;
        // The head takes 45 kHz units: at 3600 ticks per step, unit 3 is 10800 / 2 = 5400. n also
        // counts skipped leading units, so the first key frame keeps its place in time.
        const uint32_t half = static_cast<uint32_t>((options.firstTime + n * step) / 2);
        std::vector<uint8_t> packets;
        const size_t total = au.bytes.size();
        uint16_t piece = 0;
        // 150000 bytes at 60000 per piece give 60000, 60000 and 30000, the first flagged FIRST and
        // the third LAST. An empty unit still makes one pass, carrying both flags.
        for (size_t off = 0; off < total || (total == 0 && piece == 0); off += pieceLen, ++piece) {
            const size_t take = std::min(pieceLen, total - off);
            DRV_FRAME_HEAD_S h{};
            h.ulDts = half;
            h.ulPts = half;
            h.usFlags = static_cast<uint16_t>((au.key ? DRV_KIND_KEY : DRV_KIND_OTHER) << DRV_FLAG_KIND_SHIFT);
            if (off == 0)
                h.usFlags |= DRV_FLAG_FIRST;
            if (off + take == total)
                h.usFlags |= DRV_FLAG_LAST;
            h.usPiece = piece;
            h.ucCodec = DRV_CODEC_H264; // a video codec code above 7: PCR and time stamps come from the header
            h.usLen = static_cast<uint16_t>(take);
            h.ulSeq = seq;
            frame.assign(DRV_FRAME_HEAD_LEN, 0);
            DRV_WriteFrameHead(&h, frame.data());
            frame.insert(frame.end(), au.bytes.begin() + static_cast<long>(off),
                         au.bytes.begin() + static_cast<long>(off + take));
            uint8_t *ts = nullptr;
            uint32_t tsLen = 0;
            if (DRV_TsMuxFrame(mux.get(), frame.data(), &ts, &tsLen) != DRV_OK)
                return {};
            packets.insert(packets.end(), ts, ts + tsLen);
            if (total == 0)
                break;
        }
        // Advances only for muxed units, so skipped ones leave no gap; all pieces of a unit share
        // the number.
        ++seq;
        out.push_back(std::move(packets));
    }
    return out;
}

bool WriteTsFile(const std::string &path, const std::vector<AccessUnit> &units, const Options &options)
{
    std::vector<std::vector<uint8_t>> frames = MuxAccessUnits(units, options);
    // Units without any frames mean a packetiser failure or no key unit at all. An empty unit list
    // is no error and yields an empty file.
    if (frames.empty() && !units.empty())
        return false;
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f)
        return false;
    for (const auto &packets : frames) {
        if (std::fwrite(packets.data(), 1, packets.size(), f.get()) != packets.size())
            return false;
    }
    // Buffered write errors must surface here, because the unique_ptr discards what fclose
    // returns.
    return std::fflush(f.get()) == 0;
}

bool WriteTsFromAnnexB(const std::string &in, const std::string &out, const Options &options)
{
    std::ifstream file(in, std::ios::binary);
    if (!file)
        return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return WriteTsFile(out, SplitAccessUnits(bytes.data(), bytes.size(), options.h265), options);
}

} // namespace tswrite
