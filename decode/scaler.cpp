#include "scaler.h"

#include "picturememory.h"

#include <QTransform>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavrelo {

namespace {

// Area averaging along one axis. Source pixel j covers [j*dst, (j+1)*dst) and output i
// covers [i*src, (i+1)*src): a partly covered first pixel, whole pixels, a partly covered
// last one. Weights are the covered lengths and add up to src.
std::vector<RowScaler::Span> MakeSpans(int src, int dst)
{
    std::vector<RowScaler::Span> spans(static_cast<std::size_t>(dst));
    for (int i = 0; i < dst; ++i) {
        const std::int64_t s0 = std::int64_t(i) * src, s1 = s0 + src;
        RowScaler::Span &span = spans[std::size_t(i)];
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

void Add(RowScaler::Sum &sum, QRgb p, std::uint64_t w)
{
    sum.r += ((p >> 16) & 0xFF) * w;
    sum.g += ((p >> 8) & 0xFF) * w;
    sum.b += (p & 0xFF) * w;
}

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

// Adds up count opaque pixels two channels at a time in 16-bit lanes, which hold up to 257
// of them. False, with nothing added, when a pixel is not opaque or the run is too long.
template <QImage::Format F>
bool WholeOpaqueSum(const QRgb *p, int count, std::uint64_t *r, std::uint64_t *g, std::uint64_t *b)
{
    if (count > 257)
        return false;
    std::uint32_t evenLanes = 0, oddLanes = 0, all = 0xFFFFFFFF;
    for (int k = 0; k < count; ++k) {
        evenLanes += p[k] & 0x00FF00FF;
        oddLanes += (p[k] >> 8) & 0x00FF00FF;
        all &= p[k];
    }
    if (F != QImage::Format_RGB32 && (all >> 24) != 0xFF)
        return false;
    if constexpr (F == QImage::Format_RGBA8888_Premultiplied) { // bytes R, G, B, A
        *r = evenLanes & 0xFFFF;
        *b = evenLanes >> 16;
    } else { // bytes B, G, R, A
        *b = evenLanes & 0xFFFF;
        *r = evenLanes >> 16;
    }
    *g = oddLanes & 0xFFFF;
    return true;
}

// The spans as three taps each, or nothing when some target pixel covers more than three
// source pixels. Weights are rounded cumulatively, so that they add up to 4096 exactly and a
// flat colour stays flat.
std::vector<RowScaler::Taps> MakeTaps(const std::vector<RowScaler::Span> &spans, int src, int dst)
{
    std::vector<RowScaler::Taps> taps;
    taps.reserve(spans.size());
    for (const RowScaler::Span &span : spans) {
        if (span.whole > 1)
            return {};
        const std::int64_t length[3] = {span.head, span.whole ? dst : span.tail,
                                        span.whole ? span.tail : 0};
        RowScaler::Taps t{};
        std::int64_t covered = 0;
        std::uint32_t given = 0;
        for (int k = 0; k < 3; ++k) {
            covered += length[k];
            // Halves to even: the same weights mirrored, so that rows may come in either
            // order and the result be turned.
            std::int64_t upTo = covered * 4096 / src;
            const std::int64_t rest = covered * 4096 % src;
            if (2 * rest > src || (2 * rest == src && upTo % 2 == 1))
                ++upTo;
            t.weight[k] = std::uint32_t(upTo) - given;
            given = std::uint32_t(upTo);
            t.at[k] = std::min(span.first + k, src - 1);
        }
        taps.push_back(t);
    }
    return taps;
}

// Three rows of bytes weighed byte by byte, written so that the compiler makes vector code of
// it in 16-bit lanes: a byte as 8.8 fixed point times its weight as 0.16 (the 12-bit weight
// shifted up), of which the vector unit's multiply-high keeps the upper half, a 1/256 level.
// What the halves lose, less than 3/256 of a level, keeps a flat colour flat.
template <typename Weight>
[[gnu::always_inline]] inline void MixBytes(const unsigned char *const rows[3], Weight w0,
                                            Weight w1, Weight w2, unsigned char *into,
                                            std::size_t count)
{
    // In locals: a store through into could otherwise change the pointers in rows.
    const unsigned char *__restrict r0 = rows[0];
    const unsigned char *__restrict r1 = rows[1];
    const unsigned char *__restrict r2 = rows[2];
    unsigned char *__restrict to = into;
    const auto high = [](unsigned char byte, std::uint16_t weight) {
        return std::uint16_t((std::uint32_t(std::uint16_t(byte << 8)) * weight) >> 16);
    };
    for (std::size_t i = 0; i < count; ++i)
        to[i] = (unsigned char)(std::uint16_t(high(r0[i], w0[i]) + high(r1[i], w1[i])
                                              + high(r2[i], w2[i]) + 128)
                                >> 8);
}

// A 12-bit weight (up to 4096) as the multiplier of MixBytes.
std::uint16_t Multiplier(std::uint32_t weight)
{
    return std::uint16_t(std::min<std::uint32_t>(weight << 4, 0xFFFF));
}

// One weight for every byte.
struct Same
{
    std::uint16_t w;
    std::uint16_t operator[](std::size_t) const { return w; }
};

// One target row of the fixed-point form: its three source rows mixed down into mixed (which
// has two pixels more, for the last columns' taps), each column's taps picked side by side,
// then mixed across. Built once more for AVX2, which the processor's features choose at start.
[[gnu::target_clones("avx2", "default")]] void
MixRow(const unsigned char *const rows[3], const std::uint16_t down[3], std::size_t sourceWidth,
       const int *first, const std::uint16_t *const across[3], QRgb *mixed, QRgb *const picked[3],
       QRgb *line, std::size_t width)
{
    MixBytes(rows, Same{down[0]}, Same{down[1]}, Same{down[2]},
             reinterpret_cast<unsigned char *>(mixed), sourceWidth * sizeof(QRgb));
    mixed[sourceWidth] = mixed[sourceWidth + 1] = mixed[sourceWidth - 1];
    for (std::size_t x = 0; x < width; ++x) {
        picked[0][x] = mixed[first[x]];
        picked[1][x] = mixed[first[x] + 1];
        picked[2][x] = mixed[first[x] + 2];
    }
    const unsigned char *taps[3];
    for (int k = 0; k < 3; ++k)
        taps[k] = reinterpret_cast<const unsigned char *>(picked[k]);
    MixBytes(taps, across[0], across[1], across[2], reinterpret_cast<unsigned char *>(line),
             width * sizeof(QRgb));
    for (std::size_t x = 0; x < width; ++x)
        line[x] |= 0xFF000000;
}

} // namespace

RowScaler::RowScaler(QSize source, QSize target, QRgb background, QImage::Format format)
    : sourceSize(source)
    , targetSize(target)
    , backgroundColor(background)
{
    if (source.isEmpty() || target.isEmpty())
        return;
    switch (format) {
    case QImage::Format_RGB32:
        resample = &Resample<QImage::Format_RGB32>;
        break;
    case QImage::Format_ARGB32:
        resample = &Resample<QImage::Format_ARGB32>;
        break;
    case QImage::Format_RGBA8888_Premultiplied:
        resample = &Resample<QImage::Format_RGBA8888_Premultiplied>;
        break;
    case QImage::Format_RGB888:
        resample = &ResampleRgb888;
        break;
    default:
        return;
    }
    out = NewPicture(target, QImage::Format_RGB32);
    if (out.isNull()) {
        resample = nullptr;
        return;
    }
    spans = MakeSpans(source.width(), target.width());
    across = MakeTaps(spans, source.width(), target.width());
    down = MakeTaps(MakeSpans(source.height(), target.height()), source.height(), target.height());
    near = !across.empty() && !down.empty();
    if (near) {
        recent.assign(std::size_t(source.width()) * 3, 0);
        mixed.resize(std::size_t(source.width()) + 2);
        firsts.resize(across.size());
        for (std::size_t x = 0; x < across.size(); ++x)
            firsts[x] = across[x].at[0];
        for (int k = 0; k < 3; ++k) {
            picked[k].resize(across.size());
            weighs[k].resize(across.size() * 4);
            for (std::size_t x = 0; x < across.size(); ++x)
                std::fill_n(weighs[k].begin() + std::ptrdiff_t(x * 4), 4,
                            Multiplier(across[x].weight[k]));
        }
        switch (format) {
        case QImage::Format_RGB32:
            keep = &Keep<QImage::Format_RGB32>;
            break;
        case QImage::Format_ARGB32:
            keep = &Keep<QImage::Format_ARGB32>;
            break;
        case QImage::Format_RGBA8888_Premultiplied:
            keep = &Keep<QImage::Format_RGBA8888_Premultiplied>;
            break;
        default:
            keep = &Keep<QImage::Format_RGB888>;
            break;
        }
        return;
    }
    row.resize(std::size_t(target.width()));
    sums.resize(std::size_t(target.width()));
}

template <QImage::Format F> void RowScaler::Keep(RowScaler &self, const void *pixels)
{
    const auto width = std::size_t(self.sourceSize.width());
    QRgb *into = self.recent.data() + std::size_t(self.sourceRow % 3) * width;
    if constexpr (F == QImage::Format_RGB32) {
        if (into != pixels)
            std::memcpy(into, pixels, width * sizeof(QRgb));
    } else if constexpr (F == QImage::Format_RGB888) {
        const auto *p = static_cast<const unsigned char *>(pixels);
        for (std::size_t x = 0; x < width; ++x, p += 3)
            into[x] = qRgb(p[0], p[1], p[2]);
    } else {
        const auto *p = static_cast<const QRgb *>(pixels);
        const Opaque<F> made{qRed(self.backgroundColor), qGreen(self.backgroundColor),
                             qBlue(self.backgroundColor)};
        for (std::size_t x = 0; x < width; ++x)
            into[x] = made(p[x]);
    }
}

// The source row just kept, then every target row whose source rows are all in: its three
// rows mixed down, then across.
void RowScaler::AddRowNear()
{
    const int y = sourceRow++;
    while (targetRow < targetSize.height()) {
        const Taps &t = down[std::size_t(targetRow)];
        const int last = t.weight[2] ? t.at[2] : t.weight[1] ? t.at[1] : t.at[0];
        if (last > y)
            break;
        const std::size_t width = std::size_t(sourceSize.width());
        const unsigned char *rows[3];
        for (int k = 0; k < 3; ++k)
            rows[k] = reinterpret_cast<const unsigned char *>(recent.data()
                                                              + std::size_t(t.at[k] % 3) * width);
        const std::uint16_t weights[3] = {Multiplier(t.weight[0]), Multiplier(t.weight[1]),
                                          Multiplier(t.weight[2])};
        const std::uint16_t *columns[3] = {weighs[0].data(), weighs[1].data(), weighs[2].data()};
        QRgb *const taps[3] = {picked[0].data(), picked[1].data(), picked[2].data()};
        MixRow(rows, weights, width, firsts.data(), columns, mixed.data(), taps,
               reinterpret_cast<QRgb *>(out.scanLine(targetRow)), firsts.size());
        ++targetRow;
    }
}

// One source row shrunk or stretched to the target width, made opaque on the way.
template <QImage::Format F> void RowScaler::Resample(RowScaler &self, const void *pixels)
{
    const auto *src = static_cast<const QRgb *>(pixels);
    const Opaque<F> opaque{qRed(self.backgroundColor), qGreen(self.backgroundColor),
                           qBlue(self.backgroundColor)};
    const Divider bySourceWidth{std::uint64_t(self.sourceSize.width())};
    const auto wholeWeight = std::uint64_t(self.row.size());
    for (std::size_t x = 0; x < self.row.size(); ++x) {
        const Span &span = self.spans[x];
        const QRgb *p = src + span.first;
        Sum sum;
        Add(sum, opaque(p[0]), span.head);
        // Whole pixels share one weight: add them up plainly, weigh once.
        std::uint64_t r = 0, g = 0, b = 0;
        if (!WholeOpaqueSum<F>(p + 1, span.whole, &r, &g, &b)) {
            for (int k = 1; k <= span.whole; ++k) {
                const QRgb q = opaque(p[k]);
                r += (q >> 16) & 0xFF;
                g += (q >> 8) & 0xFF;
                b += q & 0xFF;
            }
        }
        sum.r += r * wholeWeight;
        sum.g += g * wholeWeight;
        sum.b += b * wholeWeight;
        if (span.tail)
            Add(sum, opaque(p[span.whole + 1]), span.tail);
        self.row[x] =
            qRgb(int(bySourceWidth(sum.r)), int(bySourceWidth(sum.g)), int(bySourceWidth(sum.b)));
    }
}

// The same for bytes R, G, B, which are opaque already.
void RowScaler::ResampleRgb888(RowScaler &self, const void *pixels)
{
    const auto *src = static_cast<const unsigned char *>(pixels);
    const Divider bySourceWidth{std::uint64_t(self.sourceSize.width())};
    const auto wholeWeight = std::uint64_t(self.row.size());
    for (std::size_t x = 0; x < self.row.size(); ++x) {
        const Span &span = self.spans[x];
        const unsigned char *p = src + std::size_t(span.first) * 3;
        Sum sum{p[0] * std::uint64_t(span.head), p[1] * std::uint64_t(span.head),
                p[2] * std::uint64_t(span.head)};
        std::uint64_t r = 0, g = 0, b = 0;
        const unsigned char *q = p + 3;
        for (int k = 0; k < span.whole; ++k, q += 3) {
            r += q[0];
            g += q[1];
            b += q[2];
        }
        sum.r += r * wholeWeight;
        sum.g += g * wholeWeight;
        sum.b += b * wholeWeight;
        if (span.tail) {
            sum.r += q[0] * std::uint64_t(span.tail);
            sum.g += q[1] * std::uint64_t(span.tail);
            sum.b += q[2] * std::uint64_t(span.tail);
        }
        self.row[x] =
            qRgb(int(bySourceWidth(sum.r)), int(bySourceWidth(sum.g)), int(bySourceWidth(sum.b)));
    }
}

// Each source row is resampled once and summed, weighed by how much of it they cover, into
// the output rows it falls in; memory stays at a few rows of the output width.
void RowScaler::AddRow(const void *pixels)
{
    if (resample == nullptr || sourceRow >= sourceSize.height())
        return;
    if (near) {
        keep(*this, pixels);
        AddRowNear();
        return;
    }
    resample(*this, pixels);
    const std::int64_t sh = sourceSize.height(), dh = targetSize.height();
    const std::int64_t start = sourceRow * dh, end = start + dh;
    ++sourceRow;
    while (targetRow < dh) {
        const std::int64_t outStart = targetRow * sh, outEnd = outStart + sh;
        if (outStart >= end)
            break;
        const auto w = std::uint64_t(std::min(end, outEnd) - std::max(start, outStart));
        for (std::size_t x = 0; x < row.size(); ++x)
            Add(sums[x], row[x], w);
        if (outEnd > end)
            break;
        const Divider byHeight{std::uint64_t(sh)};
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(targetRow));
        for (std::size_t x = 0; x < row.size(); ++x) {
            line[x] =
                qRgb(int(byHeight(sums[x].r)), int(byHeight(sums[x].g)), int(byHeight(sums[x].b)));
            sums[x] = Sum();
        }
        ++targetRow;
    }
}

void *RowScaler::RowSpace()
{
    if (!near || keep != &Keep<QImage::Format_RGB32> || sourceRow >= sourceSize.height())
        return nullptr;
    return recent.data() + std::size_t(sourceRow % 3) * std::size_t(sourceSize.width());
}

QImage RowScaler::Take()
{
    if (resample == nullptr || sourceRow != sourceSize.height() || targetRow != targetSize.height())
        return {};
    resample = nullptr;
    return std::move(out);
}

PixelRows::PixelRows(QSize picture, bool bottomUp, RowTarget target)
    : pictureSize(picture)
    , fromBottom(bottomUp)
{
    if (picture.isEmpty())
        return;
    if (target.thumbnail.isEmpty()) {
        image = QImage(picture, QImage::Format_ARGB32);
        return;
    }
    line.resize(std::size_t(picture.width()));
    scaler.emplace(picture, FittedSize(picture, target.thumbnail), target.background,
                   QImage::Format_ARGB32);
}

QRgb *PixelRows::Row()
{
    if (rowsDone >= pictureSize.height())
        return nullptr;
    if (scaler)
        return line.data();
    const int y = fromBottom ? pictureSize.height() - 1 - rowsDone : rowsDone;
    return reinterpret_cast<QRgb *>(image.scanLine(y));
}

void PixelRows::Done()
{
    if (rowsDone >= pictureSize.height())
        return;
    if (scaler)
        scaler->AddRow(line.data());
    ++rowsDone;
}

QImage PixelRows::Finish()
{
    if (!IsValid())
        return {};
    while (rowsDone < pictureSize.height()) {
        std::fill_n(Row(), pictureSize.width(), QRgb(0));
        Done();
    }
    if (!scaler)
        return std::move(image);
    // Area averaging is symmetric, so the rows may come bottom-up and the result be turned.
    QImage thumbnail = scaler->Take();
    return fromBottom ? thumbnail.mirrored(false, true) : thumbnail;
}

namespace {

QImage Resample(const QImage &image, QSize size, QRgb background)
{
    RowScaler scaler(image.size(), size, background, image.format());
    for (int y = 0; y < image.height(); ++y)
        scaler.AddRow(image.constScanLine(y));
    return scaler.Take();
}

} // namespace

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

QSize FittedSize(QSize picture, QSize cell)
{
    if (picture.isEmpty() || cell.isEmpty())
        return {};
    // Whichever side binds keeps the cell's length; the other is rounded to the nearest
    // pixel, so a picture of the cell's proportions fills it exactly.
    const std::int64_t pw = picture.width(), ph = picture.height();
    const std::int64_t cw = cell.width(), ch = cell.height();
    if (pw * ch >= ph * cw) // as wide as the cell, or wider
        return QSize(int(cw), int(std::max<std::int64_t>(1, (ph * cw * 2 + pw) / (pw * 2))));
    return QSize(int(std::max<std::int64_t>(1, (pw * ch * 2 + ph) / (ph * 2))), int(ch));
}

QImage FlattenAndFit(QImage image, QSize cell, QRgb background)
{
    const QSize size = FittedSize(image.size(), cell);
    return FlattenAndScale(std::move(image), size, background);
}

QImage FlattenAndScale(QImage image, QSize size, QRgb background)
{
    if (image.isNull() || size.isEmpty())
        return {};
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGB888:
        return Resample(image, size, background);
    default:
        return Resample(image.convertToFormat(QImage::Format_ARGB32), size, background);
    }
}
QSize FitInto(QSize picture, int side)
{
    if (picture.width() <= side && picture.height() <= side)
        return picture;
    return picture.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage ShrinkToFit(const QImage &picture, QSize fit)
{
    if (picture.hasAlphaChannel())
        return picture.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return FlattenAndScale(picture, fit, 0);
}

} // namespace tavrelo
