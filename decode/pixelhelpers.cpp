/*
 * Reads the orientation out of an Exif block, picks a whole shrink factor, and averages pixels
 * down by such a factor as they arrive. BoxShrinker's constructor allocates either a full-size
 * image (factor 1) or one set of sums per target pixel. Add then writes or accumulates runs of
 * pixels, and Take turns the result into an image. Add also tracks opacity and the number of
 * pixels received, from which Take chooses the output format.
 */
#include "pixelhelpers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tavrelo {

namespace {

std::uint32_t Read32(const unsigned char *p, bool little)
{
    // The top byte is widened first, since shifting a promoted int by 24 could reach its sign bit.
    return little ? p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24
                  : std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

unsigned Read16(const unsigned char *p, bool little)
{
    return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
}

} // namespace

int ExifOrientationOf(ImageBytes exif)
{
    const unsigned char *tiff = exif.data;
    std::size_t size = exif.size;
    if (tiff == nullptr)
        return 1;
    if (size >= 6 && std::memcmp(tiff, "Exif\0\0", 6) == 0)
        tiff += 6, size -= 6;
    if (size < 8)
        return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 1;
    const std::uint32_t ifd = Read32(tiff + 4, little);
    // size is at least 8 here, so the subtraction cannot wrap, and the two-byte entry count is
    // sure to fit.
    if (ifd > size - 2)
        return 1;
    const unsigned count = Read16(tiff + ifd, little);
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
        // A count that promises more entries than the block holds just ends the search.
        if (entry + 12 > size)
            break;
        // Type 3 is a 16-bit value, stored inline in the first two bytes of the entry's value
        // field, at offset 8.
        if (Read16(tiff + entry, little) == 0x0112 && Read16(tiff + entry + 2, little) == 3) {
            const unsigned value = Read16(tiff + entry + 8, little);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

int ShrinkFactor(QSize size, QSize atLeast, int limit)
{
    if (atLeast.isEmpty() || size.isEmpty())
        return 1;
    const int byWidth = size.width() / atLeast.width();
    const int byHeight = size.height() / atLeast.height();
    // The smaller quotient keeps both sides covered: 4000x3000 for 500x300 gives 8 and 10, so 8,
    // and 500x375 remains. A picture smaller than atLeast gives 0, raised to 1.
    return std::clamp(std::min(byWidth, byHeight), 1, std::max(1, limit));
}

BoxShrinker::BoxShrinker(QSize size, int by)
    : source(size)
    , factor(std::clamp(by, 1, kMaxBoxFactor))
{
    if (size.isEmpty())
        return;
    if (factor == 1) {
        whole = QImage(size, QImage::Format_ARGB32);
        if (!whole.isNull())
            whole.fill(0);
        return;
    }
    // Rounded up, so a width of 10 at factor 4 gives 3 columns, the last averaging only 2 pixels.
    target = QSize((size.width() + factor - 1) / factor, (size.height() + factor - 1) / factor);
    try {
        sums.resize(std::size_t(target.width()) * std::size_t(target.height()));
    } catch (const std::bad_alloc &) {
        // Empty sums make IsValid() false, so Add ignores its input and Take returns a null image.
        sums.clear();
    }
}

void BoxShrinker::Add(int x, int y, int count, const unsigned char *pixels, bool rgba)
{
    if (!IsValid() || y < 0 || y >= source.height() || x < 0 || x >= source.width() || count <= 0)
        return;
    count = std::min(count, source.width() - x);
    if (factor == 1) {
        auto *line = reinterpret_cast<QRgb *>(whole.scanLine(y)) + x;
        const int ri = rgba ? 0 : 2, bi = rgba ? 2 : 0;
        for (int i = 0; i < count; ++i, pixels += 4) {
            if (pixels[3] != 255)
                opaque = false;
            line[i] = qRgba(pixels[ri], pixels[1], pixels[bi], pixels[3]);
        }
        added += count;
        return;
    }
    Sum *row = sums.data() + std::size_t(y / factor) * std::size_t(target.width());
    const int ri = rgba ? 0 : 2, bi = rgba ? 2 : 0;
    added += count;
    for (int i = 0; i < count; ++i, pixels += 4) {
        const std::uint32_t a = pixels[3];
        if (a != 255)
            opaque = false;
        Sum &s = row[(x + i) / factor];
        s.r += pixels[ri] * a;
        s.g += pixels[1] * a;
        s.b += pixels[bi] * a;
        s.a += a;
    }
}

QImage BoxShrinker::Take() const
{
    // The opaque flag covers only pixels that came, so the count must also show that none are
    // missing.
    const bool complete =
        opaque && added >= std::int64_t(source.width()) * std::int64_t(source.height());
    if (factor == 1)
        return complete ? whole.convertToFormat(QImage::Format_RGB32) : whole;
    if (sums.empty())
        return {};
    QImage out(target, complete ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    if (out.isNull())
        return {};
    for (int y = 0; y < target.height(); ++y) {
        const int rows = std::min(factor, source.height() - y * factor);
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        const Sum *s = sums.data() + std::size_t(y) * std::size_t(target.width());
        for (int x = 0; x < target.width(); ++x) {
            const int cols = std::min(factor, source.width() - x * factor);
            const std::uint32_t area = std::uint32_t(rows) * std::uint32_t(cols);
            if (s[x].a == 0) {
                line[x] = complete ? qRgb(0, 0, 0) : qRgba(0, 0, 0, 0);
                continue;
            }
            // Colour is divided by the summed alpha, but alpha by the block's real area. An opaque
            // red of 200 beside a transparent pixel, alone in a block, stays 200 with alpha (255 +
            // 1) / 2 = 128.
            const std::uint32_t half = s[x].a / 2;
            line[x] = qRgba(int((s[x].r + half) / s[x].a), int((s[x].g + half) / s[x].a),
                            int((s[x].b + half) / s[x].a), int((s[x].a + area / 2) / area));
        }
    }
    return out;
}

} // namespace tavrelo
