// BMP: our own decoder for every BMP header (OS/2 1.x/2.x, Windows v3, the 52 and 56 byte
// variants, v4, v5), depths 1 to 32, RLE4/RLE8 and bitfields. Icons reuse it (decode_ico.cpp).
#include "imagedecode.h"
#include "lebytes.h"
#include "limits.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace tavrelo {

namespace {

// Values of the header's compression field. Codes 3 and 4 mean something else in OS/2 2.x headers,
// so ReadHeader refuses them there and later code can read them as kBitfields and kJpeg.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kJpeg = 4, kPng = 5,
                        kAlphaBitfields = 6;

using Bytes = LeBytes;

// One channel of a bitfield, scaled to 0..255.
struct Field
{
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t maxValue = 0;

    // The lowest set bit gives the shift and the number of set bits the largest value: mask 0x03E0
    // has shift 5 and 5 bits, so maxValue is 31. The 64-bit type lets a mask of all 32 bits give
    // 2^32 - 1 instead of an overflowing shift.
    explicit Field(std::uint32_t m = 0)
        : mask(m)
    {
        if (m == 0)
            return;
        shift = std::countr_zero(m);
        maxValue = (std::uint64_t(1) << std::popcount(m)) - 1;
    }
    int Get(std::uint32_t pixel) const
    {
        // A channel without a mask reads as full, which is what makes a picture without an alpha
        // mask opaque. It also keeps maxValue 0 out of the division below.
        if (mask == 0)
            return 255;
        // A mask with gaps can yield more than its bit count allows: mask 5 has two bits and
        // maxValue 3, yet the masked value can be 5. The clamp keeps the result within 255.
        const std::uint64_t v = std::min<std::uint64_t>((pixel & mask) >> shift, maxValue);
        // Adding half the divisor rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132.
        return int((v * 255 + maxValue / 2) / maxValue);
    }
};

struct Header
{
    std::size_t headerSize = 0;
    // Both sides are 64-bit so that negating the height and multiplying width by height cannot
    // overflow.
    std::int64_t width = 0;
    std::int64_t height = 0; // as stored, negative for top-down
    unsigned planes = 1;
    unsigned bpp = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colorsUsed = 0;
    // Red, green, blue, alpha. SetFields replaces them when the compression is kRgb.
    std::uint32_t masks[4] = {};
    bool os2 = false;
    // Counted from the start of the DIB header, not of the file, as pixelOffset is.
    std::size_t paletteOffset = 0;
    std::size_t paletteEntrySize = 4;
};

// Fills h from the header at the start of b and checks only its size and layout; ParseDib judges
// dimensions, planes and depth. DecodeDibAt reads the same Header twice, which works because
// paletteOffset is assigned afresh before the masks' size is added to it.
bool ReadHeader(Bytes b, Header &h)
{
    h.headerSize = b.U32(0);
    if (h.headerSize < 12 || !b.Has(0, h.headerSize))
        return false;
    if (h.headerSize == 12) { // OS/2 1.x
        h.os2 = true;
        h.width = b.U16(4);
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
    // Sizes 16 to 39, 41 to 51 and 57 to 64 count as OS/2, which leaves 40, 52, 56, 108 and 124 as
    // Windows headers.
    h.os2 = h.headerSize < 40 || h.headerSize == 64 || (h.headerSize > 40 && h.headerSize < 52)
            || (h.headerSize > 56 && h.headerSize < 108);
    // A short header ends before some fields; those keep their defaults, so a 16-byte header means
    // uncompressed with a full palette.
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
    // From 52 bytes on the colour masks are part of the header, and from 56 bytes on the alpha
    // mask too, so the palette offset stays at the header's end.
    if (h.headerSize >= 52)
        for (int i = 0; i < 3; ++i)
            h.masks[i] = b.U32(40 + 4 * i);
    if (h.headerSize >= 56)
        h.masks[3] = b.U32(52);
    // With a plain 40-byte header the masks follow it and push the palette and pixels back: three
    // masks move the offset from 40 to 52, four to 56.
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

// ReadPalette may keep fewer colours than the depth can address, so an index past the end gives
// opaque black instead of a read outside the vector.
QRgb PaletteColor(const std::vector<QRgb> &palette, unsigned index)
{
    return index < palette.size() ? palette[index] : qRgb(0, 0, 0);
}

// Accepts only the pairs of compression and depth that ConvertRow and ReadRle handle. Embedded
// JPEG and PNG end in the default case: DecodeDibAt takes them before this for files, and icons
// are refused here.
bool ValidCompression(const Header &h)
{
    switch (h.compression) {
    case kRgb:
        return h.bpp == 1 || h.bpp == 2 || h.bpp == 4 || h.bpp == 8 || h.bpp == 16 || h.bpp == 24
               || h.bpp == 32;
    case kRle8:
        return h.bpp == 8;
    case kRle4:
        return h.bpp == 4;
    case kBitfields:
    case kAlphaBitfields:
        return !h.os2 && (h.bpp == 16 || h.bpp == 32);
    default:
        return false;
    }
}

// A parsed DIB: its header, palette, channel fields and where its pixels are.
struct Dib
{
    Header h;
    // Both are positive once ParseDib succeeds; the direction moves to topDown, and an icon's
    // height is already halved.
    int width = 0, height = 0;
    bool topDown = false;
    std::vector<QRgb> palette;
    Field red, green, blue, alpha;
    std::size_t pixelOffset = 0;
    std::size_t stride = 0;
};

// Reads the palette of an indexed DIB; gives where the pixels start when pixelOffset is 0.
std::size_t ReadPalette(Bytes b, const Header &h, std::size_t pixelOffset,
                        std::vector<QRgb> &palette)
{
    // Over 8 bits pixels hold colours, not indices, so no palette is read and an offset of 0 means
    // directly after the header and its masks.
    if (h.bpp > 8)
        return pixelOffset == 0 ? h.paletteOffset : pixelOffset;
    std::size_t count = std::size_t(1) << h.bpp;
    if (h.colorsUsed > 0 && h.colorsUsed < count)
        count = h.colorsUsed;
    std::size_t end = b.size;
    // The palette may not run into the pixels: with a 40-byte header and pixels at 840, at most
    // (840 - 40) / 4 = 200 entries are read even if 256 are declared.
    if (pixelOffset > h.paletteOffset)
        end = std::min(end, pixelOffset);
    count =
        end > h.paletteOffset ? std::min(count, (end - h.paletteOffset) / h.paletteEntrySize) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t o = h.paletteOffset + i * h.paletteEntrySize;
        // Entries are stored blue, green, red; a fourth byte, where there is one, is skipped.
        palette.push_back(qRgb(int(b.U8(o + 2)), int(b.U8(o + 1)), int(b.U8(o))));
    }
    return pixelOffset == 0 ? h.paletteOffset + count * h.paletteEntrySize : pixelOffset;
}

// Default fields: 5-5-5 for 16 bit, 8-8-8 for 32 bit; icons keep their alpha byte.
void SetFields(Dib &dib, bool icon)
{
    Header &h = dib.h;
    // Uncompressed pixels have fixed layouts, so masks that a longer header carries are
    // overwritten here. Only the bitfield compressions keep the masks read from the file.
    if (h.compression == kRgb || h.os2) {
        if (h.bpp == 16) {
            h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F, h.masks[3] = 0;
        } else if (h.bpp == 32) {
            h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
            h.masks[3] = icon ? 0xFF000000u : 0;
        }
    }
    dib.red = Field(h.masks[0]), dib.green = Field(h.masks[1]), dib.blue = Field(h.masks[2]);
    dib.alpha = Field(h.masks[3]);
}

// The file must be able to fill the declared picture. Uncompressed: every row is there (the
// last one may lack its padding). RLE: one two-byte run fills at most 255 pixels.
bool DataFills(Bytes b, const Dib &dib)
{
    if (dib.pixelOffset > b.size)
        return false;
    // The check above keeps this subtraction from wrapping.
    const std::uint64_t data = b.size - dib.pixelOffset;
    const std::uint64_t pixels = std::uint64_t(dib.width) * std::uint64_t(dib.height);
    if (dib.h.compression == kRle4 || dib.h.compression == kRle8)
        return pixels <= data / 2 * 255;
    // Five pixels of 24 bits take 15 bytes in a stride of 16, so two rows need 16 + 15 = 31 bytes,
    // not 32.
    const std::uint64_t lastRow = (std::uint64_t(dib.width) * dib.h.bpp + 7) / 8;
    return std::uint64_t(dib.stride) * std::uint64_t(dib.height - 1) + lastRow <= data;
}

// Everything about a DIB but its pixels; false for what we do not read or the file cannot
// fill. pixelOffset: where the pixels start, or 0 to take them right after the palette.
bool ParseDib(Bytes b, std::size_t pixelOffset, bool icon, Dib &dib, Missing *why)
{
    Header &h = dib.h;
    // INT32_MIN is refused because its negation does not fit the int that dib.height is.
    if (!ReadHeader(b, h) || h.width <= 0 || h.height == 0 || h.height == INT32_MIN
        || h.planes != 1)
        return false;
    dib.topDown = h.height < 0;
    std::int64_t height = dib.topDown ? -h.height : h.height;
    if (icon)
        height /= 2; // the AND mask doubles the stored height
    // Only this refusal names a reason; the others here leave *why as it was. A stored icon height
    // of 1 halves to 0 and is caught by the next check.
    if (h.width * height > kMaxPixels)
        Fail(why, Missing::TooLarge);
    if (height <= 0 || h.width * height > kMaxPixels || !ValidCompression(h))
        return false;
    const bool rle = h.compression == kRle4 || h.compression == kRle8;
    // Icons must be uncompressed because ApplyIconMask finds the mask by stride times height,
    // which says nothing about the length of RLE data.
    if ((icon && rle) || (h.bpp <= 8 && h.colorsUsed > (1u << h.bpp)))
        return false;
    dib.width = int(h.width);
    dib.height = int(height);
    dib.pixelOffset = ReadPalette(b, h, pixelOffset, dib.palette);
    // Rows are padded to four bytes: 33 pixels of 1 bit give (33 + 31) / 32 * 4 = 8.
    dib.stride = std::size_t((h.width * h.bpp + 31) / 32 * 4);
    SetFields(dib, icon);
    return DataFills(b, dib);
}

// One stored row into Format_ARGB32.
void ConvertRow(const unsigned char *src, QRgb *out, const Dib &dib)
{
    const int width = dib.width;
    const unsigned bpp = dib.h.bpp;
    if (bpp <= 8) {
        const unsigned mask = (1u << bpp) - 1;
        for (int x = 0; x < width; ++x) {
            const std::size_t bit = std::size_t(x) * bpp;
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12,
            // which is byte 1 with shift 0, the low nibble.
            out[x] = PaletteColor(dib.palette, (src[bit / 8] >> (8 - bpp - bit % 8)) & mask);
        }
    } else if (bpp == 24) {
        for (int x = 0; x < width; ++x, src += 3)
            out[x] = 0xFF000000u | std::uint32_t(src[2]) << 16 | src[1] << 8 | src[0];
    } else {
        for (int x = 0; x < width; ++x) {
            // The top byte is widened to unsigned before its shift by 24, since a set high bit
            // would not fit an int.
            const std::uint32_t p =
                bpp == 16 ? std::uint32_t(src[2 * x] | src[2 * x + 1] << 8)
                          : std::uint32_t(src[4 * x] | src[4 * x + 1] << 8 | src[4 * x + 2] << 16)
                                | std::uint32_t(src[4 * x + 3]) << 24;
            out[x] = qRgba(dib.red.Get(p), dib.green.Get(p), dib.blue.Get(p), dib.alpha.Get(p));
        }
    }
}

// Hands rows over in file order; the PixelRows was told at construction whether that order is
// bottom-up. DataFills has already proved that the bytes ConvertRow reads are there.
void ReadUncompressed(Bytes b, const Dib &dib, PixelRows &rows)
{
    for (int y = 0; y < dib.height; ++y) {
        ConvertRow(b.data + dib.pixelOffset + std::size_t(y) * dib.stride, rows.Row(), dib);
        rows.Done();
    }
}

// Walks RLE4/RLE8 codes row by row in file order; pixels that no code sets stay transparent.
class RleRows
{
public:
    RleRows(const Dib &d, PixelRows &r)
        : dib(d)
        , rows(r)
    {
        Start();
    }
    bool Open() const { return y < dib.height; }
    // Needs an open row, which ReadRle checks before each code. Pixels past the right edge are
    // dropped and not counted, but x still advances.
    void Put(unsigned index)
    {
        if (x < dib.width) {
            line[x] = PaletteColor(dib.palette, index);
            ++pixels;
        }
        ++x;
    }
    void NextRow()
    {
        rows.Done();
        ++y;
        x = 0;
        Start();
    }
    // Rows go out one by one, so skipped rows are cleared and handed over as well. NextRow resets
    // x, hence keep: from x = 5, Move(3, 2) ends two rows on at x = 8.
    void Move(unsigned dx, unsigned dy)
    {
        for (unsigned i = 0; i < dy && Open(); ++i) {
            const std::int64_t keep = x;
            NextRow();
            x = keep;
        }
        x += dx;
    }
    bool Full() const { return x >= dib.width; }
    // How many pixels were set; the rest of the picture stays transparent.
    std::int64_t Finish()
    {
        // Hands over the row still being filled when the codes end early.
        if (Open())
            rows.Done();
        return pixels;
    }

private:
    void Start()
    {
        // After the last row there is no further row to ask for, and line must not be written
        // again.
        if (!Open())
            return;
        line = rows.Row();
        std::fill_n(line, dib.width, QRgb(0));
    }

    const Dib &dib;
    PixelRows &rows;
    QRgb *line = nullptr;
    // Wider than int because deltas can push it past the width again and again.
    std::int64_t x = 0;
    int y = 0;
    std::int64_t pixels = 0;
};

// Stops at the end-of-bitmap code, after the last row or where the data ends. A cut file is no
// error: what was set so far stays, and the count returned tells the caller whether anything was.
std::int64_t ReadRle(Bytes b, const Dib &dib, PixelRows &rows)
{
    const bool four = dib.h.compression == kRle4;
    // RLE4 packs two pixels per byte, high nibble first: a run of 3 with value 0x5A gives 5, 10,
    // 5. RLE8 uses the whole byte each time.
    auto nibble = [four](unsigned byte, unsigned i) {
        return four ? (i % 2 == 0 ? byte >> 4 : byte & 15) : byte;
    };
    RleRows rle(dib, rows);
    std::size_t p = dib.pixelOffset;
    while (b.Has(p, 2) && rle.Open()) {
        const unsigned count = b.data[p], value = b.data[p + 1];
        p += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count && !rle.Full(); ++i)
                rle.Put(nibble(value, i));
        } else if (value == 0) { // end of line
            rle.NextRow();
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (!b.Has(p, 2))
                break;
            rle.Move(b.data[p], b.data[p + 1]);
            p += 2;
        } else { // absolute run, padded to 16 bits
            // In RLE4 an absolute run of 5 pixels takes 3 bytes, and p then moves by 4.
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            if (!b.Has(p, bytes))
                break;
            for (unsigned i = 0; i < value; ++i)
                rle.Put(nibble(b.data[p + (four ? i / 2 : i)], i));
            p += (bytes + 1) & ~std::size_t(1);
        }
    }
    return rle.Finish();
}

