#pragma once
// The times of a file that sorting needs, read once when it is added: its capture time
// (decode/capturetime.h) and its modification time, and which file they were read from. The
// pool gets them from its decoder helpers; ReadFileTimes reads them in this process, for
// tests and benchmarks (it maps the file: one truncated meanwhile raises SIGBUS). Safe to
// call from any thread once InitCaptureTimeReading() has run.

#include "decode/capturetime.h"
#include "fs/fileidentity.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrelo {

// Nanoseconds since 1970 UTC; this value where a time is unknown (the board's kNoTime).
inline constexpr std::int64_t kUnknownFileTime = INT64_MIN;

struct FileTimes
{
    std::int64_t capture = kUnknownFileTime;  // EXIF capture time, else the modification time
    std::int64_t modified = kUnknownFileTime; // the file's modification time
    FileIdentity file;                        // the file both were read from; unknown: none
};

// The times of the file at path (exact bytes). Only regular files are read, and exiv2 reads
// only the parts that hold metadata. Both times are kUnknownFileTime when the file cannot be
// opened. data/size, when given, are the file's bytes already in memory and are parsed instead.
FileTimes ReadFileTimes(const std::string &path, const unsigned char *data = nullptr,
                        std::size_t size = 0);

} // namespace tavrelo
