#pragma once
// A live view opened through the SDK as the live benches open theirs.
#include "VoldexNetSDK.h"

#include <cstdint>

namespace livebench {

// A live view of channel for a logged-in user: streamType (1, 2 or 3), media over TCP, the player's
// 300 ms start delay and a queue of 500 packets. The view's handle; 0 or less when it did not start.
inline int32_t StartLiveView(int32_t user, uint32_t channel, uint32_t streamType)
{
    tagVOLDEXPreviewInfo info{};
    info.ulChannel = channel;
    info.ulStreamType = streamType;
    info.ulLinkMode = 1;
    info.ulStartDelayMs = 300;
    info.ulPacketQueue = 500;
    return VOLDEX_RealPlay(user, &info, nullptr, 0);
}

} // namespace livebench
