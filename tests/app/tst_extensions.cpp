// Every extension of the shared list is decoded when added through the real command, in any
// letter case: the name decides that a decode is tried, the content which decoder reads it.

#include "appfixture.h"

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
    QTest::newRow("tif") << "x.tif" << fixtures::Tiff(image);
    QTest::newRow("TIF") << "x.TIF" << fixtures::Tiff(image, 1, true);
    QTest::newRow("jpe") << "x.jpe" << fixtures::Encode(image, "JPG", 95);
    QTest::newRow("jfif") << "x.JFIF" << fixtures::Encode(image, "JPG", 95);
    QTest::newRow("ico") << "x.ico" << fixtures::Ico(small, image, false);
    QTest::newRow("ico with PNG") << "x.Ico" << fixtures::Ico(small, image, true);
    QTest::newRow("dib") << "x.dib" << fixtures::Bmp(image, fixtures::BmpKind::Rgb24);
    QTest::newRow("j2k") << "x.j2k" << fixtures::J2k(image, 3);
    QTest::newRow("j2c") << "x.J2C" << fixtures::J2k(image, 2);
    QTest::newRow("jpc") << "x.jpc" << fixtures::J2k(image, 1);
}

void TestExtensions::decoded()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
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
