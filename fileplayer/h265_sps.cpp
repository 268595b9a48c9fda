// H.265 picture size from the sequence parameter set at the front of a frame.
#include "h265_sps.h"

namespace {

constexpr uint8_t kNalSps = 0x42;      // first header byte of an SPS (type 33, layer 0)
constexpr uint8_t kNalTrailR = 0x02;   // TRAIL_R slice (type 1)
constexpr uint8_t kNalIdrWRadl = 0x26; // IDR_W_RADL slice (type 19)
constexpr uint32_t kStartCodeLen = 3;  // 00 00 01
constexpr uint32_t kNalHeaderLen = 2;
constexpr uint32_t kEmulationPrevention = 0x03;
constexpr uint32_t kMaxUeBits = 31;   // longest Exp-Golomb prefix read
constexpr uint32_t kProfileBits = 88; // sub-layer profile: u(2) u(1) u(5) u(32) 4 x u(1) u(44)
constexpr uint32_t kMaxSubLayerSlots = 8;

bool DataLeft(const H265_SPS_READER_S *r)
{
    return r->lBitsLeft > 0 || r->ulPos < r->ulSize;
}

} // namespace

extern "C" {

uint32_t H265_ReadByte(H265_SPS_READER_S *r)
{
    if (!r->pucData || r->ulPos >= r->ulSize)
        return 0;
    uint32_t b = r->pucData[r->ulPos++];
    if (b == 0) {
        if (r->lZeroRun == 1 && r->ulPos < r->ulSize && r->pucData[r->ulPos] == kEmulationPrevention) {
            ++r->ulPos;
            r->lZeroRun = 0;
        } else {
            ++r->lZeroRun;
        }
        return 0;
    }
    r->lZeroRun = 0;
    return b;
}

uint32_t H265_ReadBit(H265_SPS_READER_S *r)
{
    if (r->lBitsLeft <= 0) {
        if (!r->pucData || r->ulPos >= r->ulSize)
            return 0; // past the end: no byte is loaded
        r->ulCurByte = H265_ReadByte(r);
        r->lBitsLeft = 8;
    }
    --r->lBitsLeft;
    return (r->ulCurByte >> r->lBitsLeft) & 1u;
}

uint32_t H265_ReadBits(H265_SPS_READER_S *r, uint32_t ulBits)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < ulBits; ++i)
        v = (v << 1) | H265_ReadBit(r); // only the low bits are kept
    return static_cast<uint32_t>(v);
}

uint32_t H265_ReadUe(H265_SPS_READER_S *r)
{
    uint32_t zeros = 0;
    while (DataLeft(r) && H265_ReadBit(r) == 0) {
        if (++zeros > kMaxUeBits)
            return UINT32_MAX;
    }
    return H265_ReadBits(r, zeros) + ((1u << zeros) - 1u);
}

int32_t H265_GetPictureSize(const uint8_t *pucFrame, uint32_t ulLength, H265_SPS_READER_S *r)
{
    if (!pucFrame || !r || ulLength < H265_MIN_FRAME_LEN)
        return 0;

    // The SPS must come before any picture data.
    bool found = false;
    for (uint32_t i = 0; i + kStartCodeLen < ulLength; ++i) {
        if (pucFrame[i] != 0 || pucFrame[i + 1] != 0 || pucFrame[i + 2] != 1)
            continue;
        const uint8_t header = pucFrame[i + kStartCodeLen];
        if (header == kNalSps) {
            const uint32_t payload = i + kStartCodeLen + kNalHeaderLen;
            if (payload <= ulLength) {
                r->pucData = pucFrame + payload;
                r->ulSize = ulLength - payload;
                found = true;
            }
            break;
        }
        if (header == kNalTrailR || header == kNalIdrWRadl)
            return 0;
    }
    if (!found)
        return 0; // no SPS: a size of 0 x 0 would make no decoder

    H265_ReadBits(r, 4); // sps_video_parameter_set_id
    const uint32_t maxSubLayersMinus1 = H265_ReadBits(r, 3);
    if (maxSubLayersMinus1 >= H265_MAX_SUB_LAYERS)
        return 0;
    H265_ReadBits(r, 1); // sps_temporal_id_nesting_flag

    // profile_tier_level(1, sps_max_sub_layers_minus1)
    H265_ReadBits(r, 2); // general_profile_space
    H265_ReadBits(r, 1); // general_tier_flag
    r->ulProfile = H265_ReadBits(r, 5);
    H265_ReadBits(r, 32); // general_profile_compatibility_flag[32]
    H265_ReadBits(r, 4);  // progressive, interlaced, non-packed, frame-only source flags
    H265_ReadBits(r, 44); // reserved bits
    r->ulLevel = H265_ReadBits(r, 8);
    uint32_t profilePresent[kMaxSubLayerSlots] = {};
    uint32_t levelPresent[kMaxSubLayerSlots] = {};
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = H265_ReadBits(r, 1);
        levelPresent[i] = H265_ReadBits(r, 1);
    }
    if (maxSubLayersMinus1 > 0) {
        for (uint32_t i = maxSubLayersMinus1; i < kMaxSubLayerSlots; ++i)
            H265_ReadBits(r, 2); // reserved_zero_2bits
    }
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i])
            H265_ReadBits(r, kProfileBits);
        if (levelPresent[i])
            H265_ReadBits(r, 8);
    }

    if (H265_ReadUe(r) >= H265_MAX_SPS_ID)
        return 0; // sps_seq_parameter_set_id
    const uint32_t chromaFormatIdc = H265_ReadUe(r);
    if (chromaFormatIdc > H265_MAX_CHROMA_FORMAT)
        return 0;
    if (chromaFormatIdc == 3)
        H265_ReadBits(r, 1); // separate_colour_plane_flag
    r->ulWidth = H265_ReadUe(r);
    r->ulHeight = H265_ReadUe(r);
    if (H265_ReadBits(r, 1)) { // conformance_window_flag: offsets read, the coded size is kept
        for (int i = 0; i < 4; ++i)
            H265_ReadUe(r);
    }
    const uint32_t bitDepthLuma = H265_ReadUe(r);
    const uint32_t bitDepthChroma = H265_ReadUe(r);
    if (r->ulWidth == 0 || r->ulHeight == 0 || r->ulWidth > H265_MAX_PICTURE_DIMENSION ||
        r->ulHeight > H265_MAX_PICTURE_DIMENSION)
        return 0;
    return bitDepthLuma == bitDepthChroma ? 1 : 0;
}

} // extern "C"
