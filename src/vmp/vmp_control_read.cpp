// The values of a recorder's control answers as the public records hold them.
#include "vmp/vmp_control_read.h"

#include <algorithm>

#include <cstddef>
#include <cstring>

#include "sdk_convert.h"
#include "sdk_text.h"

namespace {

// The codec's configuration record mirrors the public one field for field.
static_assert(sizeof(VMP_STREAM_CFG_S) == sizeof(tagVOLDEXStreamCfg));
// The memcpy conversions at the end of this file rely on these checks: a field added or moved in
// just one of the records stops the build instead of shifting values.
static_assert(offsetof(VMP_STREAM_CFG_S, iImageQuality) == offsetof(tagVOLDEXStreamCfg, iImageQuality));
static_assert(offsetof(VMP_STREAM_CFG_S, iVinFrameRate) == offsetof(tagVOLDEXStreamCfg, iVinFrameRate));
static_assert(sizeof(VMP_VIDEO_CFG_S) == sizeof(tagVOLDEXVideoCfg));
static_assert(offsetof(VMP_VIDEO_CFG_S, astStreamInfo) == offsetof(tagVOLDEXVideoCfg, astStreamInfo));
static_assert(VMP_MAX_STREAMS == VOLDEX_MAX_STREAMS);

// Pins the sizes of two public records, so a changed field is noticed at build time.
static_assert(sizeof(tagVOLDEXVideoChlDetailInfo) == 148);
static_assert(sizeof(tagVOLDEXAlarmLogInfo) == 120);

// N is deduced from the array itself, so a buffer too short for an address fails to compile, and a
// bare pointer is not accepted.
template <size_t N>
void AddressText(uint32_t ulIP, char (&out)[N])
{
    static_assert(N >= SDK_IP_STR_LEN);
    SDK_IPIntToStr(ulIP, out);
}

constexpr size_t kChannelNameChars = 63;
constexpr size_t kLogUserNameChars = 19;

// Defined for negative char values too, for which std::isdigit is not.
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void VMP_ReadChannelInfo(const BP_IE_S *pstIE, tagVOLDEXVideoChlDetailInfo *pstOut)
{
    *pstOut = tagVOLDEXVideoChlDetailInfo{};
    // The output is already cleared, so a null element leaves zeros and not the caller's old data.
    if (pstIE == nullptr) {
        return;
    }
    const auto info = VMP_ReadIE<VMP_IE_CHANNEL_INFO_S>(pstIE);
    pstOut->ulChannelID = info.stChannelId.ucChannel;
    // Any other kind gives 0.
    pstOut->ulIsIPC = info.stChannelId.ucKind == VMP_CHANNEL_KIND_IP ? 1 : 0;
    // The source field need not be terminated: at most its size is read.
    SDK_CopyText(pstOut->szName, info.szName, std::min(kChannelNameChars, sizeof info.szName));
    pstOut->ulStatus = info.ucStatus;
    pstOut->ulStreamCnt = info.ucStreamCnt;
    pstOut->ulCameraType = info.ucCameraType;
    AddressText(info.ulIP, pstOut->szAddress);
}

uint32_t VMP_LogChannelNumber(const char *pcText, size_t ulLen)
{
    if (pcText == nullptr) {
        return 0;
    }
    // "Camera 12" is cut to "Camera 1" and so gives 1, not 12.
    const size_t len = ulLen < VMP_LOG_CHANNEL_TEXT_LEN ? ulLen : VMP_LOG_CHANNEL_TEXT_LEN;
    size_t i = 0;
    // The length is tested before the character, so text that fills its field without a NUL is not
    // read past its end.
    while (i < len && pcText[i] != '\0' && !IsDigit(pcText[i])) {
        ++i;
    }
    uint32_t value = 0; // at most eight digits: no overflow
    // "CH12" skips two letters, then value goes 1, 12; "3-14" stops at the dash and gives 3.
    while (i < len && IsDigit(pcText[i])) {
        value = value * 10 + static_cast<uint32_t>(pcText[i] - '0');
        ++i;
    }
    // A text "CH0" also gives 0, so the result cannot tell it from a text without digits.
    return value;
}

void VMP_ReadLogEntry(const BP_IE_S *pstIE, tagVOLDEXAlarmLogInfo *pstOut)
{
    *pstOut = tagVOLDEXAlarmLogInfo{};
    if (pstIE == nullptr) {
        return;
    }
    const auto entry = VMP_ReadIE<VMP_IE_LOG_ENTRY_S>(pstIE);
    // Unsigned seconds on the wire, 64-bit inside: entries after January 2038 keep their year.
    SDK_SecondsToTime64(static_cast<int64_t>(entry.ulTime), &pstOut->stTime, 0);
    pstOut->ulMainType = entry.usMainType;
    pstOut->ulSubType = entry.usSubType;
    // The field's own size is passed because the text may lack a NUL.
    pstOut->ulChannelID = VMP_LogChannelNumber(entry.szChannel, sizeof entry.szChannel);
    SDK_CopyText(pstOut->szUserName, entry.szUserName, std::min(kLogUserNameChars, sizeof entry.szUserName));
    AddressText(entry.ulUserIP, pstOut->szUserAddr);
}

void VMP_VideoCfgToPublic(const VMP_VIDEO_CFG_S &stIn, tagVOLDEXVideoCfg *pstOut)
{
    // Replaces the whole public record, so fields to be kept must already be in stIn.
    std::memcpy(pstOut, &stIn, sizeof *pstOut);
}

VMP_VIDEO_CFG_S VMP_VideoCfgFromPublic(const tagVOLDEXVideoCfg &stIn)
{
    VMP_VIDEO_CFG_S out;
    // Fills each byte of out, which is why it needs no initialiser.
    std::memcpy(&out, &stIn, sizeof out);
    return out;
}
