#pragma once
// Small pictures of every supported format, built in memory by the tests themselves.
// Every fixture shows the same quadrants: red top left, green top right, blue bottom left,
// white bottom right.

#include <QByteArray>
#include <QImage>

#include <vector>

namespace fixtures {

QImage Quadrants(int width, int height);

QByteArray Encode(const QImage &image, const char *format, int quality = -1,
                  bool progressive = false);
// A baseline JPEG through libjpeg whose luma has the given sampling factors against chroma:
// 1 x 1 for 4:4:4, 2 x 1 for 4:2:2.
QByteArray JpegSampled(const QImage &image, int quality, int lumaH, int lumaV);
// The same coefficients rewritten as a progressive file (libjpeg's default scan script), as
// jpegtran -progressive does; with a restart marker every restartInterval MCUs unless 0.
QByteArray Progressive(const QByteArray &jpeg, unsigned restartInterval = 0);
// One scan of a progressive file: components by index, the band [ss, se] and the successive
// approximation bits ah and al.
struct ScanPlan
{
    std::vector<int> components;
    int ss, se, ah, al;
};
// The same coefficients rewritten with the given scan script, which libjpeg checks.
QByteArray ProgressiveWithScans(const QByteArray &jpeg, const std::vector<ScanPlan> &scans,
                                unsigned restartInterval = 0);
// libjpeg's own decode of a (well-formed, possibly truncated) JPEG at 1/denom scale, with its
// default settings but the accurate integer IDCT, as RGB32.
QImage LibjpegDecode(const QByteArray &jpeg, unsigned denom);
// Inserts an EXIF block with the orientation tag right after the SOI marker.
QByteArray WithExifOrientation(const QByteArray &jpeg, int orientation);
// jpeg with an Exif block holding orientation (0: an empty first directory) and preview (a
// JPEG) as its Exif thumbnail.
QByteArray WithExifThumbnail(const QByteArray &jpeg, const QByteArray &preview,
                             int orientation = 1);

enum class BmpKind { Rgb24, Rgb24TopDown, Bitfields565, V5Rgba32, Rle8, Rle4, Os2Core4, Info52 };
QByteArray Bmp(const QImage &image, BmpKind kind);

enum class TgaKind { True24, True16, Rle32Footer, ColorMapped, Rle24TopLeft };
QByteArray Tga(const QImage &image, TgaKind kind);

// entries: the pictures, each stored as a 24-bit DIB with the given AND mask function
// (true = transparent), or as PNG.
QByteArray Ico(const QImage &small, const QImage &large, bool largeAsPng,
               bool maskLeftHalf = false);

// Written through libtiff; stored turned so that orientation shows image upright.
QByteArray Tiff(const QImage &image, int orientation = 1, bool lzw = false);

// A lossless raw code stream with the given number of resolution levels.
QByteArray J2k(const QImage &image, int resolutions);

} // namespace fixtures
