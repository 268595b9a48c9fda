/*
 * sdk_alloc.h - allocation of the SDK's records: zero-filled memory from SDK_Calloc (so tests
 * can make it fail) with the record constructed in place.
 */
#ifndef SDK_ALLOC_H
#define SDK_ALLOC_H

#include <cstdlib>
#include <new>

#include "sdk_alloc_hook.h"

/* A zero-filled, constructed record, or null when memory runs out. */
template <typename T>
T *SDK_NewRecord()
{
    void *mem = SDK_Calloc(1, sizeof(T));
    return mem != nullptr ? new (mem) T() : nullptr;
}

/* Destroys and frees a record of SDK_NewRecord; null is ignored. */
template <typename T>
void SDK_DeleteRecord(T *pstRecord)
{
    if (pstRecord != nullptr) {
        pstRecord->~T();
        std::free(pstRecord);
    }
}

#endif /* SDK_ALLOC_H */
