#include "formats.h"

#include "imagedecode.h"
#include "limits.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace tavrelo {

namespace {

bool StartsWith(ImageBytes bytes, std::initializer_list<unsigned char> magic)
{
    if (bytes.size < magic.size())
        return false;
    return std::equal(magic.begin(), magic.end(), bytes.data);
}

TiffInput TiffOf(const DecodeInput &in)
{
    return in.fd >= 0 ? TiffInput(in.fd, in.fileSize) : TiffInput(in.bytes);
}

// JPEG
constexpr std::array<std::string_view, 4> kJpegExtensions{"jpg", "jpeg", "jpe", "jfif"};
constexpr std::array<std::string_view, 1> kJpegMime{"image/jpeg"};
bool ProbeJpeg(ImageBytes b)
{
    return StartsWith(b, {0xFF, 0xD8, 0xFF});
}
QImage Jpeg(const DecodeInput &in, Missing *why)
{
    return DecodeJpeg(in.bytes, in.atLeast, why);
}

// PNG
constexpr std::array<std::string_view, 1> kPngExtensions{"png"};
constexpr std::array<std::string_view, 1> kPngMime{"image/png"};
bool ProbePng(ImageBytes b)
{
    return StartsWith(b, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
}
QImage Png(const DecodeInput &in, Missing *why)
{
    return DecodePng(in.bytes, why);
}
bool PngStream(const DecodeInput &in, RowTarget t, QImage *thumbnail, Missing *why)
{
    return StreamPng(in.bytes, t.thumbnail, t.background, thumbnail, why);
}

// TIFF, classic and big
constexpr std::array<std::string_view, 2> kTiffExtensions{"tif", "tiff"};
constexpr std::array<std::string_view, 1> kTiffMime{"image/tiff"};
bool ProbeTiff(ImageBytes b)
{
    return StartsWith(b, {'I', 'I', 42, 0}) || StartsWith(b, {'M', 'M', 0, 42})
           || StartsWith(b, {'I', 'I', 43, 0}) || StartsWith(b, {'M', 'M', 0, 43});
}
QImage Tiff(const DecodeInput &in, Missing *why)
{
    return DecodeTiff(TiffOf(in), why);
}
bool TiffStream(const DecodeInput &in, RowTarget t, QImage *thumbnail, Missing *why)
{
    return StreamTiff(TiffOf(in), t.thumbnail, t.background, thumbnail, why);
}

// JPEG 2000 code streams (no JP2 box container)
constexpr std::array<std::string_view, 3> kJ2kExtensions{"j2k", "j2c", "jpc"};
constexpr std::array<std::string_view, 1> kJ2kMime{"image/x-jp2-codestream"};
bool ProbeJ2k(ImageBytes b)
{
    return StartsWith(b, {0xFF, 0x4F, 0xFF, 0x51});
}
QImage J2k(const DecodeInput &in, Missing *why)
{
    return DecodeJ2k(in.bytes, in.atLeast, why);
}

// BMP
constexpr std::array<std::string_view, 2> kBmpExtensions{"bmp", "dib"};
constexpr std::array<std::string_view, 1> kBmpMime{"image/bmp"};
bool ProbeBmp(ImageBytes b)
{
    return StartsWith(b, {'B', 'M'});
}
QImage Bmp(const DecodeInput &in, Missing *why)
{
    return DecodeBmp(in.bytes, {}, why);
}
bool BmpStream(const DecodeInput &in, RowTarget t, QImage *thumbnail, Missing *why)
{
    *thumbnail = DecodeBmp(in.bytes, t, why);
    return true;
}

// ICO and CUR. A TGA without ID and colour map starts like a cursor file, so what is no icon
// is read as a TGA.
constexpr std::array<std::string_view, 1> kIcoExtensions{"ico"};
constexpr std::array<std::string_view, 1> kIcoMime{"image/vnd.microsoft.icon"};
bool ProbeIco(ImageBytes b)
{
    return (StartsWith(b, {0, 0, 1, 0}) || StartsWith(b, {0, 0, 2, 0})) && b.size >= 6
           && (b.data[4] | b.data[5]) != 0;
}
QImage Ico(const DecodeInput &in, Missing *why)
{
    QImage image = DecodeIco(in.bytes, why);
    return image.isNull() ? DecodeTga(in.bytes, {}, why) : image;
}
bool IcoStream(const DecodeInput &in, RowTarget t, QImage *thumbnail, Missing *why)
{
    const QImage image = DecodeIco(in.bytes, why);
    *thumbnail = image.isNull() ? DecodeTga(in.bytes, t, why)
                                : FlattenAndFit(image, t.thumbnail, t.background);
    return true;
}

// TGA has no magic; its decoder checks the header for plausibility.
constexpr std::array<std::string_view, 1> kTgaExtensions{"tga"};
constexpr std::array<std::string_view, 1> kTgaMime{"image/x-tga"};
bool ProbeTga(ImageBytes b)
{
    return b.size >= 18;
}
QImage Tga(const DecodeInput &in, Missing *why)
{
    return DecodeTga(in.bytes, {}, why);
}
bool TgaStream(const DecodeInput &in, RowTarget t, QImage *thumbnail, Missing *why)
{
    *thumbnail = DecodeTga(in.bytes, t, why);
    return true;
}

constexpr FormatLimits kPixelsOnly{kMaxPixels, 0};
constexpr FormatLimits kJpegLimits{kMaxPixels, kMaxDecodeMilliseconds};
constexpr FormatLimits kJ2kLimits{kMaxJ2kDecodedPixels, 0};

// format, name, probe, extensions, MIME types, role, decode, stream, preview, metadata,
// reads the descriptor, limits
const FormatRow kFormats[] = {
    {ImageFormat::Jpeg, "JPEG", ProbeJpeg, kJpegExtensions, kJpegMime, FormatRole::Picture, Jpeg,
     nullptr, nullptr, MetadataSource::Exif, false, kJpegLimits},
    {ImageFormat::Png, "PNG", ProbePng, kPngExtensions, kPngMime, FormatRole::Picture, Png,
     PngStream, nullptr, MetadataSource::None, false, kPixelsOnly},
    {ImageFormat::Tiff, "TIFF", ProbeTiff, kTiffExtensions, kTiffMime, FormatRole::Picture, Tiff,
     TiffStream, nullptr, MetadataSource::Container, true, kPixelsOnly},
    {ImageFormat::J2k, "JPEG 2000", ProbeJ2k, kJ2kExtensions, kJ2kMime, FormatRole::Picture, J2k,
     nullptr, nullptr, MetadataSource::None, false, kJ2kLimits},
    {ImageFormat::Bmp, "BMP", ProbeBmp, kBmpExtensions, kBmpMime, FormatRole::Picture, Bmp,
     BmpStream, nullptr, MetadataSource::None, false, kPixelsOnly},
    {ImageFormat::Ico, "ICO", ProbeIco, kIcoExtensions, kIcoMime, FormatRole::Other, Ico, IcoStream,
     nullptr, MetadataSource::None, false, kPixelsOnly},
    {ImageFormat::Tga, "TGA", ProbeTga, kTgaExtensions, kTgaMime, FormatRole::Picture, Tga,
     TgaStream, nullptr, MetadataSource::None, false, kPixelsOnly},
};

} // namespace

std::span<const FormatRow> Formats()
{
    return kFormats;
}

const FormatRow *ProbeFormat(ImageBytes bytes)
{
    for (const FormatRow &row : kFormats) {
        if (row.probe(bytes))
            return &row;
    }
    return nullptr;
}

ImageFormat SniffFormat(ImageBytes bytes)
{
    const FormatRow *row = ProbeFormat(bytes);
    return row != nullptr ? row->format : ImageFormat::Unknown;
}

QImage DecodeImage(ImageBytes bytes, QSize atLeast, Missing *why)
{
    const FormatRow *row = ProbeFormat(bytes);
    Missing reason = row != nullptr ? Missing::None : Missing::Unsupported;
    QImage image = row != nullptr ? row->decode({bytes, -1, 0, atLeast}, &reason) : QImage();
    SettleReason(image, reason, why);
    return image;
}

std::string_view MissingName(Missing missing)
{
    switch (missing) {
    case Missing::None:
        return "none";
    case Missing::Unsupported:
        return "unsupported";
    case Missing::Damaged:
        return "damaged";
    case Missing::Permission:
        return "permission";
    case Missing::Vanished:
        return "vanished";
    case Missing::Unreadable:
        return "unreadable";
    case Missing::TooLarge:
        return "too large";
    case Missing::TimeLimit:
        return "time limit";
    case Missing::DecoderFailure:
        return "decoder failure";
    case Missing::UnsupportedCamera:
        return "unsupported camera";
    }
    return "?";
}

QImage Fail(Missing *why, Missing reason)
{
    if (why != nullptr && *why == Missing::None)
        *why = reason;
    return {};
}

void SettleReason(const QImage &image, Missing reason, Missing *why)
{
    if (why != nullptr)
        *why = !image.isNull()           ? Missing::None
               : reason != Missing::None ? reason
                                         : Missing::Damaged;
}

} // namespace tavrelo
