#pragma once
// The decoders behind the thumbnails. Internal to the platform layer and its tests.
//
// Each decoder takes the whole file in memory and gives a picture in one of
// Format_RGB32, Format_ARGB32 or Format_RGBA8888_Premultiplied, or a null image. A decoder
// that can shrink while decoding (JPEG, JPEG 2000) stops at the smallest size that still
// covers `atLeast` (after orientation); an empty `atLeast` asks for the full size. Orientation
// tags (EXIF, TIFF) are already applied. Declared sizes beyond kMaxPixels are refused before
// anything is allocated.

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>

namespace tavrelo {

inline constexpr std::int64_t kMaxPixels = 100'000'000;

enum class ImageFormat { Unknown, Jpeg, Png, Tiff, J2k, Bmp, Tga, Ico };

struct ImageBytes
{
    const unsigned char *data = nullptr;
    std::size_t size = 0;
};

ImageFormat SniffFormat(ImageBytes bytes);

// Dispatches on the sniffed format.
QImage DecodeImage(ImageBytes bytes, QSize atLeast = QSize());

QImage DecodeJpeg(ImageBytes bytes, QSize atLeast);
QImage DecodePng(ImageBytes bytes);
QImage DecodeTiff(ImageBytes bytes);
QImage DecodeJ2k(ImageBytes bytes, QSize atLeast);
QImage DecodeBmp(ImageBytes bytes);
QImage DecodeTga(ImageBytes bytes);
QImage DecodeIco(ImageBytes bytes);

// A BMP info header and its pixels without the file header, as inside an ICO. The height
// is the stored one (twice the picture's for icons); pixels start after the palette.
QImage DecodeDib(ImageBytes bytes, bool icon);

// Applies an EXIF/TIFF orientation (1..8; others leave the image as it is).
QImage Orient(QImage image, int orientation);

// Makes the picture opaque by blending it onto background, then shrinks or stretches it to
// exactly size by area averaging (each target pixel is the mean of the source area it
// covers).
QImage FlattenAndScale(QImage image, QSize size, QRgb background);

} // namespace tavrelo
