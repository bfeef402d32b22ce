// The newer formats (HEIF, AVIF, WebP, JPEG XL, GIF, JP2, camera RAW): fixtures from the real
// encoders decode upright with the right colours; thumbnail items and RAW previews are taken
// where they cover the size wanted; hostile headers give no picture within a small memory
// bound; capture times come from memory.
#include "decode/av1seq.h"
#include "decode/capturetime.h"
#include "decode/decode.h"
#include "decode/formats.h"
#include "decode/heifgrid.h"
#include "decode/hevcsps.h"
#include "decode/imagedecode.h"
#include "decode/scaler.h"

#include "encoders.h"
#include "fixtures.h"

#include <QDateTime>
#include <QTemporaryFile>
#include <QtTest>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrelo;

namespace {

ImageBytes BytesOf(const QByteArray &b)
{
    return {reinterpret_cast<const unsigned char *>(b.constData()), std::size_t(b.size())};
}

bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Red top left, green top right, blue bottom left, white bottom right (fixtures.h).
QString QuadrantFault(const QImage &image, int tolerance)
{
    const QImage flat = FlattenAndScale(image, image.size(), qRgb(0, 0, 0));
    const int w = flat.width(), h = flat.height();
    const struct
    {
        QPoint at;
        QRgb want;
    } probes[] = {{{w / 4, h / 4}, qRgb(255, 0, 0)},
                  {{3 * w / 4, h / 4}, qRgb(0, 255, 0)},
                  {{w / 4, 3 * h / 4}, qRgb(0, 0, 255)},
                  {{3 * w / 4, 3 * h / 4}, qRgb(255, 255, 255)}};
    for (const auto &p : probes) {
        const QRgb got = flat.pixel(p.at);
        if (!Near(got, p.want, tolerance))
            return QStringLiteral("pixel (%1,%2) is %3, want %4")
                .arg(p.at.x())
                .arg(p.at.y())
                .arg(got & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                .arg(p.want & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    }
    return {};
}

// An HEVC sequence parameter set up to its picture size, as a NAL unit with emulation
// prevention, padded with one bits to length bytes (0: no padding). PTL fields are zero
// where the row leaves them, which makes 00 00 runs that need emulation prevention.
struct SpsFields
{
    unsigned subLayers = 0; // sps_max_sub_layers_minus1
    unsigned chroma = 1;
    quint32 width = 0, height = 0;
    bool zeroProfile = false;
};

QByteArray CraftedSps(const SpsFields &f, int length = 0)
{
    std::vector<bool> bits;
    auto put = [&bits](quint64 value, int count) { // bits above the 64th are 0
        for (int i = count - 1; i >= 0; --i)
            bits.push_back(i < 64 && ((value >> i) & 1));
    };
    auto ue = [&put](quint32 value) {
        const quint64 v = quint64(value) + 1;
        int n = 0;
        while ((v >> (n + 1)) != 0)
            ++n;
        put(0, n);
        put(v, n + 1);
    };
    put(0, 4);
    put(f.subLayers, 3);
    put(1, 1);
    put(f.zeroProfile ? 0 : 1, 8);                  // profile space, tier, Main
    put(f.zeroProfile ? 0 : 0x60000000, 32);        // compatibility
    put(f.zeroProfile ? 0 : 0xB00000000000ull, 48); // constraint flags
    put(93, 8);                                     // level
    for (unsigned i = 0; i < f.subLayers; ++i)
        put(i % 2 == 0 ? 3 : 1, 2); // profile and level present, or level only
    if (f.subLayers > 0)
        put(0, 2 * (8 - f.subLayers));
    for (unsigned i = 0; i < f.subLayers; ++i) {
        if (i % 2 == 0)
            put(0, 88);
        put(90, 8);
    }
    ue(0);
    ue(f.chroma);
    if (f.chroma == 3)
        put(0, 1);
    ue(f.width);
    ue(f.height);
    while (bits.size() % 8 != 0)
        bits.push_back(true);
    QByteArray nal("\x42\x01", 2);
    int zeros = 0;
    for (std::size_t at = 0; at < bits.size(); at += 8) {
        unsigned byte = 0;
        for (int i = 0; i < 8; ++i)
            byte = byte << 1 | unsigned(bits[at + std::size_t(i)]);
        if (zeros >= 2 && byte <= 3) {
            nal.append('\x03');
            zeros = 0;
        }
        nal.append(char(byte));
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    while (nal.size() < length)
        nal.append('\xFF');
    return nal;
}

// The SPS in an HEIF file's hvcC: its offset and length, or -1.
qsizetype SpsIn(const QByteArray &file, int *length)
{
    // An hvcC array of SPS (type 33, completeness bit either way) with one NAL unit.
    for (qsizetype at = file.indexOf("hvcC"); at >= 0 && at + 7 < file.size(); ++at) {
        const auto u = [&file](qsizetype i) { return quint8(file[i]); };
        if ((u(at) & 0x3F) == 33 && u(at + 1) == 0 && u(at + 2) == 1 && u(at + 5) == 0x42
            && u(at + 6) == 0x01) {
            *length = u(at + 3) << 8 | u(at + 4);
            return at + 5;
        }
    }
    return -1;
}

// The file with its SPS replaced by one of the same length that declares width x height.
QByteArray WithSpsSize(QByteArray file, quint32 width, quint32 height)
{
    int length = 0;
    const qsizetype at = SpsIn(file, &length);
    const QByteArray sps = CraftedSps({0, 1, width, height}, length);
    if (at < 0 || sps.size() != length)
        return {};
    file.replace(at, length, sps);
    return file;
}

// An AV1 sequence header OBU up to its size fields, each as wide as its value needs, then
// rest (the fields that follow in a real header) and the trailing bits.
struct Av1Fields
{
    bool reduced = true;
    bool timing = false;
    bool uvlcMax = false; // num_ticks_per_picture_minus_1 coded with 32 leading zeros
    bool decoderModel = false;
    bool displayDelay = false;
    unsigned points = 1;
    quint32 width = 0, height = 0;
    std::vector<bool> rest;
};

QByteArray CraftedAv1Header(const Av1Fields &f)
{
    std::vector<bool> bits;
    auto put = [&bits](quint64 value, unsigned count) {
        for (unsigned i = count; i-- > 0;)
            bits.push_back((value >> i) & 1);
    };
    auto width = [](quint32 value) { // bits for value, at least 1
        unsigned n = 1;
        while (n < 32 && (value >> n) != 0)
            ++n;
        return n;
    };
    put(0, 3); // seq_profile
    put(1, 1); // still_picture
    put(f.reduced ? 1 : 0, 1);
    if (f.reduced) {
        put(12, 5); // seq_level_idx
    } else {
        put(f.timing ? 1 : 0, 1);
        if (f.timing) {
            put(1001, 32);
            put(60000, 32);
            put(1, 1); // equal_picture_interval
            if (f.uvlcMax)
                put(1, 33); // 32 zeros, then the stop bit: no value bits follow
            else
                put(0b00101, 5); // uvlc 4
            put(f.decoderModel ? 1 : 0, 1);
            if (f.decoderModel) {
                put(20, 5); // buffer_delay_length_minus_1: 21-bit delays
                put(90000, 32);
                put(31, 5);
                put(31, 5);
            }
        }
        put(f.displayDelay ? 1 : 0, 1);
        put(f.points - 1, 5);
        for (unsigned i = 0; i < f.points; ++i) {
            put(0x101 << i, 12);
            const unsigned level = i % 2 == 0 ? 9 : 5; // above 7: a tier bit follows
            put(level, 5);
            if (level > 7)
                put(1, 1);
            if (f.decoderModel) {
                put(1, 1);
                put(0x12345, 21);
                put(0x0ABCD, 21);
                put(0, 1);
            }
            if (f.displayDelay) {
                put(1, 1);
                put(9, 4);
            }
        }
    }
    const unsigned wb = width(f.width - 1), hb = width(f.height - 1);
    put(wb - 1, 4);
    put(hb - 1, 4);
    put(f.width - 1, wb);
    put(f.height - 1, hb);
    bits.insert(bits.end(), f.rest.begin(), f.rest.end());
    bits.push_back(true); // trailing bits
    while (bits.size() % 8 != 0)
        bits.push_back(false);
    QByteArray payload;
    for (std::size_t at = 0; at < bits.size(); at += 8) {
        unsigned byte = 0;
        for (std::size_t i = 0; i < 8; ++i)
            byte = byte << 1 | unsigned(bits[at + i]);
        payload.append(char(byte));
    }
    QByteArray obu(1, char(1 << 3 | 2)); // a sequence header with its size
    for (qsizetype size = payload.size(); size > 0 || obu.size() == 1; size >>= 7)
        obu.append(char((size & 0x7F) | (size > 0x7F ? 0x80 : 0)));
    return obu + payload;
}

// The first sequence header OBU in the item data of an AVIF that avifenc wrote (one item, in
// the mdat at the end of the file): its offset and length, or -1.
qsizetype Av1HeaderIn(const QByteArray &avif, qsizetype *length)
{
    qsizetype at = avif.indexOf("mdat");
    if (at < 0)
        return -1;
    for (at += 4; at < avif.size();) {
        const std::size_t obu =
            Av1ObuLength(reinterpret_cast<const unsigned char *>(avif.constData()) + at,
                         std::size_t(avif.size() - at));
        if (obu == 0)
            return -1;
        if ((uchar(avif[at]) >> 3 & 0xF) == 1) {
            *length = qsizetype(obu);
            return at;
        }
        at += qsizetype(obu);
    }
    return -1;
}

// The AVIF with its sequence header declaring width x height, the fields after the size
// kept; the item's length in iloc and the mdat's size follow. Empty when the encoder's header
// is not the reduced one this expects.
QByteArray WithAv1Size(QByteArray avif, quint32 width, quint32 height)
{
    qsizetype length = 0;
    const qsizetype at = Av1HeaderIn(avif, &length);
    if (at < 0 || length < 3 || (uchar(avif[at]) & 0x6) != 2 || uchar(avif[at + 1]) > 0x7F)
        return {};
    std::vector<bool> bits;
    for (qsizetype i = at + 2; i < at + length; ++i)
        for (int b = 7; b >= 0; --b)
            bits.push_back((uchar(avif[i]) >> b) & 1);
    auto field = [&bits](std::size_t from, unsigned count) {
        quint32 v = 0;
        for (unsigned i = 0; i < count; ++i)
            v = v << 1 | quint32(bits[from + i]);
        return v;
    };
    if (field(4, 1) != 1) // reduced_still_picture_header
        return {};
    const unsigned wb = field(10, 4) + 1, hb = field(14, 4) + 1;
    while (!bits.empty() && !bits.back())
        bits.pop_back();
    if (bits.empty())
        return {};
    bits.pop_back(); // the trailing one
    Av1Fields f;
    f.width = width;
    f.height = height;
    f.rest.assign(bits.begin() + std::ptrdiff_t(18 + wb + hb), bits.end());
    const QByteArray header = CraftedAv1Header(f);
    const qsizetype grown = header.size() - length;
    avif.replace(at, length, header);
    const qsizetype mdat = avif.indexOf("mdat") - 4;
    const auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (24 - 8 * i));
        return b;
    };
    const quint32 mdatSize = quint32(avif.size() - grown - mdat);
    const qsizetype iloc = avif.indexOf("iloc");
    const qsizetype item = avif.indexOf(be32(mdatSize - 8), iloc);
    if (iloc < 0 || item < 0 || item > mdat)
        return {};
    avif.replace(item, 4, be32(quint32(mdatSize - 8 + grown)));
    avif.replace(mdat, 4, be32(quint32(mdatSize + grown)));
    return avif;
}

// Patches every ispe box of an ISO media file to width x height.
QByteArray WithIspe(QByteArray file, quint32 width, quint32 height)
{
    for (qsizetype at = file.indexOf("ispe"); at >= 0; at = file.indexOf("ispe", at + 4)) {
        for (int i = 0; i < 4; ++i) {
            file[at + 8 + i] = char(width >> (24 - 8 * i));
            file[at + 12 + i] = char(height >> (24 - 8 * i));
        }
    }
    return file;
}

// A JPEG XL code stream that declares side x side and ends there.
QByteArray JxlHeaderOnly(quint32 side)
{
    QByteArray out("\xFF\x0A", 2);
    quint64 bits = 0;
    int count = 0;
    auto put = [&](quint64 value, int n) {
        bits |= value << count;
        count += n;
    };
    put(0, 1);         // not small
    put(2, 2);         // height: 18 bits + 1
    put(side - 1, 18); //
    put(1, 3);         // ratio 1:1
    put(1, 1);         // default metadata
    for (int i = 0; i < (count + 7) / 8; ++i)
        out.append(char(bits >> (8 * i) & 0xFF));
    return out;
}

// A GIF whose screen and first image declare width x height, with no pixel data.
QByteArray GifHeaderOnly(int width, int height)
{
    QByteArray b("GIF89a");
    auto put16 = [&](int v) { b.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
    put16(width);
    put16(height);
    b.append(char(0x80)).append('\0').append('\0'); // a global colour table of 2
    b.append(QByteArray("\0\0\0\xFF\xFF\xFF", 6));
    b.append(',');
    put16(0);
    put16(0);
    put16(width);
    put16(height);
    b.append('\0').append(char(2)); // no local table; LZW minimum code size
    return b;
}

// The width and height entries of the first directory of a little-endian TIFF set to side.
QByteArray WithTiffSize(QByteArray tiff, quint16 side)
{
    const auto u16 = [&](qsizetype at) {
        return quint16(uchar(tiff[at]) | uchar(tiff[at + 1]) << 8);
    };
    const qsizetype ifd = qsizetype(u16(4) | u16(6) << 16);
    for (int i = 0; i < u16(ifd); ++i) {
        const qsizetype e = ifd + 2 + 12 * i;
        if (u16(e) == 0x100 || u16(e) == 0x101) {
            tiff[e + 8] = char(side & 0xFF), tiff[e + 9] = char(side >> 8);
            tiff[e + 10] = 0, tiff[e + 11] = 0;
        }
    }
    return tiff;
}

// A little-endian 32-bit value of a TIFF at offset, read and written.
quint32 TiffUint(const QByteArray &tiff, qsizetype at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | uchar(tiff[at + i]);
    return v;
}
void SetTiffUint(QByteArray &tiff, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        tiff[at + i] = char(value >> (8 * i) & 0xFF);
}

std::int64_t LocalNanos(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch() * 1000000;
}

} // namespace

class TestNewFormats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PrepareDecoders(); }

