// The stream player and the protocol drivers registered with the SDK core (see sdk_driver.h).
#include "sdk_driver.h"

#include <atomic>

#include "sdk_user.h"

namespace {

const SDK_PLAYER_S kNoPlayer{};
std::atomic<const SDK_PLAYER_S *> g_player{&kNoPlayer};
std::atomic<const SDK_DRIVER_S *> g_drivers[SDK_DRIVER_COUNT];

// The driver slot of a protocol: an undetermined port type is spoken to as a recorder.
uint32_t SlotOf(uint32_t ulProtocol)
{
    return ulProtocol == SDK_PROTOCOL_IPC ? SDK_PROTOCOL_IPC : SDK_PROTOCOL_VMP;
}

} // namespace

void SDK_RegisterPlayer(const SDK_PLAYER_S *pstPlayer)
{
    g_player.store(pstPlayer != nullptr ? pstPlayer : &kNoPlayer, std::memory_order_release);
}

void SDK_RegisterDriver(uint32_t ulProtocol, const SDK_DRIVER_S *pstDriver)
{
    g_drivers[SlotOf(ulProtocol)].store(pstDriver, std::memory_order_release);
}

const SDK_PLAYER_S &SDK_Player(void)
{
    return *g_player.load(std::memory_order_acquire);
}

const SDK_DRIVER_S *SDK_GetDriver(uint32_t ulProtocol)
{
    return g_drivers[SlotOf(ulProtocol)].load(std::memory_order_acquire);
}

const SDK_DRIVER_S *SDK_DriverOf(const SDK_USER_CB_S *pstUser)
{
    return pstUser != nullptr ? SDK_GetDriver(pstUser->ulProtocol) : nullptr;
}
