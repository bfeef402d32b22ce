#pragma once
// The one table of the picture formats we read. Adding a format is one row here (formats.cpp)
// plus its decoder file; the probe order, the extensions the board tries, the file dialog's
// filter and the desktop file's MimeType= all follow this table (a test compares them).
//
// The content decides the format, never the name: the first row, in table order, whose probe
// accepts the file reads it. Probes look at the first kProbeBytes bytes; only the camera RAW
// probe reads a little more, the first directory of a TIFF wherever it lies (ProbeInput).

#include "missing.h"
#include "scaler.h"

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavrelo {

enum class ImageFormat {
    Unknown,
    Jpeg,
    Png,
    Tiff,
    J2k,
    Bmp,
    Tga,
    Ico,
    CameraRaw,
    Heif,
    Avif,
    Webp,
    Jxl,
    Gif,
    Jp2,
};

struct ImageBytes
{
    const unsigned char *data = nullptr;
    std::size_t size = 0;
};

// What a probe sees: the file's first bytes and, where those are not the whole file, the open
// file to read a few more from.
struct ProbeInput
{
    ProbeInput(ImageBytes wholeFile)
        : head(wholeFile)
        , fileSize(wholeFile.size)
    {}
    ProbeInput(ImageBytes firstBytes, int file, std::uint64_t length)
        : head(firstBytes)
        , fd(file)
        , fileSize(length)
    {}
    // Up to size bytes at offset into out, fewer at the end of the file; 0 on an error.
    std::size_t ReadAt(std::uint64_t offset, unsigned char *out, std::size_t size) const;

    ImageBytes head; // at least the file's first kProbeBytes, if it has them
    int fd = -1;     // -1: head is the whole file
    std::uint64_t fileSize = 0;
};

// What a decode function reads: the file's bytes in memory or, for a row that reads the open
// file itself (readsDescriptor) and is given one, the descriptor and the file's length.
struct DecodeInput
{
    ImageBytes bytes;
    int fd = -1;
    std::uint64_t fileSize = 0;
    // The cell the picture is fitted into (FittedSize, after orientation). A decoder that can
    // shrink while decoding stops at the smallest size that still covers the fitted size;
    // covering the whole cell is correct too, only slower. Empty: the full size.
    QSize atLeast;
};

enum class FormatRole {
    Picture,   // a rendered picture
    CameraRaw, // sensor data with a rendered preview inside
    Other,     // read for its picture, but not a photo format (icons)
};

// Where a format's orientation and capture time come from.
enum class MetadataSource {
    None,      // the format carries none that we read: shown as stored
    Exif,      // an Exif block (JPEG APP1)
    Container, // the file's own structure (TIFF tags)
};

// What a decoder refuses; limits.h has every constant and where it is checked.
struct FormatLimits
{
    std::int64_t maxPixels = 0;       // of the picture the decoder builds
    std::int64_t maxMilliseconds = 0; // 0: bounded by the size limits, not by a clock
};

// A null image, or false, comes with *why set (when why is given) to the reason.
using DecodeFunction = QImage (*)(const DecodeInput &input, Missing *why);
// Straight into a thumbnail fitted into the cell target.thumbnail (FittedSize of the size
// the file declares, after orientation) without the picture at full size. False,
// with nothing set, when this file needs DecodeFunction and scaling instead; true with the
// thumbnail or a null image.
using StreamFunction = bool (*)(const DecodeInput &input, RowTarget target, QImage *thumbnail,
                                Missing *why);

struct FormatRow
{
    ImageFormat format;
    std::string_view name;
    bool (*probe)(const ProbeInput &file);
    std::span<const std::string_view> extensions; // lower case, as files commonly carry them
    std::span<const std::string_view> mimeTypes;
    FormatRole role;
    DecodeFunction decode;   // the picture, upright, at full size or shrunk towards atLeast
    StreamFunction stream;   // nullptr: this format always decodes, then scales
    DecodeFunction preview;  // an embedded preview; nullptr: none
    MetadataSource metadata; // where orientation and capture time come from
    bool readsDescriptor;    // reads the open file itself, piece by piece, not from memory
    FormatLimits limits;
};

// Enough for the magic numbers and the brands of an ISO media file.
inline constexpr std::size_t kProbeBytes = 4096;

// Every row in probe order. Rows without a magic number (TGA) come last; camera RAW files,
// most of which are TIFF underneath, must come before TIFF.
std::span<const FormatRow> Formats();

// The row whose probe accepts the file first, or nullptr: no format we read. An ImageBytes is
// the whole file.
const FormatRow *ProbeFormat(const ProbeInput &file);
ImageFormat SniffFormat(ImageBytes bytes);

// The picture of bytes through the probed row: full size, or shrunk towards the size fitted
// into atLeast where the format allows it. Null, with *why set, when there is none.
QImage DecodeImage(ImageBytes bytes, QSize atLeast = QSize(), Missing *why = nullptr);

// Does up front what the decoders would otherwise do on their first file (libheif's init and
// our calling-thread HEVC decoder, exiv2's XMP parser), so that decoding loads nothing and
// opens no file later, as a confined process needs. Call once, before any decode; safe to
// call again.
void PrepareDecoders();

} // namespace tavrelo
