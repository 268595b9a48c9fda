// MP4 reader: box tree, sample tables, one index over the media data, Annex-B frame reads.
#include "mp4_parse.h"
#include "sdk_bytes.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace {

// Turns an MP4 file into one list of samples in file order and hands them out as frames a decoder
// can take. MP4_CreateMp4Parser walks the top-level boxes through MP4_ReadBoxTree, MoovReader
// fills the track tables from the movie box, and MP4_BuildSampleIndex then merges the chunk
// offsets and sizes of the tracks into the index. MP4_GetOneFrameData reads the entry at
// lReadCursor and converts its NAL unit lengths to start codes, while MP4_SetPlayTime moves that
// cursor. The parser structure holds the shared state; the file is passed in with each call that
// reads it.
constexpr const char *kMp4Source = "src/mp4_parse";
// A macro rather than a function so that __LINE__ names the place of the message.
#define MP4_LOG(level, ...) Player_WriteLog((level), kMp4Source, __LINE__, __VA_ARGS__)

constexpr uint32_t kBoxHeader = 8;       // 32-bit size + type
constexpr uint32_t kLargeBoxHeader = 16; // size 1 + type + 64-bit size
constexpr uint32_t kHvcCHeader = 23;     // fixed fields up to and with numOfArrays
constexpr uint32_t kNalLength = 4;       // bytes of a NAL unit length the reader converts
// Exactly as long as a NAL unit length, which lets LengthsToStartCodes overwrite one with the
// other in place.
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr uint8_t kHevcNalSps = 33;


// Compares four raw bytes, since a box type in the file has no terminating zero; both pointers
// must have four readable bytes.
bool TypeIs(const uint8_t *type, const char *fourcc)
{
    return std::memcmp(type, fourcc, 4) == 0;
}

// Bytes outside printable ASCII become '?', so a damaged type cannot break up a log line.
std::string TypeText(const uint8_t *type)
{
    std::string s(reinterpret_cast<const char *>(type), 4);
    for (char &c : s)
        if (c < 0x20 || c > 0x7e)
            c = '?';
    return s;
}

// Bounded big-endian reader over one box payload; any read past the end sets the failure flag
// and reads zeros.
class Reader {
public:
    // Keeps a pointer to the payload without copying it, so the buffer has to outlive the reader.
    Reader(const uint8_t *data, size_t len) : data_(data), len_(len) {}
    bool ok() const { return ok_; }
    // Cannot wrap: pos_ moves forward only after Need has confirmed the bytes.
    size_t left() const { return len_ - pos_; }
    size_t pos() const { return pos_; }
    const uint8_t *here() const { return data_ + pos_; }
    // The failure is sticky: after one read past the end the later ones fail too and yield zeros.
    // Box methods can therefore read their fields in a row and ask ok() once at the end.
    bool Need(size_t n)
    {
        if (!ok_ || n > left())
            ok_ = false;
        return ok_;
    }
    uint8_t U8() { return Need(1) ? data_[pos_++] : 0; }
    uint16_t U16()
    {
        if (!Need(2))
            return 0;
        pos_ += 2;
        return SDK_LoadBE16(data_ + pos_ - 2);
    }
    uint32_t U32()
    {
        if (!Need(4))
            return 0;
        pos_ += 4;
        return SDK_LoadBE32(data_ + pos_ - 4);
    }
    uint64_t U64()
    {
        if (!Need(8))
            return 0;
        pos_ += 8;
        return SDK_LoadBE64(data_ + pos_ - 8);
    }
    // Version 1 full boxes carry 64-bit times and durations, version 0 32-bit ones.
    uint64_t Uvar(uint32_t version) { return version == 1 ? U64() : U32(); }
    void Skip(size_t n)
    {
        if (Need(n))
            pos_ += n;
    }
    // Returns a copy, or an empty vector when fewer than n bytes are left; ok() tells a failed
    // read from a request for zero bytes.
    std::vector<uint8_t> Bytes(size_t n)
    {
        if (!Need(n))
            return {};
        pos_ += n;
        return std::vector<uint8_t>(data_ + pos_ - n, data_ + pos_);
    }

private:
    const uint8_t *data_;
    size_t len_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Calls f(type, payload, payload length) for every child box of a container payload. Fails on a
// child whose size is 0, below its header or beyond the container; fewer than 8 bytes left over
// at the end are padding.
template <typename F>
bool ForEachChild(const uint8_t *data, size_t len, F &&f)
{
    size_t pos = 0;
    // The size check below keeps pos within len, so this subtraction cannot wrap.
    while (len - pos >= kBoxHeader) {
        const uint8_t *box = data + pos;
        // The size counts the box header too: a box of 24 bytes hands 16 payload bytes to f.
        uint64_t size = SDK_LoadBE32(box);
        size_t header = kBoxHeader;
        // Size 1 announces a 64-bit size behind the type, which doubles the header to 16 bytes.
        if (size == 1) {
            if (len - pos < kLargeBoxHeader)
                return false;
            size = SDK_LoadBE64(box + 8);
            header = kLargeBoxHeader;
        }
        // A size below its header would stop the walk from advancing or make the payload length
        // wrap; one beyond the parent would let f read past the buffer.
        if (size < header || size > len - pos) {
            MP4_LOG(FP_LOG_ERROR, "MP4 box %s has size %llu, %zu bytes left in its parent", TypeText(box + 4).c_str(),
                    static_cast<unsigned long long>(size), len - pos);
            return false;
        }
        // A false from the callback ends the walk and is passed on, so an error in a nested box
        // makes the outer levels fail as well.
        if (!f(box + 4, box + header, static_cast<size_t>(size) - header))
            return false;
        pos += static_cast<size_t>(size);
    }
    return true;
}

// The box tree printout: one line per box, one tab per level, then its fields and table entries;
// into the trace file when the parser has one, else each line a debug line of the log.
class Tracer {
public:
    // The trace file belongs to the caller and is not closed here; null selects the log.
    explicit Tracer(FILE *out) : out_(out) {}
    // A copy would hold the same unfinished line and log it a second time when destroyed.
    Tracer(const Tracer &) = delete;
    Tracer &operator=(const Tracer &) = delete;
    ~Tracer()
    {
        // Logs text that was not ended by a line break, which would otherwise be lost.
        if (!pending_.empty()) {
            MP4_LOG(FP_LOG_DEBUG, "%s", pending_.c_str());
        }
    }
    // The format string counts as argument 2 because the object itself is argument 1.
    void operator()(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        if (out_ != nullptr) {
            std::vfprintf(out_, format, args);
        } else {
            char text[FP_LOG_TEXT_MAX];
            // Text beyond the buffer is cut off on the way to the log; the trace file above gets
            // it in full.
            std::vsnprintf(text, sizeof text, format, args);
            Append(text);
        }
        va_end(args);
    }
    void Box(int depth, const uint8_t *type)
    {
        // Depth 2 with type tkhd prints two tabs and +tkhd; a negative depth counts as 0.
        const std::string line = std::string(static_cast<size_t>(std::max(depth, 0)), '\t') + "+" + TypeText(type);
        if (out_ != nullptr) {
            std::fprintf(out_, "%s\n", line.c_str());
        } else {
            Append(line + "\n");
        }
    }

private:
    // The log takes whole lines while the callers print in pieces, so text is gathered until a
    // line break arrives.
    void Append(std::string_view text)
    {
        pending_ += text;
        for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            // Empty lines are dropped, so the double line break behind an unknown box gives a
            // single log entry.
            if (end > 0) {
                MP4_LOG(FP_LOG_DEBUG, "%s", pending_.substr(0, end).c_str());
            }
            pending_.erase(0, end + 1);
        }
    }

