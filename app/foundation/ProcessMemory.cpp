#include "foundation/ProcessMemory.h"

#include <malloc.h>

namespace ProcessMemory {

void configure()
{
    mallopt(M_ARENA_MAX, kMaxHeaps);
}

} // namespace ProcessMemory
