#pragma once
// The picture extensions: the rule for attempting a decode and the file dialog's picture
// filter both read this one list.

#include <array>
#include <string_view>

namespace tavrelo {

// In lower case. Each names a format the decoders read (JPEG, PNG, BMP, TGA, TIFF, JPEG 2000
// code streams and JP2/JPX files, Windows icons, HEIF/HEIC, AVIF, WebP, JPEG XL, GIF, camera
// RAW) under the names files of that format commonly carry. The format table lists the same
// (a test compares them).
inline constexpr std::array<std::string_view, 44> kImageExtensions{
    "jpg", "jpeg", "jpe", "jfif", "png", "bmp", "dib",  "tga",  "tif", "tiff", "j2k",
    "j2c", "jpc",  "ico", "jp2",  "jpx", "jpf", "heic", "heif", "hif", "avif", "webp",
    "jxl", "gif",  "cr2", "cr3",  "crw", "nef", "nrw",  "arw",  "sr2", "srf",  "orf",
    "raf", "rw2",  "pef", "dng",  "srw", "iiq", "3fr",  "erf",  "mef", "mos",  "x3f"};

// One of kImageExtensions in any letter case: a thumbnail is worth trying. Only decides
// whether decoding is attempted; the content decides the format.
bool HasImageExtension(std::string_view path);

} // namespace tavrelo