    FILE *out_;
    std::string pending_; // the start of a line not yet ended
};

// Fills the parser from the payload of a movie box. The methods follow the nesting of the boxes,
// each taking a payload without its header and returning false on malformed data, which ends the
// whole walk. Unknown boxes are traced and passed over. After a failure the parser may be partly
// filled.
class MoovReader {
public:
    MoovReader(MP4_PARSER_S &parser) : p_(parser), trace_(parser.pTrace) {}

    bool Moov(const uint8_t *data, size_t len)
    {
        return ForEachChild(data, len, [&](const uint8_t *type, const uint8_t *body, size_t size) {
            if (TypeIs(type, "mvhd"))
                return Mvhd(body, size);
            if (TypeIs(type, "trak")) {
                // Built as a local and appended after Trak succeeds, so a track that fails to
                // parse is not added to the list.
                MP4_TRACK_S track;
                if (!Trak(body, size, track))
                    return false;
                p_.tracks.push_back(std::move(track));
                return true;
            }
            if (TypeIs(type, "iods") || TypeIs(type, "udta")) {
                trace_.Box(1, type);
                return true;
            }
            trace_("====%s\n\n", TypeText(type).c_str());
            return true;
        });
    }

private:
    // The reads follow the field order of the box, so a changed Skip shifts everything behind it.
    // Version 1 boxes are 12 bytes longer, because two times and the duration grow from 4 to 8
    // bytes each.
    bool Mvhd(const uint8_t *data, size_t len)
    {
        trace_.Box(1, reinterpret_cast<const uint8_t *>("mvhd"));
        Reader r(data, len);
        MP4_MVHD_S &m = p_.stMvhd;
        m.ulVersion = r.U8();
        r.Skip(3);
        m.ullCreationTime = r.Uvar(m.ulVersion);
        m.ullModificationTime = r.Uvar(m.ulVersion);
        m.ulTimeScale = r.U32();
        m.ullDuration = r.Uvar(m.ulVersion);
        m.ulRate = r.U32();
        m.usVolume = r.U16();
        r.Skip(10);
        for (int32_t &v : m.alMatrix)
            v = static_cast<int32_t>(r.U32());
        r.Skip(24);
        m.ulNextTrackId = r.U32();
        trace_("\t\ttimescale: %u\n", m.ulTimeScale);
        trace_("\t\tduration: %llu\n", static_cast<unsigned long long>(m.ullDuration));
        trace_("\t\tnext track ID: %u\n", m.ulNextTrackId);
        // The trace comes before the check: a box that is too short prints zeros for the fields it
        // lacks and then fails.
        return Checked(r, "mvhd");
    }

    bool Trak(const uint8_t *data, size_t len, MP4_TRACK_S &t)
    {
        trace_.Box(1, reinterpret_cast<const uint8_t *>("trak"));
        return ForEachChild(data, len, [&](const uint8_t *type, const uint8_t *body, size_t size) {
            if (TypeIs(type, "tkhd"))
                return Tkhd(body, size, t.stTkhd);
            if (TypeIs(type, "mdia"))
                return Mdia(body, size, t);
            // Edit lists are noted in the trace but not applied, so they have no influence on the
            // time stamps of the index.
            if (TypeIs(type, "edts") || TypeIs(type, "udta")) {
                trace_.Box(2, type);
                return true;
            }
            trace_("\t\t+%s===========\n", TypeText(type).c_str());
            return true;
        });
    }

    bool Tkhd(const uint8_t *data, size_t len, MP4_TKHD_S &t)
    {
        trace_.Box(2, reinterpret_cast<const uint8_t *>("tkhd"));
        Reader r(data, len);
        uint32_t version = r.U8();
        r.Skip(3);
        // Read without being kept, because their width depends on the version and has to be
        // stepped over correctly.
        r.Uvar(version); // creation
        r.Uvar(version); // modification
        t.ulTrackId = r.U32();
        r.Skip(4);
        t.ullDuration = r.Uvar(version);
        r.Skip(8);
        t.sLayer = static_cast<int16_t>(r.U16());
        t.sAlternateGroup = static_cast<int16_t>(r.U16());
        t.usVolume = r.U16();
        r.Skip(2);
        for (int32_t &v : t.alMatrix)
            v = static_cast<int32_t>(r.U32());
        // Width and height are 16.16 fixed-point numbers: 320 is stored as 0x01400000, hence the
        // shift by 16 in the trace below.
        t.ulWidth = r.U32();
        t.ulHeight = r.U32();
        trace_("\t\t\ttrack ID: %u\n", t.ulTrackId);
        trace_("\t\t\tduration: %llu\n", static_cast<unsigned long long>(t.ullDuration));
        trace_("\t\t\twidth: %u height: %u\n", t.ulWidth >> 16, t.ulHeight >> 16);
        return Checked(r, "tkhd");
    }

    bool Mdia(const uint8_t *data, size_t len, MP4_TRACK_S &t)
    {
        trace_.Box(2, reinterpret_cast<const uint8_t *>("mdia"));
        return ForEachChild(data, len, [&](const uint8_t *type, const uint8_t *body, size_t size) {
            if (TypeIs(type, "mdhd"))
                return Mdhd(body, size, t.stMdhd);
            if (TypeIs(type, "hdlr"))
                return Hdlr(body, size, t);
            if (TypeIs(type, "minf"))
                return Minf(body, size, t);
            trace_("\t\t====type: %s\n", TypeText(type).c_str());
            return true;
        });
    }

    // The time scale is the number of units per second in which the media duration is counted.
    // Frame rate and frame duration are both derived from this pair, not from the movie header's.
    bool Mdhd(const uint8_t *data, size_t len, MP4_MDHD_S &m)
    {
        trace_.Box(3, reinterpret_cast<const uint8_t *>("mdhd"));
        Reader r(data, len);
        uint32_t version = r.U8();
        r.Skip(3);
        r.Uvar(version);
        r.Uvar(version);
        m.ulTimeScale = r.U32();
        m.ullDuration = r.Uvar(version);
        m.usLanguage = r.U16();
        r.Skip(2);
        trace_("\t\t\t\ttimescale: %u\n", m.ulTimeScale);
        trace_("\t\t\t\tduration: %llu\n", static_cast<unsigned long long>(m.ullDuration));
        return Checked(r, "mdhd");
    }

    bool Hdlr(const uint8_t *data, size_t len, MP4_TRACK_S &t)
    {
        trace_.Box(3, reinterpret_cast<const uint8_t *>("hdlr"));
        Reader r(data, len);
        r.Skip(4 + 4);
        // here() may be dereferenced only after Need has confirmed the bytes. The handler type
        // copied here is what IsVideo and MP4_FindTrackByHandler compare later.
        if (r.Need(4))
            std::memcpy(t.szHandlerType, r.here(), 4);
        r.Skip(4 + 12);
        if (r.ok()) {
            const char *name = reinterpret_cast<const char *>(r.here());
            // strnlen limits the name to the box, since a file may leave out the terminating zero.
            t.strName.assign(name, strnlen(name, r.left()));
        }
        trace_("\t\t\t\thandler type: %s\n", TypeText(reinterpret_cast<const uint8_t *>(t.szHandlerType)).c_str());
        return Checked(r, "hdlr");
    }

