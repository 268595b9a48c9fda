// H.265 picture size over arbitrary frames.
#include <cstddef>

#include "h265_sps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    H265_SPS_READER_S r{};
    H265_GetPictureSize(data, static_cast<uint32_t>(size), &r);
    return 0;
}
