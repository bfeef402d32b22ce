// BMP and ICO: our own decoder for every BMP header (OS/2 1.x/2.x, Windows v3, the 52 and
// 56 byte variants, v4, v5), depths 1 to 32, RLE4/RLE8 and bitfields. Icons reuse it.
#include "imagedecode.h"
#include "limits.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace tavrelo {

namespace {

// Decodes BMP files and the entries of ICO and CUR files into a QImage; a failure comes back as a
// null image. DecodeBmp steps over the 14-byte file header and DecodeIco chooses a directory
// entry, and unless that entry goes to DecodePng, both end in DecodeDibAt. There ReadHeader fills
// a Header first, since palette position, channel masks and row stride all derive from it. The
// pixels then come from DecodeRle or the row loop, and icons get their transparency last. Offsets
// inside a DIB count from its own header, not from the file.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kJpeg = 4, kPng = 5,
                        kAlphaBitfields = 6;

// A view that does not own its memory. U8, U16 and U32 are little-endian and read bytes past the
// end as 0, while direct access through data needs a Has check first.
struct Bytes
{
    const unsigned char *data;
    std::size_t size;

    bool Has(std::size_t offset, std::size_t count) const
    {
        // Subtracting instead of adding offset and count keeps a huge value from wrapping round
        // and passing.
        return offset <= size && count <= size - offset;
    }
    unsigned U8(std::size_t o) const { return o < size ? data[o] : 0; }
    std::uint32_t U16(std::size_t o) const { return U8(o) | U8(o + 1) << 8; }
    std::uint32_t U32(std::size_t o) const { return U16(o) | U16(o + 2) << 16; }
};

// One channel of a bitfield, scaled to 0..255.
struct Field
{
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t maxValue = 0;