    bool Minf(const uint8_t *data, size_t len, MP4_TRACK_S &t)
    {
        trace_.Box(3, reinterpret_cast<const uint8_t *>("minf"));
        return ForEachChild(data, len, [&](const uint8_t *type, const uint8_t *body, size_t size) {
            if (TypeIs(type, "vmhd")) {
                trace_.Box(4, type);
                Reader r(body, size);
                r.Skip(4);
                t.usGraphicsMode = r.U16();
                for (uint16_t &c : t.ausOpColor)
                    c = r.U16();
                return Checked(r, "vmhd");
            }
            if (TypeIs(type, "smhd")) {
                trace_.Box(4, type);
                Reader r(body, size);
                r.Skip(4);
                t.sBalance = static_cast<int16_t>(r.U16());
                return Checked(r, "smhd");
            }
            if (TypeIs(type, "stbl"))
                return Stbl(body, size, t.stStbl);
            // Data references are not followed; the chunk offsets are taken as positions in this
            // same file.
            if (TypeIs(type, "dinf")) {
                trace_.Box(4, type);
                return true;
            }
            // Adds back the eight header bytes that ForEachChild removed, so the size printed is
            // that of an ordinary box as a whole.
            trace_("\t\t====size: %zu\n", size + kBoxHeader);
            trace_("\t\t====type: %s\n", TypeText(type).c_str());
            return true;
        });
    }

    bool Stbl(const uint8_t *data, size_t len, MP4_STBL_S &s)
    {
        trace_.Box(4, reinterpret_cast<const uint8_t *>("stbl"));
        return ForEachChild(data, len, [&](const uint8_t *type, const uint8_t *body, size_t size) {
            if (TypeIs(type, "stsd"))
                return Stsd(body, size, s);
            if (TypeIs(type, "stts"))
                return Stts(body, size, s);
            if (TypeIs(type, "stss"))
                return Stss(body, size, s);
            if (TypeIs(type, "stsc"))
                return Stsc(body, size, s);
            if (TypeIs(type, "stsz"))
                return Stsz(body, size, s);
            if (TypeIs(type, "stz2"))
                return Stz2(body, size, s);
            if (TypeIs(type, "stco"))
                return Stco(body, size, s);
            // Composition offsets are left out: the index stamps samples in storage order at a
            // constant frame duration.
            if (TypeIs(type, "ctts"))
                return true;
            trace_("\t\t\t\t\t+%s===============mark undifined\n", TypeText(type).c_str());
            return true;
        });
    }

    // Entry count of a table of entrySize-byte entries, checked against the bytes that follow.
    bool TableCount(Reader &r, size_t entrySize, uint32_t *count, const char *box)
    {
        r.Skip(4); // version and flags
        *count = r.U32();
        // Dividing the bytes left avoids an overflow in count x entrySize. With 30 bytes left and
        // 12-byte entries, at most 2 entries pass. Callers resize their tables after this check,
        // so a false count cannot cause a huge allocation.
        if (!r.ok() || *count > r.left() / entrySize) {
            MP4_LOG(FP_LOG_ERROR, "MP4 %s table of %u entries does not fit its box", box, *count);
            return false;
        }
        return true;
    }

