#include "compactthumb.h"

#include "decode/jpegerror.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <jpeglib.h>

namespace tavrelo {

namespace {

// QImage::Format_RGB32 is B, G, R, X in memory on little-endian machines.
constexpr J_COLOR_SPACE kRgb32Space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// Small thumbnails average more of the photo into each pixel and need a higher quality for
// the same fidelity; their forms stay small. Larger ones come back at 40 dB or more on
// average at the lower one.
constexpr int kSmallQuality = 92;
constexpr int kLargeQuality = 90;

int QualityFor(QSize size)
{
    return std::int64_t(size.width()) * size.height() <= 10000 ? kSmallQuality : kLargeQuality;
}

// The settings of every compact form of a quality; the tables they give are the same for all.
void SetUp(jpeg_compress_struct &info, int width, int height, int quality)
{
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 4;
    info.in_color_space = kRgb32Space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    for (int c = 0; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    // Tables fitted to each picture would save a tenth of the bytes but more than double the
    // time, which a large load pays once per thumbnail.
    info.optimize_coding = FALSE;
    info.dct_method = JDCT_ISLOW;
    info.write_JFIF_header = FALSE;
}

// Runs the libjpeg calls; false when libjpeg reported an error. Kept apart from objects with
// destructors, which longjmp would skip. Without image, only the tables are written.
bool Encode(const QImage *image, int quality, unsigned char **out, unsigned long *size)
{
    jpeg_compress_struct info{};
    JpegErrorJump error{};
    info.err = JpegErrors(error);
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    SetUp(info, image != nullptr ? image->width() : 8, image != nullptr ? image->height() : 8,
          quality);
    if (image == nullptr) {
        jpeg_write_tables(&info);
        jpeg_destroy_compress(&info);
        return true;
    }
    // The tables would be a sixth of a small form: they are kept once per quality instead.
    jpeg_suppress_tables(&info, TRUE);
    jpeg_start_compress(&info, FALSE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image->constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// libjpeg's output in a QByteArray of its exact size (a grown one may hold twice the bytes),
// after a first byte when one is given; empty when encoding failed.
QByteArray Encoded(const QImage *image, int quality, std::optional<char> first)
{
    unsigned char *out = nullptr;
    unsigned long size = 0;
    QByteArray bytes;
    if (Encode(image, quality, &out, &size)) {
        const qsizetype skip = first ? 1 : 0;
        bytes = QByteArray(qsizetype(size) + skip, Qt::Uninitialized);
        if (first)
            bytes[0] = *first;
        std::memcpy(bytes.data() + skip, out, size);
    }
    std::free(out);
    return bytes;
}

// The quantisation and Huffman tables of a quality's forms, as a tables-only stream.
const QByteArray &Tables(int quality)
{
    static const QByteArray small = Encoded(nullptr, kSmallQuality, std::nullopt);
    static const QByteArray large = Encoded(nullptr, kLargeQuality, std::nullopt);
    return quality == kSmallQuality ? small : large;
}

// image is allocated here, after the header: it lives in the caller, so a longjmp skips no
// destructor. Compact forms are our own thumbnails, at most 1024 x 1024.
bool Decode(const QByteArray &form, QImage &image)
{
    const int quality = form.isEmpty() ? 0 : static_cast<unsigned char>(form[0]);
    if (quality != kSmallQuality && quality != kLargeQuality)
        return false;
    const QByteArray &tables = Tables(quality);
    jpeg_decompress_struct info{};
    JpegErrorJump error{};
    info.err = JpegErrors(error);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(tables.constData()),
                 static_cast<unsigned long>(tables.size()));
    if (jpeg_read_header(&info, FALSE) != JPEG_HEADER_TABLES_ONLY) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(form.constData()) + 1,
                 static_cast<unsigned long>(form.size() - 1));
    jpeg_read_header(&info, TRUE);
    if (info.image_width > 4096 || info.image_height > 4096) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    image = QImage(int(info.image_width), int(info.image_height), QImage::Format_RGB32);
    info.out_color_space = kRgb32Space;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    while (!image.isNull() && info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    const bool complete = !image.isNull();
    if (complete)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return complete;
}

} // namespace

QByteArray CompressThumb(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage rgb32 =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
            ? image
            : image.convertToFormat(QImage::Format_RGB32);
    const int quality = QualityFor(image.size());
    return Encoded(&rgb32, quality, char(quality));
}

QImage ExpandThumb(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QImage image;
    return Decode(bytes, image) ? image : QImage();
}

} // namespace tavrelo
