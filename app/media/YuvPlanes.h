#pragma once
// The three planes of an I420 picture in packed rows (Y, U, V), each owning its room. A writer and
// a view trade whole sets (std::swap) instead of copying pictures between them, so a picture is
// copied once on its way to the screen and the rooms are reused from picture to picture.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

struct YuvPlanes {
    std::unique_ptr<uint8_t[]> y;
    std::unique_ptr<uint8_t[]> u;
    std::unique_ptr<uint8_t[]> v;
    size_t lumaCapacity = 0;   // bytes of y
    size_t chromaCapacity = 0; // bytes of u and of v

    // Room for at least lumaBytes and chromaBytes; a plane made anew gets at least firstLuma or
    // firstChroma bytes, so later growth is rare. The contents of a plane made anew are undefined.
    void reserve(size_t lumaBytes, size_t chromaBytes, size_t firstLuma = 0, size_t firstChroma = 0)
    {
        if (!y || lumaCapacity < lumaBytes) {
            lumaCapacity = std::max(lumaBytes, firstLuma);
            y = std::make_unique_for_overwrite<uint8_t[]>(lumaCapacity);
        }
        if (!u || !v || chromaCapacity < chromaBytes) {
            chromaCapacity = std::max(chromaBytes, firstChroma);
            u = std::make_unique_for_overwrite<uint8_t[]>(chromaCapacity);
            v = std::make_unique_for_overwrite<uint8_t[]>(chromaCapacity);
        }
    }

    // Frees the three planes.
    void release() { *this = YuvPlanes(); }

    // Each plane holds at least these many bytes.
    bool holds(size_t lumaBytes, size_t chromaBytes) const
    {
        return y && u && v && lumaCapacity >= lumaBytes && chromaCapacity >= chromaBytes;
    }
};