// 32-bit icons with real alpha ignore the AND mask; for all others the mask decides.
void ApplyIconMask(Bytes b, const Dib &dib, QImage &image)
{
    // One pixel with non-zero alpha is enough to keep the alpha channel. When all are zero the
    // byte is taken as unused and the mask applies.
    if (dib.h.bpp == 32)
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < dib.width; ++x)
                if (qAlpha(reinterpret_cast<const QRgb *>(image.constScanLine(y))[x]) != 0)
                    return;
    // The mask has one bit per pixel in rows padded to four bytes, and follows the colour rows.
    const std::size_t maskStride = (std::size_t(dib.width) + 31) / 32 * 4;
    const std::size_t maskStart = dib.pixelOffset + dib.stride * std::size_t(dib.height);
    for (int y = 0; y < dib.height; ++y) {
        // The image is already upright while the mask is in stored order, so bottom-up rows are
        // mirrored here.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(dib.topDown ? y : dib.height - 1 - y));
        const std::size_t row = maskStart + std::size_t(y) * maskStride;
        // DataFills covers the colour rows only; where a mask row is missing, its pixels become
        // opaque.
        const bool have = b.Has(row, maskStride);
        for (int x = 0; x < dib.width; ++x) {
            const bool transparent = have && (b.data[row + x / 8] >> (7 - x % 8)) & 1;
            line[x] = transparent ? 0u : (line[x] | 0xFF000000u);
        }
    }
}

