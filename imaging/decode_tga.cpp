// TGA: our own decoder for uncompressed and RLE images, true colour (15/16/24/32 bit),
// colour-mapped and grey, with or without the TGA 2.0 footer.
#include "imagedecode.h"
#include "limits.h"

#include <cstring>
#include <vector>

namespace tavrelo {

namespace {

// Decodes a TGA held in memory into an ARGB32 QImage, or a null image when the header makes no
// sense. DecodeTga checks the header, loads the colour map if the pixels need it, and then walks
// the pixels in file order, raw or in packets. A cursor turns that order into image positions for
// all four possible origins. Alpha is settled last, because whether it counts depends on the
// decoded pixels as well as on the header and footer.
unsigned U16(const unsigned char *p)
{
    return p[0] | p[1] << 8;
}

bool ValidDepth(unsigned d)
{
    // TrueColor treats every depth other than 15, 16 and 24 as 32, so depths must pass here before
    // they reach it.
    return d == 15 || d == 16 || d == 24 || d == 32;
}

int Expand5(unsigned v)
{
    // Repeats the top bits at the bottom so the range is filled: 31 becomes 248 | 7 = 255, and 16
    // becomes 128 | 4 = 132.
    return int(v << 3 | v >> 2);
}

// One true-colour pixel; 16-bit pixels are opaque (their attribute bit is rarely alpha).
QRgb TrueColor(const unsigned char *p, unsigned depth)
{
    switch (depth) {
    case 15:
    case 16: {
        const unsigned v = U16(p);
        return qRgb(Expand5(v >> 10 & 31), Expand5(v >> 5 & 31), Expand5(v & 31));
    }
    case 24:
        return qRgb(p[2], p[1], p[0]);
    default:
        return qRgba(p[2], p[1], p[0], p[3]);
    }
}

} // namespace

QImage DecodeTga(ImageBytes bytes)
{
    const unsigned char *d = bytes.data;
    const std::size_t size = bytes.size;
    if (size < 18)
        return {};
    const unsigned idLength = d[0], mapType = d[1], type = d[2];
    const unsigned mapFirst = U16(d + 3), mapLength = U16(d + 5), mapDepth = d[7];
    const int width = int(U16(d + 12)), height = int(U16(d + 14));
    const unsigned depth = d[16], descriptor = d[17];

    // No magic number: the header itself must make sense.
    if (mapType > 1 || width == 0 || height == 0 || (descriptor & 0xC0) != 0)
        return {};
    // Bit 3 marks RLE, so type 10 is base 2, true colour, in packets.
    const unsigned base = type & ~8u;
    if ((type & ~11u) != 0 || base < 1 || base > 3)
        return {};
    if (mapType == 1 && !ValidDepth(mapDepth))
        return {};
    if (base == 1 && (mapType != 1 || mapLength == 0 || (depth != 8 && depth != 16)))
        return {};
    if (base == 2 && !ValidDepth(depth))
        return {};
    if (base == 3 && depth != 8 && depth != 16)
        return {};
    if (std::int64_t(width) * height > kMaxPixels)
        return {};

    std::size_t p = 18 + idLength;
    const std::size_t mapEntry = (mapDepth + 7) / 8;
    // A map can accompany an image that does not use it; its bytes must still be skipped to reach
    // the pixels.
    const std::size_t mapBytes = mapType == 1 ? mapLength * mapEntry : 0;
    if (p + mapBytes > size)
        return {};
    std::vector<QRgb> map;
    if (base == 1)
        for (unsigned i = 0; i < mapLength; ++i)
            map.push_back(TrueColor(d + p + i * mapEntry, mapDepth));
    p += mapBytes;

    // Alpha counts unless the footer's extension area says it is meaningless.
    bool useAlpha = (descriptor & 0x0F) != 0 || depth == 32 || (base == 1 && mapDepth == 32)
                    || (base == 3 && depth == 16);
    if (size >= 26 + 18 && std::memcmp(d + size - 18, "TRUEVISION-XFILE.\0", 18) == 0) {
        // The footer's first four bytes, little-endian, give the extension area's offset from the
        // start of the file.
        const std::size_t ext =
            d[size - 26] | d[size - 25] << 8 | d[size - 24] << 16 | std::size_t(d[size - 23]) << 24;
        // Offsets below 18 would lie in the header, and 0 means there is no such area. Its last
        // byte, at 494, describes the alpha; values 0 to 2 turn it off.
        if (ext >= 18 && ext + 495 <= size - 26 && U16(d + ext) >= 495 && d[ext + 494] < 3)
            useAlpha = false;
    }

    const unsigned pixelBytes = (depth + 7) / 8;
    auto pixel = [&](const unsigned char *q) -> QRgb {
        switch (base) {
        case 1: {
            const unsigned index = depth == 8 ? q[0] : U16(q);
            // The map's first stored entry stands for index mapFirst: with mapFirst 16, index 20
            // reads map[4]. Indexes outside the map give opaque black.
            return index >= mapFirst && index - mapFirst < map.size() ? map[index - mapFirst]
                                                                      : qRgb(0, 0, 0);
        }
        case 2:
            return TrueColor(q, depth);
        default:
            // 16-bit grey is a grey byte followed by an alpha byte.
            return qRgba(q[0], q[0], q[0], depth == 16 ? q[1] : 255);
        }
    };

    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    image.fill(0); // what a short file lacks stays transparent
    const bool topDown = descriptor & 0x20;
    const bool rightToLeft = descriptor & 0x10;
    const std::int64_t total = std::int64_t(width) * height;
    auto *const bits = reinterpret_cast<QRgb *>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;
    // Walks the pixels in file order.
    struct Cursor
    {
        // Both count in file order; rowAt and put do the flipping.
        int x = 0, y = 0;
        QRgb *row = nullptr;
    };
    auto rowAt = [&](int y) { return bits + stride * (topDown ? y : height - 1 - y); };
    auto put = [&](Cursor &c, QRgb color) {
        c.row[rightToLeft ? width - 1 - c.x : c.x] = color;
        // After the last pixel row is no longer advanced and x stays at width, so a cursor must
        // never be given more than total pixels.
        if (++c.x == width && ++c.y < height) {
            c.x = 0;
            c.row = rowAt(c.y);
        }
    };
    Cursor cursor{0, 0, rowAt(0)};

    std::int64_t i = 0;
    if (type & 8) {
        // Packets may run across rows.
        while (i < total && p < size) {
            const unsigned header = d[p++];
            // The low seven bits hold the length less one: 0x83 repeats one pixel 4 times.
            // Clipping to the pixels left keeps put within the image.
            const std::int64_t n = std::min<std::int64_t>((header & 0x7F) + 1, total - i);
            if (header & 0x80) {
                if (p + pixelBytes > size)
                    break;
                const QRgb c = pixel(d + p);
                p += pixelBytes;
                for (std::int64_t k = 0; k < n; ++k, ++i)
                    put(cursor, c);
            } else {
                for (std::int64_t k = 0; k < n && p + pixelBytes <= size; ++k, ++i, p += pixelBytes)
                    put(cursor, pixel(d + p));
                // Too few bytes for one pixel cannot hold another packet either, so nothing is
                // lost by stopping.
                if (p + pixelBytes > size)
                    break;
            }
        }
    } else {
        // i ends as the number of pixels really decoded, which the alpha pass below relies on.
        for (; i < total && p + pixelBytes <= size; ++i, p += pixelBytes)
            put(cursor, pixel(d + p));
    }

    // Alpha that is zero everywhere is no alpha: many writers leave it unset.
    bool anyAlpha = false;
    for (int y = 0; y < height && !anyAlpha && useAlpha; ++y) {
        const QRgb *line = bits + stride * y;
        for (int x = 0; x < width && !anyAlpha; ++x)
            anyAlpha = qAlpha(line[x]) != 0;
    }
    if (!useAlpha || !anyAlpha) {
        // Only decoded pixels become opaque; missing ones keep showing the background.
        Cursor c{0, 0, rowAt(0)};
        // Replays the same walk with a fresh cursor, so exactly the first i pixels in file order
        // are changed, whatever the origin.
        for (std::int64_t k = 0; k < i; ++k) {
            QRgb &target = c.row[rightToLeft ? width - 1 - c.x : c.x];
            put(c, target | 0xFF000000u);
        }
    }
    return image;
}

} // namespace tavrelo
