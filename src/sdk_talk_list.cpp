// Voice talk.
#include "sdk_talk_list.h"

#include "sdk_ctx.h"

uint32_t SDK_StopTalkXp(SDK_TALK_CB_S *pstTalk)
{
    if (pstTalk == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    const SDK_PLAYER_OPS_S ops = SDK_GetPlayerOps();
    uint32_t rc = ops.pfnStopVoiceSvc != nullptr ? ops.pfnStopVoiceSvc(pstTalk->ulPlayerPort) : 0;
    if (rc != 0) {
        SDK_LOG(rc, "XPlayer_StopVoiceSvc  failed");
        return rc;
    }
    rc = ops.pfnCloseVoiceSvc != nullptr ? ops.pfnCloseVoiceSvc(pstTalk->ulPlayerPort) : 0;
    if (rc != 0) {
        SDK_LOG(rc, "XPlayer_CloseVoiceSvc  failed");
    }
    return rc;
}
