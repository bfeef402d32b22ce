#include "thumbnail.h"

#include "imagedecode.h"

#include <QTransform>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrelo {

namespace {

// Uncompressed 100 MP pictures stay readable; the file and its pixels fit in 1 GB.
constexpr off_t kMaxFileSize = 400 * 1024 * 1024;

bool StartsWith(ImageBytes bytes, std::initializer_list<unsigned char> magic)
{
    if (bytes.size < magic.size())
        return false;
    return std::equal(magic.begin(), magic.end(), bytes.data);
}

// Area averaging along one axis. Source pixel j covers [j*dst, (j+1)*dst) and output i
// covers [i*src, (i+1)*src): a partly covered first pixel, whole pixels, a partly covered
// last one. Weights are the covered lengths and add up to src.
struct Span
{
    int first = 0;
    int whole = 0;          // pixels after first with weight dst
    std::uint32_t head = 0; // weight of first
    std::uint32_t tail = 0; // weight of the pixel after the whole ones (may be 0)
};

std::vector<Span> MakeSpans(int src, int dst)
{
    std::vector<Span> spans(static_cast<std::size_t>(dst));
    for (int i = 0; i < dst; ++i) {
        const std::int64_t s0 = std::int64_t(i) * src, s1 = s0 + src;
        Span &span = spans[std::size_t(i)];
        span.first = int(s0 / dst);
        const std::int64_t firstEnd =
            std::min<std::int64_t>(s1, (span.first + std::int64_t(1)) * dst);
        span.head = std::uint32_t(firstEnd - s0);
        span.whole = int((s1 - firstEnd) / dst);
        span.tail = std::uint32_t(s1 - firstEnd - std::int64_t(span.whole) * dst);
        if (span.first + span.whole + (span.tail ? 1 : 0) >= src) // rounding guard
            span.tail = 0, span.whole = std::min(span.whole, src - 1 - span.first);
    }
    return spans;
}

// Weighted channel sums.
struct Sum
{
    std::uint64_t r = 0, g = 0, b = 0;
    void Add(QRgb p, std::uint64_t w)
    {
        r += ((p >> 16) & 0xFF) * w;
        g += ((p >> 8) & 0xFF) * w;
        b += (p & 0xFF) * w;
    }
};

// Makes one source pixel of format F opaque on the background.
template <QImage::Format F> struct Opaque
{
    int bgR, bgG, bgB;

    QRgb operator()(QRgb p) const
    {
        if constexpr (F == QImage::Format_RGB32) {
            return p;
        } else if constexpr (F == QImage::Format_RGBA8888_Premultiplied) { // bytes R, G, B, A
            const int r = int(p & 0xFF), g = int((p >> 8) & 0xFF), b = int((p >> 16) & 0xFF);
            const int rest = 255 - int(p >> 24);
            if (rest == 0)
                return qRgb(r, g, b);
            return qRgb(std::min(255, r + (bgR * rest + 127) / 255),
                        std::min(255, g + (bgG * rest + 127) / 255),
                        std::min(255, b + (bgB * rest + 127) / 255));
        } else {
            const int a = int(p >> 24);
            if (a == 255)
                return p;
            const int rest = 255 - a;
            return qRgb((qRed(p) * a + bgR * rest + 127) / 255,
                        (qGreen(p) * a + bgG * rest + 127) / 255,
                        (qBlue(p) * a + bgB * rest + 127) / 255);
        }
    }
};

// Rounded v / d for v <= 255 * d, by multiplying with a reciprocal.
struct Divider
{
    std::uint64_t reciprocal;
    std::uint64_t half;
    explicit Divider(std::uint64_t d)
        : reciprocal(((std::uint64_t(1) << 48) + d - 1) / d)
        , half(d / 2)
    {}
    std::uint32_t operator()(std::uint64_t v) const
    {
        return std::uint32_t(std::min<std::uint64_t>(255, ((v + half) * reciprocal) >> 48));
    }
};

// One source row shrunk or stretched to dst.size() pixels, made opaque on the way.
template <QImage::Format F>
void ResampleRow(const QRgb *src, const std::vector<Span> &spans, const Opaque<F> &opaque,
                 const Divider &bySourceWidth, std::vector<QRgb> &dst)
{
    const auto wholeWeight = std::uint64_t(dst.size());
    for (std::size_t x = 0; x < dst.size(); ++x) {
        const Span &span = spans[x];
        const QRgb *p = src + span.first;
        Sum sum;
        sum.Add(opaque(p[0]), span.head);
        // Whole pixels share one weight: add them up plainly, weigh once.
        std::uint64_t r = 0, g = 0, b = 0;
        for (int k = 1; k <= span.whole; ++k) {
            const QRgb q = opaque(p[k]);
            r += (q >> 16) & 0xFF;
            g += (q >> 8) & 0xFF;
            b += q & 0xFF;
        }
        sum.r += r * wholeWeight;
        sum.g += g * wholeWeight;
        sum.b += b * wholeWeight;
        if (span.tail)
            sum.Add(opaque(p[span.whole + 1]), span.tail);
        dst[x] =
            qRgb(int(bySourceWidth(sum.r)), int(bySourceWidth(sum.g)), int(bySourceWidth(sum.b)));
    }
}

// Rows are resampled one at a time and summed into the output row they fall in, so memory
// stays at a few rows of the output width whatever the source's shape.
template <QImage::Format F> QImage Resample(const QImage &image, QSize size, QRgb background)
{
    const int sw = image.width(), sh = image.height();
    const int dw = size.width(), dh = size.height();
    const std::vector<Span> sx = MakeSpans(sw, dw);
    const std::vector<Span> sy = MakeSpans(sh, dh);
    const Opaque<F> opaque{qRed(background), qGreen(background), qBlue(background)};
    const Divider byWidth{std::uint64_t(sw)}, byHeight{std::uint64_t(sh)};
    QImage out(size, QImage::Format_RGB32);
    if (out.isNull())
        return {};
    std::vector<QRgb> row(static_cast<std::size_t>(dw));
    int rowIndex = -1; // the source row that row holds
    std::vector<Sum> sums(static_cast<std::size_t>(dw));
    for (int y = 0; y < dh; ++y) {
        const Span &span = sy[std::size_t(y)];
        std::fill(sums.begin(), sums.end(), Sum());
        const int count = 1 + span.whole + (span.tail ? 1 : 0);
        for (int k = 0; k < count; ++k) {
            const std::uint64_t w = k == 0            ? span.head
                                    : k <= span.whole ? std::uint64_t(dh)
                                                      : span.tail;
            if (rowIndex != span.first + k) {
                rowIndex = span.first + k;
                ResampleRow(reinterpret_cast<const QRgb *>(image.constScanLine(rowIndex)), sx,
                            opaque, byWidth, row);
            }
            for (std::size_t x = 0; x < row.size(); ++x)
                sums[x].Add(row[x], w);
        }
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (std::size_t x = 0; x < row.size(); ++x)
            line[x] =
                qRgb(int(byHeight(sums[x].r)), int(byHeight(sums[x].g)), int(byHeight(sums[x].b)));
    }
    return out;
}

} // namespace