    bool Stsd(const uint8_t *data, size_t len, MP4_STBL_S &s)
    {
        trace_.Box(5, reinterpret_cast<const uint8_t *>("stsd"));
        Reader r(data, len);
        uint32_t count = 0;
        // Entries vary in length, so their eight-byte header is used as the least size each one
        // can have.
        if (!TableCount(r, kBoxHeader, &count, "stsd"))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            // Taken before the size is read, because the offsets used below count from the start
            // of the entry.
            const uint8_t *entry = r.here();
            uint32_t size = r.U32();
            // The reader already stands behind the four size bytes, hence size - 4. Testing
            // against kBoxHeader first keeps that subtraction from wrapping.
            if (!r.ok() || size < kBoxHeader || size - 4 > r.left()) {
                MP4_LOG(FP_LOG_ERROR, "MP4 sample description of size %u does not fit stsd", size);
                return false;
            }
            r.Skip(size - 4);
            MP4_SAMPLE_DESC_S d;
            d.ulSize = size;
            std::memcpy(d.szType, entry + 4, 4);
            trace_("\t\t\t\t\t\t+%s size: %u\n", TypeText(entry + 4).c_str(), size);
            // Other entry types keep just their type and size; their fields have a different
            // layout and are not read.
            if ((TypeIs(entry + 4, "avc1") || TypeIs(entry + 4, "hev1") || TypeIs(entry + 4, "hvc1")) &&
                !VisualEntry(entry + kBoxHeader, size - kBoxHeader, d))
                return false;
            s.descs.push_back(std::move(d));
        }
        return true;
    }

    // The fixed part takes 78 bytes behind the entry's header; the boxes that follow it hold the
    // decoder configuration.
    bool VisualEntry(const uint8_t *data, size_t len, MP4_SAMPLE_DESC_S &d)
    {
        Reader r(data, len);
        r.Skip(6);
        d.usDataRefIndex = r.U16();
        r.Skip(2 + 2 + 12);
        d.usWidth = r.U16();
        d.usHeight = r.U16();
        d.ulHorizResolution = r.U32();
        d.ulVertResolution = r.U32();
        r.Skip(4);
        d.usFrameCount = r.U16();
        if (r.Need(32)) {
            // The first of the 32 bytes is the length. A value of 200 is cut to 31, the bytes that
            // remain in the field.
            size_t n = std::min<size_t>(r.here()[0], 31); // Pascal string
            std::memcpy(d.szCompressorName, r.here() + 1, n);
        }
        r.Skip(32);
        d.usDepth = r.U16();
        r.Skip(2);
        if (!Checked(r, "visual sample entry"))
            return false;
        trace_("\t\t\t\t\t\t\twidth: %u height: %u\n", d.usWidth, d.usHeight);
        return ForEachChild(r.here(), r.left(), [&](const uint8_t *type, const uint8_t *body, size_t size) {
            // The first configuration box counts; a repeated one is ignored instead of appending
            // its parameter sets to the same lists.
            if (TypeIs(type, "avcC") && !d.bHasAvcC)
                return AvcC(body, size, d);
            if (TypeIs(type, "hvcC") && !d.bHasHvcC)
                return HvcC(body, size, d);
            return true;
        });
    }

    bool AvcC(const uint8_t *data, size_t len, MP4_SAMPLE_DESC_S &d)
    {
        Reader r(data, len);
        MP4_AVCC_S &c = d.stAvcC;
        trace_("avcC_size:%zu\n", len + kBoxHeader);
        c.ucVersion = r.U8();
        c.ucProfile = r.U8();
        c.ucCompatibility = r.U8();
        c.ucLevel = r.U8();
        // The low two bits store the length size minus one: 0xff gives 3 + 1 = 4.
        // MP4_GetOneFrameData refuses H.264 samples whose length size is not 4.
        c.ucNalLengthSize = static_cast<uint8_t>((r.U8() & 3) + 1);
        uint32_t spsCount = r.U8() & 0x1f;
        // Testing ok() in the condition stops at the first set that passes the end, instead of
        // adding empty ones for the rest of the count.
        for (uint32_t i = 0; i < spsCount && r.ok(); ++i) {
            uint16_t n = r.U16();
            trace_("sequenceParameterSetLength: %u\n", n);
            c.sps.push_back(r.Bytes(n));
        }
        uint32_t ppsCount = r.U8();
        for (uint32_t i = 0; i < ppsCount && r.ok(); ++i) {
            uint16_t n = r.U16();
            trace_("pictureParameterSetLength: %u\n", n);
            c.pps.push_back(r.Bytes(n));
        }
        d.bHasAvcC = true;
        // Bytes behind the last PPS, such as the extension fields of the High profiles, are left
        // unread and are no error.
        return Checked(r, "avcC");
    }

    bool HvcC(const uint8_t *data, size_t len, MP4_SAMPLE_DESC_S &d)
    {
        Reader r(data, len);
        MP4_HVCC_S &c = d.stHvcC;
        trace_("hvcC_size:%zu\n", len + kBoxHeader);
        // Steps over 21 bytes, so the next two reads are the byte with the length size and the
        // number of arrays.
        r.Skip(kHvcCHeader - 2);
        c.ucNalLengthSize = static_cast<uint8_t>((r.U8() & 3) + 1);
        uint32_t arrays = r.U8();
        for (uint32_t a = 0; a < arrays && r.ok(); ++a) {
            r.U8(); // completeness and NAL unit type
            uint32_t count = r.U16();
            for (uint32_t i = 0; i < count && r.ok(); ++i) {
                uint16_t n = r.U16();
                trace_("nalUnitLength: %u\n", n);
                // Units of the different arrays go into one list in file order. Their type from
                // the array header is not kept, as it can be read again from the unit's first
                // byte.
                c.nalus.push_back(r.Bytes(n));
            }
        }
        d.bHasHvcC = true;
        return Checked(r, "hvcC");
    }

    bool Stts(const uint8_t *data, size_t len, MP4_STBL_S &s)
    {
        trace_.Box(5, reinterpret_cast<const uint8_t *>("stts"));
        Reader r(data, len);
        uint32_t count = 0;
        if (!TableCount(r, 8, &count, "stts"))
            return false;
        s.stts.resize(count);
        for (MP4_STTS_ENTRY_S &e : s.stts) {
            e.ulCount = r.U32();
            e.ulDelta = r.U32();
            trace_("\t\t\t\t\t\tcount: %u delta: %u\n", e.ulCount, e.ulDelta);
        }
        return Checked(r, "stts");
    }

    bool Stss(const uint8_t *data, size_t len, MP4_STBL_S &s)
    {
        trace_.Box(5, reinterpret_cast<const uint8_t *>("stss"));
        Reader r(data, len);
        uint32_t count = 0;
        if (!TableCount(r, 4, &count, "stss"))
            return false;
        // Recorded separately from the entries because an empty table differs from a missing one:
        // with the table present but empty no sample is a sync sample, without it every sample is.
        s.bHasStss = true;
        s.stss.resize(count);
        // Sample numbers in this table start at 1, while the index counts from 0.
        for (uint32_t &n : s.stss) {
            n = r.U32();
            trace_("\t\t\t\t\t\tsync sample: %u\n", n);
        }
        return Checked(r, "stss");
    }

    bool Stsc(const uint8_t *data, size_t len, MP4_STBL_S &s)
    {
        trace_.Box(5, reinterpret_cast<const uint8_t *>("stsc"));
        Reader r(data, len);
        uint32_t count = 0;
        if (!TableCount(r, 12, &count, "stsc"))
            return false;
        // Kept in the track for reference; the index does without this table and takes chunk
        // borders from the offsets.
        s.stsc.resize(count);
        for (MP4_STSC_ENTRY_S &e : s.stsc) {
            e.ulFirstChunk = r.U32();
            e.ulSamplesPerChunk = r.U32();
            e.ulDescIndex = r.U32();
            trace_("\t\t\t\t\t\tfirst chunk: %u samples: %u description: %u\n", e.ulFirstChunk, e.ulSamplesPerChunk,
                   e.ulDescIndex);
        }
        return Checked(r, "stsc");
    }

    bool Stsz(const uint8_t *data, size_t len, MP4_STBL_S &s)
    {
        trace_.Box(5, reinterpret_cast<const uint8_t *>("stsz"));
        Reader r(data, len);
        r.Skip(4);
        s.ulSampleSize = r.U32();
        s.ulSampleCount = r.U32();
        trace_("\t\t\t\t\t\tsample size: %u count: %u\n", s.ulSampleSize, s.ulSampleCount);
        // A size other than 0 applies to all samples, and no table follows.
        if (s.ulSampleSize != 0)
            return Checked(r, "stsz");
        // Checked before the resize, by division, so that the count cannot exceed the four-byte
        // entries in the box.
        if (!r.ok() || s.ulSampleCount > r.left() / 4) {
            MP4_LOG(FP_LOG_ERROR, "MP4 stsz table of %u entries does not fit its box", s.ulSampleCount);
            return false;
        }
        s.sizes.resize(s.ulSampleCount);
        for (uint32_t &n : s.sizes) {
            n = r.U32();
            trace_("\t\t\t\t\t\tentry size: %u\n", n);
        }
        return Checked(r, "stsz");
    }

    // Compact sample sizes: 4, 8 or 16 bits per entry.
    bool Stz2(const uint8_t *data, size_t len, MP4_STBL_S &s)
    {
        trace_.Box(5, reinterpret_cast<const uint8_t *>("stz2"));
        Reader r(data, len);
        r.Skip(4 + 3);
        uint32_t bits = r.U8();
        s.ulSampleSize = 0;
        s.ulSampleCount = r.U32();
        // The widths are tested first, which keeps a bit width of 0 out of the division. Three
        // bytes left at 4 bits hold up to 6 entries.
        if (!r.ok() || (bits != 4 && bits != 8 && bits != 16) || s.ulSampleCount > r.left() * 8 / bits) {
            MP4_LOG(FP_LOG_ERROR, "MP4 stz2 table of %u entries of %u bits does not fit its box", s.ulSampleCount,
                    bits);
            return false;
        }
        s.sizes.resize(s.ulSampleCount);
        const uint8_t *p = r.here();
        for (uint32_t i = 0; i < s.ulSampleCount; ++i) {
            // With 4-bit entries the high half of a byte comes first: 0xa5 gives 10 for the even
            // sample and 5 for the odd one. The range check above covers these direct reads.
            if (bits == 16)
                s.sizes[i] = SDK_LoadBE16(p + 2 * i);
            else if (bits == 8)
                s.sizes[i] = p[i];
            else
                s.sizes[i] = (i & 1) ? (p[i / 2] & 0x0f) : (p[i / 2] >> 4);
            trace_("\t\t\t\t\t\tentry size: %u\n", s.sizes[i]);
        }
        return true;
    }

    bool Stco(const uint8_t *data, size_t len, MP4_STBL_S &s)
    {
        trace_.Box(5, reinterpret_cast<const uint8_t *>("stco"));
        Reader r(data, len);
        uint32_t count = 0;
        if (!TableCount(r, 4, &count, "stco"))
            return false;
        s.chunkOffsets.resize(count);
        // Offsets count from the start of the file, not from the media data box, so the index can
        // compare them with its file position directly.
        for (uint32_t &o : s.chunkOffsets) {
            o = r.U32();
            trace_("\t\t\t\t\t\tchunk offset: %u\n", o);
        }
        return Checked(r, "stco");
    }

    // Final check of the methods that read a fixed run of fields: reports an earlier read past the
    // end under the box's name.
    static bool Checked(const Reader &r, const char *box)
    {
        if (!r.ok())
            MP4_LOG(FP_LOG_ERROR, "MP4 %s box is shorter than its fields", box);
        return r.ok();
    }

    MP4_PARSER_S &p_;
    Tracer trace_;
};