QImage DecodeDibAt(Bytes b, std::size_t pixelOffset, bool icon, RowTarget target, Missing *why)
{
    Dib dib;
    Header &h = dib.h;
    // The header is read on its own first, because ParseDib refuses the embedded JPEG and PNG
    // handled next.
    if (!ReadHeader(b, h))
        return {};
    if (!h.os2 && (h.compression == kJpeg || h.compression == kPng) && !icon) {
        // An embedded picture needs a real offset; 0 stands for an absent or broken one.
        if (pixelOffset == 0 || pixelOffset >= b.size)
            return {};
        const ImageBytes inner{b.data + pixelOffset, b.size - pixelOffset};
        QImage image = h.compression == kJpeg ? DecodeJpeg(inner, target.thumbnail, why)
                                              : DecodePng(inner, why);
        return target.thumbnail.isEmpty()
                   ? image
                   : FlattenAndFit(image, target.thumbnail, target.background);
    }
    if (!ParseDib(b, pixelOffset, icon, dib, why))
        return {};
    PixelRows rows(QSize(dib.width, dib.height), !dib.topDown, target);
    if (!rows.IsValid())
        return Fail(why, Missing::DecoderFailure);
    if (h.compression == kRle4 || h.compression == kRle8) {
        if (ReadRle(b, dib, rows) == 0)
            return {}; // not a single pixel: the placeholder, not an empty tile
    } else {
        ReadUncompressed(b, dib, rows);
    }
    QImage image = rows.Finish();
    if (icon && !image.isNull())
        ApplyIconMask(b, dib, image);
    return image;
}

} // namespace

// The bytes start at the DIB header, without the 14-byte file header, and the pixels are taken
// right after the palette.
QImage DecodeDib(ImageBytes bytes, bool icon, Missing *why)
{
    return DecodeDibAt({bytes.data, bytes.size}, 0, icon, {}, why);
}

QImage DecodeBmp(ImageBytes bytes, RowTarget target, Missing *why)
{
    const Bytes b{bytes.data, bytes.size};
    // 14 bytes of file header and at least the 12 of the smallest DIB header.
    if (b.size < 14 + 12 || b.U8(0) != 'B' || b.U8(1) != 'M')
        return {};
    const Bytes dib{bytes.data + 14, bytes.size - 14};
    // Counted from the start of the file, while the DIB starts at byte 14: a stored 54 becomes 40.
    const std::uint32_t offset = b.U32(10);
    // A broken offset falls back to the pixels right after the palette.
    const std::size_t pixelOffset = offset > 14 && offset < b.size ? offset - 14 : 0;
    return DecodeDibAt(dib, pixelOffset, false, target, why);
}

} // namespace tavrelo
