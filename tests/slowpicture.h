#pragma once
// A picture that is slow to decode but small on disk, for tests and benchmarks of how the
// program stays live meanwhile: a true-colour RLE TGA of 10000 x 10000 pixels in 3 MB, which
// takes a worker a good fraction of a second, far longer than the window may go without
// handling events.

#include <QByteArray>

#include <algorithm>

namespace slowpicture {

inline QByteArray Bytes()
{
    constexpr int kSide = 10000;
    QByteArray bytes(18, '\0');
    bytes[2] = 10; // RLE true colour
    bytes[12] = bytes[14] = char(kSide & 0xff);
    bytes[13] = bytes[15] = char(kSide >> 8);
    bytes[16] = 24;
    bytes[17] = 0x20; // top row first
    QByteArray row;
    for (int done = 0; done < kSide; done += 128) {
        row += char(0x80 | (std::min(128, kSide - done) - 1));
        row += QByteArray("\x20\x40\x80", 3);
    }
    return bytes + row.repeated(kSide);
}

} // namespace slowpicture
