#include "foundation/ProcessMemory.h"

#include <malloc.h>

namespace ProcessMemory {

void configure()
{
    mallopt(M_ARENA_MAX, kMaxHeaps);
    // Setting the limit at all keeps glibc from moving it (and the trim threshold with it).
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
}

} // namespace ProcessMemory
