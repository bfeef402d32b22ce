// Decoding by content, shrinking while decoding, orientation, area averaging, and refusal
// of everything else, on fixtures the test builds itself.
#include "../decode/fixtures.h"
#include "decode/imagedecode.h"
#include "decode/rowfeed.h"
#include "thumbnails/thumbnail.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include <zlib.h>

using namespace tavrelo;
using fixtures::BmpKind;
using fixtures::TgaKind;

namespace {

ImageBytes Bytes(const QByteArray &b)
{
    return {reinterpret_cast<const unsigned char *>(b.constData()), std::size_t(b.size())};
}

// A string literal with its embedded NULs, without the terminating one.
template <std::size_t N> QByteArray Raw(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

QImage Thumb(const QByteArray &b, QSize size, QRgb background = qRgb(255, 255, 0))
{
    return DecodeThumbnail(Bytes(b).data, Bytes(b).size, size, background);
}

bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString Describe(QRgb c)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// The picture shrunk to 2 x 2 must show the four quadrants.
void CheckQuadrants(const QImage &decoded, int tolerance)
{
    QVERIFY(!decoded.isNull());
    const QImage q = FlattenAndScale(decoded, QSize(2, 2), qRgb(255, 255, 0));
    const QRgb want[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    for (int i = 0; i < 4; ++i) {
        const QRgb got = q.pixel(i % 2, i / 2);
        QVERIFY2(Near(got, want[i], tolerance),
                 qPrintable(QStringLiteral("quadrant %1 is %2").arg(i).arg(Describe(got))));
    }
}

QByteArray Png(const QImage &image)
{
    return fixtures::Encode(image, "PNG");
}

// A PNG signature and IHDR with a valid CRC, and nothing else.
QByteArray PngHeader(quint32 width, quint32 height)
{
    QByteArray ihdr("IHDR");
    for (quint32 v : {width, height})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.append(char(v >> s & 0xFF));
    ihdr.append("\x08\x02\0\0\0", 5);
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef *>(ihdr.constData()), uInt(ihdr.size()));
    QByteArray out("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12);
    out.append(ihdr);
    for (int s = 24; s >= 0; s -= 8)
        out.append(char(crc >> s & 0xFF));
    return out;
}

void AppendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    for (int s = 24; s >= 0; s -= 8)
        png.append(char(quint32(data.size()) >> s & 0xFF));
    const QByteArray body = QByteArray(type, 4) + data;
    png.append(body);
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()));
    for (int s = 24; s >= 0; s -= 8)
        png.append(char(crc >> s & 0xFF));
}

// A non-interlaced PNG written by hand, so that every colour type, depth and ancillary chunk
// can be had. Sample values vary across and down; alpha, where present, too.
QByteArray HandPng(int width, int height, int colour, int depth, const QByteArray &extra = {})
{
    const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const int bytesPerRow = (width * channels * depth + 7) / 8;
    const int max = (1 << depth) - 1;
    QByteArray raw;
    for (int y = 0; y < height; ++y) {
        raw.append('\0'); // no filter
        QByteArray row(bytesPerRow, '\0');
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const int v = (x * 7 + y * 13 + c * 50) % (max + 1);
                const int bit = (x * channels + c) * depth;
                if (depth == 16) {
                    row[bit / 8] = char(v >> 8);
                    row[bit / 8 + 1] = char(v & 0xFF);
                } else if (depth == 8) {
                    row[bit / 8] = char(v);
                } else {
                    row[bit / 8] = char(row[bit / 8] | (v << (8 - depth - bit % 8)));
                }
            }
        raw.append(row);
    }
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    for (quint32 v : {quint32(width), quint32(height)})
        for (int s = 24; s >= 0; s -= 8)
            ihdr.append(char(v >> s & 0xFF));
    ihdr.append(char(depth)).append(char(colour)).append(3, '\0');
    AppendChunk(png, "IHDR", ihdr);
    png.append(extra);
    QByteArray packed(int(compressBound(uLong(raw.size()))), '\0');
    uLongf packedSize = uLongf(packed.size());
    compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
             reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()));
    AppendChunk(png, "IDAT", packed.left(int(packedSize)));
    AppendChunk(png, "IEND", {});
    return png;
}

QByteArray Chunk(const char *type, const QByteArray &data)
{
    QByteArray out;
    AppendChunk(out, type, data);
    return out;
}

void Put16(QByteArray &b, unsigned v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF));
}

