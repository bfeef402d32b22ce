#pragma once
// The picture extensions: the rule for attempting a decode and the file dialog's picture
// filter both read this one list.

#include <array>
#include <string_view>

namespace tavrelo {

// In lower case. Each names a format the decoders read (JPEG, PNG, BMP, TGA, TIFF, JPEG 2000
// code streams, Windows icons) under the names files of that format commonly carry.
inline constexpr std::array<std::string_view, 14> kImageExtensions{
    "jpg", "jpeg", "jpe",  "jfif", "png", "bmp", "dib",
    "tga", "tif",  "tiff", "j2k",  "j2c", "jpc", "ico"};

// One of kImageExtensions in any letter case: a thumbnail is worth trying. Only decides
// whether decoding is attempted; the content decides the format.
bool HasImageExtension(std::string_view path);

} // namespace tavrelo
