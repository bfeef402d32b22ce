// The camera's own preview as a stand-in thumbnail: when it is plausible, and that it comes
// out cropped, turned and fitted as the true thumbnail would.

#include "decode/decode.h"
#include "decode/standin.h"

#include "fixtures.h"

#include <QTemporaryFile>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace tavrelo;
using namespace fixtures;

namespace {

// Builds solid red JPEG photos with a blue Exif preview, so one pixel tells which of the two a
// result was made from. PhotoWithPreview encodes the photo and embeds the drawing from
// PreviewPicture; the tests hand those bytes to JpegStandIn, or go through a file and
// StandInDescriptor. A null image stands for a refusal. ContentRect is tested by itself on an
// uncompressed image, where the bar edges are exact to the row.
const QRgb kPhoto = qRgb(220, 30, 30);   // the true picture
const QRgb kPreview = qRgb(30, 30, 220); // what its preview shows

// A preview canvas of canvas size with a picture of content size centred on black (the
// letterbox); the left half green when marked, so that turns show.
QImage PreviewPicture(QSize canvas, QSize content, bool marked)
{
    QImage image(canvas, QImage::Format_RGB32);
    image.fill(Qt::black);
    // A 160x106 picture on a 160x120 canvas starts at row (120 - 106) / 2 = 7 and ends at row 112,
    // leaving 7 black rows above and below.
    const QRect area(
        QPoint((canvas.width() - content.width()) / 2, (canvas.height() - content.height()) / 2),
        content);
    // QRect's bottom() and right() are the last row and column inside, hence <=. A 0x0 content
    // puts them before top and left, so the loops draw nothing and the canvas stays black.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            image.setPixel(x, y, marked && x < area.center().x() ? qRgb(30, 200, 30) : kPreview);
    return image;
}

QByteArray PhotoWithPreview(QSize stored, QSize canvas, QSize content, int orientation,
                            bool marked = false)
{
    QImage photo(stored, QImage::Format_RGB32);
    photo.fill(kPhoto);
    const QByteArray jpeg = Encode(photo, "jpeg", 90);
    // The default QSize() is -1x-1 and so empty: the photo goes out without a preview, and
    // orientation is not used.
    if (canvas.isEmpty())
        return jpeg;
    return WithExifThumbnail(jpeg, Encode(PreviewPicture(canvas, content, marked), "jpeg", 95),
                             orientation);
}

bool Near(QRgb a, QRgb b)
{
    // JPEG is lossy, so each channel may be off by less than 40. The test colours lie much further
    // apart: photo and preview differ by 190 in red and in blue, the marked and plain halves by
    // 170 in green.
    return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40
           && std::abs(qBlue(a) - qBlue(b)) < 40;
}

} // namespace

