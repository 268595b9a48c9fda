/*
 * Routes zero-filled allocations through one atomic pointer that can be swapped at run time; while
 * it is null, requests go straight to calloc.
 */
#include "sdk_alloc_hook.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<SDK_CALLOC_FN> g_callocHook{nullptr};
}

extern "C" {

void *SDK_Calloc(size_t ulCount, size_t ulSize)
{
    SDK_CALLOC_FN hook = g_callocHook.load(std::memory_order_acquire);
    return hook != nullptr ? hook(ulCount, ulSize) : std::calloc(ulCount, ulSize);
}

SDK_CALLOC_FN SDK_SetCallocHook(SDK_CALLOC_FN pfnCalloc)
{
    return g_callocHook.exchange(pfnCalloc, std::memory_order_acq_rel);
}

} // extern "C"