    explicit Field(std::uint32_t m = 0)
        : mask(m)
    {
        if (m == 0)
            return;
        shift = std::countr_zero(m);
        // Computed in 64 bits because a mask of all 32 bits would need a shift by 32. The mask
        // 0x03E0 gives shift 5 and maxValue 31.
        maxValue = (std::uint64_t(1) << std::popcount(m)) - 1;
    }
    int Get(std::uint32_t pixel) const
    {
        // An absent channel reads as full, so a zero alpha mask means opaque; it also avoids
        // dividing by a maxValue of 0.
        if (mask == 0)
            return 255;
        // A mask with gaps can give more than maxValue: 0x5 has two bits set, so maxValue is 3,
        // yet the masked value can be 5.
        const std::uint64_t v = std::min<std::uint64_t>((pixel & mask) >> shift, maxValue);
        // Adding half the divisor rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132.
        return int((v * 255 + maxValue / 2) / maxValue);
    }
};

struct Header
{
    std::size_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0; // as stored, negative for top-down
    unsigned planes = 1;
    unsigned bpp = 0;
    std::uint32_t compression = kRgb;
    // 0 means the full 2^bpp colours.
    std::uint32_t colorsUsed = 0;
    // Red, green, blue, alpha; 0 marks a channel that is absent.
    std::uint32_t masks[4] = {};
    bool os2 = false;
    std::size_t paletteOffset = 0;
    std::size_t paletteEntrySize = 4;
};

bool ReadHeader(Bytes b, Header &h)
{
    h.headerSize = b.U32(0);
    if (h.headerSize < 12 || !b.Has(0, h.headerSize))
        return false;
    if (h.headerSize == 12) { // OS/2 1.x
        h.os2 = true;
        h.width = b.U16(4);
        // Read as signed, so a negative value means top-down here too.
        h.height = std::int16_t(b.U16(6));
        h.planes = b.U16(8);
        h.bpp = b.U16(10);
        h.paletteEntrySize = 3;
        h.paletteOffset = 12;
        return true;
    }
    // Windows: 40, 52, 56, 108, 124; OS/2 2.x: 16 to 64.
    if (h.headerSize < 16 || (h.headerSize > 64 && h.headerSize != 108 && h.headerSize != 124))
        return false;
    h.width = std::int32_t(b.U32(4));
    h.height = std::int32_t(b.U32(8));
    h.planes = b.U16(12);
    h.bpp = b.U16(14);
    // Of the sizes that get this far, only 40, 52, 56, 108 and 124 count as Windows. The
    // distinction matters because compression codes from 3 up mean different things in the two
    // families.
    h.os2 = h.headerSize < 40 || h.headerSize == 64 || (h.headerSize > 40 && h.headerSize < 52)
            || (h.headerSize > 56 && h.headerSize < 108);
    // A short header may end before this field or colorsUsed; the defaults, uncompressed and a
    // full palette, then stand.
    if (h.headerSize >= 20)
        h.compression = b.U32(16);
    if (h.headerSize >= 36)
        h.colorsUsed = b.U32(32);
    h.paletteOffset = h.headerSize;
    if (h.os2) {
        // OS/2 2.x: 3 is Huffman 1D and 4 is RLE24, neither of which we read.
        if (h.compression == 3 || h.compression == 4)
            return false;
        return true;
    }
    // These headers carry the masks inside themselves, so paletteOffset does not move. DecodeDibAt
    // replaces the masks when the compression is kRgb.
    if (h.headerSize >= 52)
        for (int i = 0; i < 3; ++i)
            h.masks[i] = b.U32(40 + 4 * i);
    if (h.headerSize >= 56)
        h.masks[3] = b.U32(52);
    // With the plain 40-byte header the masks follow it, and the palette starts after them, at 52
    // or 56.
    if (h.headerSize == 40 && (h.compression == kBitfields || h.compression == kAlphaBitfields)) {
        const int n = h.compression == kBitfields ? 3 : 4;
        if (!b.Has(40, 4 * n))
            return false;
        for (int i = 0; i < n; ++i)
            h.masks[i] = b.U32(40 + 4 * i);
        h.paletteOffset += 4 * n;
    }
    return true;
}

QRgb PaletteColor(const std::vector<QRgb> &palette, unsigned index)
{
    // The palette can be shorter than the depth allows, so an index beyond it is normal input and
    // gives opaque black.
    return index < palette.size() ? palette[index] : qRgb(0, 0, 0);
}

void DecodeRle(Bytes b, std::size_t offset, const Header &h, const std::vector<QRgb> &palette,
               QImage &image, bool topDown)
{
    const int w = image.width(), height = image.height();
    const bool four = h.compression == kRle4;
    std::int64_t x = 0, y = 0;
    // Advances x even when the pixel falls outside the image, so overlong absolute runs are
    // consumed without being drawn.
    auto put = [&](unsigned index) {
        if (x < w && y < height) {
            // y counts rows in file order, which run from the bottom up unless topDown is set.
            const int row = topDown ? int(y) : height - 1 - int(y);
            reinterpret_cast<QRgb *>(image.scanLine(row))[x] = PaletteColor(palette, index);
        }
        ++x;
    };
    std::size_t p = offset;
    while (b.Has(p, 2) && y < height) {
        const unsigned count = b.data[p], value = b.data[p + 1];
        p += 2;
        if (count > 0) {
            // Stopping at the right edge loses nothing, as the run's two bytes are already
            // consumed. In RLE4 the two nibbles alternate: count 3 with value 0x5A draws 5, 10, 5.
            for (unsigned i = 0; i < count && x < w; ++i)
                put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (!b.Has(p, 2))
                break;
            // Moves right and on by whole rows without drawing; the pixels jumped over keep the
            // transparent fill. The loop condition catches a y beyond the image.
            x += b.data[p];
            y += b.data[p + 1];
            p += 2;
        } else { // absolute run, padded to 16 bits
            // Five RLE4 pixels take 3 bytes, and p then moves on by 4 because of the padding.
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            if (!b.Has(p, bytes))
                break;
            for (unsigned i = 0; i < value; ++i) {
                const unsigned byte = b.data[p + (four ? i / 2 : i)];
                put(four ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte);
            }
            p += (bytes + 1) & ~std::size_t(1);
        }
    }
}

// pixelOffset: where the pixels start, or 0 to take them right after the palette.
QImage DecodeDibAt(Bytes b, std::size_t pixelOffset, bool icon)
{
    Header h;
    if (!ReadHeader(b, h))
        return {};
    // Leaving out INT32_MIN keeps the negated height within int, to which it is cast further down.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN || h.planes != 1)
        return {};
    const bool topDown = h.height < 0;
    std::int64_t height = topDown ? -h.height : h.height;
    if (icon)
        height /= 2; // the AND mask doubles the stored height
    // Checked again because halving an icon height of 1 gives 0. The product is taken in 64 bits,
    // before anything is allocated.
    if (height <= 0 || h.width * height > kMaxPixels)
        return {};
    const int width = int(h.width);

    // The embedded picture is located only by pixelOffset, so calls through DecodeDib, which pass
    // 0, are refused.
    if (!h.os2 && (h.compression == kJpeg || h.compression == kPng)) {
        if (pixelOffset == 0 || pixelOffset >= b.size)
            return {};
        const ImageBytes inner{b.data + pixelOffset, b.size - pixelOffset};
        return h.compression == kJpeg ? DecodeJpeg(inner, QSize()) : DecodePng(inner);
    }
    // Only these pairs of compression and depth go on; the palette and row code below rely on it.
    switch (h.compression) {
    case kRgb:
        if (h.bpp != 1 && h.bpp != 2 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24
            && h.bpp != 32)
            return {};
        break;
    case kRle8:
        if (h.bpp != 8)
            return {};
        break;
    case kRle4:
        if (h.bpp != 4)
            return {};
        break;
    case kBitfields:
    case kAlphaBitfields:
        if (h.os2 || (h.bpp != 16 && h.bpp != 32))
            return {};
        break;
    default:
        return {};
    }

    std::vector<QRgb> palette;
    if (h.bpp <= 8 && h.colorsUsed > (1u << h.bpp))
        return {};
    if (h.bpp <= 8) {
        std::size_t count = std::size_t(1) << h.bpp;
        if (h.colorsUsed > 0 && h.colorsUsed < count)
            count = h.colorsUsed;
        std::size_t end = b.size;
        // The palette must end where the pixels begin. With a 40-byte header and pixelOffset 104,
        // an 8-bit image gets (104 - 40) / 4 = 16 entries, not 256.
        if (pixelOffset > h.paletteOffset)
            end = std::min(end, pixelOffset);
        if (end > h.paletteOffset)
            count = std::min(count, (end - h.paletteOffset) / h.paletteEntrySize);
        else
            count = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t o = h.paletteOffset + i * h.paletteEntrySize;
            // Stored as blue, green, red; a fourth byte is ignored.
            palette.push_back(qRgb(int(b.U8(o + 2)), int(b.U8(o + 1)), int(b.U8(o))));
        }
        // Uses the count after clipping, so a full 4-bit palette behind a 40-byte header puts the
        // pixels at 40 + 16 * 4 = 104.
        if (pixelOffset == 0)
            pixelOffset = h.paletteOffset + count * h.paletteEntrySize;
    } else if (pixelOffset == 0) {
        pixelOffset = h.paletteOffset;
    }

