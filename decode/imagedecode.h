#pragma once
// The decoders behind the format table (formats.h), one file per format. Internal to the
// decoding layer and its tests.
//
// Each decoder takes the whole file in memory and gives a picture in one of
// Format_RGB32, Format_ARGB32 or Format_RGBA8888_Premultiplied, or a null image, then with
// *why set when why is given (missing.h). A decoder that can shrink while decoding (JPEG,
// JPEG 2000) stops at the smallest size that still covers FittedSize(picture, atLeast), the
// picture upright; an empty `atLeast` asks for the full size. Orientation tags (EXIF, TIFF) are
// already applied. limits.h says which size each decoder refuses, and when it checks.

#include "formats.h"
#include "missing.h"
#include "scaler.h"

#include <QImage>
#include <QSize>

#include <cstddef>
#include <cstdint>

namespace tavrelo {

// With orientation, the Exif orientation it applied (1: none).
QImage DecodeJpeg(ImageBytes bytes, QSize atLeast, Missing *why = nullptr,
                  int *orientation = nullptr);
// The same, streamed into the thumbnail fitted into target's cell; always true (a stream
// function of the format table), with a null thumbnail and *why set on failure.
bool StreamJpeg(ImageBytes bytes, RowTarget target, QImage *thumbnail, Missing *why = nullptr);
QImage DecodePng(ImageBytes bytes, Missing *why = nullptr);
// A TIFF in memory, or an open file that libtiff reads itself with pread, strip by strip.
struct TiffInput
{
    TiffInput(ImageBytes inMemory)
        : bytes(inMemory)
    {}
    TiffInput(int file, std::uint64_t length)
        : fd(file)
        , size(length)
    {}
    ImageBytes bytes;
    int fd = -1;
    std::uint64_t size = 0; // of the open file
};
QImage DecodeTiff(TiffInput input, Missing *why = nullptr);
QImage DecodeJ2k(ImageBytes bytes, QSize atLeast, Missing *why = nullptr);
// A JP2 or JPX file: its code stream's SIZ marker is checked as for DecodeJ2k.
QImage DecodeJp2(ImageBytes bytes, QSize atLeast, Missing *why = nullptr);
QImage DecodeIco(ImageBytes bytes, Missing *why = nullptr);

// With an empty target.thumbnail, a full-size picture; else the rows stream straight into a
// thumbnail fitted into that cell (FittedSize), opaque on the background.
QImage DecodeBmp(ImageBytes bytes, RowTarget target = {}, Missing *why = nullptr);
QImage DecodeTga(ImageBytes bytes, RowTarget target = {}, Missing *why = nullptr);

// The newer formats. Each decodes on the calling thread and opens nothing. HEIF/AVIF and
// JPEG XL apply their own orientation; WebP and RAW apply their Exif tag or LibRaw's flip.
// HEIF/AVIF: the smallest thumbnail item that covers atLeast, else the primary image;
// HeifPreview: the largest thumbnail item, or null.
QImage DecodeHeif(ImageBytes bytes, QSize atLeast, Missing *why = nullptr);
QImage HeifPreview(ImageBytes bytes, QSize atLeast, Missing *why = nullptr);
// Registers our calling-thread HEVC decoder with libheif; DecodeHeif calls it itself.
void PrepareHeif();
// WebP: still pictures scaled to the smallest size of their proportions covering atLeast;
// animations: the first frame at canvas size.
QImage DecodeWebp(ImageBytes bytes, QSize atLeast, Missing *why = nullptr);
// JPEG XL: shrunk by a whole factor towards atLeast; a file cut short gives what it holds.
QImage DecodeJxl(ImageBytes bytes, QSize atLeast, Missing *why = nullptr);
// GIF: the first image on its logical screen, shrunk by a whole factor towards atLeast.
QImage DecodeGif(ImageBytes bytes, QSize atLeast, Missing *why = nullptr);
// Camera RAW: the embedded preview where it covers atLeast, else a half-size development.
// RawPreview: the embedded preview at any size, or null.
QImage DecodeRaw(ImageBytes bytes, QSize atLeast, Missing *why = nullptr);
QImage RawPreview(ImageBytes bytes, QSize atLeast, Missing *why = nullptr);
// A TIFF header whose first directory marks a camera RAW, or a RAW maker's own TIFF magic.
// Reads the first directory wherever it lies, at most 12 KB.
bool IsTiffRaw(const ProbeInput &file);

// A BMP info header and its pixels without the file header, as inside an ICO. The height
// is the stored one (twice the picture's for icons); pixels start after the palette.
// Icons refuse RLE bitmaps, which the icon format does not allow.
QImage DecodeDib(ImageBytes bytes, bool icon, Missing *why = nullptr);

// Decode straight into a thumbnail fitted into the cell size where the file allows it (PNG: not
// interlaced, at most 8 bits, sRGB gamma; TIFF: striped, upright). They give false when the file
// needs the full-size path; true with the thumbnail, or a null image for a damaged file.
bool StreamPng(ImageBytes bytes, QSize size, QRgb background, QImage *thumbnail,
               Missing *why = nullptr);
bool StreamTiff(TiffInput input, QSize size, QRgb background, QImage *thumbnail,
                Missing *why = nullptr);

} // namespace tavrelo
