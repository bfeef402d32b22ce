// Thumbnails keep their pictures' proportions: drawn centred in cells whose size, places and
// hit areas stay those of the thumbnail size, enlarged where the picture is smaller than its
// cell, and the same after the store keeps them only in compact form and in the drag picture.

#include "appfixture.h"

#include "../decode/fixtures.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {

QString WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The pictures on the board, in order: 2:3 portrait, 3:2 landscape, square, a landscape JPEG
// whose EXIF orientation turns it to a 2:3 portrait, and a small 2:3 portrait.
std::vector<std::string> MakeShapes(const QTemporaryDir &dir)
{
    QImage stored(150, 100, QImage::Format_RGB32);
    stored.fill(QColor(0, 0, 160));
    const QByteArray turned = fixtures::WithExifOrientation(fixtures::Encode(stored, "JPG", 95), 6);
    return {Bytes(WritePicture(dir.filePath("1.png"), Qt::red, "PNG", QSize(100, 150))),
            Bytes(WritePicture(dir.filePath("2.png"), Qt::green, "PNG", QSize(150, 100))),
            Bytes(WritePicture(dir.filePath("3.bmp"), Qt::magenta, "BMP", QSize(80, 80))),
            Bytes(WriteBytes(dir.filePath("4.jpg"), turned)),
            Bytes(WritePicture(dir.filePath("5.png"), Qt::darkCyan, "PNG", QSize(20, 30)))};
}

// The box of the pixels in cell that are not the board's background.
QRect DrawnBox(const QImage &shot, QRect cell, QColor background)
{
    QRect box;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (!Near(shot.pixel(x, y), background))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

class TestFitted : public QObject
{
    Q_OBJECT
private slots:
    void drawnCentredInProportion_data();
    void drawnCentredInProportion();
};

void TestFitted::drawnCentredInProportion_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("compact"); // a store that keeps only compact forms
    QTest::addColumn<QList<QSize>>("fitted");
    const QList<QSize> wide{{50, 75}, {100, 67}, {75, 75}, {50, 75}, {50, 75}};
    QTest::newRow("100x75") << "100x75" << false << wide;
    QTest::newRow("100x75, compact forms") << "100x75" << true << wide;
    QTest::newRow("75x100") << "75x100" << false
                            << QList<QSize>{{67, 100}, {75, 50}, {75, 75}, {67, 100}, {67, 100}};
    QTest::newRow("120x120") << "120x120" << false
                             << QList<QSize>{
                                    {80, 120}, {120, 80}, {120, 120}, {80, 120}, {80, 120}};
}

void TestFitted::drawnCentredInProportion()
{
    QFETCH(QString, size);
    QFETCH(bool, compact);
    QFETCH(QList<QSize>, fitted);
    QTemporaryDir dir;
    App app(compact ? 1 : ThumbStore::DefaultBudget());
    app.Show();
    app.window.resize(800, 600); // one row
    QTRY_COMPARE(app.window.size(), QSize(800, 600));
    app.window.findChild<QLineEdit *>("sizeField")->setText(size);
    QTest::mouseClick(app.window.findChild<QPushButton *>("applySize"), Qt::LeftButton);
    app.Add(MakeShapes(dir));
    QCOMPARE(app.state.list.Size(), 5L);
    const QSize cell = app.state.thumbSize;
    const QImage shot = app.Viewport()->grab().toImage();
    const QColor background = app.Board()->Background();
    for (long i = 0; i < 5; ++i) {
        const QString where = QStringLiteral("entry %1").arg(i);
        // The cell is where the thumbnail size puts it, whatever the picture.
        const QRect imageCell = app.Board()->ImageRect(i);
        QCOMPARE(imageCell, QRect(5 + int(i) * (cell.width() + 5), 5, cell.width(), cell.height()));
        QVERIFY2(!compact || app.state.thumbs.IsCompact(app.state.list[i].image),
                 qPrintable(where));
        const QSize want = fitted[int(i)];
        const QRect centred(imageCell.left() + (cell.width() - want.width()) / 2,
                            imageCell.top() + (cell.height() - want.height()) / 2, want.width(),
                            want.height());
        QCOMPARE(app.Board()->PictureRect(i), centred);
        QCOMPARE(DrawnBox(shot, imageCell, background), centred);
        // A point on the bare part of the cell still hits its entry.
        if (want != cell) {
            const QPoint bare =
                want.width() < cell.width() ? imageCell.topLeft() : imageCell.bottomLeft();
            QVERIFY2(Near(shot.pixel(bare), background, 0), qPrintable(where));
            QCOMPARE(app.Board()->EntryAt(bare), i);
        }
    }
    // The drag picture keeps the proportions too (2:3 to within a pixel).
    const QPixmap drag = app.Controller().DragPicture(0);
    QVERIFY2(std::abs(drag.width() * 3 - drag.height() * 2) <= 3,
             qPrintable(QStringLiteral("%1x%2").arg(drag.width()).arg(drag.height())));
}

QTEST_MAIN(TestFitted)
#include "tst_fitted.moc"
