// PNG through libpng. The full-size picture comes from the simplified API, which expands every
// colour type and depth to 8-bit BGRA (palette, grey, 16 bit, tRNS, interlace, gamma) and
// reports errors without longjmp for us. Thumbnails of the common files (not interlaced, at
// most 8 bits, sRGB gamma) are streamed row by row into the scaler instead, with the same
// expansions, so that no full-size buffer is filled only to be averaged away.
#include "imagedecode.h"
#include "limits.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <optional>

#include <png.h>

namespace tavrelo {

namespace {

struct Source
{
    ImageBytes bytes;
    std::size_t position = 0;
};

void ReadBytes(png_structp png, png_bytep out, std::size_t count)
{
    auto *source = static_cast<Source *>(png_get_io_ptr(png));
    if (count > source->bytes.size - source->position)
        png_error(png, "truncated");
    std::memcpy(out, source->bytes.data + source->position, count);
    source->position += count;
}

[[noreturn]] void OnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void Ignore(png_structp, png_const_charp) {}

// libpng treats a chunk longer than its memory limit as a warning and then allocates the
// claimed length anyway: 1.8 GB for a text chunk in a 3 KB file. A chunk whose data runs past
// the end of the file can only end the read in an error, so the bytes end before it, and
// libpng meets that error without the allocation. IDAT is read in pieces and stays: a
// picture cut inside it keeps the rows it has.
ImageBytes UpToOverlongChunk(ImageBytes bytes)
{
    std::size_t position = 8; // the signature
    while (position + 8 <= bytes.size) {
        const unsigned char *header = bytes.data + position;
        const std::size_t length = png_get_uint_32(header);
        const std::size_t rest = bytes.size - position - 8;
        if (length > rest && std::memcmp(header + 4, "IDAT", 4) != 0)
            return {bytes.data, position};
        if (length > rest || std::memcmp(header + 4, "IEND", 4) == 0)
            break;
        position += 8 + length + 4; // type and length, data, CRC
    }
    return bytes;
}

enum class Outcome { FullSize, Done };

// Only trivially destructible locals here: libpng leaves by longjmp.
Outcome ReadRows(png_structp png, png_infop info, QSize size, QRgb background,
                 std::optional<RowScaler> *scaler, std::vector<unsigned char> *row, Missing *why)
{
    if (setjmp(png_jmpbuf(png)))
        return Outcome::Done; // damaged: no thumbnail
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (width == 0 || height == 0)
        return Outcome::Done;
    if (std::int64_t(width) * height > kMaxPixels) {
        Fail(why, Missing::TooLarge);
        return Outcome::Done;
    }
    // The simplified API corrects any other gamma to sRGB and takes 16 bits through linear
    // light; interlaced rows come in passes. Those files take the full-size path.
    double gamma = 0;
    const bool sRgb = !png_get_valid(png, info, PNG_INFO_gAMA)
                      || (png_get_gAMA(png, info, &gamma) && gamma > 0.44 && gamma < 0.47);
    if (interlace != PNG_INTERLACE_NONE || depth > 8 || !sRgb
        || QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        return Outcome::FullSize;
    const bool alpha =
        (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
    png_set_expand(png); // palette to RGB, grey to 8 bits, tRNS to alpha
    if ((colour & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    png_set_bgr(png); // QImage::Format_ARGB32 in memory on little endian
    if (!alpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4)
        return Outcome::FullSize;
    const QSize declared{int(width), int(height)};
    scaler->emplace(declared, FittedSize(declared, size), background,
                    alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    row->resize(std::size_t(width) * 4);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row->data(), nullptr);
        (*scaler)->AddRow(row->data());
    }
    return Outcome::Done;
}

} // namespace

QImage DecodePng(ImageBytes bytes, Missing *why)
{
    bytes = UpToOverlongChunk(bytes);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data, bytes.size))
        return {};
    if (png.width == 0 || png.height == 0 || std::int64_t(png.width) * png.height > kMaxPixels) {
        png_image_free(&png);
        return Fail(why, png.width == 0 || png.height == 0 ? Missing::Damaged : Missing::TooLarge);
    }
    png.format = PNG_FORMAT_BGRA; // QImage::Format_ARGB32 in memory on little endian
    if (QSysInfo::ByteOrder == QSysInfo::BigEndian)
        png.format = PNG_FORMAT_ARGB;
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    if (image.isNull()) {
        png_image_free(&png);
        return Fail(why, Missing::DecoderFailure);
    }
    const bool ok = png_image_finish_read(&png, nullptr, image.bits(),
                                          png_int_32(image.bytesPerLine()), nullptr);
    png_image_free(&png);
    if (!ok)
        return {};
    return image;
}

bool StreamPng(ImageBytes bytes, QSize size, QRgb background, QImage *thumbnail, Missing *why)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, Ignore);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Source source{UpToOverlongChunk(bytes), 0};
    png_set_read_fn(png, &source, ReadBytes);
#if defined(PNG_IGNORE_ADLER32)
    // The chunk CRCs already guard the compressed data; the checksum of the inflated stream
    // costs a pass over every pixel.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    std::optional<RowScaler> scaler;
    std::vector<unsigned char> row;
    Missing reason = Missing::None; // kept until the full-size path is ruled out
    const Outcome outcome = ReadRows(png, info, size, background, &scaler, &row, &reason);
    png_destroy_read_struct(&png, &info, nullptr);
    if (outcome == Outcome::FullSize)
        return false;
    *thumbnail = scaler ? scaler->Take() : QImage();
    if (reason != Missing::None)
        Fail(why, reason);
    return true;
}

} // namespace tavrelo
