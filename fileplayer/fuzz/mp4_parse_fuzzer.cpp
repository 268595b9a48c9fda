// MP4 reader over arbitrary bytes: open, read every frame, seek, read again.
#include <cstdio>
#include <vector>

#include "mp4_parse.h"

namespace {
FILE *g_null = nullptr;
std::vector<uint8_t> *g_buffer = nullptr;
constexpr uint32_t kSmallBuffer = 4096; // exercises the too-long path as well
constexpr int kMaxReads = 4096;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_null = std::fopen("/dev/null", "w");
    // Allocated once and reused by every input, so no run pays for a fresh 2 MiB buffer.
    g_buffer = new std::vector<uint8_t>(FP_FRAME_BUF_SIZE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The stream reads the input in place; mode "rb" keeps it read-only, which is why casting away
    // const is acceptable.
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!f)
        return 0;
    MP4_IsMp4File(f);
    MP4_PARSER_S *p = MP4_CreateMp4Parser(f, g_null);
    if (p) {
        MP4_INFO_S info;
        MP4_GetMp4Info(p, &info);
        FP_FRAME_S frame{};
        frame.pucData = g_buffer->data();
        for (int pass = 0; pass < 2; ++pass) {
            frame.ulBufSize = pass == 0 ? FP_FRAME_BUF_SIZE : kSmallBuffer;
            // Only the end of the file stops the reads early; after any other error the next read
            // is tried, up to 4096 per pass.
            for (int i = 0; i < kMaxReads && MP4_GetOneFrameData(f, p, &frame) != FP_ERR_END_OF_FILE; ++i) {
            }
            // After pass 0 this seeks to 0, so pass 1 reads again with the small buffer; the seek
            // to 1 is followed by no reads.
            MP4_SetPlayTime(f, p, pass);
        }
        int32_t seconds;
        MP4_GetCurSampleIndex(p, &seconds);
        MP4_DestroyMp4Parser(p);
    }
    std::fclose(f);
    return 0;
}
