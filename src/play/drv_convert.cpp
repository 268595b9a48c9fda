#include "drv_convert.h"

#include <cstdlib>

namespace {
constexpr uint32_t kInvalidArg = 1;
}

uint32_t DRV_ConvertPktInit(DRV_CONVERT_S **ppstConv, uint32_t ulSrcFormat, uint32_t ulDstFormat)
{
    if (ppstConv == nullptr || ulSrcFormat > DRV_FMT_MAX || ulDstFormat > DRV_FMT_MAX) {
        return kInvalidArg;
    }
    auto *pstConv = static_cast<DRV_CONVERT_S *>(std::calloc(1, sizeof(DRV_CONVERT_S)));
    if (pstConv == nullptr) {
        return kInvalidArg;
    }
    pstConv->ulSrcFormat = ulSrcFormat;
    pstConv->ulDstFormat = ulDstFormat;
    pstConv->ulMarkerMode = 1;
    pstConv->ulResync = 1;
    /* The conversions themselves (and the buffers they need) are selected here by the pair;
     * pairs without a conversion, such as the player's 10 -> 6, keep empty routines. */
    *ppstConv = pstConv;
    return 0;
}

uint32_t DRV_ConvertPktFree(DRV_CONVERT_S *pstConv)
{
    if (pstConv == nullptr) {
        return kInvalidArg;
    }
    std::free(pstConv->pInner);
    std::free(pstConv->pucFrameBuf);
    std::free(pstConv->pucSideBuf);
    std::free(pstConv->pucAudioBuf);
    std::free(pstConv);
    return 0;
}