    void decodes_data()
    {
        using fixtures::RunEncoder;
        const QImage q = fixtures::Quadrants(64, 48);
        const QImage big = fixtures::Quadrants(1024, 768);
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("tolerance");
        QString why;
        auto row = [&](const char *name, const QByteArray &bytes, ImageFormat format, QSize size,
                       int tolerance = 40) {
            QTest::newRow(name) << bytes << (bytes.isEmpty() ? why : QString()) << int(format)
                                << size << tolerance;
            why.clear();
        };
        const QSize s(64, 48);
        row("HEIC (libheif API)", fixtures::Heif(q, {}, &why), ImageFormat::Heif, s);
        row("HEIC one-tile grid", fixtures::Heif(q, {false, 0, 1, 0, nullptr, true}, &why),
            ImageFormat::Heif, s);
        // Phones store the picture as a grid of tiles; the last column and row reach beyond it.
        row("HEIC 3x2 grid of 64x64 tiles cropped to 180x120",
            fixtures::HeifGrid(fixtures::Quadrants(180, 120), 3, 2, QSize(64, 64), &why),
            ImageFormat::Heif, QSize(180, 120));
        row("HEIC irot 90 and Exif orientation 6", fixtures::Heif(q, {false, 0, 6, 6}, &why),
            ImageFormat::Heif, s);
        row("HEIC irot 180 and imir", fixtures::Heif(q, {false, 0, 3}, &why), ImageFormat::Heif, s);
        row("HEIC heif-enc",
            RunEncoder("heif-enc", {"-q", "90", "input.png", "-o", "o.heic"}, q, "o.heic", &why),
            ImageFormat::Heif, s);
        row("HEIC heif-enc with thumbnail",
            RunEncoder("heif-enc", {"-q", "90", "-t", "32", "input.png", "-o", "o.heic"}, q,
                       "o.heic", &why),
            ImageFormat::Heif, s);
        row("AVIF heif-enc -A",
            RunEncoder("heif-enc", {"-A", "-q", "90", "input.png", "-o", "o.avif"}, q, "o.avif",
                       &why),
            ImageFormat::Avif, s);
        row("AVIF avifenc", RunEncoder("avifenc", {"input.png", "o.avif"}, q, "o.avif", &why),
            ImageFormat::Avif, s);
        row("AVIF 2x2 grid (avifenc)",
            RunEncoder("avifenc", {"-g", "2x2", "input.png", "o.avif"},
                       fixtures::Quadrants(256, 128), "o.avif", &why),
            ImageFormat::Avif, QSize(256, 128));
        row("AVIF 10-bit 4:2:0 (avifenc)",
            RunEncoder("avifenc", {"-d", "10", "-y", "420", "input.png", "o.avif"}, q, "o.avif",
                       &why),
            ImageFormat::Avif, s);
        row("AVIF 12-bit 4:2:2 (avifenc)",
            RunEncoder("avifenc", {"-d", "12", "-y", "422", "input.png", "o.avif"}, q, "o.avif",
                       &why),
            ImageFormat::Avif, s);
        row("AVIF irot (avifenc)",
            RunEncoder("avifenc", {"--irot", "3", "input.png", "o.avif"}, q, "o.avif", &why, 6),
            ImageFormat::Avif, s);
        row("WebP lossy",
            RunEncoder("cwebp", {"-q", "90", "input.png", "-o", "o.webp"}, q, "o.webp", &why),
            ImageFormat::Webp, s);
        row("WebP lossless",
            RunEncoder("cwebp", {"-lossless", "input.png", "-o", "o.webp"}, q, "o.webp", &why),
            ImageFormat::Webp, s, 2);
        row("WebP with Exif orientation 6",
            RunEncoder("cwebp", {"-q", "90", "-metadata", "exif", "input.jpg", "-o", "o.webp"}, q,
                       "o.webp", &why, 6),
            ImageFormat::Webp, s);
        row("WebP animated",
            RunEncoder("img2webp", {"-lossless", "input.png", "input.jpg", "-o", "o.webp"}, q,
                       "o.webp", &why),
            ImageFormat::Webp, s, 2);
        row("JPEG XL lossy",
            RunEncoder("cjxl", {"input.png", "o.jxl", "-d", "1"}, q, "o.jxl", &why),
            ImageFormat::Jxl, s);
        row("JPEG XL lossy 1024x768",
            RunEncoder("cjxl", {"input.png", "o.jxl", "-d", "1"}, big, "o.jxl", &why),
            ImageFormat::Jxl, QSize(1024, 768));
        row("JPEG XL lossless",
            RunEncoder("cjxl", {"input.png", "o.jxl", "-d", "0"}, q, "o.jxl", &why),
            ImageFormat::Jxl, s, 2);
        row("JPEG XL recompressed JPEG",
            RunEncoder("cjxl", {"input.jpg", "o.jxl"}, q, "o.jxl", &why), ImageFormat::Jxl, s);
        row("GIF (ImageMagick)", RunEncoder("convert", {"input.png", "o.gif"}, q, "o.gif", &why),
            ImageFormat::Gif, s, 2);
        row("GIF interlaced",
            RunEncoder("convert", {"input.png", "-interlace", "GIF", "o.gif"}, q, "o.gif", &why),
            ImageFormat::Gif, s, 2);
        row("JP2 (opj_compress)",
            RunEncoder("opj_compress", {"-i", "input.png", "-o", "o.jp2"}, q, "o.jp2", &why),
            ImageFormat::Jp2, s, 2);
        // Without a preview the raw data is developed (LibRaw halves only sensor mosaics, so a
        // linear DNG keeps its size); with a preview, the preview shows.
        row("DNG without preview", fixtures::Dng(q, {}), ImageFormat::CameraRaw, s, 60);
        row("DNG without preview, orientation 6", fixtures::Dng(q, {}, 6), ImageFormat::CameraRaw,
            s, 60);
        QImage grey(64, 48, QImage::Format_RGB32);
        grey.fill(qRgb(128, 128, 128));
        row("DNG with preview", fixtures::Dng(grey, q), ImageFormat::CameraRaw, s, 2);
        row("TIFF with the CR2 signature and a preview directory",
            fixtures::Cr2LikeTiff(fixtures::Encode(q, "JPG", 95)), ImageFormat::CameraRaw, s);
    }

    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, missing);
        QFETCH(int, format);
        QFETCH(QSize, size);
        QFETCH(int, tolerance);
        if (bytes.isEmpty())
            QSKIP(qPrintable(missing.isEmpty() ? QStringLiteral("no fixture") : missing));
        QCOMPARE(int(SniffFormat(BytesOf(bytes))), format);
        Missing why = Missing::None;
        const QImage full = DecodeImage(BytesOf(bytes), {}, &why);
        QVERIFY2(!full.isNull(), MissingName(why).data());
        QCOMPARE(full.size(), size);
        const QString fault = QuadrantFault(full, tolerance);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        const QImage thumb =
            DecodeThumbnail(reinterpret_cast<const uchar *>(bytes.constData()),
                            std::size_t(bytes.size()), QSize(40, 30), qRgb(0, 0, 0), nullptr, &why);
        QVERIFY2(!thumb.isNull(), MissingName(why).data());
        QCOMPARE(thumb.size(), FittedSize(size, QSize(40, 30)));
        const QString thumbFault = QuadrantFault(thumb, tolerance + 20);
        QVERIFY2(thumbFault.isEmpty(), qPrintable(thumbFault));
        // Whatever a file cut in half holds, and nothing else.
        const QByteArray half = bytes.left(bytes.size() / 2);
        const QImage cut = DecodeImage(BytesOf(half), QSize(40, 30));
        QVERIFY(cut.isNull() || !cut.size().isEmpty());
    }

    // A JPEG XL photo cut short shows what it holds: libjxl renders it from what is decoded.
    void jxlCutShort()
    {
        QString why;
        const QImage photo = fixtures::Quadrants(1024, 768).convertToFormat(QImage::Format_RGB32);
        QImage noisy = photo; // texture, so that the passes after the DC carry most bytes
        for (int y = 0; y < noisy.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(noisy.scanLine(y));
            for (int x = 0; x < noisy.width(); ++x) {
                const int n = int((quint32(x) * 2654435761u ^ quint32(y) * 40503u) >> 27) - 16;
                line[x] = qRgb(std::clamp(qRed(line[x]) + n, 0, 255),
                               std::clamp(qGreen(line[x]) + n, 0, 255),
                               std::clamp(qBlue(line[x]) + n, 0, 255));
            }
        }
        const QByteArray bytes =
            fixtures::RunEncoder("cjxl", {"input.png", "o.jxl", "-d", "1"}, noisy, "o.jxl", &why);
        if (bytes.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray cut = bytes.left(bytes.size() / 2);
        Missing missing = Missing::None;
        const QImage thumb = DecodeThumbnail(reinterpret_cast<const uchar *>(cut.constData()),
                                             std::size_t(cut.size()), QSize(40, 30), qRgb(0, 0, 0),
                                             nullptr, &missing);
        QVERIFY2(!thumb.isNull(), MissingName(missing).data());
        const QString fault = QuadrantFault(thumb, 60);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The thumbnail item is taken where it covers the size wanted, and only there.
    void heifThumbnailItem()
    {
        QString why;
        const QImage q = fixtures::Quadrants(256, 192);
        const QByteArray heic = fixtures::Heif(q, {false, 64, 1, 0, nullptr, false}, &why);
        if (heic.isEmpty())
            QSKIP(qPrintable(why));
        QCOMPARE(DecodeHeif(BytesOf(heic), QSize(40, 30)).size(), QSize(64, 48));
        QCOMPARE(DecodeHeif(BytesOf(heic), QSize(100, 75)).size(), QSize(256, 192));
        QCOMPARE(HeifPreview(BytesOf(heic), {}).size(), QSize(64, 48));
        const QByteArray none = fixtures::Heif(q, {}, &why);
        QVERIFY(HeifPreview(BytesOf(none), {}).isNull());
        // A thumbnail item that claims too many pixels is passed over for the primary image.
        QByteArray rotated = fixtures::Heif(q, {false, 64, 6, 6, nullptr, false}, &why);
        const QImage upright = DecodeHeif(BytesOf(rotated), QSize(40, 30));
        QCOMPARE(upright.size(), QSize(64, 48));
        QVERIFY(QuadrantFault(upright, 40).isEmpty());
    }

    // The embedded preview where it covers the size, else the raw data at half size.
    void rawPreview()
    {
        const QImage q = fixtures::Quadrants(64, 48);
        QImage grey(256, 192, QImage::Format_RGB32);
        grey.fill(qRgb(128, 128, 128));
        const QByteArray dng = fixtures::Dng(grey, q);
        QCOMPARE(DecodeRaw(BytesOf(dng), QSize(40, 30)).size(), QSize(64, 48));
        const QImage developed = DecodeRaw(BytesOf(dng), QSize(100, 75));
        QCOMPARE(developed.size(), QSize(256, 192));
        QCOMPARE(RawPreview(BytesOf(dng), QSize(100, 75)).size(), QSize(64, 48));
        // The TIFF path reads the grey first directory of the CR2-like file: RAW came first.
        const QByteArray cr2 = fixtures::Cr2LikeTiff(fixtures::Encode(q, "JPG", 95));
        QCOMPARE(DecodeTiff(TiffInput(BytesOf(cr2))).size(), QSize(8, 8));
        QCOMPARE(SniffFormat(BytesOf(fixtures::Tiff(q))), ImageFormat::Tiff);
    }

    // libtiff writes a DNG's first directory after the picture data, past the head a probe is
    // given; read through its descriptor, the file is still a RAW, not a plain TIFF. A hostile
    // directory offset or entry count makes it a TIFF, reading nothing beyond the file.
    void rawProbeThroughDescriptor_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("format");
        const QByteArray dng = fixtures::Dng(fixtures::Quadrants(64, 48), {});
        QVERIFY(TiffUint(dng, 4) > kProbeBytes);
        QTest::newRow("linear DNG, IFD0 at the end") << dng << int(ImageFormat::CameraRaw);
        QByteArray offset = dng;
        SetTiffUint(offset, 4, 0xFFFFFFF0u);
        QTest::newRow("IFD0 past the end") << offset << int(ImageFormat::Tiff);
        QByteArray last = dng;
        SetTiffUint(last, 4, quint32(dng.size() - 1));
        QTest::newRow("IFD0 at the last byte") << last << int(ImageFormat::Tiff);
        QByteArray count = dng;
        const qsizetype ifd = qsizetype(TiffUint(dng, 4));
        count[ifd] = char(0xE8), count[ifd + 1] = char(0x03); // 1000 entries, the file ends before
        QTest::newRow("1000 entries, not in the file") << count << int(ImageFormat::Tiff);
        count[ifd] = count[ifd + 1] = char(0xFF);
        QTest::newRow("65535 entries") << count << int(ImageFormat::Tiff);
    }

    void rawProbeThroughDescriptor()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        QCOMPARE(int(SniffFormat(BytesOf(bytes))), format);
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(bytes), bytes.size());
        QVERIFY(file.flush());
        const int fd = file.handle();
        unsigned char head[kProbeBytes];
        QCOMPARE(pread(fd, head, sizeof head, 0), ssize_t(sizeof head));
        const FormatRow *row = ProbeFormat({{head, sizeof head}, fd, std::uint64_t(bytes.size())});
        QVERIFY(row != nullptr);
        QCOMPARE(int(row->format), format);
        if (format != int(ImageFormat::CameraRaw))
            return;
        FileBuffer buffer;
        Missing why = Missing::None;
        const QImage thumb =
            DecodeDescriptor(fd, QSize(40, 30), qRgb(0, 0, 0), buffer, nullptr, &why);
        QVERIFY2(!thumb.isNull(), MissingName(why).data());
        const QString fault = QuadrantFault(thumb, 80);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void hostile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Missing>("reason");
        QString why;
        const QImage q = fixtures::Quadrants(64, 48);
        const QByteArray heic = fixtures::Heif(q, {}, &why);
        const QByteArray avif =
            fixtures::RunEncoder("avifenc", {"input.png", "o.avif"}, q, "o.avif", &why);
        if (!heic.isEmpty())
            QTest::newRow("HEIC ispe 60000x60000")
                << WithIspe(heic, 60000, 60000) << Missing::TooLarge;
        if (!heic.isEmpty()) {
            // libde265 allocates what the stream's SPS declares, whatever the ispe says.
            const QByteArray sps = WithSpsSize(heic, 12000, 12000);
            QVERIFY2(!sps.isEmpty(), "no SPS found in the fixture's hvcC");
            QTest::newRow("HEIC ispe 64x48, SPS 12000x12000") << sps << Missing::TooLarge;
        }
        // libheif sizes a grid's canvas by its descriptor, whatever the ispe says.
        const QByteArray grid =
            fixtures::HeifGrid(fixtures::Quadrants(120, 90), 2, 2, QSize(64, 64), &why);
        for (const int side : {60000, 6000}) {
            if (grid.isEmpty())
                break;
            QByteArray canvas = grid;
            const qsizetype idat = canvas.indexOf("idat");
            QVERIFY2(idat > 0, "no grid descriptor in the fixture");
            for (const qsizetype at : {idat + 8, idat + 10}) { // 16-bit output width, height
                canvas[at] = char(side >> 8);
                canvas[at + 1] = char(side & 0xFF);
            }
            QTest::newRow(
                qPrintable(QStringLiteral("HEIC grid ispe 120x90, descriptor %1x%1").arg(side)))
                << canvas << Missing::TooLarge;
        }
        if (!avif.isEmpty()) {
            QTest::newRow("AVIF ispe 60000x60000")
                << WithIspe(avif, 60000, 60000) << Missing::TooLarge;
            // libaom allocates what the sequence header declares, whatever the ispe says.
            // libheif checks each side of it, not width x height.
            const QByteArray huge = WithAv1Size(avif, 20000, 20000);
            QVERIFY2(!huge.isEmpty(), "no reduced sequence header in the fixture's item data");
            QTest::newRow("AVIF ispe 64x48, sequence header 20000x20000")
                << huge << Missing::TooLarge;
            QTest::newRow("AVIF ispe 64x48, sequence header 4096x3072")
                << WithAv1Size(avif, 4096, 3072) << Missing::TooLarge;
        }
        const QByteArray webp = fixtures::RunEncoder(
            "img2webp", {"-lossless", "input.png", "input.jpg", "-o", "o.webp"}, q, "o.webp", &why);
        if (!webp.isEmpty()) {
            QByteArray canvas = webp; // VP8X: 24-bit width and height less one at 24
            for (int i = 0; i < 3; ++i)
                canvas[24 + i] = canvas[27 + i] = char((16383 - 1) >> (8 * i) & 0xFF);
            QTest::newRow("WebP animation, canvas 16383x16383") << canvas << Missing::TooLarge;
            QByteArray cut = webp.left(40); // the VP8X chunk alone: no frame
            for (int i = 0; i < 3; ++i)
                cut[24 + i] = cut[27 + i] = char((6000 - 1) >> (8 * i) & 0xFF);
            QTest::newRow("WebP animation, canvas 6000x6000, no frame") << cut << Missing::Damaged;
        }
        QTest::newRow("JPEG XL 60000x60000, no data") << JxlHeaderOnly(60000) << Missing::TooLarge;
        QTest::newRow("JPEG XL 6000x6000, no data") << JxlHeaderOnly(6000) << Missing::Damaged;
        QTest::newRow("GIF 60000x60000") << GifHeaderOnly(60000, 60000) << Missing::TooLarge;
        QTest::newRow("GIF 10000x10000, no data")
            << GifHeaderOnly(10000, 10000) << Missing::Damaged;
        QTest::newRow("DNG 60000x60000, no data")
            << WithTiffSize(fixtures::Dng(q, {}), 60000) << Missing::TooLarge;
    }

    // No picture, for the reason given, within 64 MB more than the process holds and a few
    // seconds; in a child, so that a blow-up cannot take the test with it.
    void hostile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Missing, reason);
        Missing why = Missing::None;
