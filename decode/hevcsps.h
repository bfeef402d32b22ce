#pragma once
// The picture size an HEVC sequence parameter set declares, read before libde265 sees it:
// libde265 allocates its pictures from that size, which a hostile file may set far beyond
// the image's ispe property and its own data.

#include <cstddef>
#include <optional>

namespace tavrelo {

struct HevcSize
{
    long width = 0;
    long height = 0;
};

// nal: one NAL unit with its two-byte header, emulation prevention bytes still in it.
// nullopt when it is not a sequence parameter set or ends before the size.
std::optional<HevcSize> HevcSpsSize(const unsigned char *nal, std::size_t length);

} // namespace tavrelo
