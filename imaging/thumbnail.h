#pragma once
// Turning a file into a thumbnail. Pure functions, safe to call from any thread.
//
// The content decides the format, never the name: JPEG, PNG, BMP, TGA, TIFF (not old-style
// JPEG), raw JPEG 2000 code streams and ICO; everything else gives nothing. JPEG and JPEG 2000
// are decoded at the smallest size that still covers `size`, EXIF/TIFF orientation is
// applied, then the picture is area-averaged to exactly `size`, ignoring the aspect ratio.
// The result is opaque (alpha flattened onto background), in QImage::Format_RGB32. A file
// that cannot be read in any way gives a null QImage. Only regular files are read (never a
// FIFO); limits.h lists the bounds on hostile files and where each is checked.

#include <QColor>
#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tavrelo {

// The bytes of one file at a time, read with pread (never mapped: another program may
// truncate the file meanwhile). A worker that keeps one for all its files reads each into
// the same memory and spares the page faults of a fresh buffer; memory over 64 MB is given
// back after each file. Not for two threads at once.
class FileBuffer
{
public:
    // Reads up to length bytes from the start of fd; gives how many it read.
    std::size_t Fill(int fd, std::size_t length);
    const unsigned char *Data() const { return bytes.get(); }
    // Gives back memory over the kept size.
    void Trim();

private:
    std::unique_ptr<unsigned char[]> bytes; // not zeroed: Fill() writes what is read
    std::size_t capacity = 0;
};

// What the shared thumbnail cache needs of a decoded file besides its thumbnail.
struct DecodedFile
{
    QImage picture;         // as DecodeThumbnail hands it back
    std::int64_t mtime = 0; // seconds, of the file as it was read
    std::int64_t size = 0;  // bytes
};

// Opens path through its exact bytes. TIFF files are read by libtiff strip by strip, every
// other format through buffer. With decoded, the picture is kept too (see DecodeThumbnail).
QImage LoadThumbnail(const std::string &path, QSize size, QRgb background, FileBuffer &buffer,
                     DecodedFile *decoded = nullptr);
// The same with a buffer of its own.
QImage LoadThumbnail(const std::string &path, QSize size, QRgb background);

// The same for a file already in memory (the built-in icons, the fuzz target). With picture,
// it also hands back the picture the thumbnail was scaled from: upright, in its own
// proportions, at least size where the decoder shrinks, alpha kept; null when the thumbnail
// is. That takes the full-size path for every format (no streaming).
QImage DecodeThumbnail(const unsigned char *data, std::size_t length, QSize size, QRgb background,
                       QImage *picture = nullptr);

} // namespace tavrelo
