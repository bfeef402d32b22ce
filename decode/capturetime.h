#pragma once
// When a photo was taken, from its EXIF metadata through exiv2. Safe to call from any thread
// once InitCaptureTimeReading() has run. Reads only memory it is given.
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

// Initialises exiv2's XMP parser (not thread-safe the first time) and silences its log.
// Call once on the main thread before any worker reads metadata; further calls do nothing.
void InitCaptureTimeReading();

// The capture time of an image file held in memory; nullopt without a usable EXIF time.
std::optional<std::int64_t> ExifCaptureTime(const unsigned char *data, std::size_t size);

} // namespace tavrelo