bool IsVideo(const MP4_TRACK_S &t)
{
    return std::memcmp(t.szHandlerType, "vide", 4) == 0;
}

// The first sample description stands for the whole track. The pointer refers into the track's
// vector and is valid as long as that vector is unchanged.
const MP4_SAMPLE_DESC_S *FirstDesc(const MP4_TRACK_S &t)
{
    return t.stStbl.descs.empty() ? nullptr : &t.stStbl.descs.front();
}

bool IsHevc(const MP4_SAMPLE_DESC_S *d)
{
    return d && (std::memcmp(d->szType, "hev1", 4) == 0 || std::memcmp(d->szType, "hvc1", 4) == 0);
}

// With individual sizes the length of the table is the count, so a sample number below this value
// is a valid index into sizes.
uint64_t TrackSampleCount(const MP4_TRACK_S &t)
{
    return t.stStbl.ulSampleSize != 0 ? t.stStbl.ulSampleCount : t.stStbl.sizes.size();
}

// Checks that four-byte NAL lengths tile the sample exactly; *hevcSps tells whether one unit is
// an H.265 sequence parameter set.
bool LengthsTileSample(const uint8_t *p, size_t len, bool *hevcSps)
{
    size_t pos = 0;
    while (pos < len) {
        // Fewer than four bytes cannot hold another length, so the sample does not add up.
        if (len - pos < kNalLength)
            return false;
        uint32_t n = SDK_LoadBE32(p + pos);
        if (n > len - pos - kNalLength)
            return false;
        // The flag is set but not cleared here, so the caller has to start with false. Testing n
        // first keeps a zero-length unit at the end from reading behind the sample.
        if (n > 0 && ((p[pos + kNalLength] >> 1) & 0x3f) == kHevcNalSps)
            *hevcSps = true;
        pos += kNalLength + n;
    }
    return true;
}

// Does no range check of its own and must run only after LengthsTileSample has accepted the same
// bytes. Example: 00 00 00 02 09 f0 becomes 00 00 00 01 09 f0; the size stays the same.
void LengthsToStartCodes(uint8_t *p, size_t len)
{
    size_t pos = 0;
    while (pos < len) {
        // The length is read before it is overwritten, since it is needed to find the next unit.
        uint32_t n = SDK_LoadBE32(p + pos);
        std::memcpy(p + pos, kStartCode, sizeof(kStartCode));
        pos += kNalLength + n;
    }
}

// Whether an Annex-B buffer holds an H.265 sequence parameter set.
bool AnnexBHasHevcSps(const uint8_t *p, size_t len)
{
    for (size_t i = 0; i + 3 < len; ++i) {
        // The three-byte pattern also matches inside a four-byte start code, so both forms are
        // found.
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && ((p[i + 3] >> 1) & 0x3f) == kHevcNalSps)
            return true;
    }
    return false;
}

// Parameter sets written in front of a sync sample: the first SPS and PPS of an AVC
// configuration, or every unit of an HEVC configuration, each behind 00 00 00 01.
size_t ParameterSetPrefix(const MP4_SAMPLE_DESC_S *d, uint8_t *out, size_t room, bool *fits)
{
    *fits = true;
    std::vector<const std::vector<uint8_t> *> units;
    // An AVC configuration needs both an SPS and a PPS to be used; one without the other adds no
    // prefix.
    if (d && d->bHasAvcC && !d->stAvcC.sps.empty() && !d->stAvcC.pps.empty()) {
        units = {&d->stAvcC.sps.front(), &d->stAvcC.pps.front()};
    } else if (d && d->bHasHvcC) {
        for (const auto &n : d->stHvcC.nalus)
            units.push_back(&n);
    }
    size_t len = 0;
    for (const auto *u : units) {
        if (u->empty())
            continue;
        // len does not exceed room, so the difference cannot wrap. An SPS of 25 bytes and a PPS of
        // 4 need 29 + 2 x 4 = 37 bytes.
        if (u->size() + sizeof(kStartCode) > room - len) {
            *fits = false;
            // Units copied before this point may remain in the buffer, but the length 0 and the
            // cleared flag tell the caller to disregard them.
            return 0;
        }
        std::memcpy(out + len, kStartCode, sizeof(kStartCode));
        std::memcpy(out + len + sizeof(kStartCode), u->data(), u->size());
        len += sizeof(kStartCode) + u->size();
    }
    return len;
}

// Samples per second of a video track: the sample count over the media duration. For the clip
// writer's files (one time-scale unit per frame) this is the media time scale itself.
uint32_t VideoFrameRate(const MP4_TRACK_S &t)
{
    const uint64_t count = TrackSampleCount(t);
    const uint64_t duration = t.stMdhd.ullDuration;
    // Without samples or duration the division is impossible, so the time scale stands in for the
    // rate.
    if (count == 0 || duration == 0)
        return t.stMdhd.ulTimeScale;
    // Half the duration is added to round to the nearest whole rate: 300 samples lasting 300300
    // units at scale 30000 are 29.97 per second and give 30. The 128-bit type keeps the product
    // from overflowing.
    unsigned __int128 rate = (static_cast<unsigned __int128>(count) * t.stMdhd.ulTimeScale + duration / 2) / duration;
    return rate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rate);
}

const MP4_TRACK_S *FirstVideoTrack(const MP4_PARSER_S &p)
{
    for (const MP4_TRACK_S &t : p.tracks)
        if (IsVideo(t))
            return &t;
    return nullptr;
}

// Seeks to an absolute position and wants the full length: a short read counts as failure, a
// length of 0 as success. The file position changes as a side effect.
bool ReadAt(FILE *f, uint64_t offset, void *buf, size_t len)
{
    if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0)
        return false;
    return len == 0 || std::fread(buf, 1, len, f) == len;
}

} // namespace

// Tests the type of the first box, bytes 4 to 7. A null file or one shorter than 8 bytes gives 0.
int32_t MP4_IsMp4File(FILE *pFile)
{
    if (!pFile)
        return 0;
    uint8_t head[8];
    bool ok = ReadAt(pFile, 0, head, sizeof(head));
    // MP4_CreateMp4Parser starts at the current position, so the file is put back to its
    // beginning; rewind also clears an end-of-file state.
    std::rewind(pFile);
    return ok && TypeIs(head + 4, "ftyp") ? 1 : 0;
}

// Expects the payload of the movie box without its header and adds the tracks found to those
// already in the parser.
uint32_t MP4_ReadMoovBox(MP4_PARSER_S *pstParser, const uint8_t *pucData, size_t ulLen)
{
    if (!pstParser)
        return FP_ERR_PARAM;
    MoovReader reader(*pstParser);
    return reader.Moov(pucData, ulLen) ? FP_OK : FP_ERR_FAILED;
}

