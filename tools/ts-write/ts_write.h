// MPEG-TS recordings in the devices' dialect, written through the converter's packetiser
// (drv_ts.h): each access unit of an Annex-B stream becomes one frame, a key frame starts with a
// PAT and a PMT, every frame's first packet carries a PCR (its decoding time) and its last packet
// the transport_priority bit. H.265 streams are listed with stream type 0x24.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tswrite {

struct AccessUnit {
    std::vector<uint8_t> bytes; // Annex B
    bool key = false;           // IDR (H.264) or IRAP (H.265)
};

// The access units of an Annex-B stream, in stream order.
std::vector<AccessUnit> SplitAccessUnits(const uint8_t *data, size_t len, bool h265);

struct Options {
    bool h265 = false;
    uint32_t frameRate = 25; // decoding times step by 90000 / frameRate ticks
    uint32_t stepTicks = 0;  // or by this many ticks when not 0
    uint64_t firstTime = 0;  // decoding time of the first unit, 90 kHz
    size_t pieceLen = 60000; // bytes per frame piece handed to the packetiser
};

// The packets of every access unit (one entry per unit). Units before the first key frame are
// left out (the packetiser needs a key frame first). Empty on a packetiser failure.
std::vector<std::vector<uint8_t>> MuxAccessUnits(const std::vector<AccessUnit> &units, const Options &options);

// Writes the units as a TS file. false when a unit cannot be multiplexed or the file written.
bool WriteTsFile(const std::string &path, const std::vector<AccessUnit> &units, const Options &options);

// Reads an Annex-B file and writes it as a TS file.
bool WriteTsFromAnnexB(const std::string &in, const std::string &out, const Options &options);

} // namespace tswrite
