// Voice talk.
#include "sdk_talk_list.h"

#include "sdk_ctx.h"

// Stops a talk's voice service on its player port, then closes it; a step the player supplies no
// function for counts as success, and a failed stop returns before the close is tried.
uint32_t SDK_StopTalkXp(SDK_TALK_CB_S *pstTalk)
{
    if (pstTalk == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    const SDK_PLAYER_S &player = SDK_Player();
    uint32_t rc = player.pfnStopVoiceSvc != nullptr ? player.pfnStopVoiceSvc(pstTalk->ulPlayerPort) : 0;
    if (rc != 0) {
        SDK_LOG(rc, "XPlayer_StopVoiceSvc  failed");
        return rc;
    }
    rc = player.pfnCloseVoiceSvc != nullptr ? player.pfnCloseVoiceSvc(pstTalk->ulPlayerPort) : 0;
    if (rc != 0) {
        SDK_LOG(rc, "XPlayer_CloseVoiceSvc  failed");
    }
    return rc;
}