// Handles one top-level box and reports its full size, by which the caller steps to the next. The
// offset must not lie beyond the file size, since the differences are unsigned. Apart from
// headers, only the movie box and the four brand bytes are read into memory; media data is merely
// located.
uint32_t MP4_ReadBoxTree(FILE *pFile, MP4_PARSER_S *pstParser, uint64_t ullOffset, uint64_t ullFileSize,
                         uint64_t *pullBoxSize)
{
    if (!pFile || !pstParser || !pullBoxSize)
        return FP_ERR_PARAM;
    Tracer trace(pstParser->pTrace);
    uint8_t head[kLargeBoxHeader];
    if (ullFileSize - ullOffset < kBoxHeader || !ReadAt(pFile, ullOffset, head, kBoxHeader))
        return FP_ERR_FAILED;
    uint64_t size = SDK_LoadBE32(head);
    uint32_t header = kBoxHeader;
    if (size == 1) {
        // Completes the header in place: the 64-bit size goes behind the eight bytes already read.
        if (ullFileSize - ullOffset < kLargeBoxHeader || !ReadAt(pFile, ullOffset + kBoxHeader, head + 8, 8))
            return FP_ERR_FAILED;
        size = SDK_LoadBE64(head + 8);
        header = kLargeBoxHeader;
    }
    const uint8_t *type = head + 4;
    // Same limits as in ForEachChild. A size of at least the header also guarantees that the
    // caller's loop moves on.
    if (size < header || size > ullFileSize - ullOffset) {
        MP4_LOG(FP_LOG_ERROR, "MP4_CreateMp4Parser fail, box %s at %llu has size %llu, file size %llu",
                TypeText(type).c_str(), static_cast<unsigned long long>(ullOffset),
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(ullFileSize));
        return FP_ERR_FAILED;
    }
    *pullBoxSize = size;
    const uint64_t payload = size - header;

    if (TypeIs(type, "moov")) {
        trace.Box(0, type);
        // The size is already set, so the caller can step over a repeated movie box.
        if (pstParser->bHasMoov)
            return FP_OK; // the first movie box describes the file
        // Limits the memory taken for the payload, whose size comes straight from the file.
        if (payload > MP4_MAX_MOOV_SIZE) {
            MP4_LOG(FP_LOG_ERROR, "MP4_CreateMp4Parser fail, moov of %llu bytes",
                    static_cast<unsigned long long>(payload));
            return FP_ERR_FAILED;
        }
        std::vector<uint8_t> body(static_cast<size_t>(payload));
        if (!ReadAt(pFile, ullOffset + header, body.data(), body.size()))
            return FP_ERR_FAILED;
        pstParser->bHasMoov = true;
        return MP4_ReadMoovBox(pstParser, body.data(), body.size());
    }
    if (TypeIs(type, "mdat")) {
        trace.Box(0, type);
        // Index entries and the media data borders are 32-bit file offsets, so the box has to end
        // within that range.
        if (ullOffset + size > UINT32_MAX) {
            MP4_LOG(FP_LOG_ERROR, "MP4_CreateMp4Parser fail, media data beyond 4 GiB");
            return FP_ERR_FAILED;
        }
        pstParser->ulMdatStart = static_cast<uint32_t>(ullOffset + header);
        pstParser->ulMdatEnd = static_cast<uint32_t>(ullOffset + size);
        pstParser->bHasMdat = true;
        trace("\t\tmdat data offset:%u\n", pstParser->ulMdatStart);
        return FP_OK;
    }
    if (TypeIs(type, "ftyp")) {
        trace.Box(0, type);
        uint8_t brand[8] = {};
        // A brand that cannot be read is no error; it appears in the trace and decides nothing.
        if (payload >= 4 && ReadAt(pFile, ullOffset + header, brand, 4))
            trace("\t\tbrand: %s\n", TypeText(brand).c_str());
        return FP_OK;
    }
    if (TypeIs(type, "free")) {
        trace.Box(0, type);
        return FP_OK;
    }
    trace("%s==mark undifined\n", TypeText(type).c_str());
    return FP_OK;
}

// Walks the media data from start to end and adds one entry per sample of whichever track owns the
// bytes there. Example: data starts at 48, a video chunk at 48 holds samples of 100 and 50 bytes,
// and an audio chunk starts at 198. The entries are video at 48, video at 148 and audio at 198.
// Needs the tracks and the media data borders, so it runs after the box walk.
uint32_t MP4_BuildSampleIndex(MP4_PARSER_S *pstParser)
{
    if (!pstParser)
        return FP_ERR_PARAM;
    MP4_PARSER_S &p = *pstParser;
    p.index.clear();
    p.ulVideoTrack = MP4_NO_TRACK;
    for (uint32_t i = 0; i < p.tracks.size(); ++i)
        if (IsVideo(p.tracks[i]))
            p.ulVideoTrack = i; // the last video track is indexed

    const MP4_TRACK_S *video = p.ulVideoTrack == MP4_NO_TRACK ? nullptr : &p.tracks[p.ulVideoTrack];
    p.ulFrameDuration = 0;
    if (video) {
        uint64_t count = TrackSampleCount(*video);
        uint32_t scale = video->stMdhd.ulTimeScale;
        if (count != 0 && scale != 0) {
            // Average length of a frame in time stamp units: 250 samples over 250 units at scale
            // 25 give MP4_TIMESTAMP_HZ / 25, that is 40 ms. The product is formed in 128 bits
            // because the duration can take 64.
            unsigned __int128 d =
                static_cast<unsigned __int128>(video->stMdhd.ullDuration) * MP4_TIMESTAMP_HZ / count / scale;
            p.ulFrameDuration = d > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(d);
        }
    }
    // A file without media data is accepted and leaves the index empty, so the first read reports
    // the end of the file.
    if (!p.bHasMdat)
        return FP_OK;

    // Position of the walk within one track: the next chunk offset to compare and the next sample
    // to place, both counted from 0.
    struct Cursor {
        size_t chunk = 0;
        uint64_t sample = 0;
    };
    std::vector<Cursor> cursor(p.tracks.size());
    size_t syncCursor = 0;
    p.ullRunningTimeStamp = 0;
    p.ulCurTrack = MP4_NO_TRACK;
    uint64_t offset = p.ulMdatStart;
    const uint64_t end = p.ulMdatEnd;

    while (offset < end) {
        // A chunk whose offset lies behind can no longer start a sample.
        uint32_t match = MP4_NO_TRACK;
        for (uint32_t t = 0; t < p.tracks.size(); ++t) {
            const std::vector<uint32_t> &co = p.tracks[t].stStbl.chunkOffsets;
            // The chunk cursors only move forward, so the offsets of a track are expected in
            // ascending order.
            while (cursor[t].chunk < co.size() && co[cursor[t].chunk] < offset)
                ++cursor[t].chunk;
            if (match == MP4_NO_TRACK && cursor[t].chunk < co.size() && co[cursor[t].chunk] == offset)
                match = t;
        }
        // -1 marks a sample that continues a chunk; the sample at a chunk's start carries the
        // chunk number.
        int32_t chunkNo = -1;
        if (match != MP4_NO_TRACK) {
            p.ulCurTrack = match;
            // Using up the chunk here keeps it from matching again when a sample of size 0 leaves
            // the offset unchanged.
            chunkNo = static_cast<int32_t>(std::min<size_t>(cursor[match].chunk++, INT32_MAX));
        }
        // Without a new chunk at this position the previous track goes on, because the samples of
        // a chunk lie back to back. This is why the samples-per-chunk table is not needed.
        uint32_t cur = p.ulCurTrack;
        if (cur == MP4_NO_TRACK || cursor[cur].sample >= TrackSampleCount(p.tracks[cur])) {
            // Nothing continues here: go on at the next chunk that starts ahead, if any.
            uint64_t next = UINT64_MAX;
            for (uint32_t t = 0; t < p.tracks.size(); ++t) {
                const std::vector<uint32_t> &co = p.tracks[t].stStbl.chunkOffsets;
                if (cursor[t].chunk < co.size())
                    next = std::min<uint64_t>(next, co[cursor[t].chunk]);
            }
            if (next >= end)
                break;
            offset = next;
            // After a jump no track may simply continue; the chunk starting at the new offset has
            // to name its owner.
            p.ulCurTrack = MP4_NO_TRACK;
            continue;
        }
        const MP4_STBL_S &stbl = p.tracks[cur].stStbl;
        const uint64_t sampleNo = cursor[cur].sample;
        // The test against TrackSampleCount above guarantees that sampleNo is within the size
        // table.
        const uint64_t size = stbl.ulSampleSize != 0 ? stbl.ulSampleSize : stbl.sizes[sampleNo];
        // The upper limit of INT32_MAX is there because lSize is a signed 32-bit field.
        if (size > end - offset || size > INT32_MAX) {
            MP4_LOG(FP_LOG_ERROR,
                    "MP4_BuildSampleIndex fail, sample %llu of %llu bytes at %llu passes the media data end %llu",
                    static_cast<unsigned long long>(sampleNo), static_cast<unsigned long long>(size),
                    static_cast<unsigned long long>(offset), static_cast<unsigned long long>(end));
            return FP_ERR_FAILED;
        }
        if (p.index.size() >= MP4_MAX_INDEX_ENTRIES) {
            MP4_LOG(FP_LOG_ERROR, "MP4_BuildSampleIndex fail, more than %u samples", MP4_MAX_INDEX_ENTRIES);
            return FP_ERR_FAILED;
        }
        MP4_INDEX_S e{};
        e.ulOffset = static_cast<uint32_t>(offset);
        e.lSize = static_cast<int32_t>(size);
        e.ulTrack = cur;
        e.ulSampleNo = static_cast<uint32_t>(sampleNo);
        e.lChunkNo = chunkNo;
        // Samples of other tracks get the running video time as well, which is the time of the
        // next video sample in the file.
        e.ullTimeStamp = p.ullRunningTimeStamp;
        if (cur == p.ulVideoTrack) {
            if (!stbl.bHasStss) {
                e.ulSync = 1; // no sync sample table: every sample is a sync sample
            } else {
                // Table entries start at 1, so { 1, 31 } marks the samples 0 and 30. The cursor
                // moves forward only and therefore expects an ascending table.
                while (syncCursor < stbl.stss.size() && stbl.stss[syncCursor] < sampleNo + 1)
                    ++syncCursor;
                if (syncCursor < stbl.stss.size() && stbl.stss[syncCursor] == sampleNo + 1) {
                    e.ulSync = 1;
                    ++syncCursor;
                }
            }
            // Advanced after the entry took its value, so the first video sample is at time 0.
            p.ullRunningTimeStamp += p.ulFrameDuration;
        }
        ++cursor[cur].sample;
        p.index.push_back(e);
        offset += size;
    }
    return FP_OK;
}

