#pragma once
// Small pieces the decoders of the newer formats share: the orientation tag of an Exif block,
// and a box filter that shrinks a picture by a whole factor while its pixels arrive in any
// order, so that only the shrunk picture is ever held.

#include "formats.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace tavrelo {

// The Orientation tag (1..8) of a TIFF-structured Exif block, with or without the
// "Exif\0\0" prefix; 1 when there is none or the block is damaged.
int ExifOrientationOf(ImageBytes exif);

// The largest whole factor (at most limit) by which a picture of size may shrink and still
// cover atLeast; 1 for an empty atLeast.
int ShrinkFactor(QSize size, QSize atLeast, int limit = 1 << 16);

// Averages each factor x factor block (factor at most kMaxBoxFactor; the scaler does the rest)
// of a picture of size into one pixel, alpha weighted. Pixels may come in any order, each
// once; those that never come count as transparent. Holds 16 bytes per target pixel, or the
// picture itself (4 bytes a pixel) at factor 1.
inline constexpr int kMaxBoxFactor = 16; // 255 * 255 * 16 * 16 fits 32-bit sums

class BoxShrinker
{
public:
    BoxShrinker(QSize size, int factor);
    bool IsValid() const { return !sums.empty() || !whole.isNull(); }
    // count pixels of row y from column x, as 8-bit RGBA (rgba) or BGRA (!rgba).
    void Add(int x, int y, int count, const unsigned char *pixels, bool rgba);
    // Format_ARGB32, or Format_RGB32 when every pixel was opaque.
    QImage Take() const;

private:
    struct Sum
    {
        std::uint32_t r = 0, g = 0, b = 0, a = 0;
    };
    QSize source, target;
    int factor = 1;
    bool opaque = true;     // every pixel so far
    std::int64_t added = 0; // pixels that came
    std::vector<Sum> sums;
    QImage whole; // factor 1
};

} // namespace tavrelo
