/*
 * sdk_alloc_hook.h - the allocator of the SDK's records and task nodes. It is calloc unless a
 * test installs its own, so that out-of-memory paths can be exercised.
 */
#ifndef SDK_ALLOC_HOOK_H
#define SDK_ALLOC_HOOK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *(*SDK_CALLOC_FN)(size_t ulCount, size_t ulSize);

/* Zero-filled memory (free it with free), or null. */
void *SDK_Calloc(size_t ulCount, size_t ulSize);
/* Installs an allocator; null restores calloc. Returns the previous one (null for calloc). */
SDK_CALLOC_FN SDK_SetCallocHook(SDK_CALLOC_FN pfnCalloc);

#ifdef __cplusplus
}
#endif

#endif /* SDK_ALLOC_HOOK_H */
