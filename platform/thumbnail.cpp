#include "thumbnail.h"

#include "imagedecode.h"

#include <QTransform>

#include <algorithm>
#include <cstring>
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

// Area-averaging taps along one axis: output i covers source [i*src, (i+1)*src) / dst.
struct Taps
{
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::uint32_t> weights; // 16.16 fixed point, each output's weights sum to 1
    std::vector<int> offset;
};

Taps MakeTaps(int src, int dst)
{
    Taps t;
    t.first.resize(dst);
    t.count.resize(dst);
    t.offset.resize(dst);
    for (int i = 0; i < dst; ++i) {
        const std::int64_t s0 = std::int64_t(i) * src;
        const std::int64_t s1 = s0 + src;
        const int j0 = int(s0 / dst);
        const int j1 = std::min<int>(src - 1, int((s1 - 1) / dst));
        t.first[i] = j0;
        t.count[i] = j1 - j0 + 1;
        t.offset[i] = int(t.weights.size());
        std::uint32_t sum = 0;
        std::size_t largest = t.weights.size();
        std::uint32_t best = 0;
        for (int j = j0; j <= j1; ++j) {
            const std::int64_t lo = std::max<std::int64_t>(s0, std::int64_t(j) * dst);
            const std::int64_t hi = std::min<std::int64_t>(s1, std::int64_t(j + 1) * dst);
            const auto w = std::uint32_t((hi - lo) * 65536 / src);
            if (w >= best) {
                best = w;
                largest = t.weights.size();
            }
            t.weights.push_back(w);
            sum += w;
        }
        t.weights[largest] += 65536 - sum;
    }
    return t;
}

void Flatten(QImage &image, QRgb background)
{
    const int bgR = qRed(background), bgG = qGreen(background), bgB = qBlue(background);
    const int w = image.width();
    const bool premultipliedRgba = image.format() == QImage::Format_RGBA8888_Premultiplied;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<std::uint32_t *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = line[x];
            int r, g, b, a;
            if (premultipliedRgba) {
                const auto *c = reinterpret_cast<const unsigned char *>(&line[x]);
                r = c[0], g = c[1], b = c[2], a = c[3];
                const int rest = 255 - a;
                r = std::min(255, r + (bgR * rest + 127) / 255);
                g = std::min(255, g + (bgG * rest + 127) / 255);
                b = std::min(255, b + (bgB * rest + 127) / 255);
            } else {
                a = int(p >> 24);
                if (a == 255) {
                    line[x] = p;
                    continue;
                }
                const int rest = 255 - a;
                r = (qRed(p) * a + bgR * rest + 127) / 255;
                g = (qGreen(p) * a + bgG * rest + 127) / 255;
                b = (qBlue(p) * a + bgB * rest + 127) / 255;
            }
            line[x] = qRgb(r, g, b);
        }
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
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
    case ImageFormat::Ico:
        return DecodeIco(bytes);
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
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_RGBA8888_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.format() != QImage::Format_RGB32)
        Flatten(image, background);
    const int sw = image.width(), sh = image.height();
    const int dw = size.width(), dh = size.height();
    if (sw == dw && sh == dh)
        return image;

    const Taps tx = MakeTaps(sw, dw);
    const Taps ty = MakeTaps(sh, dh);
    // Horizontal pass over every source row, then the vertical pass.
    std::vector<std::uint32_t> rows(std::size_t(dw) * sh);
    for (int y = 0; y < sh; ++y) {
        const auto *src = reinterpret_cast<const std::uint32_t *>(image.constScanLine(y));
        std::uint32_t *dst = rows.data() + std::size_t(y) * dw;
        for (int x = 0; x < dw; ++x) {
            const std::uint32_t *p = src + tx.first[x];
            const std::uint32_t *w = tx.weights.data() + tx.offset[x];
            std::uint32_t r = 32768, g = 32768, b = 32768;
            for (int k = 0; k < tx.count[x]; ++k) {
                r += ((p[k] >> 16) & 0xFF) * w[k];
                g += ((p[k] >> 8) & 0xFF) * w[k];
                b += (p[k] & 0xFF) * w[k];
            }
            dst[x] = ((r >> 16) << 16) | ((g >> 16) << 8) | (b >> 16);
        }
    }
    QImage out(size, QImage::Format_RGB32);
    if (out.isNull())
        return {};
    std::vector<std::uint32_t> r(dw), g(dw), b(dw);
    for (int y = 0; y < dh; ++y) {
        std::fill(r.begin(), r.end(), 32768);
        std::fill(g.begin(), g.end(), 32768);
        std::fill(b.begin(), b.end(), 32768);
        const std::uint32_t *w = ty.weights.data() + ty.offset[y];
        for (int k = 0; k < ty.count[y]; ++k) {
            const std::uint32_t *src = rows.data() + std::size_t(ty.first[y] + k) * dw;
            for (int x = 0; x < dw; ++x) {
                r[x] += ((src[x] >> 16) & 0xFF) * w[k];
                g[x] += ((src[x] >> 8) & 0xFF) * w[k];
                b[x] += (src[x] & 0xFF) * w[k];
            }
        }
        auto *line = reinterpret_cast<std::uint32_t *>(out.scanLine(y));
        for (int x = 0; x < dw; ++x)
            line[x] = 0xFF000000u | ((r[x] >> 16) << 16) | ((g[x] >> 16) << 8) | (b[x] >> 16);
    }
    return out;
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
    std::vector<unsigned char> bytes;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize;
    if (ok) {
        bytes.resize(std::size_t(st.st_size));
        std::size_t have = 0;
        while (have < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            have += std::size_t(n);
        }
        bytes.resize(have); // a file that shrank meanwhile is read as it is now
    }
    ::close(fd);
    if (!ok || bytes.empty())
        return {};
    return DecodeThumbnail(bytes.data(), bytes.size(), size, background);
}

} // namespace tavrelo
