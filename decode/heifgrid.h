#pragma once
// The canvas a HEIF grid item declares, read before libheif sees it: libheif sizes a grid's
// canvas from the grid descriptor, not from the item's ispe property, and bounds only each side
// of it, so a file of a few tiles could make it allocate gigabytes.

#include <cstddef>
#include <cstdint>

namespace tavrelo {

struct GridCanvas
{
    enum class Kind {
        NotGrid,   // the item exists and is no grid
        Grid,      // width and height hold the descriptor's output size
        Unreadable // no such item, or its type, location or descriptor cannot be read
    };
    Kind kind = Kind::Unreadable;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// item: an item ID of the file's meta box (the primary image, a thumbnail item).
GridCanvas HeifGridCanvas(const unsigned char *file, std::size_t length, std::uint32_t item);

} // namespace tavrelo
