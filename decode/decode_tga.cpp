// TGA: our own decoder for uncompressed and RLE images, true colour (15/16/24/32 bit),
// colour-mapped and grey, with or without the TGA 2.0 footer. Pixels are walked in file
// order, straight into the picture or the thumbnail.
#include "imagedecode.h"
#include "limits.h"

#include <cstring>
#include <vector>

namespace tavrelo {

namespace {

unsigned U16(const unsigned char *p)
{
    return p[0] | p[1] << 8;
}

bool ValidDepth(unsigned d)
{
    return d == 15 || d == 16 || d == 24 || d == 32;
}

int Expand5(unsigned v)
{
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

struct Tga
{
    int width = 0, height = 0;
    unsigned base = 0; // 1 colour-mapped, 2 true colour, 3 grey
    unsigned depth = 0, pixelBytes = 0;
    bool rle = false, topDown = false, rightToLeft = false, useAlpha = false;
    unsigned mapFirst = 0;
    std::vector<QRgb> map;
    std::size_t data = 0; // where the pixels start

    QRgb Pixel(const unsigned char *q) const
    {
        switch (base) {
        case 1: {
            const unsigned index = depth == 8 ? q[0] : U16(q);
            return index >= mapFirst && index - mapFirst < map.size() ? map[index - mapFirst]
                                                                      : qRgb(0, 0, 0);
        }
        case 2:
            return TrueColor(q, depth);
        default:
            return qRgba(q[0], q[0], q[0], depth == 16 ? q[1] : 255);
        }
    }
};

// No magic number: the header itself must make sense.
bool PlausibleHeader(const unsigned char *d)
{
    const unsigned mapType = d[1], type = d[2], mapLength = U16(d + 5), mapDepth = d[7];
    const unsigned depth = d[16], base = type & ~8u;
    if (mapType > 1 || U16(d + 12) == 0 || U16(d + 14) == 0 || (d[17] & 0xC0) != 0)
        return false;
    if ((type & ~11u) != 0 || base < 1 || base > 3)
        return false;
    if (mapType == 1 && !ValidDepth(mapDepth))
        return false;
    if (base == 1 && (mapType != 1 || mapLength == 0 || (depth != 8 && depth != 16)))
        return false;
    if (base == 2 && !ValidDepth(depth))
        return false;
    return base != 3 || depth == 8 || depth == 16;
}

// Alpha counts unless the footer's extension area says it is meaningless.
bool FooterDeniesAlpha(const unsigned char *d, std::size_t size)
{
    if (size < 26 + 18 || std::memcmp(d + size - 18, "TRUEVISION-XFILE.\0", 18) != 0)
        return false;
    const std::size_t ext =
        d[size - 26] | d[size - 25] << 8 | d[size - 24] << 16 | std::size_t(d[size - 23]) << 24;
    return ext >= 18 && ext + 495 <= size - 26 && U16(d + ext) >= 495 && d[ext + 494] < 3;
}

// The file must be able to fill the declared picture: uncompressed, every pixel is there;
// RLE, one packet of a header byte and one pixel fills at most 128 pixels.
bool DataFills(const Tga &t, std::size_t size)
{
    const std::uint64_t pixels = std::uint64_t(t.width) * std::uint64_t(t.height);
    const std::uint64_t data = size - t.data;
    if (t.rle)
        return pixels <= data / (1 + t.pixelBytes) * 128;
    return pixels * t.pixelBytes <= data;
}

// None when t describes a picture the data can fill, else why not. A file without a
// plausible header is no TGA at all.
Missing ParseTga(ImageBytes bytes, Tga &t)
{
    const unsigned char *d = bytes.data;
    if (bytes.size < 18 || !PlausibleHeader(d))
        return Missing::Unsupported;
    const unsigned mapType = d[1], mapLength = U16(d + 5), mapDepth = d[7], descriptor = d[17];
    t.width = int(U16(d + 12)), t.height = int(U16(d + 14));
    t.base = d[2] & ~8u, t.rle = (d[2] & 8) != 0;
    t.depth = d[16], t.pixelBytes = (t.depth + 7) / 8;
    t.topDown = descriptor & 0x20, t.rightToLeft = descriptor & 0x10;
    t.mapFirst = U16(d + 3);
    if (std::int64_t(t.width) * t.height > kMaxPixels)
        return Missing::TooLarge;
    const std::size_t mapEntry = (mapDepth + 7) / 8;
    const std::size_t mapBytes = mapType == 1 ? mapLength * mapEntry : 0;
    t.data = 18 + std::size_t(d[0]) + mapBytes;
    if (t.data > bytes.size)
        return Missing::Damaged;
    if (t.base == 1)
        for (unsigned i = 0; i < mapLength; ++i)
            t.map.push_back(TrueColor(d + t.data - mapBytes + i * mapEntry, mapDepth));
    t.useAlpha = ((descriptor & 0x0F) != 0 || t.depth == 32 || (t.base == 1 && mapDepth == 32)
                  || (t.base == 3 && t.depth == 16))
                 && !FooterDeniesAlpha(d, bytes.size);
    return DataFills(t, bytes.size) ? Missing::None : Missing::Damaged;
}

// Calls put(colour) for each pixel in file order, packets across rows included; gives how
// many there were.
template <typename Put> std::int64_t WalkPixels(const Tga &t, ImageBytes bytes, Put &&put)
{
    const unsigned char *d = bytes.data;
    const std::size_t size = bytes.size, step = t.pixelBytes;
    const std::int64_t total = std::int64_t(t.width) * t.height;
    std::size_t p = t.data;
    std::int64_t i = 0;
    if (!t.rle) {
        for (; i < total && p + step <= size; ++i, p += step)
            put(t.Pixel(d + p));
        return i;
    }
    while (i < total && p < size) {
        const unsigned header = d[p++];
        const std::int64_t n = std::min<std::int64_t>((header & 0x7F) + 1, total - i);
        if (header & 0x80) {
            if (p + step > size)
                break;
            const QRgb c = t.Pixel(d + p);
            p += step;
            for (std::int64_t k = 0; k < n; ++k, ++i)
                put(c);
        } else {
            for (std::int64_t k = 0; k < n && p + step <= size; ++k, ++i, p += step)
                put(t.Pixel(d + p));
            if (p + step > size)
                break;
        }
    }
    return i;
}

// Alpha that is zero everywhere is no alpha: many writers leave it unset.
bool AnyAlpha(const Tga &t, ImageBytes bytes)
{
    QRgb all = 0;
    WalkPixels(t, bytes, [&all](QRgb c) { all |= c; });
    return qAlpha(all) != 0;
}

} // namespace

QImage DecodeTga(ImageBytes bytes, RowTarget target, Missing *why)
{
    Tga t;
    if (const Missing fault = ParseTga(bytes, t); fault != Missing::None)
        return Fail(why, fault);
    PixelRows rows(QSize(t.width, t.height), !t.topDown, target);
    if (!rows.IsValid())
        return Fail(why, Missing::DecoderFailure);
    const QRgb opaque = t.useAlpha && AnyAlpha(t, bytes) ? 0 : 0xFF000000u;
    QRgb *line = rows.Row();
    int x = 0;
    const std::int64_t count = WalkPixels(t, bytes, [&](QRgb c) {
        line[t.rightToLeft ? t.width - 1 - x : x] = c | opaque;
        if (++x == t.width) {
            rows.Done();
            line = rows.Row();
            x = 0;
        }
    });
    if (count == 0)
        return {}; // not a single pixel: the placeholder, not an empty tile
    if (x > 0) {   // what a short file lacks stays transparent
        if (t.rightToLeft)
            std::fill_n(line, t.width - x, QRgb(0));
        else
            std::fill_n(line + x, t.width - x, QRgb(0));
        rows.Done();
    }
    return rows.Finish();
}

} // namespace tavrelo
