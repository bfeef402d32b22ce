#include "compactthumb.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace tavrelo {

namespace {

struct ErrorJump
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorJump *>(info->err)->jump, 1);
}

void OnMessage(j_common_ptr, int) {}

// QImage::Format_RGB32 is B, G, R, X in memory on little-endian machines.
constexpr J_COLOR_SPACE kRgb32Space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// Runs the libjpeg calls; false when libjpeg reported an error. Kept apart from objects with
// destructors, which longjmp would skip.
bool Encode(const QImage &image, unsigned char **out, unsigned long *size)
{
    jpeg_compress_struct info{};
    ErrorJump error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnError;
    error.manager.emit_message = OnMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = static_cast<JDIMENSION>(image.width());
    info.image_height = static_cast<JDIMENSION>(image.height());
    info.input_components = 4;
    info.in_color_space = kRgb32Space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kCompactThumbQuality, TRUE);
    for (int c = 0; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    // Tables fitted to each picture would save a tenth of the bytes but more than double the
    // time, which a large load pays once per thumbnail.
    info.optimize_coding = FALSE;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// image is allocated here, after the header: it lives in the caller, so a longjmp skips no
// destructor. Compact forms are our own thumbnails, at most 1024 x 1024.
bool Decode(const QByteArray &bytes, QImage &image)
{
    jpeg_decompress_struct info{};
    ErrorJump error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnError;
    error.manager.emit_message = OnMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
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
    unsigned char *out = nullptr;
    unsigned long size = 0;
    QByteArray bytes;
    if (Encode(rgb32, &out, &size))
        bytes = QByteArray(reinterpret_cast<const char *>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

QImage ExpandThumb(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QImage image;
    return Decode(bytes, image) ? image : QImage();
}

} // namespace tavrelo
