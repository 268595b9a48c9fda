#pragma once
// How the process's allocator holds memory. Each live stream's threads (receive, decode, draw)
// allocate picture-sized buffers, and glibc gives threads that meet a busy heap a heap of their own,
// up to eight per core. After 16 panes go back to 4, the heaps made for the streams that stopped
// stay: each keeps pages resident that malloc_trim cannot hand back, and what they held is not
// reused by the streams still playing, so the resident size stays well above the 4-pane level. A
// few heaps shared by all threads reuse what a stopped stream freed.
//
// Large blocks (a pane's picture planes, picture-sized buffers) get a mapping of their own and go
// back to the system whole when freed. glibc would otherwise raise that limit to the largest block
// freed so far: the planes of the next 16 panes then land inside the heaps, the small blocks made
// meanwhile settle between them, and after the panes stop the heaps keep those pages resident.

#include <cstddef>

namespace ProcessMemory {

// At most this many malloc heaps (the main heap included) for all threads together.
constexpr int kMaxHeaps = 4;

// Blocks of at least this many bytes are mapped on their own, always (glibc's default start value,
// kept from rising).
constexpr std::size_t kOwnMappingBytes = 128 * 1024;

// First thing in main, before other threads allocate: glibc fixes the limit for good once
// threads have made a few heaps of their own.
void configure();

} // namespace ProcessMemory