// Returns a parser that the caller owns and frees with MP4_DestroyMp4Parser, or null on failure.
// The media file is not kept, while the trace file is remembered in the parser; neither is closed
// here.
MP4_PARSER_S *MP4_CreateMp4Parser(FILE *pFile, FILE *pTrace)
{
    if (!pFile)
        return nullptr;
    // Frees the parser on each early return below; release() at the end hands it over.
    std::unique_ptr<MP4_PARSER_S> p(new (std::nothrow) MP4_PARSER_S);
    if (!p)
        return nullptr;
    p->pTrace = pTrace;
    // Parsing begins at the current file position, not necessarily at 0.
    off_t start = ftello(pFile);
    if (start < 0 || fseeko(pFile, 0, SEEK_END) != 0)
        return nullptr;
    off_t fileSize = ftello(pFile);
    if (fileSize < start)
        return nullptr;

    uint64_t pos = static_cast<uint64_t>(start);
    const uint64_t size = static_cast<uint64_t>(fileSize);
    // Fewer than eight bytes at the end cannot hold a box header and are ignored. The box size was
    // checked against the rest of the file, so the subtraction cannot wrap.
    while (size - pos >= kBoxHeader) {
        uint64_t boxSize = 0;
        if (MP4_ReadBoxTree(pFile, p.get(), pos, size, &boxSize) != FP_OK) {
            MP4_LOG(FP_LOG_ERROR, "MP4_CreateMp4Parser fail, malformed box at %llu",
                    static_cast<unsigned long long>(pos));
            return nullptr;
        }
        pos += boxSize;
    }
    // Comes after the loop because the movie box may stand before or behind the media data, and
    // the index needs both.
    if (MP4_BuildSampleIndex(p.get()) != FP_OK)
        return nullptr;
    if (p->pTrace != nullptr) {
        std::fflush(p->pTrace);
    }
    return p.release();
}

// A null parser is ignored, as delete does nothing with it.
void MP4_DestroyMp4Parser(MP4_PARSER_S *pstParser)
{
    delete pstParser;
}

// Compares the first four characters and returns the first matching track. The pointer refers into
// the parser and ends with it.
const MP4_TRACK_S *MP4_FindTrackByHandler(const MP4_PARSER_S *pstParser, const char *pcHandler)
{
    if (!pstParser || !pcHandler)
        return nullptr;
    for (const MP4_TRACK_S &t : pstParser->tracks)
        if (std::strncmp(t.szHandlerType, pcHandler, 4) == 0)
            return &t;
    return nullptr;
}

uint32_t MP4_GetMp4Info(const MP4_PARSER_S *pstParser, MP4_INFO_S *pstInfo)
{
    if (!pstParser || !pstInfo) {
        MP4_LOG(FP_LOG_ERROR, "MP4_GetMp4Info fail, Mp4info is null");
        return FP_ERR_PARAM;
    }
    const MP4_MVHD_S &m = pstParser->stMvhd;
    // Whole seconds, rounded down: 10.9 s are reported as 10. A time scale of 0 gives 0 instead of
    // a division by zero.
    uint64_t seconds = m.ulTimeScale ? m.ullDuration / m.ulTimeScale : 0;
    pstInfo->ulDuration = seconds > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(seconds);
    const MP4_TRACK_S *video = FirstVideoTrack(*pstParser);
    if (video) {
        pstInfo->ulFrameRate = VideoFrameRate(*video);
    } else {
        // A missing video track is logged but is no error; the caller gets the default rate and
        // FP_OK.
        pstInfo->ulFrameRate = MP4_DEFAULT_FRAME_RATE;
        MP4_LOG(FP_LOG_WARN, "MP4_GetMp4Info fail, not find video trak");
    }
    return FP_OK;
}