ImageFormat SniffFormat(ImageBytes bytes)
{
    if (StartsWith(bytes, {0xFF, 0xD8, 0xFF}))
        return ImageFormat::Jpeg;
    if (StartsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return ImageFormat::Png;
    if (StartsWith(bytes, {'I', 'I', 42, 0}) || StartsWith(bytes, {'M', 'M', 0, 42})
        || StartsWith(bytes, {'I', 'I', 43, 0}) || StartsWith(bytes, {'M', 'M', 0, 43}))
        return ImageFormat::Tiff;
    if (StartsWith(bytes, {0xFF, 0x4F, 0xFF, 0x51}))
        return ImageFormat::J2k;
    if (StartsWith(bytes, {'B', 'M'}))
        return ImageFormat::Bmp;
    if ((StartsWith(bytes, {0, 0, 1, 0}) || StartsWith(bytes, {0, 0, 2, 0})) && bytes.size >= 6
        && (bytes.data[4] | bytes.data[5]) != 0)
        return ImageFormat::Ico;
    // TGA has no magic; its decoder checks the header for plausibility.
    if (bytes.size >= 18)
        return ImageFormat::Tga;
    return ImageFormat::Unknown;
}

QImage DecodeImage(ImageBytes bytes, QSize atLeast)
{
    switch (SniffFormat(bytes)) {
    case ImageFormat::Jpeg:
        return DecodeJpeg(bytes, atLeast);
    case ImageFormat::Png:
        return DecodePng(bytes);
    case ImageFormat::Tiff:
        return DecodeTiff(bytes);
    case ImageFormat::J2k:
        return DecodeJ2k(bytes, atLeast);
    case ImageFormat::Bmp:
        return DecodeBmp(bytes);
    case ImageFormat::Ico: {
        // A TGA without ID and colour map starts like a cursor file.
        QImage image = DecodeIco(bytes);
        return image.isNull() ? DecodeTga(bytes) : image;
    }
    case ImageFormat::Tga:
        return DecodeTga(bytes);
    case ImageFormat::Unknown:
        break;
    }
    return {};
}

QImage Orient(QImage image, int orientation)
{
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

QImage FlattenAndScale(QImage image, QSize size, QRgb background)
{
    if (image.isNull() || size.isEmpty())
        return {};
    switch (image.format()) {
    case QImage::Format_RGB32:
        return Resample<QImage::Format_RGB32>(image, size, background);
    case QImage::Format_ARGB32:
        return Resample<QImage::Format_ARGB32>(image, size, background);
    case QImage::Format_RGBA8888_Premultiplied:
        return Resample<QImage::Format_RGBA8888_Premultiplied>(image, size, background);
    default:
        return Resample<QImage::Format_ARGB32>(image.convertToFormat(QImage::Format_ARGB32), size,
                                               background);
    }
}

QImage DecodeThumbnail(const unsigned char *data, std::size_t length, QSize size, QRgb background)
{
    if (data == nullptr || size.isEmpty())
        return {};
    return FlattenAndScale(DecodeImage({data, length}, size), size, background);
}

QImage LoadThumbnail(const std::string &path, QSize size, QRgb background)
{
    // Non-blocking, so that a FIFO cannot hang us; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat st;
    std::unique_ptr<unsigned char[]> bytes; // not zeroed: read() fills it
    std::size_t have = 0;
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize;
    if (ok && st.st_size > 0) {
        const auto length = std::size_t(st.st_size);
        bytes.reset(new (std::nothrow) unsigned char[length]);
        while (bytes && have < length) {
            const ssize_t n = ::read(fd, bytes.get() + have, length - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // a file that shrank meanwhile is read as it is now
            have += std::size_t(n);
        }
    }
    ::close(fd);
    if (!ok || have == 0)
        return {};
    return DecodeThumbnail(bytes.get(), have, size, background);
}

} // namespace tavrelo
