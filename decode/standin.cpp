#include "standin.h"

#include "imagedecode.h"
#include "pixelhelpers.h"
#include "scaler.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tavrelo {

namespace {

// A preview larger than this is no camera's small preview, and not cheap to decode.
constexpr int kMaxPreviewSide = 1024;
// Darker than this in every channel counts as a bar; JPEG ringing lifts black a little.
constexpr int kNearBlack = 32;

unsigned Be16(const unsigned char *p)
{
    return unsigned(p[0]) << 8 | p[1];
}

struct Tiff
{
    const unsigned char *data;
    std::size_t size;
    bool little;

    unsigned U16(std::size_t o) const
    {
        return little ? data[o] | unsigned(data[o + 1]) << 8 : Be16(data + o);
    }
    std::uint32_t U32(std::size_t o) const
    {
        return little ? U16(o) | std::uint32_t(U16(o + 2)) << 16
                      : std::uint32_t(U16(o)) << 16 | U16(o + 2);
    }
    // The entry count of the directory at offset, -1 when it does not fit.
    int Entries(std::uint32_t offset) const
    {
        if (offset < 8 || std::size_t(offset) + 2 > size)
            return -1;
        const unsigned count = U16(offset);
        return std::size_t(offset) + 2 + std::size_t(count) * 12 + 4 <= size ? int(count) : -1;
    }
    std::uint32_t Value(std::size_t entry) const
    {
        return U16(entry + 2) == 3 ? U16(entry + 8) : U32(entry + 8);
    }
};

// The Exif thumbnail's JPEG inside a TIFF-structured Exif block (after "Exif\0\0").
ImageBytes ExifPreview(const unsigned char *data, std::size_t size)
{
    if (size < 8)
        return {};
    const bool little = data[0] == 'I' && data[1] == 'I';
    if (!little && !(data[0] == 'M' && data[1] == 'M'))
        return {};
    const Tiff tiff{data, size, little};
    const std::uint32_t ifd0 = tiff.U32(4);
    const int count0 = tiff.Entries(ifd0);
    if (count0 < 0)
        return {};
    const std::uint32_t ifd1 = tiff.U32(std::size_t(ifd0) + 2 + std::size_t(count0) * 12);
    const int count1 = tiff.Entries(ifd1);
    std::uint32_t offset = 0, length = 0;
    for (int i = 0; i < count1; ++i) {
        const std::size_t entry = std::size_t(ifd1) + 2 + std::size_t(i) * 12;
        const unsigned tag = tiff.U16(entry);
        if (tag == 0x0201)
            offset = tiff.Value(entry);
        else if (tag == 0x0202)
            length = tiff.Value(entry);
    }
    if (offset == 0 || length == 0 || offset > size || length > size - offset)
        return {};
    return {data + offset, length};
}

bool IsFrameHeader(unsigned code)
{
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

bool NearBlack(QRgb pixel)
{
    return qRed(pixel) <= kNearBlack && qGreen(pixel) <= kNearBlack && qBlue(pixel) <= kNearBlack;
}

} // namespace

QRect ContentRect(const QImage &preview)
{
    const QImage image = preview.convertToFormat(QImage::Format_RGB32);
    const auto at = [&](int x, int y) {
        return reinterpret_cast<const QRgb *>(image.constScanLine(y))[x];
    };
    const auto darkRow = [&](int y, int left, int right) {
        for (int x = left; x < right; ++x)
            if (!NearBlack(at(x, y)))
                return false;
        return true;
    };
    const auto darkColumn = [&](int x, int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            if (!NearBlack(at(x, y)))
                return false;
        return true;
    };
    // A letterbox has bars of about one height on opposite sides; a dark sky above a
    // photo is no bar, and stays.
    const auto even = [](int first, int second, int side) {
        return std::abs(first - second) <= std::max(2, side / 50);
    };
    const int w = image.width(), h = image.height();
    int top = 0, bottom = h, left = 0, right = w;
    while (top < bottom && darkRow(top, 0, w))
        ++top;
    while (bottom > top && darkRow(bottom - 1, 0, w))
        --bottom;
    if (top == h)
        return {}; // all dark
    if (!even(top, h - bottom, h))
        top = 0, bottom = h;
    while (left < right && darkColumn(left, top, bottom))
        ++left;
    while (right > left && darkColumn(right - 1, top, bottom))
        --right;
    if (!even(left, w - right, w))
        left = 0, right = w;
    if (top >= bottom || left >= right)
        return {};
    return QRect(left, top, right - left, bottom - top);
}

bool PlausibleStandIn(QSize content, QSize picture, QSize cell)
{
    if (content.isEmpty() || picture.isEmpty() || cell.isEmpty())
        return false;
    // content's proportions over picture's, as a ratio of cross products.
    const double ratio =
        double(content.width()) * picture.height() / (double(content.height()) * picture.width());
    if (std::abs(ratio - 1.0) > 0.02)
        return false;
    const QSize fitted = FittedSize(picture, cell);
    return 2 * std::max(content.width(), content.height())
           >= std::max(fitted.width(), fitted.height());
}

bool ReadJpegPreviewInfo(ImageBytes bytes, JpegPreviewInfo *info)
{
    *info = {};
    const unsigned char *p = bytes.data;
    const std::size_t size = bytes.size;
    if (p == nullptr || size < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return false;
    std::size_t at = 2;
    while (at + 4 <= size) {
        if (p[at] != 0xFF)
            return false;
        const unsigned code = p[at + 1];
        if (code == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            at += 2;
            continue;
        }
        if (code == 0xD9 || code == 0xDA)
            return false; // no frame header before the data
        const std::size_t length = Be16(p + at + 2);
        if (length < 2 || at + 2 + length > size)
            return false;
        const unsigned char *segment = p + at + 4;
        const std::size_t segmentSize = length - 2;
        if (code == 0xE1 && info->preview.size == 0 && segmentSize > 6
            && std::memcmp(segment, "Exif\0\0", 6) == 0) {
            info->orientation = ExifOrientationOf({segment, segmentSize});
            info->preview = ExifPreview(segment + 6, segmentSize - 6);
        }
        if (IsFrameHeader(code)) {
            if (segmentSize < 5)
                return false;
            info->picture = QSize(int(Be16(segment + 3)), int(Be16(segment + 1)));
            return !info->picture.isEmpty();
        }
        at += 2 + length;
    }
    return false;
}

QImage JpegStandIn(ImageBytes bytes, QSize cell, QRgb background)
{
    JpegPreviewInfo info;
    if (cell.isEmpty() || !ReadJpegPreviewInfo(bytes, &info) || info.preview.size == 0)
        return {};
    // The preview's own header first: a hostile one may claim any size.
    JpegPreviewInfo own;
    if (!ReadJpegPreviewInfo(info.preview, &own) || own.picture.width() > kMaxPreviewSide
        || own.picture.height() > kMaxPreviewSide)
        return {};
    // The preview is stored as the picture is, and turned with it.
    int previewOrientation = 1;
    const QImage preview = DecodeJpeg(info.preview, QSize(), nullptr, &previewOrientation);
    if (preview.isNull() || previewOrientation != 1)
        return {};
    const QRect content = ContentRect(preview);
    const bool turned = info.orientation >= 5;
    const QSize upright = turned ? info.picture.transposed() : info.picture;
    if (!PlausibleStandIn(turned ? content.size().transposed() : content.size(), upright, cell))
        return {};
    // Exactly the true thumbnail's size, so that nothing moves when it replaces this one.
    return FlattenAndScale(Orient(preview.copy(content), info.orientation),
                           FittedSize(upright, cell), background);
}

} // namespace tavrelo
