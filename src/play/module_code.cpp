#include "module_code.h"

#include <atomic>

#include "com_public.h"

/* The decoders themselves (H.264 wrapper, H.265 kit, G.711) join this layer with the decode
 * step of the player; until then a record is only ever empty, and the decode step of
 * player_decode_hooks.cpp reports every kind as not supported. */

namespace {
std::atomic<int32_t> g_lH264InitFlag{0};
}

void XXCODE_Init(void)
{
    int32_t lZero = 0;
    g_lH264InitFlag.compare_exchange_strong(lZero, 1);
}

void XXCODE_Cleanup(void)
{
    int32_t lFlag = g_lH264InitFlag.load();
    while (lFlag > 0 && !g_lH264InitFlag.compare_exchange_weak(lFlag, lFlag - 1)) {
    }
}

void XXCODE_DestroyCode(XXCODE_S *pstCode)
{
    if (pstCode == nullptr) {
        return;
    }
    *pstCode = XXCODE_S{};
    pstCode->llStreamKind = XX_CODE_KIND_NONE;
}
