#pragma once
// Snapshot writer: one planar YUV 4:2:0 (I420) picture compressed into a JPEG file.

#include <cstddef>
#include <cstdint>

// The picture: Y (width x height bytes, rows of width bytes), then U and V ((width/2) x (height/2)
// bytes each, rows of width/2 bytes), in one buffer of bufferLength bytes. Quality 0..100 (the
// application passes 100). Returns 1 when the file was written, -1 when the picture is refused
// (no buffer, a side under 2 pixels, planes beyond bufferLength), the compressor reports an error
// (its message is logged) or the file cannot be created or written.
int qmvo_write_JPEG_file(const char *filename, const uint8_t *yuv420p, int quality, int width, int height,
                         size_t bufferLength);
