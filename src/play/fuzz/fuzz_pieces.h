// The fuzz inputs that are a sequence of pieces, each a 16-bit big-endian length and that many
// bytes (the last one cut to what is left).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Hands each piece from data[pos] on to fn as a copy of exactly its bytes, so that any read past
// it is caught.
template <typename Fn>
void ForEachPiece(const uint8_t *data, size_t size, size_t pos, Fn fn)
{
    while (pos + 2 <= size) {
        size_t len = ((size_t)data[pos] << 8) | data[pos + 1];
        pos += 2;
        if (len > size - pos)
            len = size - pos;
        std::vector<uint8_t> piece(data + pos, data + pos + len);
        pos += len;
        fn(piece);
    }
}