void Put32(QByteArray &b, quint32 v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A BMP with a 40-byte info header, then palette and pixel data exactly as given.
QByteArray HandBmp(qint32 width, qint32 height, int bpp, int compression, const QByteArray &palette,
                   const QByteArray &data)
{
    QByteArray file("BM");
    Put32(file, quint32(14 + 40 + palette.size() + data.size()));
    Put32(file, 0);
    Put32(file, quint32(14 + 40 + palette.size()));
    for (quint32 v : {40u, quint32(width), quint32(height)})
        Put32(file, v);
    Put16(file, 1);
    Put16(file, unsigned(bpp));
    Put32(file, quint32(compression));
    for (int i = 0; i < 5; ++i)
        Put32(file, i == 3 ? quint32(palette.size() / 4) : 0);
    return file + palette + data;
}

// A TGA header without ID or colour map, then the data exactly as given.
QByteArray HandTga(int width, int height, int type, int depth, const QByteArray &data)
{
    QByteArray file(Raw("\0\0"));
    file.append(char(type)).append(QByteArray(9, 0));
    Put16(file, unsigned(width));
    Put16(file, unsigned(height));
    file.append(char(depth)).append('\0');
    return file + data;
}

// RLE8 rows of one colour, each made of runs of up to 255 pixels and an end of line.
QByteArray Rle8Rows(int width, int height)
{
    QByteArray row;
    for (int left = width; left > 0; left -= 255)
        row.append(char(std::min(left, 255))).append('\1');
    row.append(Raw("\0\0"));
    return row.repeated(height);
}

// An icon with one 32 x 32 RLE4 entry whose data size is negative.
QByteArray IconWithRle4Entry()
{
    QByteArray ico(Raw("\0\0\1\0\1\0"));
    ico.append(Raw(" \x20\x10\0\1\0\4\0"));
    Put32(ico, 0xFFFFFF00u);
    Put32(ico, 22);
    const QByteArray dib = HandBmp(32, 64, 4, 2, QByteArray(64, '\x40'),
                                   QByteArray(Raw("\x20\x12\0\0")).repeated(32) + Raw("\0\1"));
    return ico + dib.mid(14);
}

// A grey 1-bit PNG of any size, compressed row by row so that 100 MP take a few kilobytes.
QByteArray FlatPng(quint32 width, quint32 height)
{
    QByteArray png = PngHeader(width, height);
    png[24] = 1; // bit depth
    png[25] = 0; // grey
    png.chop(4);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(png.constData()) + 12, 17);
    for (int s = 24; s >= 0; s -= 8)
        png.append(char(crc >> s & 0xFF));
    const QByteArray row(int(1 + (width + 7) / 8), '\0');
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray packed;
    char out[65536];
    for (quint32 y = 0; y <= height; ++y) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(row.constData()));
        z.avail_in = y < height ? uInt(row.size()) : 0;
        do {
            z.next_out = reinterpret_cast<Bytef *>(out);
            z.avail_out = sizeof out;
            deflate(&z, y < height ? Z_NO_FLUSH : Z_FINISH);
            packed.append(out, int(sizeof out - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", {});
    return png;
}

} // namespace

// How far the virtual size of a child process that runs work rises above its size at the
// fork: an allocation counts there even when its pages are never touched.
long VirtualPeakGrowthKb(const std::function<void()> &work)
{
    // Plain reads: the child of a process with threads should not count on Qt's locks.
    const auto statusKb = [](const char *key) {
        char text[4096];
        const int fd = ::open("/proc/self/status", O_RDONLY);
        const ssize_t size = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
        if (fd >= 0)
            ::close(fd);
        if (size <= 0)
            return -1L;
        text[size] = '\0';
        const char *at = std::strstr(text, key);
        return at ? std::strtol(at + std::strlen(key), nullptr, 10) : -1L;
    };
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const long before = statusKb("VmSize:");
        work();
        const long growth = statusKb("VmPeak:") - before;
        (void)!::write(pipe[1], &growth, sizeof growth);
        ::_exit(0);
    }
    ::close(pipe[1]);
    long growth = -1;
    if (child < 0 || ::read(pipe[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    ::close(pipe[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return growth;
}

class TestThumbnail : public QObject
{
    Q_OBJECT

private slots:
    void formats_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("tolerance");
        const QImage q = fixtures::Quadrants(64, 32);
        QImage alpha = q.convertToFormat(QImage::Format_ARGB32);
        QTest::newRow("jpeg baseline") << fixtures::Encode(q, "JPEG", 95) << q.size() << 24;
        QTest::newRow("jpeg progressive")
            << fixtures::Encode(q, "JPEG", 95, true) << q.size() << 24;
        QTest::newRow("jpeg exif 6") << fixtures::WithExifOrientation(
            fixtures::Encode(q.transformed(QTransform().rotate(270)), "JPEG", 95), 6)
                                     << q.size() << 24;
        QTest::newRow("jpeg exif 3") << fixtures::WithExifOrientation(
            fixtures::Encode(q.mirrored(true, true), "JPEG", 95), 3)
                                     << q.size() << 24;
        QTest::newRow("png rgb") << Png(q) << q.size() << 0;
        QTest::newRow("png palette")
            << Png(q.convertToFormat(QImage::Format_Indexed8)) << q.size() << 0;
        QTest::newRow("png 16-bit rgba")
            << Png(q.convertToFormat(QImage::Format_RGBA64)) << q.size() << 0;
        QTest::newRow("png alpha") << Png(alpha) << q.size() << 0;
        QTest::newRow("bmp 24") << fixtures::Bmp(q, BmpKind::Rgb24) << q.size() << 0;
        QTest::newRow("bmp 24 top-down")
            << fixtures::Bmp(q, BmpKind::Rgb24TopDown) << q.size() << 0;
        QTest::newRow("bmp 16 bitfields 565")
            << fixtures::Bmp(q, BmpKind::Bitfields565) << q.size() << 0;
        QTest::newRow("bmp v5 rgba") << fixtures::Bmp(q, BmpKind::V5Rgba32) << q.size() << 0;
        QTest::newRow("bmp 52-byte header") << fixtures::Bmp(q, BmpKind::Info52) << q.size() << 0;
        QTest::newRow("bmp rle8") << fixtures::Bmp(q, BmpKind::Rle8) << q.size() << 0;
        QTest::newRow("bmp rle4") << fixtures::Bmp(q, BmpKind::Rle4) << q.size() << 0;
        QTest::newRow("bmp os/2 core") << fixtures::Bmp(q, BmpKind::Os2Core4) << q.size() << 0;
        QTest::newRow("tga 24") << fixtures::Tga(q, TgaKind::True24) << q.size() << 0;
        QTest::newRow("tga 16") << fixtures::Tga(q, TgaKind::True16) << q.size() << 0;
        QTest::newRow("tga rle 32 footer")
            << fixtures::Tga(q, TgaKind::Rle32Footer) << q.size() << 0;
        QTest::newRow("tga rle raw packets top-left")
            << fixtures::Tga(q, TgaKind::Rle24TopLeft) << q.size() << 0;
        QByteArray cursorLike = fixtures::Tga(q, TgaKind::True24);
        cursorLike[5] = 4; // a stray colour map length: the file starts 00 00 02 00 00 04
        QTest::newRow("tga starting like a cursor") << cursorLike << q.size() << 0;
        QTest::newRow("tga colour-mapped")
            << fixtures::Tga(q, TgaKind::ColorMapped) << q.size() << 0;
        QTest::newRow("tiff") << fixtures::Tiff(q) << q.size() << 0;
        QTest::newRow("tiff lzw orientation 3") << fixtures::Tiff(q, 3, true) << q.size() << 0;
        QTest::newRow("tiff orientation 6") << fixtures::Tiff(q, 6) << q.size() << 0;
        // Lossless at full size; the thumbnail comes from a lower resolution level.
        QTest::newRow("j2k") << fixtures::J2k(q, 4) << q.size() << 20;
        QImage small(16, 16, QImage::Format_RGB32);
        small.fill(Qt::black);
        QTest::newRow("ico largest entry") << fixtures::Ico(small, q, false) << q.size() << 0;
        QTest::newRow("ico png entry") << fixtures::Ico(small, q, true) << q.size() << 0;
    }

    void formats()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(int, tolerance);
        QVERIFY(!bytes.isEmpty());
        const QImage full = DecodeImage(Bytes(bytes));
        QVERIFY(!full.isNull());
        QCOMPARE(full.size(), size);
        CheckQuadrants(full, tolerance);
        // Even sizes keep the quadrant borders on pixel borders. The picture keeps its
        // proportions in a cell of others, on every decoder's path.
        for (const QSize cell : {QSize(12, 6), QSize(12, 12), QSize(40, 6)}) {
            const QImage thumb = Thumb(bytes, cell);
            QCOMPARE(thumb.size(), QSize(12, 6));
            QCOMPARE(thumb.format(), QImage::Format_RGB32);
            CheckQuadrants(thumb, tolerance + 4);
        }
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("Hello, this is a plain text file.\n");
        // A WebP whose VP8 frame holds nothing.
        QTest::newRow("webp") << Raw("RIFF\x1a\0\0\0WEBPVP8 \x0e\0\0\0") + QByteArray(14, 0);
        QTest::newRow("pnm") << QByteArray("P6\n2 2\n255\n") + QByteArray(12, '\x7f');
        QTest::newRow("xpm") << QByteArray("/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \". c "
                                           "#ff0000\", \".\"};\n");
        QTest::newRow("jp2 box file") << Raw("\0\0\0\x0cjP  \r\n\x87\n\0\0\0\x14"
                                             "ftypjp2 \0\0\0\0jp2 ")
                                             + fixtures::J2k(fixtures::Quadrants(16, 16), 2);
        QTest::newRow("jpeg signature only") << Raw("\xff\xd8\xff");
        QTest::newRow("png signature only") << Raw("\x89PNG\r\n\x1a\n");
        QTest::newRow("bmp header only")
            << fixtures::Bmp(fixtures::Quadrants(8, 8), BmpKind::Rgb24).left(20);
        QTest::newRow("truncated j2k") << fixtures::J2k(fixtures::Quadrants(64, 32), 4).left(30);
        // Old-style JPEG in TIFF: an IFD that names compression 6.
        QByteArray ojpeg("II*\0\x08\0\0\0", 8);
        const quint16 tags[][2] = {{256, 8},   {257, 8}, {258, 8}, {259, 6}, {262, 6},
                                   {273, 200}, {277, 3}, {278, 8}, {279, 10}};
        ojpeg.append(char(9)).append(char(0));
        for (const auto &t : tags) {
            ojpeg.append(char(t[0] & 0xFF)).append(char(t[0] >> 8));
            ojpeg.append("\x03\0\x01\0\0\0", 6);
            ojpeg.append(char(t[1] & 0xFF)).append(char(t[1] >> 8)).append(QByteArray(2, 0));
        }
        ojpeg.append(QByteArray(4, 0)).append(QByteArray(200 - ojpeg.size() + 10, '\xff'));
        QTest::newRow("tiff old-style jpeg") << ojpeg;
    }

    void refused()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(DecodeImage(Bytes(bytes)).isNull());
        QVERIFY(Thumb(bytes, QSize(100, 75)).isNull());
    }

    // Declared sizes beyond the pixel limit, or beyond what the file's data can fill, are
    // refused before anything is allocated; sizes at and just under the bounds are read.
    void hostileSizes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("read");
        QTest::newRow("png at the pixel limit") << FlatPng(10000, 10000) << true;
        QTest::newRow("png just under the pixel limit") << FlatPng(10000, 9999) << true;
        QTest::newRow("png just over the pixel limit") << FlatPng(10000, 10001) << false;
        const QByteArray palette = QByteArray(Raw("\xff\0\0\0")).repeated(256);
        QTest::newRow("bmp rle8 at the pixel limit")
            << HandBmp(10000, 10000, 8, 1, palette, Rle8Rows(10000, 10000)) << true;
        QTest::newRow("bmp rle8 just over the pixel limit")
            << HandBmp(10000, 10001, 8, 1, palette, Rle8Rows(10000, 10001)) << false;
        const QByteArray greyRuns = QByteArray(Raw("\xff\x80")).repeated(781250);
        QTest::newRow("tga rle at the pixel limit")
            << HandTga(10000, 10000, 11, 8, greyRuns) << true;
        QTest::newRow("tga rle just over the pixel limit")
            << HandTga(10000, 10001, 11, 8, greyRuns + Raw("\xff\x80")) << false;
        // Uncompressed: every row must be there; the last one may lack its padding.
        QTest::newRow("bmp 24 without the last row's padding")
            << HandBmp(3, 2, 24, 0, {}, QByteArray(21, '\x7f')) << true;
        QTest::newRow("bmp 24 a byte short")
            << HandBmp(3, 2, 24, 0, {}, QByteArray(20, '\x7f')) << false;
        QTest::newRow("tga 24 filled") << HandTga(3, 2, 2, 24, QByteArray(18, '\x7f')) << true;
        QTest::newRow("tga 24 a byte short")
            << HandTga(3, 2, 2, 24, QByteArray(17, '\x7f')) << false;
        // RLE: two bytes of BMP data fill at most 255 pixels, a TGA packet at most 128.
        const QByteArray twoRows = Rle8Rows(255, 2);
        QTest::newRow("bmp rle8 as large as its data can fill")
            << HandBmp(255, 4, 8, 1, palette, twoRows) << true;
        QTest::newRow("bmp rle8 a row larger than its data can fill")
            << HandBmp(255, 5, 8, 1, palette, twoRows) << false;
        QTest::newRow("tga rle as large as its data can fill")
            << HandTga(128, 2, 11, 8, Raw("\xff\x80\xff\x80")) << true;
        QTest::newRow("tga rle a pixel larger than its data can fill")
            << HandTga(129, 2, 11, 8, Raw("\xff\x80\xff\x80")) << false;
        QTest::newRow("bmp rle8 without a pixel")
            << HandBmp(1, 1, 8, 1, palette, Raw("\0\1")) << false;
        // Files that claim far more than they hold.
        QTest::newRow("tga of 18 bytes declaring 65535x1525")
            << HandTga(65535, 1525, 2, 24, {}) << false;
        QTest::newRow("bmp of 54 bytes declaring 10000x9999")
            << HandBmp(10000, 9999, 24, 0, {}, {}) << false;
        QTest::newRow("tga rle header only") << HandTga(4096, 4096, 10, 32, {}) << false;
        const QByteArray rle4 = HandBmp(2554, 18803, 4, 2, QByteArray(64, '\x40'),
                                        QByteArray(Raw("\xff\x12")).repeated(67) + Raw("\0"));
        QTest::newRow("bmp rle4 of 253 bytes declaring 2554x18803") << rle4 << false;
        QTest::newRow("ico rle4 entry with a negative data size") << IconWithRle4Entry() << false;
        QByteArray bmp = fixtures::Bmp(fixtures::Quadrants(8, 8), BmpKind::Rgb24);
        bmp[18] = bmp[19] = bmp[22] = bmp[23] = '\x7f'; // 32639 x 32639
        QTest::newRow("bmp 1 gigapixel") << bmp << false;
        QByteArray tga = fixtures::Tga(fixtures::Quadrants(8, 8), TgaKind::Rle32Footer);
        tga[12] = tga[13] = tga[14] = tga[15] = '\xff'; // 65535 x 65535
        QTest::newRow("tga 4 gigapixel") << tga << false;
        QTest::newRow("png 400 megapixel") << PngHeader(20000, 20000) << false;
        QByteArray j2k = fixtures::J2k(fixtures::Quadrants(64, 32), 4);
        // SIZ: Xsiz and Ysiz at bytes 8..15.
        j2k[8] = j2k[12] = '\x7f';
        QTest::newRow("j2k 4 gigapixel") << j2k << false;
        // 65536 one-pixel-wide tiles: the library would set up each while reading the header.
        QByteArray tiles = fixtures::J2k(fixtures::Quadrants(64, 32), 4);
        tiles[8] = 0, tiles[9] = 1, tiles[10] = 0, tiles[11] = 0;   // Xsiz 65536
        tiles[24] = 0, tiles[25] = 0, tiles[26] = 0, tiles[27] = 1; // XTsiz 1
        QTest::newRow("j2k too many tiles") << tiles << false;
        QByteArray ico = fixtures::Ico(fixtures::Quadrants(8, 8), fixtures::Quadrants(8, 8), false);
        ico[6 + 16 + 16 + 4 + 2] = ico[6 + 16 + 16 + 4 + 3] = '\x7f'; // width of the first DIB
        QTest::newRow("ico huge entry") << ico.left(6 + 32 + 60) << false;
    }

    void hostileSizes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, read);
        // The full-size decode of an accepted row would take 400 MB; only the streamed
        // thumbnail is asked for.
        if (!read)
            QVERIFY(DecodeImage(Bytes(bytes)).isNull());
        QCOMPARE(!Thumb(bytes, QSize(100, 75)).isNull(), read);
    }

    // A chunk that claims more than the file holds costs no memory for the claim (libpng
    // warns about a text chunk of 1.8 GB in a file of 3 KB, then allocates it). Before the
    // pixels it ends the read like any cut; after them it changes nothing. 8 bits are
    // streamed, 16 bits take the full-size path.
    void chunkClaimingMoreThanTheFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("clean");
        const QByteArray claim = Raw("\x6d\x00\x00\x25tEXtdate:create\0"
                                     "2026-03-10");
        for (int depth : {8, 16}) {
            const QByteArray clean = HandPng(37, 23, 2, depth);
            QTest::addRow("%d bits, before the pixels", depth)
                << HandPng(37, 23, 2, depth, claim) << QByteArray();
            QTest::addRow("%d bits, after the pixels", depth)
                << clean.left(clean.size() - 12) + claim << clean;
        }
    }

    void chunkClaimingMoreThanTheFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, clean);
        QCOMPARE(Thumb(bytes, QSize(20, 15)), Thumb(clean, QSize(20, 15)));
        QCOMPARE(DecodeImage(Bytes(bytes)), DecodeImage(Bytes(clean)));
        const long growthKb = VirtualPeakGrowthKb([&] {
            Thumb(bytes, QSize(20, 15));
            DecodeImage(Bytes(bytes));
        });
        QVERIFY2(growthKb >= 0 && growthKb < 64 * 1024,
                 qPrintable(
                     QStringLiteral("decoding took %1 MB of address space").arg(growthKb / 1024)));
    }

    // PNG, TIFF, BMP and TGA thumbnails skip the full-size picture where they can; every
    // colour type, transparency, gamma and row order must come out as scaling the full
    // picture does.
    void streamedMatchesFull_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray palette;
        for (int i = 0; i < 16; ++i)
            palette.append(char(i * 16)).append(char(255 - i * 16)).append(char(i * 5));
        const QByteArray partlyClear("\x00\x40\x80\xc0\xff\x10", 6);
        QTest::newRow("png rgba") << HandPng(37, 23, 6, 8);
        QTest::newRow("png grey alpha") << HandPng(37, 23, 4, 8);
        QTest::newRow("png grey trns") << HandPng(37, 23, 0, 8, Chunk("tRNS", Raw("\0\x14")));
        QTest::newRow("png grey 2-bit trns") << HandPng(37, 23, 0, 2, Chunk("tRNS", Raw("\0\x01")));
        QTest::newRow("png grey 1-bit") << HandPng(37, 23, 0, 1);
        QTest::newRow("png rgb trns")
            << HandPng(37, 23, 2, 8, Chunk("tRNS", Raw("\0\0\0\x32\0\x64")));
        QTest::newRow("png palette 4-bit trns")
            << HandPng(37, 23, 3, 4, Chunk("PLTE", palette) + Chunk("tRNS", partlyClear));
        QTest::newRow("png srgb gamma")
            << HandPng(37, 23, 2, 8, Chunk("gAMA", Raw("\0\0\xb1\x8f")));
        QTest::newRow("png linear gamma")
            << HandPng(37, 23, 6, 8, Chunk("gAMA", Raw("\0\x01\x86\xa0")));
        QTest::newRow("png 16-bit rgb trns")
            << HandPng(37, 23, 2, 16, Chunk("tRNS", Raw("\0\0\0\x32\0\x64")));
        QTest::newRow("png 16-bit grey alpha") << HandPng(37, 23, 4, 16);
        const QImage q = fixtures::Quadrants(64, 30); // strips of 4 rows, the last one of 2
        QTest::newRow("tiff strips") << fixtures::Tiff(q);
        QTest::newRow("tiff lzw strips") << fixtures::Tiff(q, 1, true);
        QTest::newRow("tiff orientation 6") << fixtures::Tiff(q, 6);
        QImage noise(37, 23, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb(x * 7 % 256, y * 11 % 256, (x * y * 5) % 256));
        const QImage oddQuadrants = fixtures::Quadrants(37, 23);
        QTest::newRow("bmp 24 bottom-up") << fixtures::Bmp(noise, BmpKind::Rgb24);
        QTest::newRow("bmp 24 top-down") << fixtures::Bmp(noise, BmpKind::Rgb24TopDown);
        QTest::newRow("bmp v5 rgba") << fixtures::Bmp(noise, BmpKind::V5Rgba32);
        QTest::newRow("bmp rle4") << fixtures::Bmp(oddQuadrants, BmpKind::Rle4);
        QTest::newRow("bmp rle8 with a delta and an early end")
            << HandBmp(7, 5, 8, 1, QByteArray(Raw("\x10\x20\x30\0\xa0\xb0\xc0\0")),
                       Raw("\x03\x01\0\x02\x02\x01\x02\0\0\x01"));
        QTest::newRow("tga 24") << fixtures::Tga(noise, TgaKind::True24);
        QTest::newRow("tga rle 32 top-left") << fixtures::Tga(noise, TgaKind::Rle32Footer);
        QTest::newRow("tga rle raw packets") << fixtures::Tga(noise, TgaKind::Rle24TopLeft);
        QByteArray rightToLeft = fixtures::Tga(noise, TgaKind::True24);
        rightToLeft[17] = '\x10';
        QTest::newRow("tga right to left") << rightToLeft;
        const QByteArray rle = fixtures::Tga(noise, TgaKind::Rle24TopLeft);
        QTest::newRow("tga rle cut short") << rle.left(rle.size() * 2 / 3);
        QByteArray rightToLeftShort = rle.left(rle.size() * 2 / 3);
        rightToLeftShort[17] = '\x30';
        QTest::newRow("tga rle right to left cut short") << rightToLeftShort;
        // Grey with alpha: half of the picture partly transparent.
        QByteArray greyAlpha;
        for (int i = 0; i < 6 * 4; ++i)
            greyAlpha.append(char(i * 10)).append(char(i < 12 ? 255 : i * 9));
        QTest::newRow("tga grey alpha") << HandTga(6, 4, 3, 16, greyAlpha);
    }

    void streamedMatchesFull()
    {
        QFETCH(QByteArray, bytes);
        const QImage full = DecodeImage(Bytes(bytes));
        QVERIFY(!full.isNull());
        for (const QSize size : {QSize(10, 8), QSize(50, 40), QSize(1, 1), QSize(3, 40)}) {
            const QImage thumb = Thumb(bytes, size, qRgb(30, 200, 90));
            QCOMPARE(thumb.size(), FittedSize(full.size(), size));
            QCOMPARE(thumb, FlattenAndFit(full, size, qRgb(30, 200, 90)));
        }
    }

    // A JPEG streamed into its thumbnail gives what decoding it at the same DCT scale and
    // fitting the picture gives, at ratios below and above 2, turned, and cut short; with the
    // fit on the decoding thread and on the fit thread (strip by strip, the last one partial).
    void jpegStreamedMatchesDecoded()
    {
        StartFitThread();
        QImage noise(301, 203, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb(x * 7 % 256, y * 11 % 256, (x * y * 5) % 256));
        const QByteArray jpeg = fixtures::Encode(noise, "JPEG", 90);
        const QRgb background = qRgb(30, 200, 90);
        const QList<std::pair<const char *, QByteArray>> files = {
            {"baseline", jpeg},
            {"grey", fixtures::Encode(noise.convertToFormat(QImage::Format_Grayscale8), "JPEG")},
            {"exif 6", fixtures::WithExifOrientation(jpeg, 6)},
            {"cut short", jpeg.left(jpeg.size() / 2)},
        };
        for (const auto &[name, bytes] : files) {
            for (const QSize size : {QSize(250, 180), QSize(180, 250), QSize(120, 90),
                                     QSize(40, 30), QSize(400, 300)}) {
                const QImage decoded = DecodeJpeg(Bytes(bytes), size);
                for (const bool alongside : {false, true}) {
                    const FitAlongside lent(alongside);
                    QImage streamed;
                    QVERIFY(StreamJpeg(Bytes(bytes), {size, background}, &streamed));
                    QVERIFY2(!streamed.isNull()
                                 && streamed == FlattenAndFit(decoded, size, background),
                             qPrintable(QStringLiteral("%1 %2x%3%4")
                                            .arg(QLatin1String(name))
                                            .arg(size.width())
                                            .arg(size.height())
                                            .arg(alongside ? " alongside" : "")));
                }
            }
        }
    }

    // Damaged data after a good header: no crash, and a full-size picture or none.
    void truncated_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        const QImage q = fixtures::Quadrants(64, 32);
        const QList<std::pair<const char *, QByteArray>> files = {
            {"jpeg", fixtures::Encode(q, "JPEG", 90)},
            {"jpeg progressive", fixtures::Encode(q, "JPEG", 90, true)},
            {"png", Png(q)},
            {"bmp rle8", fixtures::Bmp(q, BmpKind::Rle8)},
            {"bmp 24", fixtures::Bmp(q, BmpKind::Rgb24)},
            {"tga rle", fixtures::Tga(q, TgaKind::Rle32Footer)},
            {"tiff", fixtures::Tiff(q, 1, true)},
            {"j2k", fixtures::J2k(q, 4)},
        };
        for (const auto &[name, bytes] : files)
            for (int percent : {30, 70, 95})
                QTest::addRow("%s %d%%", name, percent)
                    << bytes.left(bytes.size() * percent / 100) << q.size();
    }

    void truncated()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        const QImage full = DecodeImage(Bytes(bytes));
        QVERIFY(full.isNull() || full.size() == size);
        const QImage thumb = Thumb(bytes, QSize(20, 15));
        QVERIFY(thumb.isNull() || thumb.size() == FittedSize(size, QSize(20, 15)));
    }

    // The largest DCT reduction that still covers the thumbnail fitted into the cell, turned
    // sizes included.
    void jpegScaling_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("atLeast");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("1/8") << 1 << QSize(100, 75) << QSize(100, 75);
        QTest::newRow("1/4") << 1 << QSize(101, 76) << QSize(200, 150);
        QTest::newRow("a wide cell needs only the fitted size")
            << 1 << QSize(400, 75) << QSize(100, 75);
        QTest::newRow("1/2") << 1 << QSize(300, 151) << QSize(400, 300);
        QTest::newRow("full") << 1 << QSize(401, 301) << QSize(800, 600);
        QTest::newRow("full, larger than the picture") << 1 << QSize(1000, 1000) << QSize(800, 600);
        QTest::newRow("turned 1/8") << 6 << QSize(75, 100) << QSize(75, 100);
        QTest::newRow("turned 1/8, fitted to the cell's height")
            << 8 << QSize(100, 75) << QSize(75, 100);
        QTest::newRow("turned 1/4") << 8 << QSize(100, 101) << QSize(150, 200);
    }

    void jpegScaling()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, atLeast);
        QFETCH(QSize, decoded);
        const QByteArray jpeg = fixtures::WithExifOrientation(
            fixtures::Encode(fixtures::Quadrants(800, 600), "JPEG", 90), orientation);
        QCOMPARE(DecodeJpeg(Bytes(jpeg), atLeast).size(), decoded);
    }

    // Progressive files at 1/8 give the very pixels of the full decode (the same coefficients
    // stored as a baseline file), whatever the chroma subsampling; a file cut short before its
    // last DC bits comes within 2 levels. Larger scales read every scan.
    void progressiveJpeg_data()
    {
        QTest::addColumn<QByteArray>("baseline");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("tolerance");
        // Smooth, photo-like colour with fine grain.
        auto photo = [](int width, int height) {
            QImage image(width, height, QImage::Format_RGB32);
            for (int y = 0; y < height; ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < width; ++x) {
                    const int grain = (x * 7919 + y * 104729) % 13 - 6;
                    line[x] = qRgb(std::clamp(int(128 + 90 * std::sin(x / 150.0)) + grain, 0, 255),
                                   std::clamp(int(128 + 90 * std::cos(y / 110.0)) + grain, 0, 255),
                                   std::clamp((x + y) / 12 + grain, 0, 255));
                }
            }
            return image;
        };
        const QImage small = photo(1601, 1203);
        const QByteArray q90 = fixtures::Encode(small, "JPEG", 90); // 4:2:0
        const QByteArray q75 = fixtures::Encode(small, "JPEG", 75);
        const QByteArray grey =
            fixtures::Encode(small.convertToFormat(QImage::Format_Grayscale8), "JPEG", 90);
        // 1/8 scale is 500 x 375, as for a 12 MP photo.
        const QImage large = photo(4000, 3000);
        const QByteArray large420 = fixtures::Encode(large, "JPEG", 90);
        const QByteArray large444 = fixtures::JpegSampled(large, 90, 1, 1);
        const QByteArray large422 = fixtures::JpegSampled(large, 90, 2, 1);
        QTest::newRow("4:2:0, 256x192") << large420 << QSize(256, 192) << 0 << 0;
        QTest::newRow("4:2:0, 100x75") << large420 << QSize(100, 75) << 0 << 0;
        QTest::newRow("4:2:0, 1/8 as it is") << large420 << QSize(500, 375) << 0 << 0;
        QTest::newRow("4:4:4, 256x192") << large444 << QSize(256, 192) << 0 << 0;
        QTest::newRow("4:2:2, 256x192") << large422 << QSize(256, 192) << 0 << 0;
        QTest::newRow("4:2:2, 100x75") << large422 << QSize(100, 75) << 0 << 0;
        QTest::newRow("grey") << grey << QSize(50, 37) << 0 << 0;
        QTest::newRow("exif 6") << fixtures::WithExifOrientation(q90, 6) << QSize(37, 50) << 0 << 0;
        QTest::newRow("q75") << q75 << QSize(50, 37) << 0 << 0;
        // Cut where the DC refinement scan starts: its bits are missing.
        QTest::newRow("last DC bits cut, 100x75") << large444 << QSize(100, 75) << 1 << 2;
        QTest::newRow("last DC bits cut, 256x192") << large444 << QSize(256, 192) << 1 << 2;
        // 1/4 scale, as for a 12 MP photo at 640x480: every AC coefficient the 2 x 2 and the
        // 4 x 4 (4:2:0 chroma) IDCTs read.
        QTest::newRow("4:2:0, 640x480") << large420 << QSize(640, 480) << 0 << 0;
        QTest::newRow("4:2:0, 1/4 as it is") << large420 << QSize(1000, 750) << 0 << 0;
        QTest::newRow("4:4:4, 640x480") << large444 << QSize(640, 480) << 0 << 0;
        QTest::newRow("4:2:2, 640x480") << large422 << QSize(640, 480) << 0 << 0;
        QTest::newRow("grey, 1/4") << grey << QSize(202, 151) << 0 << 0;
        QTest::newRow("q75, 1/4") << q75 << QSize(202, 151) << 0 << 0;
        QTest::newRow("every scan, 1/4") << q90 << QSize(202, 151) << 0 << 0;
        QTest::newRow("every scan, full size") << q90 << QSize(1601, 1203) << 0 << 0;
    }

    void progressiveJpeg()
    {
        QFETCH(QByteArray, baseline);
        QFETCH(QSize, size);
        QFETCH(int, cut);
        QFETCH(int, tolerance);
        // Transcoding keeps the coefficients but drops the EXIF block; put it back.
        QByteArray progressive = fixtures::Progressive(baseline);
        if (baseline.mid(2, 2) == QByteArray("\xff\xe1"))
            progressive = fixtures::WithExifOrientation(progressive, 6);
        if (cut) {
            // The file ends where the DC refinement scan (Ss 0, Ah 1) starts.
            qsizetype at = 0;
            while ((at = progressive.indexOf("\xff\xda", at + 1)) >= 0) {
                const int count = progressive[at + 4];
                if (progressive[at + 5 + 2 * count] == 0
                    && (progressive[at + 7 + 2 * count] & 0xF0) != 0)
                    break;
            }
            QVERIFY(at > 0);
            progressive.truncate(at);
        }
        const QImage want = Thumb(baseline, size);
        const QImage got = Thumb(progressive, size);
        QCOMPARE(got.size(), want.size());
        int worst = 0;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x) {
                const QRgb a = want.pixel(x, y), b = got.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("off by %1").arg(worst)));
    }

    // A progressive file that ends inside a scan, read where libjpeg is handed the scans it
    // needs (chroma upsampled smoothly): the rows it has, never bytes beyond the file.
    void progressiveJpegCutShort()
    {
        QImage photo(2400, 1800, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        QByteArray progressive =
            fixtures::Progressive(fixtures::JpegSampled(photo, 90, 2, 1)); // 4:2:2
        progressive.truncate(progressive.size() * 3 / 5);
        const QImage got = Thumb(progressive, QSize(256, 192));
        QCOMPARE(got.size(), QSize(256, 192));
    }

    // DC predictions start again at each restart marker: progressive files with them still
    // give the very pixels of the full decode at 1/8.
    void progressiveJpegRestartMarkers_data()
    {
        QTest::addColumn<int>("lumaH");
        QTest::addColumn<int>("lumaV");
        QTest::addColumn<int>("interval"); // MCUs
        QTest::addColumn<QSize>("size");
        QTest::newRow("4:2:0, every 7 MCUs") << 2 << 2 << 7 << QSize(200, 150);
        QTest::newRow("4:2:0, every MCU") << 2 << 2 << 1 << QSize(200, 150);
        // Small enough for chroma to be replicated, not upsampled smoothly.
        QTest::newRow("4:2:2, every MCU") << 2 << 1 << 1 << QSize(100, 75);
        QTest::newRow("4:4:4, every 100 MCUs") << 1 << 1 << 100 << QSize(200, 150);
    }

    void progressiveJpegRestartMarkers()
    {
        QFETCH(int, lumaH);
        QFETCH(int, lumaV);
        QFETCH(int, interval);
        QFETCH(QSize, size);
        QImage photo(1600, 1200, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        const QByteArray baseline = fixtures::JpegSampled(photo, 90, lumaH, lumaV);
        const QByteArray progressive = fixtures::Progressive(baseline, unsigned(interval));
        QVERIFY(progressive.contains("\xff\xd0")); // a restart marker
        const QImage want = Thumb(baseline, size);
        QCOMPARE(want.size(), size);
        QCOMPARE(Thumb(progressive, size), want);
    }

    // At 1/4 progressive files give libjpeg's own pixels of the same file at that scale:
    // every AC coefficient its 2 x 2 IDCT reads, and for 4:2:0 chroma its 4 x 4 IDCT; with
    // restart markers, and for files cut short, whose missing bits libjpeg makes up for.
    void progressiveJpegQuarter_data()
    {
        QTest::addColumn<int>("lumaH");
        QTest::addColumn<int>("lumaV");
        QTest::addColumn<int>("interval"); // MCUs
        QTest::addColumn<double>("cut");   // the part of the file kept
        QTest::newRow("4:2:0") << 2 << 2 << 0 << 1.0;
        QTest::newRow("4:2:0, restarts every 7 MCUs") << 2 << 2 << 7 << 1.0;
        QTest::newRow("4:2:0, restarts every MCU") << 2 << 2 << 1 << 1.0;
        QTest::newRow("4:2:2") << 2 << 1 << 0 << 1.0;
        QTest::newRow("4:4:4") << 1 << 1 << 0 << 1.0;
        QTest::newRow("4:4:4, restarts every 100 MCUs") << 1 << 1 << 100 << 1.0;
        QTest::newRow("grey") << 0 << 0 << 0 << 1.0;
        QTest::newRow("grey, restarts every 3 MCUs") << 0 << 0 << 3 << 1.0;
        QTest::newRow("4:2:0, cut in the last scan") << 2 << 2 << 0 << 0.95;
        QTest::newRow("4:2:0, cut halfway") << 2 << 2 << 0 << 0.5;
        QTest::newRow("4:4:4, cut halfway") << 1 << 1 << 0 << 0.5;
    }

    void progressiveJpegQuarter()
    {
        QFETCH(int, lumaH);
        QFETCH(int, lumaV);
        QFETCH(int, interval);
        QFETCH(double, cut);
        // Sharp edges and fine detail with smooth colour, so that high AC coefficients count.
        QImage photo(1600, 1200, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(
                    x, y, qRgb(x % 256, int(128 + 100 * std::sin(y / 40.0)), (x * y / 16) % 256));
        const QByteArray baseline =
            lumaH == 0
                ? fixtures::Encode(photo.convertToFormat(QImage::Format_Grayscale8), "JPEG", 90)
                : fixtures::JpegSampled(photo, 90, lumaH, lumaV);
        QByteArray progressive = fixtures::Progressive(baseline, unsigned(interval));
        progressive.truncate(qsizetype(progressive.size() * cut));
        const QImage want = fixtures::LibjpegDecode(progressive, 4);
        QCOMPARE(want.size(), QSize(400, 300));
        QCOMPARE(DecodeJpeg(Bytes(progressive), QSize(400, 300)), want);
    }

    // Scan scripts other than libjpeg's default, as other encoders write them: bands split
    // finely, several refinement steps, DC refined one component at a time, chroma first,
    // restart markers. At 1/8 the thumbnail equals the baseline file's; at 1/4 the picture
    // equals libjpeg's own of the progressive file.
    void progressiveJpegScanScripts_data()
    {
        using Script = std::vector<fixtures::ScanPlan>;
        QTest::addColumn<Script>("script");
        QTest::addColumn<int>("lumaH");
        QTest::addColumn<int>("lumaV");
        QTest::addColumn<int>("interval"); // MCUs
        const Script bands = {{{0, 1, 2}, 0, 0, 0, 0}, {{0}, 1, 2, 0, 0},   {{0}, 3, 9, 0, 0},
                              {{0}, 10, 20, 0, 0},     {{0}, 21, 63, 0, 0}, {{2}, 1, 1, 0, 0},
                              {{2}, 2, 63, 0, 0},      {{1}, 1, 63, 0, 0}};
        const Script steps = {{{0, 1, 2}, 0, 0, 0, 2}, {{0}, 1, 63, 0, 3},      {{1}, 1, 63, 0, 2},
                              {{2}, 1, 63, 0, 2},      {{0, 1, 2}, 0, 0, 2, 1}, {{0}, 1, 63, 3, 2},
                              {{0}, 1, 63, 2, 1},      {{1}, 1, 63, 2, 1},      {{2}, 1, 63, 2, 1},
                              {{0, 1, 2}, 0, 0, 1, 0}, {{0}, 1, 63, 1, 0},      {{1}, 1, 63, 1, 0},
                              {{2}, 1, 63, 1, 0}};
        const Script mixed = {{{0, 1, 2}, 0, 0, 0, 1}, {{2}, 1, 63, 0, 1}, {{0}, 1, 5, 0, 0},
                              {{0}, 6, 63, 0, 1},      {{0}, 0, 0, 1, 0},  {{1}, 1, 63, 0, 0},
                              {{1, 2}, 0, 0, 1, 0},    {{2}, 1, 10, 1, 0}, {{2}, 11, 63, 1, 0},
                              {{0}, 6, 20, 1, 0},      {{0}, 21, 63, 1, 0}};
        // Not read by us (the first scan holds one component), but by libjpeg.
        const Script apart = {{{0}, 0, 0, 0, 0},  {{1}, 0, 0, 0, 0},  {{2}, 0, 0, 0, 0},
                              {{0}, 1, 63, 0, 0}, {{1}, 1, 63, 0, 0}, {{2}, 1, 63, 0, 0}};
        QTest::newRow("fine bands, 4:2:0") << bands << 2 << 2 << 0;
        QTest::newRow("three refinement steps, 4:2:0") << steps << 2 << 2 << 0;
        QTest::newRow("three refinement steps, 4:4:4, restarts") << steps << 1 << 1 << 9;
        QTest::newRow("mixed, 4:2:0") << mixed << 2 << 2 << 0;
        QTest::newRow("mixed, 4:2:0, restarts") << mixed << 2 << 2 << 5;
        QTest::newRow("mixed, 4:2:2") << mixed << 2 << 1 << 0;
        QTest::newRow("mixed, 4:4:4") << mixed << 1 << 1 << 0;
        QTest::newRow("DC apart, 4:2:0") << apart << 2 << 2 << 0;
    }

    void progressiveJpegScanScripts()
    {
        QFETCH(std::vector<fixtures::ScanPlan>, script);
        QFETCH(int, lumaH);
        QFETCH(int, lumaV);
        QFETCH(int, interval);
        QImage photo(1600, 1200, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                photo.setPixel(
                    x, y, qRgb(x % 256, int(128 + 100 * std::sin(y / 40.0)), (x * y / 16) % 256));
        const QByteArray baseline = fixtures::JpegSampled(photo, 90, lumaH, lumaV);
        const QByteArray progressive =
            fixtures::ProgressiveWithScans(baseline, script, unsigned(interval));
        QCOMPARE(Thumb(progressive, QSize(100, 75)), Thumb(baseline, QSize(100, 75)));
        const QImage want = fixtures::LibjpegDecode(progressive, 4);
        QCOMPARE(want.size(), QSize(400, 300));
        QCOMPARE(DecodeJpeg(Bytes(progressive), QSize(400, 300)), want);
    }

    void j2kResolutionLevels_data()
    {
        QTest::addColumn<QSize>("atLeast");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("three levels down") << QSize(8, 4) << QSize(8, 4);
        QTest::newRow("two levels down") << QSize(16, 8) << QSize(16, 8);
        QTest::newRow("one level down") << QSize(17, 9) << QSize(32, 16);
        QTest::newRow("a cell of other proportions needs only the fitted size")
            << QSize(40, 8) << QSize(16, 8);
        QTest::newRow("full") << QSize(64, 17) << QSize(64, 32);
    }

    void j2kResolutionLevels()
    {
        QFETCH(QSize, atLeast);
        QFETCH(QSize, decoded);
        const QByteArray j2k = fixtures::J2k(fixtures::Quadrants(64, 32), 4);
        const QImage image = DecodeJ2k(Bytes(j2k), atLeast);
        QCOMPARE(image.size(), decoded);
        CheckQuadrants(image, 64); // low resolution levels blur the borders
    }

    void iconMask()
    {
        QImage small(8, 8, QImage::Format_RGB32);
        small.fill(Qt::black);
        const QByteArray ico = fixtures::Ico(small, fixtures::Quadrants(32, 32), false, true);
        const QImage thumb = Thumb(ico, QSize(2, 2), qRgb(255, 255, 0));
        QCOMPARE(thumb.pixel(0, 0), qRgb(255, 255, 0)); // masked: the background
        QCOMPARE(thumb.pixel(1, 0), qRgb(0, 255, 0));
        QCOMPARE(thumb.pixel(0, 1), qRgb(255, 255, 0));
        QCOMPARE(thumb.pixel(1, 1), qRgb(255, 255, 255));
    }

    void areaAveraging()
    {
        // Each target pixel is the mean of the source area it covers, partial pixels weighted.
        QImage row(3, 1, QImage::Format_RGB32);
        row.setPixel(0, 0, qRgb(0, 0, 0));
        row.setPixel(1, 0, qRgb(90, 90, 90));
        row.setPixel(2, 0, qRgb(180, 180, 180));
        const QImage two = FlattenAndScale(row, QSize(2, 1), 0);
        QCOMPARE(two.pixel(0, 0), qRgb(30, 30, 30));
        QCOMPARE(two.pixel(1, 0), qRgb(150, 150, 150));

        // Fine stripes average to grey; a bilinear filter would pick single stripes.
        QImage stripes(64, 48, QImage::Format_RGB32);
        for (int x = 0; x < 64; ++x)
            for (int y = 0; y < 48; ++y)
                stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        const QImage grey = FlattenAndScale(stripes, QSize(4, 3), 0);
        for (int x = 0; x < 4; ++x)
            QVERIFY(Near(grey.pixel(x, 1), qRgb(128, 128, 128), 1));

        // A very tall strip: rows are summed as they come, in any proportion.
        QImage strip(2, 400000, QImage::Format_RGB32);
        for (int y = 0; y < strip.height(); ++y)
            strip.setPixel(0, y, y < 200000 ? qRgb(200, 0, 0) : qRgb(0, 0, 200)),
                strip.setPixel(1, y, qRgb(0, 100, 0));
        const QImage wide = FlattenAndScale(strip, QSize(100, 2), 0);
        QCOMPARE(wide.pixel(49, 0), qRgb(200, 0, 0));
        QCOMPARE(wide.pixel(49, 1), qRgb(0, 0, 200));
        QCOMPARE(wide.pixel(50, 1), qRgb(0, 100, 0));

        // Aspect ratio is ignored; stretching keeps a flat colour flat.
        QImage dot(1, 1, QImage::Format_RGB32);
        dot.fill(qRgb(10, 200, 30));
        const QImage big = FlattenAndScale(dot, QSize(7, 3), 0);
        QCOMPARE(big.size(), QSize(7, 3));
        QCOMPARE(big.pixel(6, 2), qRgb(10, 200, 30));
    }

    // Every ratio, shrinking a little or a lot, stretching, and every row format: within a
    // level of the exact area mean, computed here in floating point.
    void areaMeanAtAnyRatio()
    {
        QImage noise(301, 203, QImage::Format_ARGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y,
                               qRgba(x * 7 % 256, y * 11 % 256, (x * y * 5) % 256,
                                     (x + y) % 3 ? 255 : (x * 13) % 256));
        const QRgb background = qRgb(40, 90, 200);
        QImage opaque; // the source of the format at hand, flattened at its own size
        auto mean = [&](QSize size, int x, int y, int channel) {
            const double sx = double(opaque.width()) / size.width();
            const double sy = double(opaque.height()) / size.height();
            double sum = 0;
            for (int j = int(y * sy); j < opaque.height() && j < (y + 1) * sy; ++j)
                for (int i = int(x * sx); i < opaque.width() && i < (x + 1) * sx; ++i) {
                    const double w =
                        (std::min<double>(i + 1, (x + 1) * sx) - std::max<double>(i, x * sx))
                        * (std::min<double>(j + 1, (y + 1) * sy) - std::max<double>(j, y * sy));
                    const QRgb p = opaque.pixel(i, j);
                    sum += w * (channel == 0 ? qRed(p) : channel == 1 ? qGreen(p) : qBlue(p));
                }
            return sum / (sx * sy);
        };
        const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32,
                                          QImage::Format_RGBA8888_Premultiplied,
                                          QImage::Format_RGB888};
        for (const QSize size : {QSize(200, 150), QSize(260, 190), QSize(151, 102), QSize(100, 60),
                                 QSize(40, 30), QSize(450, 320), QSize(301, 203)}) {
            for (const QImage::Format format : formats) {
                const QImage source = noise.convertToFormat(format);
                opaque = FlattenAndScale(source, source.size(), background);
                const QImage scaled = FlattenAndScale(source, size, background);
                QCOMPARE(scaled.size(), size);
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x) {
                        const QRgb got = scaled.pixel(x, y);
                        const int have[3] = {qRed(got), qGreen(got), qBlue(got)};
                        for (int c = 0; c < 3; ++c)
                            QVERIFY2(std::abs(have[c] - mean(size, x, y, c)) <= 1.5,
                                     qPrintable(QStringLiteral("%1x%2 format %3 at %4,%5")
                                                    .arg(size.width())
                                                    .arg(size.height())
                                                    .arg(int(format))
                                                    .arg(x)
                                                    .arg(y)));
                    }
            }
        }
    }

    void alphaFlattened()
    {
        QImage half(1, 1, QImage::Format_ARGB32);
        half.setPixel(0, 0, qRgba(255, 0, 0, 128));
        QVERIFY(Near(FlattenAndScale(half, QSize(1, 1), qRgb(255, 255, 255)).pixel(0, 0),
                     qRgb(255, 127, 127), 1));
        QImage premultiplied(1, 1, QImage::Format_RGBA8888_Premultiplied);
        const uchar bytes[4] = {128, 0, 0, 128};
        std::memcpy(premultiplied.bits(), bytes, 4);
        const QImage flat = FlattenAndScale(premultiplied, QSize(1, 1), qRgb(0, 0, 255));
        QVERIFY(Near(flat.pixel(0, 0), qRgb(128, 0, 127), 1));
        QCOMPARE(flat.format(), QImage::Format_RGB32);
        QCOMPARE(qAlpha(flat.pixel(0, 0)), 255);
    }

    // Files on disk give what their bytes in memory give: TIFF read by libtiff itself with
    // pread, the others through one buffer reused from a large file to smaller ones.
    void loadFromFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QImage q = fixtures::Quadrants(64, 30);
        QImage noise(301, 203, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb(x * 7 % 256, y * 11 % 256, (x * y * 5) % 256));
        const QList<std::pair<const char *, QByteArray>> files = {
            {"large.bmp", fixtures::Bmp(noise, BmpKind::Rgb24)},
            {"strips.tif", fixtures::Tiff(noise)},
            {"lzw-turned.tif", fixtures::Tiff(q, 3, true)},
            {"orientation-6.tif", fixtures::Tiff(q, 6)},
            {"small.png", Png(q)},
            {"small.jpg", fixtures::Encode(q, "JPEG", 90)},
            {"small.tga", fixtures::Tga(q, TgaKind::Rle24TopLeft)},
        };
        FileBuffer buffer;
        for (const auto &[name, bytes] : files) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
            file.close();
            const std::string path = QFile::encodeName(file.fileName()).toStdString();
            const QImage want = Thumb(bytes, QSize(10, 8), qRgb(30, 200, 90));
            QVERIFY2(!want.isNull(), name);
            QCOMPARE(LoadThumbnail(path, QSize(10, 8), qRgb(30, 200, 90), buffer), want);
        }
    }

    void loadByBytePath()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::string folder = QFile::encodeName(dir.path()).toStdString() + '/';
        // Not valid UTF-8, and a PNG extension on JPEG content: the content decides.
        const std::string odd = folder + "bild\xff\xfe.png";
        const QByteArray jpeg = fixtures::Encode(fixtures::Quadrants(64, 32), "JPEG", 95);
        const int fd = ::open(odd.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, jpeg.constData(), std::size_t(jpeg.size())), ssize_t(jpeg.size()));
        ::close(fd);
        const QImage thumb = LoadThumbnail(odd, QSize(4, 2), 0);
        QCOMPARE(thumb.size(), QSize(4, 2));
        CheckQuadrants(thumb, 30);

        QVERIFY(LoadThumbnail(folder + "missing.jpg", QSize(4, 2), 0).isNull());
        QVERIFY(LoadThumbnail(folder, QSize(4, 2), 0).isNull());
        const std::string empty = folder + "empty.png";
        ::close(::open(empty.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
        QVERIFY(LoadThumbnail(empty, QSize(4, 2), 0).isNull());
        // A FIFO with no writer must not block.
        const std::string fifo = folder + "fifo.jpg";
        QCOMPARE(::mkfifo(fifo.c_str(), 0644), 0);
        QVERIFY(LoadThumbnail(fifo, QSize(4, 2), 0).isNull());
        QVERIFY(LoadThumbnail(odd, QSize(0, 2), 0).isNull());
        ::unlink(odd.c_str()); // QTemporaryDir cannot name it
    }
};

QTEST_GUILESS_MAIN(TestThumbnail)
#include "tst_thumbnail.moc"
