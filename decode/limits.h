#pragma once
// Limits on hostile input, all in one place. Each says what is checked and where; a file over
// a limit gives no picture (the placeholder), never a crash.

#include <cstdint>

namespace tavrelo {

// Regular files up to this size are read; uncompressed 100 MP pictures still fit. Checked on
// fstat before reading.
inline constexpr std::int64_t kMaxFileBytes = 400 * 1024 * 1024;

// Pixels of the picture a decoder builds. PNG, TIFF, BMP, TGA and ICO check the declared size
// before allocating. JPEG checks the size after DCT shrinking, so a larger JPEG whose 1/8 scale
// fits is read. JPEG 2000 has its own limits below.
inline constexpr std::int64_t kMaxPixels = 100'000'000;

// Besides, BMP, TGA and ICO never declare more than their data can fill: uncompressed, every
// row must be in the file; RLE, two bytes of BMP data fill at most 255 pixels and a TGA
// packet at most 128. A progressive JPEG read by our own 1/8 reader needs a bit per block in its
// first scan.

// libjpeg's own memory (coefficient buffers of progressive files, line buffers), and the
// blocks our 1/8 reader of progressive files keeps.
inline constexpr long kMaxJpegLibraryBytes = 512L * 1024 * 1024;

// Scans per JPEG: a real progressive file has about ten, a hostile one endless tiny scans.
inline constexpr int kMaxJpegScans = 1000;

// Time per JPEG, checked by libjpeg's progress hook between rows and scans. The other
// decoders are bounded by the pixel and file limits instead of a clock.
inline constexpr std::int64_t kMaxDecodeMilliseconds = 10'000;

// One allocation inside libtiff (strip and tile buffers, tag arrays).
inline constexpr std::int64_t kMaxTiffAllocationBytes = 256 * 1024 * 1024;

// JPEG 2000: the declared full-resolution size may reach 2 GP, since only a reduced level is
// decoded; that level must stay within 64 MP, counting the samples of every component, as
// the library keeps 32 bits per sample.
inline constexpr std::int64_t kMaxJ2kDeclaredPixels = 2'000'000'000;
inline constexpr std::int64_t kMaxJ2kDecodedPixels = 64'000'000;

// JPEG 2000 tiles times components, checked on the SIZ marker before the library reads the
// header, because it sets up every tile and component while reading it.
inline constexpr std::uint64_t kMaxJ2kTileComponents = 16384;

// Entries of an icon tried in turn (largest first) before giving up, so that a directory of
// many broken entries cannot make us work for long.
inline constexpr int kMaxIcoTries = 4;

// HEIF and AVIF: each side, set as libheif's own limit, and width x height of the image's
// ispe size (kMaxPixels), checked before decoding a primary image or a thumbnail item. HEVC
// streams: the same two on the size their parameter set declares, before libde265 sees it;
// AV1 streams: the same two and the ispe on the largest size their sequence headers declare,
// before libaom sees them.
inline constexpr int kMaxHeifSide = 65535;

// An animated WebP's canvas, checked before WebPAnimDecoderNew, which holds two canvases
// of 4 bytes a pixel at once. Still WebP files check kMaxPixels on the header.
inline constexpr std::int64_t kMaxWebPCanvasPixels = 40'000'000;

// JPEG XL: the declared size, checked on the basic info before any buffer exists; libjxl
// keeps a frame in float planes (12 bytes a pixel) besides our picture.
inline constexpr std::int64_t kMaxJxlPixels = 40'000'000;

// Camera RAW: LibRaw's own allocations for the raw data, and an embedded preview's length,
// checked before unpack_thumb copies it. A half-size raw decode counts against kMaxPixels.
inline constexpr unsigned kMaxRawMemoryMb = 512;
inline constexpr std::int64_t kMaxRawPreviewBytes = 64 * 1024 * 1024;

// TIFF directories walked when looking for the preview of a RAW that LibRaw cannot open.
inline constexpr int kMaxRawDirectories = 32;

} // namespace tavrelo
