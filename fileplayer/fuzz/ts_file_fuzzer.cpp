// MPEG-TS clips read by the file player's file source: probing, PCR properties, frame reads and
// PCR seeks over the input as a file. The first byte picks seek targets; the rest is the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fp_file.h"

namespace {
constexpr int kMaxReads = 4000; // frames read per input at most
void Quiet(uint32_t, uint32_t, uint32_t, const char *, uint32_t, const char *) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool quiet = (Player_SetWriteLogCB(Quiet), true);
    (void)quiet;
    if (size < 2)
        return 0;
    const uint8_t seeds = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    if (file.size() >= 8 && std::memcmp(file.data() + 4, "ftyp", 4) == 0)
        return 0; // MP4 has its own target
    FILE *f = fmemopen(file.data(), file.size(), "rb");
    if (f == nullptr)
        return 0;
    FP_FILE_S src{};
    if (File_CreateFromStream(f, &src) != 0)
        return 0; // the source closed the stream
    FP_FRAME_S frame{};
    const uint32_t duration = src.ulDuration.load();
    uint32_t targets[3] = {seeds % 4u, duration ? (seeds * 7u) % (duration + 2) : 1u, duration / 2 + 1};
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < kMaxReads; ++i) {
            uint32_t rc = File_ReadOneFrame(&src, &frame);
            if (rc == FP_ERR_END_OF_FILE)
                break;
            if (rc == 0 && (frame.pucData != src.pucFrameBuf || frame.ulDataLen > FP_FRAME_BUF_SIZE))
                std::abort();
        }
        int32_t seconds = 0;
        File_GetPlayTime(&src, &seconds);
        if (round < 3)
            File_SetPlayTime(&src, targets[round]);
    }
    File_DestroyFileParser(&src);
    return 0;
}
