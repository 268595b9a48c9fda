#pragma once
// How the process's allocator holds memory. Each live stream's threads (receive, decode, draw)
// allocate picture-sized buffers, and glibc gives threads that meet a busy heap a heap of their own,
// up to eight per core. After 16 panes go back to 4, the heaps made for the streams that stopped
// stay: each keeps pages resident that malloc_trim cannot hand back, and what they held is not
// reused by the streams still playing, so the resident size stays well above the 4-pane level. A
// few heaps shared by all threads reuse what a stopped stream freed.

namespace ProcessMemory {

// At most this many malloc heaps (the main heap included) for all threads together.
constexpr int kMaxHeaps = 4;

// First thing in main, before other threads allocate: glibc fixes the limit for good once
// threads have made a few heaps of their own.
void configure();

} // namespace ProcessMemory