#if defined(__SANITIZE_ADDRESS__)
        const bool bounded = false; // ASan reserves address space of its own
#else
        const bool bounded = true;
#endif
        const pid_t child = fork();
        if (child == 0) {
            if (bounded) {
                long pages = 0, dummy = 0;
                if (FILE *f = std::fopen("/proc/self/statm", "r")) {
                    if (std::fscanf(f, "%ld %ld %ld %ld %ld %ld", &dummy, &dummy, &dummy, &dummy,
                                    &dummy, &pages)
                        != 6)
                        pages = 0;
                    std::fclose(f);
                }
                const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (64u << 20);
                const rlimit data{limit, limit};
                setrlimit(RLIMIT_DATA, &data);
            }
            alarm(20);
            const QImage image = DecodeImage(BytesOf(bytes), QSize(100, 75), &why);
            _exit(image.isNull() ? int(why) : 255);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status), "the decode crashed, hung or ran out of memory");
        QVERIFY2(WEXITSTATUS(status) != 255, "a picture from a hostile file");
        QCOMPARE(QByteArray(MissingName(Missing(WEXITSTATUS(status))).data()),
                 QByteArray(MissingName(reason).data()));
    }

    // The grid canvas is read from the file as libheif will read it; what cannot be read
    // is reported so, never guessed.
    void gridCanvas_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<uint>("item");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("size");
        QString why;
        const QByteArray grid =
            fixtures::HeifGrid(fixtures::Quadrants(120, 90), 2, 2, QSize(64, 64), &why);
        if (grid.isEmpty())
            QSKIP(qPrintable(why));
        using Kind = GridCanvas::Kind;
        QTest::newRow("the grid") << grid << 5u << int(Kind::Grid) << QSize(120, 90);
        QTest::newRow("a tile") << grid << 1u << int(Kind::NotGrid) << QSize();
        QTest::newRow("no such item") << grid << 9u << int(Kind::Unreadable) << QSize();
        QTest::newRow("cut inside the meta box")
            << grid.left(grid.indexOf("iloc") + 20) << 5u << int(Kind::Unreadable) << QSize();
        QByteArray noIdat = grid;
        noIdat.replace("idat", "free");
        QTest::newRow("descriptor's idat gone") << noIdat << 5u << int(Kind::Unreadable) << QSize();
        QByteArray twice = grid; // the first tile's entry names the grid's ID as well
        twice[twice.indexOf("infe") + 8] = 0;
        twice[twice.indexOf("infe") + 9] = 5;
        QTest::newRow("the grid's ID described twice")
            << twice << 5u << int(Kind::Unreadable) << QSize();
        QByteArray version = grid;
        version[version.indexOf("idat") + 4] = 1;
        QTest::newRow("descriptor version 1") << version << 5u << int(Kind::Unreadable) << QSize();
    }

    void gridCanvas()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(uint, item);
        QFETCH(int, kind);
        QFETCH(QSize, size);
        const GridCanvas canvas =
            HeifGridCanvas(reinterpret_cast<const unsigned char *>(bytes.constData()),
                           std::size_t(bytes.size()), item);
        QCOMPARE(int(canvas.kind), kind);
        if (canvas.kind == GridCanvas::Kind::Grid)
            QCOMPARE(QSize(int(canvas.width), int(canvas.height)), size);
    }

    void hevcSpsSize_data()
    {
        QTest::addColumn<QByteArray>("nal");
        QTest::addColumn<long>("width"); // 0: no size
        QTest::addColumn<long>("height");
        QTest::addColumn<long>("slack"); // coded sizes round up to whole coding blocks
        QString why;
        const QByteArray heic = fixtures::Heif(fixtures::Quadrants(64, 48), {}, &why);
        if (!heic.isEmpty()) {
            int length = 0;
            const qsizetype at = SpsIn(heic, &length);
            QTest::newRow("the encoder's own") << heic.mid(at, length) << 64L << 48L << 63L;
        }
        QTest::newRow("4:2:0") << CraftedSps({0, 1, 4000, 3000}) << 4000L << 3000L << 0L;
        QTest::newRow("4:4:4, six sub-layers")
            << CraftedSps({6, 3, 1920, 1080}) << 1920L << 1080L << 0L;
        QTest::newRow("emulation prevention in the profile")
            << CraftedSps({0, 1, 65536, 2, true}) << 65536L << 2L << 0L;
        QTest::newRow("ends before the size")
            << CraftedSps({0, 1, 4000, 3000}).left(14) << 0L << 0L << 0L;
        QByteArray pps = CraftedSps({0, 1, 4000, 3000});
        pps[0] = char(34 << 1);
        QTest::newRow("not an SPS") << pps << 0L << 0L << 0L;
    }

    void hevcSpsSize()
    {
        QFETCH(QByteArray, nal);
        QFETCH(long, width);
        QFETCH(long, height);
        QFETCH(long, slack);
        const auto size = HevcSpsSize(reinterpret_cast<const unsigned char *>(nal.constData()),
                                      std::size_t(nal.size()));
        QCOMPARE(size.has_value(), width != 0);
        if (size) {
            QVERIFY2(size->width >= width && size->width <= width + slack,
                     qPrintable(QString::number(size->width)));
            QVERIFY2(size->height >= height && size->height <= height + slack,
                     qPrintable(QString::number(size->height)));
        }
    }

    void av1SequenceSize_data()
    {
        QTest::addColumn<QByteArray>("obu");
        QTest::addColumn<long>("width"); // 0: no size
        QTest::addColumn<long>("height");
        QString why;
        const QByteArray avif = fixtures::RunEncoder("avifenc", {"input.png", "o.avif"},
                                                     fixtures::Quadrants(64, 48), "o.avif", &why);
        if (!avif.isEmpty()) {
            qsizetype length = 0;
            const qsizetype at = Av1HeaderIn(avif, &length);
            QVERIFY(at >= 0);
            QTest::newRow("avifenc's own") << avif.mid(at, length) << 64L << 48L;
            const QByteArray huge = WithAv1Size(avif, 65536, 65536);
            const qsizetype hugeAt = Av1HeaderIn(huge, &length);
            QTest::newRow("avifenc's, 65536x65536") << huge.mid(hugeAt, length) << 65536L << 65536L;
        }
        Av1Fields reduced;
        reduced.width = 4000, reduced.height = 3000;
        QTest::newRow("reduced still picture header")
            << CraftedAv1Header(reduced) << 4000L << 3000L;
        Av1Fields full = reduced;
        full.reduced = false;
        QTest::newRow("full header, one operating point")
            << CraftedAv1Header(full) << 4000L << 3000L;
        full.timing = full.decoderModel = full.displayDelay = true;
        full.points = 3;
        const QByteArray three = CraftedAv1Header(full);
        QTest::newRow("timing, decoder model, display delay, three operating points")
            << three << 4000L << 3000L;
        auto cut = [&three](qsizetype keep) { // the payload's first bytes, its size to match
            QByteArray obu = three.left(2 + keep);
            obu[1] = char(keep);
            return obu;
        };
        QTest::newRow("ends inside the size") << cut(three.size() - 5) << 0L << 0L;
        QTest::newRow("ends inside the operating points") << cut(12) << 0L << 0L;
        full.uvlcMax = true;
        full.points = 32;
        QTest::newRow("uvlc of 32 zeros, 32 operating points")
            << CraftedAv1Header(full) << 4000L << 3000L;
        QByteArray noSize = CraftedAv1Header(reduced);
        noSize.remove(1, 1);
        noSize[0] = char(1 << 3);
        QTest::newRow("no size field") << noSize << 4000L << 3000L;
        QByteArray extension = CraftedAv1Header(reduced);
        extension[0] = char(extension[0] | 4);
        extension.insert(1, '\0');
        QTest::newRow("extension header") << extension << 4000L << 3000L;
        QByteArray claims = CraftedAv1Header(reduced);
        claims[1] = char(0x7F);
        QTest::newRow("size field past the end") << claims << 0L << 0L;
        QTest::newRow("endless size field")
            << QByteArray(1, char(1 << 3 | 2)) + QByteArray(11, char(0x80)) << 0L << 0L;
        QByteArray frame = CraftedAv1Header(reduced);
        frame[0] = char(6 << 3 | 2);
        QTest::newRow("not a sequence header") << frame << 0L << 0L;
    }

    void av1SequenceSize()
    {
        QFETCH(QByteArray, obu);
        QFETCH(long, width);
        QFETCH(long, height);
        const auto size = Av1SequenceSize(reinterpret_cast<const unsigned char *>(obu.constData()),
                                          std::size_t(obu.size()));
        QCOMPARE(size.has_value(), width != 0);
        if (size) {
            QCOMPARE(size->width, width);
            QCOMPARE(size->height, height);
        }
    }

    void captureTime_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<qint64>("want");
        const QImage q = fixtures::Quadrants(64, 48);
        const char *date = "2020:02:03 10:11:12";
        const qint64 want = LocalNanos(2020, 2, 3, 10, 11, 12);
        QString why;
        auto row = [&](const char *name, const QByteArray &bytes, qint64 time) {
            QTest::newRow(name) << bytes << why << time;
            why.clear();
        };
        row("HEIC Exif item", fixtures::Heif(q, {false, 0, 6, 6, date}, &why), want);
        row("AVIF Exif item",
            fixtures::RunEncoder("avifenc", {"--exif", "exif.bin", "input.png", "o.avif"}, q,
                                 "o.avif", &why, 1, date),
            want);
        row("JPEG XL Exif box",
            fixtures::RunEncoder("cjxl", {"input.jpg", "o.jxl"}, q, "o.jxl", &why, 1, date), want);
        row("WebP EXIF chunk",
            fixtures::RunEncoder("cwebp", {"-metadata", "exif", "input.jpg", "-o", "o.webp"}, q,
                                 "o.webp", &why, 1, date),
            want);
        row("DNG", fixtures::Dng(q, {}), LocalNanos(2021, 6, 5, 4, 3, 2));
    }

    void captureTime()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, missing);
        QFETCH(qint64, want);
        if (bytes.isEmpty())
            QSKIP(qPrintable(missing));
        const ImageBytes b = BytesOf(bytes);
        const std::optional<std::int64_t> time = CaptureTime(ProbeFormat(b), b);
        QVERIFY(time.has_value());
        QCOMPARE(qint64(*time), want);
    }
};

QTEST_GUILESS_MAIN(TestNewFormats)
#include "tst_newformats.moc"