    // Default fields: 5-5-5 for 16 bit, 8-8-8 for 32 bit; icons keep their alpha byte.
    if (h.compression == kRgb || h.os2) {
        // Masks from a longer header are overwritten here, so they count only with a bitfields
        // compression.
        if (h.bpp == 16) {
            h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F, h.masks[3] = 0;
        } else if (h.bpp == 32) {
            h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
            h.masks[3] = icon ? 0xFF000000u : 0;
        }
    }
    const Field red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);

    QImage image(width, int(height), QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    image.fill(0); // pixels that RLE skips or a short file lacks stay transparent

    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 15 bytes and take (120 + 31) / 32 * 4 =
    // 16.
    const std::int64_t stride = (h.width * h.bpp + 31) / 32 * 4;
    if (h.compression == kRle4 || h.compression == kRle8) {
        DecodeRle(b, pixelOffset, h, palette, image, topDown);
    } else {
        for (int y = 0; y < height; ++y) {
            const std::size_t rowStart = pixelOffset + std::size_t(y) * std::size_t(stride);
            // This check covers the unchecked src reads below. A row that is cut short is left out
            // entirely.
            if (!b.Has(rowStart, std::size_t(stride)))
                break;
            const unsigned char *src = b.data + rowStart;
            auto *line =
                reinterpret_cast<QRgb *>(image.scanLine(topDown ? y : int(height) - 1 - y));
            for (int x = 0; x < width; ++x) {
                switch (h.bpp) {
                case 1:
                case 2:
                case 4:
                case 8: {
                    const std::size_t bit = std::size_t(x) * h.bpp;
                    // The leftmost pixel sits in the highest bits. At 1 bit, x = 10 reads byte 1
                    // shifted right by 5.
                    const unsigned index =
                        (src[bit / 8] >> (8 - h.bpp - bit % 8)) & ((1u << h.bpp) - 1);
                    line[x] = PaletteColor(palette, index);
                    break;
                }
                case 24:
                    line[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
                    break;
                default: {
                    // The top byte is widened before its shift, so it never lands in the sign bit
                    // of an int.
                    const std::uint32_t p =
                        h.bpp == 16
                            ? std::uint32_t(src[2 * x] | src[2 * x + 1] << 8)
                            : std::uint32_t(src[4 * x] | src[4 * x + 1] << 8 | src[4 * x + 2] << 16)
                                  | std::uint32_t(src[4 * x + 3]) << 24;
                    line[x] = qRgba(red.Get(p), green.Get(p), blue.Get(p), alpha.Get(p));
                }
                }
            }
        }
    }

    if (icon) {
        // 32-bit icons with real alpha ignore the mask; for all others the AND mask decides.
        bool hasAlpha = false;
        // Alpha that is zero in every pixel counts as unset, and the mask is used instead.
        if (h.bpp == 32)
            for (int y = 0; y < image.height() && !hasAlpha; ++y)
                for (int x = 0; x < width && !hasAlpha; ++x)
                    hasAlpha =
                        qAlpha(reinterpret_cast<const QRgb *>(image.constScanLine(y))[x]) != 0;
        if (!hasAlpha) {
            const std::size_t maskStride = (std::size_t(width) + 31) / 32 * 4;
            // The mask follows the colour rows, so height must be the halved one: a 32 x 32 icon
            // at 4 bits has its mask 16 * 32 = 512 bytes after the pixels.
            const std::size_t maskStart = pixelOffset + std::size_t(stride) * std::size_t(height);
            for (int y = 0; y < height; ++y) {
                auto *line =
                    reinterpret_cast<QRgb *>(image.scanLine(topDown ? y : int(height) - 1 - y));
                const std::size_t row = maskStart + std::size_t(y) * maskStride;
                // A mask row the data lacks makes its pixels opaque.
                const bool have = b.Has(row, maskStride);
                for (int x = 0; x < width; ++x) {
                    const bool transparent = have && (b.data[row + x / 8] >> (7 - x % 8)) & 1;
                    line[x] = transparent ? 0u : (line[x] | 0xFF000000u);
                }
            }
        }
    }
    return image;
}

} // namespace

