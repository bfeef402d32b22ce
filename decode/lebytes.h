#pragma once
// Bounds-checked little-endian reads from a file in memory, for the formats of Windows
// origin (BMP, ICO). Reads past the end give zeros. Internal to the decoding layer.

#include <cstddef>
#include <cstdint>

namespace tavrelo {

struct LeBytes
{
    const unsigned char *data;
    std::size_t size;

    bool Has(std::size_t offset, std::size_t count) const
    {
        return offset <= size && count <= size - offset;
    }
    unsigned U8(std::size_t o) const { return o < size ? data[o] : 0; }
    std::uint32_t U16(std::size_t o) const { return U8(o) | U8(o + 1) << 8; }
    std::uint32_t U32(std::size_t o) const { return U16(o) | U16(o + 2) << 16; }
};

} // namespace tavrelo
