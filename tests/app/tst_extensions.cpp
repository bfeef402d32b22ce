// Every extension of the shared list is decoded when added through the real command, in any
// letter case: the name decides that a decode is tried, the content which decoder reads it.

#include "appfixture.h"

#include "../decode/encoders.h"
#include "../decode/fixtures.h"

#include <QTemporaryDir>

using namespace tavrelo;
using namespace tavrelo::test;

class TestExtensions : public QObject
{
    Q_OBJECT
private slots:
    void decoded_data();
    void decoded();
};

void TestExtensions::decoded_data()
{
    const QImage image = fixtures::Quadrants(64, 48);
    const QImage small = fixtures::Quadrants(16, 16);
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("missing");
    QTest::newRow("tif") << "x.tif" << fixtures::Tiff(image) << QString();
    QTest::newRow("TIF") << "x.TIF" << fixtures::Tiff(image, 1, true) << QString();
    QTest::newRow("jpe") << "x.jpe" << fixtures::Encode(image, "JPG", 95) << QString();
    QTest::newRow("jfif") << "x.JFIF" << fixtures::Encode(image, "JPG", 95) << QString();
    QTest::newRow("ico") << "x.ico" << fixtures::Ico(small, image, false) << QString();
    QTest::newRow("ico with PNG") << "x.Ico" << fixtures::Ico(small, image, true) << QString();
    QTest::newRow("dib") << "x.dib" << fixtures::Bmp(image, fixtures::BmpKind::Rgb24) << QString();
    QTest::newRow("j2k") << "x.j2k" << fixtures::J2k(image, 3) << QString();
    QTest::newRow("j2c") << "x.J2C" << fixtures::J2k(image, 2) << QString();
    QTest::newRow("jpc") << "x.jpc" << fixtures::J2k(image, 1) << QString();
    // The newer formats, each under an extension in another letter case too.
    QString why;
    auto row = [&](const char *tag, const char *name, const QByteArray &bytes) {
        QTest::newRow(tag) << name << bytes << why;
        why.clear();
    };
    using fixtures::RunEncoder;
    row("heic", "x.heic", fixtures::Heif(image, {}, &why));
    row("HEIF", "x.HEIF", fixtures::Heif(image, {false, 0, 6, 6}, &why));
    row("hif", "x.Hif", fixtures::Heif(image, {}, &why));
    row("avif", "x.AVIF", RunEncoder("avifenc", {"input.png", "o.avif"}, image, "o.avif", &why));
    row("webp", "x.WebP",
        RunEncoder("cwebp", {"-q", "95", "input.png", "-o", "o.webp"}, image, "o.webp", &why));
    row("jxl", "x.JXL", RunEncoder("cjxl", {"input.png", "o.jxl"}, image, "o.jxl", &why));
    row("gif", "x.GIF", RunEncoder("convert", {"input.png", "o.gif"}, image, "o.gif", &why));
    row("jp2", "x.JP2",
        RunEncoder("opj_compress", {"-i", "input.png", "-o", "o.jp2"}, image, "o.jp2", &why));
    row("jpx", "x.jpx",
        RunEncoder("opj_compress", {"-i", "input.png", "-o", "o.jp2"}, image, "o.jp2", &why));
    // The preview covers the cell, as a camera's does: its colours are exact, a development's
    // are LibRaw's.
    row("dng", "x.DNG", fixtures::Dng(image, fixtures::Quadrants(128, 96)));
    row("cr2", "x.Cr2", fixtures::Cr2LikeTiff(fixtures::Encode(image, "JPG", 95)));
}

void TestExtensions::decoded()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, missing);
    if (bytes.isEmpty())
        QSKIP(qPrintable(missing));
    QTemporaryDir dir;
    const QString path = WriteText(dir.filePath(name), bytes);

    App app;
    app.Show();
    app.Add({Bytes(path)});
    QCOMPARE(app.state.list.Size(), 1L);
    QVERIFY2(app.state.list[0].image != kPlaceholderThumb, "placeholder instead of a thumbnail");
    // Red top left, white bottom right, as the fixture draws it.
    const QRect cell = app.Board()->ImageRect(0);
    const QImage shot = app.Viewport()->grab().toImage();
    QVERIFY(Near(shot.pixel(cell.topLeft() + QPoint(cell.width() / 4, cell.height() / 4)),
                 QColor(255, 0, 0), 40));
    QVERIFY(Near(shot.pixel(cell.bottomRight() - QPoint(cell.width() / 4, cell.height() / 4)),
                 QColor(255, 255, 255), 40));
}

QTEST_MAIN(TestExtensions)
#include "tst_extensions.moc"