class TestStandIn : public QObject
{
    Q_OBJECT
private slots:
    void plausible_data()
    {
        QTest::addColumn<QSize>("stored");  // the photo, as stored
        QTest::addColumn<QSize>("canvas");  // its preview; empty: none
        QTest::addColumn<QSize>("content"); // of that, the picture inside black bars
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("cell");
        QTest::addColumn<QSize>("expected"); // the stand-in's size; empty: refused

        QTest::newRow("4:3 preview of a 4:3 photo")
            << QSize(1600, 1200) << QSize(160, 120) << QSize(160, 120) << 1 << QSize(100, 75)
            << QSize(100, 75);
        // The size follows the photo, not the crop: 100 * 1200 / 1800 rounds to 67, while the
        // 160x106 crop would give 66. The crop's ratio of 1.51 is close enough to the photo's 1.5.
        QTest::newRow("letterboxed 3:2 preview, accepted after cropping")
            << QSize(1800, 1200) << QSize(160, 120) << QSize(160, 106) << 1 << QSize(100, 75)
            << QSize(100, 67);
        QTest::newRow("pillarboxed 2:3 preview of a portrait photo")
            << QSize(1200, 1800) << QSize(120, 160) << QSize(106, 160) << 1 << QSize(100, 75)
            << QSize(50, 75);
        QTest::newRow("4:3 preview of a 16:9 photo, refused")
            << QSize(1600, 900) << QSize(160, 120) << QSize(160, 120) << 1 << QSize(100, 75)
            << QSize();
        QTest::newRow("3:2 photo with an unboxed 4:3 preview, refused")
            << QSize(1800, 1200) << QSize(160, 120) << QSize(160, 120) << 1 << QSize(100, 75)
            << QSize();
        QTest::newRow("half the fitted size, accepted")
            << QSize(1600, 1200) << QSize(160, 120) << QSize(160, 120) << 1 << QSize(320, 240)
            << QSize(320, 240);
        // The fitted width is 400 and the preview has 160, less than half; in the row above, 160
        // is exactly half of 320 and passes.
        QTest::newRow("under half the fitted size, refused")
            << QSize(1600, 1200) << QSize(160, 120) << QSize(160, 120) << 1 << QSize(400, 300)
            << QSize();
        // A quarter turn swaps the sides before fitting: 1200x1600 at height 75 is 56.25 wide, so
        // 56.
        QTest::newRow("orientation 6 turns the stand-in upright")
            << QSize(1600, 1200) << QSize(160, 120) << QSize(160, 120) << 6 << QSize(100, 75)
            << QSize(56, 75);
        QTest::newRow("letterboxed and turned by orientation 8")
            << QSize(1800, 1200) << QSize(160, 120) << QSize(160, 106) << 8 << QSize(100, 75)
            << QSize(50, 75);
        // Here a preview does exist, unlike in the last row, but it holds nothing except black.
        QTest::newRow("a preview all black, refused")
            << QSize(1600, 1200) << QSize(160, 120) << QSize(0, 0) << 1 << QSize(100, 75)
            << QSize();
        QTest::newRow("no orientation tag at all")
            << QSize(1600, 1200) << QSize(160, 120) << QSize(160, 120) << 0 << QSize(100, 75)
            << QSize(100, 75);
        QTest::newRow("no Exif thumbnail")
            << QSize(1600, 1200) << QSize() << QSize() << 1 << QSize(100, 75) << QSize();
    }
    void plausible()
    {
        QFETCH(QSize, stored);
        QFETCH(QSize, canvas);
        QFETCH(QSize, content);
        QFETCH(int, orientation);
        QFETCH(QSize, cell);
        QFETCH(QSize, expected);
        const QByteArray bytes = PhotoWithPreview(stored, canvas, content, orientation, true);
        const QImage standIn = JpegStandIn(
            {reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size())},
            cell, qRgb(0, 0, 0));
        if (expected.isEmpty()) {
            QVERIFY(standIn.isNull());
            return;
        }
        QCOMPARE(standIn.size(), expected);
        // The marked (left) half of the stored preview ends where the orientation takes it.
        const QPoint marked = orientation == 6 ? QPoint(expected.width() / 2, 2)
                              : orientation == 8
                                  ? QPoint(expected.width() / 2, expected.height() - 3)
                                  : QPoint(2, expected.height() / 2);
        // Mirrors the marked point through the image centre, into the other half. At 100x75, (2,
        // 37) gives (97, 37); at 56x75 under orientation 6, (28, 2) gives (27, 72).
        const QPoint plain = QPoint(expected.width() - 1, expected.height() - 1) - marked;
        QVERIFY2(Near(standIn.pixel(marked), qRgb(30, 200, 30)), "the marked half");
        QVERIFY2(Near(standIn.pixel(plain), kPreview), "the preview, not the photo");
    }

    // Bars come off in pairs, as a letterbox has them; dark rows on one side are picture.
    void barsComeOffInPairs_data()
    {
        QTest::addColumn<int>("topRows");
        QTest::addColumn<int>("bottomRows");
        QTest::addColumn<QRect>("content");
        QTest::newRow("letterbox") << 7 << 7 << QRect(0, 7, 160, 106);
        QTest::newRow("letterbox a row off centre") << 7 << 8 << QRect(0, 7, 160, 105);
        QTest::newRow("a dark sky") << 30 << 0 << QRect(0, 0, 160, 120);
        // One row against none differs by one, as 7 against 8 does, so it comes off; 30 against
        // none stays as picture.
        QTest::newRow("one dark row at the bottom") << 0 << 1 << QRect(0, 0, 160, 119);
    }
    void barsComeOffInPairs()
    {
        QFETCH(int, topRows);
        QFETCH(int, bottomRows);
        QFETCH(QRect, content);
        QImage preview(160, 120, QImage::Format_RGB32);
        preview.fill(kPreview);
        // The bar rows are (12, 10, 8), not pure black: a very dark tone has to count as bar too.
        for (int y = 0; y < 120; ++y)
            if (y < topRows || y >= 120 - bottomRows)
                for (int x = 0; x < 160; ++x)
                    preview.setPixel(x, y, qRgb(12, 10, 8));
        QCOMPARE(ContentRect(preview), content);
    }

    // Through a file: only the stand-in is read, and non-JPEGs have none.
    void fromDescriptor()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(PhotoWithPreview(QSize(1600, 1200), QSize(160, 120), QSize(160, 120), 1));
        // The reads go through a second descriptor, which sees only what has left the
        // QTemporaryFile's own buffer.
        file.flush();
        const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        FileBuffer buffer;
        const QImage standIn = StandInDescriptor(fd, QSize(100, 75), 0, buffer);
        QCOMPARE(standIn.size(), QSize(100, 75));
        QVERIFY(Near(standIn.pixel(50, 37), kPreview));
        const QImage truePicture = DecodeDescriptor(fd, QSize(100, 75), 0, buffer);
        QVERIFY(Near(truePicture.pixel(50, 37), kPhoto));
        ::close(fd);

        QTemporaryFile png;
        QVERIFY(png.open());
        png.write(Encode(PreviewPicture(QSize(160, 120), QSize(160, 120), false), "png"));
        png.flush();
        const int pngFd = ::open(QFile::encodeName(png.fileName()).constData(), O_RDONLY);
        QVERIFY(StandInDescriptor(pngFd, QSize(100, 75), 0, buffer).isNull());
        ::close(pngFd);
    }
};

QTEST_GUILESS_MAIN(TestStandIn)
#include "tst_standin.moc"
