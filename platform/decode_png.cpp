// PNG through libpng's simplified API, which expands every colour type and depth to 8-bit
// BGRA (palette, grey, 16 bit, tRNS, interlace) and reports errors without longjmp for us.
#include "imagedecode.h"

#include <png.h>

namespace tavrelo {

QImage DecodePng(ImageBytes bytes)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data, bytes.size))
        return {};
    if (png.width == 0 || png.height == 0 || std::int64_t(png.width) * png.height > kMaxPixels) {
        png_image_free(&png);
        return {};
    }
    png.format = PNG_FORMAT_BGRA; // QImage::Format_ARGB32 in memory on little endian
    if (QSysInfo::ByteOrder == QSysInfo::BigEndian)
        png.format = PNG_FORMAT_ARGB;
    QImage image(int(png.width), int(png.height), QImage::Format_ARGB32);
    if (image.isNull()) {
        png_image_free(&png);
        return {};
    }
    const bool ok = png_image_finish_read(&png, nullptr, image.bits(),
                                          png_int_32(image.bytesPerLine()), nullptr);
    png_image_free(&png);
    if (!ok)
        return {};
    return image;
}

} // namespace tavrelo
