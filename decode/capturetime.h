#pragma once
// When a photo was taken, from its EXIF metadata through exiv2. Safe to call from any thread
// once InitCaptureTimeReading() has run. Reads only memory it is given.
//
// Where the Exif block comes from follows the format: HEIF and AVIF through libheif's
// metadata items, JPEG XL through its Exif box, every other format (JPEG, TIFF, WebP, camera
// RAW including CR3) through exiv2 reading the file from memory.
//
// The capture time is Exif.Photo.DateTimeOriginal with SubSecTimeOriginal, else
// Exif.Image.DateTime with SubSecTime. With an offset tag (OffsetTimeOriginal, OffsetTime)
// the time is converted to UTC; without one it is taken as local time, as the camera's clock
// most likely was, so that it compares with modification times. Missing, zero or damaged
// values count as no capture time. Times are nanoseconds since 1970 UTC.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrelo {

struct FormatRow;
struct ImageBytes;

// Initialises exiv2's XMP parser (not thread-safe the first time), lets exiv2 read ISO media
// files (HEIF, AVIF, CR3) and silences its log.
// Call once on the main thread before any worker reads metadata; further calls do nothing.
void InitCaptureTimeReading();

// The capture time of a file held in memory whose format was probed as row (formats.h;
// nullptr: none we decode, exiv2 still tries); nullopt without a usable EXIF time. Opens no
// path: this is the one entry for a process that may not.
std::optional<std::int64_t> CaptureTime(const FormatRow *row, ImageBytes bytes);

// The same, probing the format itself.
std::optional<std::int64_t> ExifCaptureTime(const unsigned char *data, std::size_t size);

} // namespace tavrelo
