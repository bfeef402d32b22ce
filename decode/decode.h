#pragma once
// The decoding layer's entry: a thumbnail from a file's bytes or from an open descriptor.
// Pure functions, safe to call from any thread. They read only what they are given (memory,
// or a descriptor with pread), never a path, so that they can run in a confined process.
//
// The content decides the format (formats.h), never the name. `size` is the board's cell: the
// thumbnail keeps the picture's proportions (after EXIF/TIFF orientation) and is
// FittedSize(picture, size) (scaler.h), one side the cell's, shrunk or enlarged by area
// averaging; whoever draws it centres it in the cell. JPEG and JPEG 2000 are decoded at the
// smallest size that still covers that fitted size. The result is opaque (alpha flattened
// onto background), in QImage::Format_RGB32. A file that cannot be read in
// any way gives a null QImage, and *why (when given) says why (missing.h); with a picture,
// *why is Missing::None. limits.h lists the bounds on hostile files and where each is checked.

#include "missing.h"

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace tavrelo {

// The bytes of one file at a time, read with pread (never mapped: another program may
// truncate the file meanwhile). A worker that keeps one for all its files reads each into
// the same memory and spares the page faults of a fresh buffer; memory over 64 MB is given
// back after each file. Not for two threads at once.
class FileBuffer
{
public:
    // Reads up to length bytes from the start of fd; gives how many it read. Data() is null
    // when the memory could not be had.
    std::size_t Fill(int fd, std::size_t length);
    const unsigned char *Data() const { return bytes.get(); }
    // How many bytes the last Fill() read and still holds (0 once Trim() gave them back).
    std::size_t Held() const { return held; }
    // Gives back memory over the kept size.
    void Trim();

private:
    std::unique_ptr<unsigned char[]> bytes; // not zeroed: Fill() writes what is read
    std::size_t capacity = 0;
    std::size_t held = 0;
};

// What the shared thumbnail cache needs of a decoded file besides its thumbnail.
struct DecodedFile
{
    QImage picture;         // as DecodeThumbnail hands it back
    std::int64_t mtime = 0; // seconds, of the file as it was read
    std::int64_t size = 0;  // bytes
};

// A file already in memory (the built-in icons, the fuzz target). With picture, it also
// hands back the picture the thumbnail was scaled from: upright, in its own proportions,
// covering the fitted size where the decoder shrinks, alpha kept; null when the thumbnail is. That
// takes the full-size path for every format (no streaming).
QImage DecodeThumbnail(const unsigned char *data, std::size_t length, QSize size, QRgb background,
                       QImage *picture = nullptr, Missing *why = nullptr);

// An open file: only a regular file of at most kMaxFileBytes is read. Formats that read the
// file piece by piece (TIFF) do so through fd; every other one through buffer. With decoded,
// the picture is kept too (see DecodeThumbnail), with the file's time and size.
QImage DecodeDescriptor(int fd, QSize size, QRgb background, FileBuffer &buffer,
                        DecodedFile *decoded = nullptr, Missing *why = nullptr);

// A stand-in for the thumbnail of the open file fd (standin.h): the Exif thumbnail of a JPEG,
// when plausible, fitted into size as DecodeDescriptor fits the picture. Reads only the
// file's head, into buffer. Null otherwise.
QImage StandInDescriptor(int fd, QSize size, QRgb background, FileBuffer &buffer);

// The capture time of the open file fd (capturetime.h), after DecodeDescriptor read it: from
// the bytes buffer still holds of it, else from a read-only mapping of the file, where exiv2
// touches only the pages that hold metadata. A file truncated meanwhile raises SIGBUS: call
// this only in a decoder helper, where that costs one file.
std::optional<std::int64_t> FileCaptureTime(int fd, const FileBuffer &buffer);

} // namespace tavrelo