QImage DecodeDib(ImageBytes bytes, bool icon)
{
    // There is no file header to give a pixel offset, so 0 makes the pixels start after the
    // palette.
    return DecodeDibAt({bytes.data, bytes.size}, 0, icon);
}

QImage DecodeBmp(ImageBytes bytes)
{
    const Bytes b{bytes.data, bytes.size};
    // 14 bytes of file header plus 12 for the shortest DIB header.
    if (b.size < 14 + 12 || b.U8(0) != 'B' || b.U8(1) != 'M')
        return {};
    const Bytes dib{bytes.data + 14, bytes.size - 14};
    // Counted from the start of the file, hence the 14 taken off below: 54 becomes 40.
    const std::uint32_t offset = b.U32(10);
    // A broken offset falls back to the pixels right after the palette.
    const std::size_t pixelOffset = offset > 14 && offset < b.size ? offset - 14 : 0;
    return DecodeDibAt(dib, pixelOffset, false);
}

QImage DecodeIco(ImageBytes bytes)
{
    const Bytes b{bytes.data, bytes.size};
    // Reading before the size check works because Bytes returns 0 past the end.
    const unsigned type = b.U16(2);
    const unsigned count = b.U16(4);
    if (b.size < 6 || b.U16(0) != 0 || (type != 1 && type != 2) || count == 0)
        return {};
    struct Entry
    {
        int pixels;
        unsigned bpp;
        std::size_t offset, size;
    };
    std::vector<Entry> entries;
    // A directory that is cut short still yields the entries before the cut.
    for (unsigned i = 0; i < count && b.Has(6 + 16 * std::size_t(i), 16); ++i) {
        const std::size_t e = 6 + 16 * std::size_t(i);
        // A side of 256 does not fit in a byte and is stored as 0.
        const int w = b.U8(e) ? int(b.U8(e)) : 256;
        const int h = b.U8(e + 1) ? int(b.U8(e + 1)) : 256;
        const std::size_t offset = b.U32(e + 12);
        if (offset >= b.size)
            continue;
        // Clipped to the file, so an entry with an overstated size can still be tried.
        const std::size_t size = std::min<std::size_t>(b.U32(e + 8), b.size - offset);
        // In cursors (type 2) this field holds a hotspot coordinate, not a depth, so they sort by
        // area alone.
        entries.push_back({w * h, type == 1 ? b.U16(e + 6) : 0u, offset, size});
    }
    // The largest entry first, the deepest among equals; the next one when it is unreadable.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &l, const Entry &r) {
        return l.pixels != r.pixels ? l.pixels > r.pixels : l.bpp > r.bpp;
    });
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Cut after sorting, so the limit drops the least wanted entries.
    if (entries.size() > std::size_t(kMaxIcoTries))
        entries.resize(std::size_t(kMaxIcoTries));
    for (const Entry &e : entries) {
        const ImageBytes inner{bytes.data + e.offset, e.size};
        QImage image = inner.size >= 8 && std::equal(png, png + 8, inner.data)
                           ? DecodePng(inner)
                           : DecodeDib(inner, true);
        if (!image.isNull())
            return image;
    }
    return {};
}

} // namespace tavrelo
