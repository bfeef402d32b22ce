#pragma once
// Fixtures of the newer formats, made by the real encoders Debian ships (heif-enc, cwebp,
// img2webp, cjxl, ImageMagick, opj_compress) or by the libraries' own writing APIs (libheif,
// libtiff), from the quadrant pictures of fixtures.h. An empty result means the encoder is
// missing or failed; *missing (when given) then names it, for the test's skip message.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

namespace fixtures {

// Runs program with args in a temporary folder holding input.png (the image) and input.jpg
// (a JPEG of it; with an Exif block of exifOrientation and dateTimeOriginal where given, the
// picture stored turned back by that orientation, and that block alone as exif.bin), and
// gives the bytes of the file named output there.
QByteArray RunEncoder(const QString &program, const QStringList &args, const QImage &image,
                      const QString &output, QString *missing = nullptr, int exifOrientation = 0,
                      const char *dateTimeOriginal = nullptr);

// HEIF or AVIF through libheif's encoding API (Debian's libaom encoder asserts on flat
// colours, so AVIF fixtures come from avifenc instead): thumbnail (0: none) as heif-enc -t makes
// it; orientation (Exif numbering) written as irot/imir with the picture stored turned back, and an
// Exif block with exifOrientation and dateTimeOriginal when those are given; oneTileGrid: the
// picture wrapped in a one-tile grid.
struct HeifOptions
{
    bool avif = false;
    int thumbnail = 0;
    int orientation = 1;
    int exifOrientation = 0;
    const char *dateTimeOriginal = nullptr; // "YYYY:MM:DD HH:MM:SS"
    bool oneTileGrid = false;
};
QByteArray Heif(const QImage &upright, const HeifOptions &options, QString *missing = nullptr);

// An HEIC whose primary image is a grid of columns x rows HEVC tiles (hidden items, as phones
// store them) covering upright, cropped to its size where the tiles reach beyond it. libheif
// 1.15 writes no grids, so the tiles are encoded as images of one file and the grid item is
// added to its meta box.
QByteArray HeifGrid(const QImage &upright, int columns, int rows, QSize tile,
                    QString *missing = nullptr);

// An Exif block (TIFF structure, no prefix) with an orientation (0: none) and a
// DateTimeOriginal (nullptr: none).
QByteArray ExifBlock(int orientation, const char *dateTimeOriginal);

// A linear DNG written through libtiff: the raw picture in a SubIFD, and in IFD0 either the
// preview (an RGB picture) or, without one, the raw picture itself.
QByteArray Dng(const QImage &raw, const QImage &preview, int orientation = 1);

// A little-endian TIFF with the CR2 signature: a small grey first directory, and a second
// one whose JPEGInterchangeFormat holds jpeg, as Canon stores its previews. The TIFF path
// shows the grey; the RAW path the preview.
QByteArray Cr2LikeTiff(const QByteArray &jpeg);

} // namespace fixtures
