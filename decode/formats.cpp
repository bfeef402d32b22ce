/*
 * Recognises a picture's format by its content and hands the file to the decoder for it. The table
 * kFormats joins a probe, the decode functions and the limits of each format; small adapters give
 * decoders with differing parameters the one signature the table needs. ProbeFormat asks the rows
 * in order and the first that accepts wins, so the order of the rows is part of the logic.
 * DecodeImage runs the chosen row on bytes in memory. Failure reasons travel through a Missing
 * pointer: Fail records the first one, and SettleReason turns it into the final answer.
 */
#include "formats.h"

#include "base/fileio.h"

#include "capturetime.h"
#include "imagedecode.h"
#include "limits.h"
#include "mappedfile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

namespace tavrelo {

namespace {

// The size is compared first because std::equal reads as many bytes as magic has, without knowing
// where the data ends.
bool StartsWith(ImageBytes bytes, std::initializer_list<unsigned char> magic)
{
    if (bytes.size < magic.size())
        return false;
    return std::equal(magic.begin(), magic.end(), bytes.data);
}

// Descriptor 0 is valid, so only a negative one means that the bytes in memory are to be read.
TiffInput TiffOf(const DecodeInput &in)
{
    return in.fd >= 0 ? TiffInput(in.fd, in.fileSize) : TiffInput(in.bytes);
}

// JPEG
constexpr std::array<std::string_view, 4> kJpegExtensions{"jpg", "jpeg", "jpe", "jfif"};
constexpr std::array<std::string_view, 1> kJpegMime{"image/jpeg"};
bool ProbeJpeg(const ProbeInput &in)
{
    return StartsWith(in.head, {0xFF, 0xD8, 0xFF});
}
QImage Jpeg(const DecodeInput &in, Missing *why)
{
    return DecodeJpeg(in.bytes, in.atLeast, why);
}
bool JpegStream(const DecodeInput &in, RowTarget t, QImage *thumbnail, Missing *why)
{
    return StreamJpeg(in.bytes, t, thumbnail, why);
}

// PNG
constexpr std::array<std::string_view, 1> kPngExtensions{"png"};
constexpr std::array<std::string_view, 1> kPngMime{"image/png"};
bool ProbePng(const ProbeInput &in)
{
    return StartsWith(in.head, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
}
// atLeast is not passed on: a PNG comes at full size, which the caller scales.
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
// Both byte orders, each with version 42 for classic TIFF and 43 for BigTIFF. Many camera RAW
// files pass this test too, which is why their row is asked earlier.
bool ProbeTiff(const ProbeInput &in)
{
    return StartsWith(in.head, {'I', 'I', 42, 0}) || StartsWith(in.head, {'M', 'M', 0, 42})
           || StartsWith(in.head, {'I', 'I', 43, 0}) || StartsWith(in.head, {'M', 'M', 0, 43});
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
bool ProbeJ2k(const ProbeInput &in)
{
    return StartsWith(in.head, {0xFF, 0x4F, 0xFF, 0x51});
}
QImage J2k(const DecodeInput &in, Missing *why)
{
    return DecodeJ2k(in.bytes, in.atLeast, why);
}

// False when text would run past the end of the data. The comparison goes by the view's length, so
// zero bytes inside the view count like others.
bool At(ImageBytes b, std::size_t offset, std::string_view text)
{
    return b.size >= offset + text.size()
           && std::memcmp(b.data + offset, text.data(), text.size()) == 0;
}

// Camera RAW, LibRaw's formats. Most are TIFF underneath and are told from a plain TIFF by
// their first directory, so this row comes before TIFF.
constexpr std::array<std::string_view, 20> kRawExtensions{
    "cr2", "cr3", "crw", "nef", "nrw", "arw", "sr2", "srf", "orf", "raf",
    "rw2", "pef", "dng", "srw", "iiq", "3fr", "erf", "mef", "mos", "x3f"};
constexpr std::array<std::string_view, 14> kRawMime{
    "image/x-canon-cr2",   "image/x-canon-cr3", "image/x-canon-crw",     "image/x-nikon-nef",
    "image/x-nikon-nrw",   "image/x-sony-arw",  "image/x-sony-sr2",      "image/x-sony-srf",
    "image/x-olympus-orf", "image/x-fuji-raf",  "image/x-panasonic-rw2", "image/x-pentax-pef",
    "image/x-adobe-dng",   "image/x-sigma-x3f"};
bool ProbeRaw(const ProbeInput &in)
{
    // The comparisons within head come first; IsTiffRaw, which may have to read a directory from
    // elsewhere in the file, runs only when they all fail.
    return (At(in.head, 4, "ftyp") && At(in.head, 8, "crx "))             // CR3
           || (At(in.head, 0, "II\x1a\0\0\0HEAPCCDR"))                    // CRW
           || At(in.head, 0, "FUJIFILMCCD-RAW") || At(in.head, 0, "FOVb") // RAF, X3F
           || IsTiffRaw(in);
}
// From the open file, mapped: a preview is read without the raw data around it.
QImage FromRawFile(QImage (*decode)(ImageBytes, QSize, Missing *), const DecodeInput &in,
                   Missing *why)
{
    // Without a descriptor the bytes in memory are the input, as when DecodeImage calls.
    if (in.fd < 0)
        return decode(in.bytes, in.atLeast, why);
    // Held in a local for the length of the decode call. A null data pointer means there is no
    // mapping to read, reported as Unreadable.
    const MappedFile file(in.fd, in.fileSize);
    return file.Bytes().data != nullptr ? decode(file.Bytes(), in.atLeast, why)
                                        : Fail(why, Missing::Unreadable);
}
QImage Raw(const DecodeInput &in, Missing *why)
{
    return FromRawFile(DecodeRaw, in, why);
}
QImage RawPreviewOf(const DecodeInput &in, Missing *why)
{
    return FromRawFile(RawPreview, in, why);
}

// ISO media files (HEIF, AVIF): the brands of the leading ftyp box.
bool HasBrand(ImageBytes b, std::string_view brand, bool majorOnly)
{
    // The box starts with four bytes of size, then "ftyp", the major brand at 8 and a minor
    // version at 12, which is no brand and is skipped. Compatible brands follow from 16.
    if (!At(b, 4, "ftyp") || b.size < 16)
        return false;
    if (At(b, 8, brand))
        return true;
    if (majorOnly)
        return false;
    // The box size is big-endian and comes from the file, so it is capped at the bytes at hand.
    // Bytes 00 00 00 1C give 28, and the loop then looks at 16, 20 and 24. A size below 20 leaves
    // only the major brand to match.
    const std::size_t size = std::min<std::size_t>(
        b.size, std::size_t(b.data[0]) << 24 | b.data[1] << 16 | b.data[2] << 8 | b.data[3]);
    for (std::size_t at = 16; at + 4 <= size; at += 4)
        if (At(b, at, brand))
            return true;
    return false;
}
// Compatible brands count here, so a file whose major brand is the general mif1 is still found to
// be AVIF when it lists avif.
bool ProbeAvif(const ProbeInput &in)
{
    return HasBrand(in.head, "avif", false) || HasBrand(in.head, "avis", false);
}
bool ProbeHeif(const ProbeInput &in)
{
    // The HEIF row stands before the AVIF row, so this probe itself must turn AVIF files away;
    // otherwise one with major brand mif1 would be taken as HEIF.
    if (ProbeAvif(in))
        return false;
    for (const std::string_view brand :
         {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"})
        if (HasBrand(in.head, brand, true))
            return true;
    return false;
}
// Serves the HEIF and the AVIF row alike; only their probes, names and types differ.
QImage Heif(const DecodeInput &in, Missing *why)
{
    return DecodeHeif(in.bytes, in.atLeast, why);
}
QImage HeifPreviewOf(const DecodeInput &in, Missing *why)
{
    return HeifPreview(in.bytes, in.atLeast, why);
}
constexpr std::array<std::string_view, 3> kHeifExtensions{"heic", "heif", "hif"};
constexpr std::array<std::string_view, 2> kHeifMime{"image/heif", "image/heic"};
constexpr std::array<std::string_view, 1> kAvifExtensions{"avif"};
constexpr std::array<std::string_view, 1> kAvifMime{"image/avif"};

// WebP
constexpr std::array<std::string_view, 1> kWebpExtensions{"webp"};
constexpr std::array<std::string_view, 1> kWebpMime{"image/webp"};
bool ProbeWebp(const ProbeInput &in)
{
    // Bytes 4 to 7 hold the RIFF length, which varies from file to file and is not compared.
    return At(in.head, 0, "RIFF") && At(in.head, 8, "WEBP");
}
QImage Webp(const DecodeInput &in, Missing *why)
{
    return DecodeWebp(in.bytes, in.atLeast, why);
}

// JPEG XL: a bare code stream or the box container
constexpr std::array<std::string_view, 1> kJxlExtensions{"jxl"};
constexpr std::array<std::string_view, 1> kJxlMime{"image/jxl"};
bool ProbeJxl(const ProbeInput &in)
{
    // The bare code stream has a two-byte signature, the container a twelve-byte one. The length
    // 12 is spelled out because the literal begins with zero bytes, and a view made from the plain
    // literal would end at the first of them.
    return StartsWith(in.head, {0xFF, 0x0A})
           || At(in.head, 0, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12));
}
QImage Jxl(const DecodeInput &in, Missing *why)
{
    return DecodeJxl(in.bytes, in.atLeast, why);
}

// GIF
constexpr std::array<std::string_view, 1> kGifExtensions{"gif"};
constexpr std::array<std::string_view, 1> kGifMime{"image/gif"};
bool ProbeGif(const ProbeInput &in)
{
    return At(in.head, 0, "GIF87a") || At(in.head, 0, "GIF89a");
}
QImage Gif(const DecodeInput &in, Missing *why)
{
    return DecodeGif(in.bytes, in.atLeast, why);
}

// JP2 and JPX: a JPEG 2000 code stream in boxes
constexpr std::array<std::string_view, 3> kJp2Extensions{"jp2", "jpx", "jpf"};
constexpr std::array<std::string_view, 2> kJp2Mime{"image/jp2", "image/jpx"};
bool ProbeJp2(const ProbeInput &in)
{
    // Needs its explicit length for the same reason as the JPEG XL container signature.
    return At(in.head, 0, std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12));
}
QImage Jp2(const DecodeInput &in, Missing *why)
{
    return DecodeJp2(in.bytes, in.atLeast, why);
}

// BMP
constexpr std::array<std::string_view, 2> kBmpExtensions{"bmp", "dib"};
constexpr std::array<std::string_view, 1> kBmpMime{"image/bmp"};
bool ProbeBmp(const ProbeInput &in)
{
    // Two letters are all that is checked, so other data beginning with BM lands in this row as
    // well.
    return StartsWith(in.head, {'B', 'M'});
}
QImage Bmp(const DecodeInput &in, Missing *why)
{
    return DecodeBmp(in.bytes, {}, why);
}
bool BmpStream(const DecodeInput &in, RowTarget t, QImage *thumbnail, Missing *why)
{
    *thumbnail = DecodeBmp(in.bytes, t, why);
    // True even when the thumbnail is null: false would tell the caller to decode and scale
    // instead, which would only repeat the same failed decoding.
    return true;
}

// ICO and CUR. A TGA without ID and colour map starts like a cursor file, so what is no icon
// is read as a TGA.
constexpr std::array<std::string_view, 1> kIcoExtensions{"ico"};
constexpr std::array<std::string_view, 1> kIcoMime{"image/vnd.microsoft.icon"};
bool ProbeIco(const ProbeInput &in)
{
    // Type 1 is an icon and type 2 a cursor. Bytes 4 and 5 hold the number of images, so a header
    // such as 00 00 01 00 00 00, with no image in it, is not accepted. The size test is needed
    // because StartsWith has only made sure of four bytes.
    return (StartsWith(in.head, {0, 0, 1, 0}) || StartsWith(in.head, {0, 0, 2, 0}))
           && in.head.size >= 6 && (in.head.data[4] | in.head.data[5]) != 0;
}
QImage Ico(const DecodeInput &in, Missing *why)
{
    // Both attempts share why. A reason left by the icon decoder may remain when the TGA attempt
    // succeeds; SettleReason clears it once there is an image.
    QImage image = DecodeIco(in.bytes, why);
    return image.isNull() ? DecodeTga(in.bytes, {}, why) : image;
}
bool IcoStream(const DecodeInput &in, RowTarget t, QImage *thumbnail, Missing *why)
{
    // An icon is decoded whole and then fitted, while the TGA decoder takes the target itself.
    const QImage image = DecodeIco(in.bytes, why);
    *thumbnail = image.isNull() ? DecodeTga(in.bytes, t, why)
                                : FlattenAndFit(image, t.thumbnail, t.background);
    return true;
}

// TGA has no magic; its decoder checks the header for plausibility.
constexpr std::array<std::string_view, 1> kTgaExtensions{"tga"};
constexpr std::array<std::string_view, 1> kTgaMime{"image/x-tga"};
bool ProbeTga(const ProbeInput &in)
{
    // 18 bytes is the length of a TGA header. Any file that long is accepted, so this row must
    // stay last: a row placed after it would only ever see shorter files.
    return in.head.size >= 18;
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

// Pixels first, then milliseconds. The rows only carry these numbers: neither ProbeFormat nor
// DecodeImage checks them, and DecodeWebp, for one, compares with its constants directly. Changing
// a value here alone therefore does not change what that decoder refuses.
constexpr FormatLimits kPixelsOnly{kMaxPixels, 0};
constexpr FormatLimits kJpegLimits{kMaxPixels, kMaxDecodeMilliseconds};
constexpr FormatLimits kJ2kLimits{kMaxJ2kDecodedPixels, 0};
constexpr FormatLimits kJxlLimits{kMaxJxlPixels, 0};

// format, name, probe, extensions, MIME types, role, decode, stream, preview, metadata,
// reads the descriptor, limits
const FormatRow kFormats[] = {
    {ImageFormat::Jpeg, "JPEG", ProbeJpeg, kJpegExtensions, kJpegMime, FormatRole::Picture, Jpeg,
     JpegStream, nullptr, MetadataSource::Exif, false, kJpegLimits},
    {ImageFormat::Png, "PNG", ProbePng, kPngExtensions, kPngMime, FormatRole::Picture, Png,
     PngStream, nullptr, MetadataSource::None, false, kPixelsOnly},
    {ImageFormat::CameraRaw, "Camera RAW", ProbeRaw, kRawExtensions, kRawMime,
     FormatRole::CameraRaw, Raw, nullptr, RawPreviewOf, MetadataSource::Container, true,
     kPixelsOnly},
    {ImageFormat::Tiff, "TIFF", ProbeTiff, kTiffExtensions, kTiffMime, FormatRole::Picture, Tiff,
     TiffStream, nullptr, MetadataSource::Container, true, kPixelsOnly},
    {ImageFormat::J2k, "JPEG 2000", ProbeJ2k, kJ2kExtensions, kJ2kMime, FormatRole::Picture, J2k,
     nullptr, nullptr, MetadataSource::None, false, kJ2kLimits},
    {ImageFormat::Jp2, "JPEG 2000 (JP2)", ProbeJp2, kJp2Extensions, kJp2Mime, FormatRole::Picture,
     Jp2, nullptr, nullptr, MetadataSource::None, false, kJ2kLimits},
    {ImageFormat::Heif, "HEIF", ProbeHeif, kHeifExtensions, kHeifMime, FormatRole::Picture, Heif,
     nullptr, HeifPreviewOf, MetadataSource::Container, false, kPixelsOnly},
    {ImageFormat::Avif, "AVIF", ProbeAvif, kAvifExtensions, kAvifMime, FormatRole::Picture, Heif,
     nullptr, HeifPreviewOf, MetadataSource::Container, false, kPixelsOnly},
    {ImageFormat::Webp, "WebP", ProbeWebp, kWebpExtensions, kWebpMime, FormatRole::Picture, Webp,
     nullptr, nullptr, MetadataSource::Exif, false, kPixelsOnly},
    {ImageFormat::Jxl, "JPEG XL", ProbeJxl, kJxlExtensions, kJxlMime, FormatRole::Picture, Jxl,
     nullptr, nullptr, MetadataSource::Container, false, kJxlLimits},
    {ImageFormat::Gif, "GIF", ProbeGif, kGifExtensions, kGifMime, FormatRole::Picture, Gif, nullptr,
     nullptr, MetadataSource::None, false, kPixelsOnly},
    {ImageFormat::Bmp, "BMP", ProbeBmp, kBmpExtensions, kBmpMime, FormatRole::Picture, Bmp,
     BmpStream, nullptr, MetadataSource::None, false, kPixelsOnly},
    {ImageFormat::Ico, "ICO", ProbeIco, kIcoExtensions, kIcoMime, FormatRole::Other, Ico, IcoStream,
     nullptr, MetadataSource::None, false, kPixelsOnly},
    {ImageFormat::Tga, "TGA", ProbeTga, kTgaExtensions, kTgaMime, FormatRole::Picture, Tga,
     TgaStream, nullptr, MetadataSource::None, false, kPixelsOnly},
};

} // namespace

// The table is static, so the span and pointers to its rows stay valid for the whole run.
std::span<const FormatRow> Formats()
{
    return kFormats;
}

std::size_t ProbeInput::ReadAt(std::uint64_t offset, unsigned char *out, std::size_t size) const
{
    if (offset >= fileSize)
        return 0;
    // Since offset is below fileSize, the subtraction cannot wrap. Asking for 16 bytes at offset
    // 90 of a 100-byte file gives 10.
    size = std::size_t(std::min<std::uint64_t>(size, fileSize - offset));
    // With no descriptor head is the whole file, so the range clamped to fileSize lies inside it.
    if (fd < 0) {
        std::memcpy(out, head.data + offset, size);
        return size;
    }
    // Qualified because this member hides the free function of the same name. An error becomes 0,
    // so a probe sees it like the end of the file.
    const ssize_t have = tavrelo::ReadAt(fd, out, size, std::int64_t(offset));
    return have > 0 ? std::size_t(have) : 0;
}

// The returned pointer leads into the static table and is not to be freed.
const FormatRow *ProbeFormat(const ProbeInput &file)
{
    for (const FormatRow &row : kFormats) {
        if (row.probe(file))
            return &row;
    }
    return nullptr;
}

ImageFormat SniffFormat(ImageBytes bytes)
{
    // The bytes turn into a ProbeInput by its one-argument constructor, which treats them as the
    // whole file and sets no descriptor.
    const FormatRow *row = ProbeFormat(bytes);
    return row != nullptr ? row->format : ImageFormat::Unknown;
}

QImage DecodeImage(ImageBytes bytes, QSize atLeast, Missing *why)
{
    const FormatRow *row = ProbeFormat(bytes);
    // Starts as None for a known format because Fail writes only over None. Collected in a local,
    // so the decoder has somewhere to report even when the caller passes no why.
    Missing reason = row != nullptr ? Missing::None : Missing::Unsupported;
    // Descriptor -1 makes the TIFF and camera RAW rows read from memory here.
    QImage image = row != nullptr ? row->decode({bytes, -1, 0, atLeast}, &reason) : QImage();
    SettleReason(image, reason, why);
    return image;
}

void PrepareDecoders()
{
    PrepareHeif();
    InitCaptureTimeReading();
}

std::string_view MissingName(Missing missing)
{
    // There is no default case, so compilers that check switches over enums can point out a new
    // value without a name. The return below covers values outside the enum.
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
    // The first reason wins: when an inner step has set TooLarge, a later Damaged does not replace
    // it. The caller must therefore start with None.
    if (why != nullptr && *why == Missing::None)
        *why = reason;
    return {};
}

void SettleReason(const QImage &image, Missing reason, Missing *why)
{
    // Unlike Fail, this overwrites what *why held. An image means None whatever was noted on the
    // way, and a missing image without a noted reason counts as Damaged, so a failure never
    // reports None.
    if (why != nullptr)
        *why = !image.isNull()           ? Missing::None
               : reason != Missing::None ? reason
                                         : Missing::Damaged;
}

} // namespace tavrelo
