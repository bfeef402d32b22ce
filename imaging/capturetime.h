#pragma once
// When a photo was taken, from its EXIF metadata through exiv2. Safe to call from any thread
// once InitCaptureTimeReading() has run.
//
// The capture time is Exif.Photo.DateTimeOriginal with SubSecTimeOriginal, else
// Exif.Image.DateTime with SubSecTime. With an offset tag (OffsetTimeOriginal, OffsetTime)
// the time is converted to UTC; without one it is taken as local time, as the camera's clock
// most likely was, so that it compares with modification times. Missing, zero or damaged
// values count as no capture time. Times are nanoseconds since 1970 UTC (see Entry).

#include "board/entrylist.h"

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

struct FileTimes
{
    std::int64_t capture = kNoTime;  // EXIF capture time, else the modification time
    std::int64_t modified = kNoTime; // the file's modification time
    FileId file{};                   // the file both were read from
};

// The times of the file at path (exact bytes). Only regular files are read, and exiv2 reads
// only the parts that hold metadata. Both times are kNoTime when the file cannot be opened.
// data/size, when given, are the file's bytes already in memory and are parsed instead.
FileTimes ReadFileTimes(const std::string &path, const unsigned char *data = nullptr,
                        std::size_t size = 0);

} // namespace tavrelo