// Delivers the entry at the read cursor into the caller's buffer and advances. A sync sample gets
// the parameter sets of the configuration in front, then the sample is read behind them and its
// lengths are turned into start codes. The result is the Annex B form a decoder expects.
uint32_t MP4_GetOneFrameData(FILE *pFile, MP4_PARSER_S *pstParser, FP_FRAME_S *pstFrame)
{
    if (!pstParser) {
        MP4_LOG(FP_LOG_ERROR, "MP4_GetOneFrameData fail, Mp4info is null");
        return FP_ERR_PARAM;
    }
    if (!pFile || !pstFrame || !pstFrame->pucData)
        return FP_ERR_PARAM;
    // Cleared ahead of the other checks, so a call that fails later leaves a data length of 0
    // rather than that of the previous frame.
    pstFrame->ulDataLen = 0;
    pstFrame->lStreamKind = 0;
    pstFrame->lFrameType = 0;
    pstFrame->ullTimeStamp = 0;
    MP4_PARSER_S &p = *pstParser;
    if (p.lReadCursor < 0 || static_cast<size_t>(p.lReadCursor) >= p.index.size()) {
        MP4_LOG(FP_LOG_INFO, "MP4_GetOneFrameData info, file read complete");
        return FP_ERR_END_OF_FILE;
    }
    // The entry is taken whatever happens below: a sample that cannot be delivered is skipped.
    const MP4_INDEX_S &e = p.index[static_cast<size_t>(p.lReadCursor++)];
    const MP4_TRACK_S &track = p.tracks[e.ulTrack];
    const MP4_SAMPLE_DESC_S *desc = FirstDesc(track);
    uint8_t *buf = pstFrame->pucData;
    const size_t room = pstFrame->ulBufSize;
    const size_t size = static_cast<size_t>(e.lSize);

    size_t prefix = 0;
    // Only entries of the indexed video track can carry the sync mark, so audio never gets a
    // prefix.
    if (e.ulSync) {
        bool fits = true;
        prefix = ParameterSetPrefix(desc, buf, room, &fits);
        if (!fits) {
            MP4_LOG(FP_LOG_ERROR, "MP4_GetOneFrameData fail, parameter sets longer than the buffer of %zu bytes", room);
            return FP_ERR_PARAM;
        }
    }
    // The prefix was fitted into the room, so the difference cannot wrap.
    if (size > room - prefix) {
        MP4_LOG(FP_LOG_ERROR, "MP4_GetOneFrameData fail, sample of %zu bytes, buffer of %zu bytes", size + prefix,
                room);
        return FP_ERR_PARAM;
    }
    // Reading straight to the final place behind the prefix saves a second buffer and a copy.
    if (!ReadAt(pFile, e.ulOffset, buf + prefix, size)) {
        MP4_LOG(FP_LOG_ERROR, "MP4_GetOneFrameData fail, read of %zu bytes at %u failed", size, e.ulOffset);
        return FP_ERR_FAILED;
    }
    uint8_t *sample = buf + prefix;

    if (e.ulTrack == p.ulVideoTrack) {
        if (IsHevc(desc)) {
            pstFrame->lStreamKind = FP_KIND_H265;
            bool ownSps = false;
            // Looked at before the lengths: the value 1 would mean a unit of one byte, yet an
            // H.265 unit header alone takes two.
            if (size >= 4 && SDK_LoadBE32(sample) == 1) {
                ownSps = AnnexBHasHevcSps(sample, size); // stored with start codes: passed as stored
            } else if (LengthsTileSample(sample, size, &ownSps)) {
                LengthsToStartCodes(sample, size);
            } else if (size >= 3 && sample[0] == 0 && sample[1] == 0 && sample[2] == 1) {
                // Bytes 00 00 01 xx could also be a length from 256 to 511, so they count as a
                // start code only after reading them as lengths has failed.
                ownSps = AnnexBHasHevcSps(sample, size);
            } else {
                MP4_LOG(FP_LOG_ERROR, "MP4_GetOneFrameData fail, NAL unit lengths of sample %u pass its end",
                        e.ulSampleNo);
                return FP_ERR_FAILED;
            }
            if (ownSps && prefix != 0) { // the sample carries its parameter sets in-band
                // Sending the parameter sets twice is avoided by moving the sample over the
                // prefix. Source and target can overlap, which rules out memcpy.
                std::memmove(buf, sample, size);
                prefix = 0;
            }
        } else {
            pstFrame->lStreamKind = FP_KIND_H264;
            bool unused = false;
            // With an avcC box the length size has to be four; without one, four is assumed and
            // the tiling check has to confirm it.
            const bool lengthsOk = !(desc && desc->bHasAvcC && desc->stAvcC.ucNalLengthSize != kNalLength) &&
                                   LengthsTileSample(sample, size, &unused);
            if (!lengthsOk) {
                MP4_LOG(FP_LOG_ERROR, "MP4_GetOneFrameData fail, NAL unit lengths of sample %u pass its end",
                        e.ulSampleNo);
                return FP_ERR_FAILED;
            }
            LengthsToStartCodes(sample, size);
        }
        pstFrame->lFrameType = e.ulSync ? FP_FRAME_KEY : FP_FRAME_OTHER;
    } else {
        pstFrame->lStreamKind = FP_KIND_AUDIO;
        // Audio frames can be decoded on their own and are reported as key frames.
        pstFrame->lFrameType = FP_FRAME_KEY;
    }
    pstFrame->ulDataLen = static_cast<uint32_t>(prefix + size);
    pstFrame->ullTimeStamp = e.ullTimeStamp;
    // Remembers the second of the last delivered sample for MP4_GetCurSampleIndex; reads that fail
    // or reach the end leave it as it was.
    p.ulCurSecond.store(static_cast<uint32_t>(std::min<uint64_t>(e.ullTimeStamp / MP4_TIMESTAMP_HZ, UINT32_MAX)));
    return FP_OK;
}

// Moves the read cursor to the first sync sample at or after the wanted second. At 25 fps, second
// 2 is video sample 50; with key frames at 0, 30 and 60 reading goes on at 60, which is 2.4 s.
uint32_t MP4_SetPlayTime(FILE *pFile, MP4_PARSER_S *pstParser, uint32_t ulSeconds)
{
    (void)pFile;
    if (!pstParser) {
        MP4_LOG(FP_LOG_ERROR, "MP4_SetPlayTime fail, Mp4info is null");
        return FP_ERR_PARAM;
    }
    MP4_PARSER_S &p = *pstParser;
    const MP4_TRACK_S *video = FirstVideoTrack(p);
    uint64_t rate = MP4_DEFAULT_FRAME_RATE;
    if (video) {
        rate = VideoFrameRate(*video);
    } else {
        MP4_LOG(FP_LOG_ERROR, "MP4_GetMp4Info fail, not find video trak");
    }
    // Formed in 64 bits, as the product of two 32-bit values can exceed 32.
    const uint64_t target = uint64_t{ulSeconds} * rate;
    uint64_t seen = 0;
    size_t at = p.index.size();
    for (size_t i = 0; i < p.index.size(); ++i) {
        // Counts video entries alone, because the index mixes the tracks. Without a video track
        // nothing matches and the call ends in FP_ERR_FAILED.
        if (p.index[i].ulTrack != p.ulVideoTrack)
            continue;
        if (seen++ == target) {
            at = i;
            break;
        }
    }
    if (at == p.index.size()) {
        MP4_LOG(FP_LOG_ERROR, "MP4_SetPlayTime fail, not find Index");
        // A time beyond the last video sample leaves the read cursor where it was.
        return FP_ERR_FAILED;
    }
    // Audio entries have no sync mark and are passed over too. If no sync sample follows, the
    // cursor ends up behind the index: this call succeeds and the next read reports the end of the
    // file.
    while (at < p.index.size() && !p.index[at].ulSync)
        ++at;
    p.lReadCursor = static_cast<int32_t>(std::min<size_t>(at, INT32_MAX));
    return FP_OK;
}

// Gives the playing time in whole seconds, not a sample number. After MP4_SetPlayTime it keeps the
// old value until the next frame has been read.
uint32_t MP4_GetCurSampleIndex(const MP4_PARSER_S *pstParser, int32_t *plSeconds)
{
    if (!pstParser || !plSeconds) {
        MP4_LOG(FP_LOG_ERROR, "MP4_GetCurSampleIndex fail, Mp4info is null");
        return FP_ERR_PARAM;
    }
    *plSeconds = static_cast<int32_t>(std::min<uint32_t>(pstParser->ulCurSecond.load(), INT32_MAX));
    return FP_OK;
}
