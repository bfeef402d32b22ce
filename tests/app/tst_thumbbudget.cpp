// The board beyond its thumbnail budget, through the real window: every cell shows its own
// picture wherever it is scrolled to, and moves, size changes and the rename keep working
// while most thumbnails are held in their compact form.

#include "appfixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {

constexpr int kPictures = 90;
// Six decoded thumbnails of 100 x 75: far fewer than one screen holds.
constexpr std::size_t kBudget = 6 * 100 * 75 * 4;

QColor ColourOf(int i)
{
    return QColor::fromHsv((i * 37) % 360, 200, 80 + (i * 53) % 170);
}

// Every entry whose image cell is fully in view shows the picture of its file.
void CheckVisibleCells(App &app, const std::vector<std::string> &paths)
{
    const QImage shot = app.Viewport()->grab().toImage();
    int checked = 0;
    for (long i = 0; i < app.state.list.Size(); ++i) {
        const QRect cell = app.Board()->ImageRect(i);
        if (!shot.rect().contains(cell))
            continue;
        const auto file = std::find(paths.begin(), paths.end(), app.state.list[i].path);
        QVERIFY(file != paths.end());
        const QColor expected = ColourOf(int(file - paths.begin()));
        QVERIFY2(Near(shot.pixel(cell.center()), expected, 8),
                 qPrintable(QStringLiteral("entry %1").arg(i)));
        ++checked;
    }
    QVERIFY2(checked >= 8, qPrintable(QString::number(checked)));
}

} // namespace

class TestThumbBudget : public QObject
{
    Q_OBJECT
private slots:
    void boardBeyondBudget();
    void screensAroundDecodedWhenIdle();
};

void TestThumbBudget::boardBeyondBudget()
{
    QTemporaryDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < kPictures; ++i) {
        paths.push_back(
            Bytes(WritePicture(dir.filePath(QStringLiteral("p%1.png").arg(i, 3, 10, QChar('0'))),
                               ColourOf(i), "PNG", QSize(100, 75))));
    }
    App app(kBudget);
    app.window.resize(800, 600);
    app.Show();
    app.Add(paths);
    QCOMPARE(app.state.list.Size(), long(kPictures));
    QVERIFY(app.state.thumbs.DecodedBytes() <= kBudget);
    QVERIFY(app.state.thumbs.CompactBytes() > 0);

    QScrollBar *bar = app.Board()->verticalScrollBar();
    CheckVisibleCells(app, paths);
    bar->setValue(bar->maximum());
    CheckVisibleCells(app, paths);
    bar->setValue(bar->maximum() / 2);
    CheckVisibleCells(app, paths);

    // A move of entries that are only compact now: they travel with their pictures.
    bar->setValue(0);
    for (long i = 0; i < app.state.list.Size(); ++i)
        app.state.list[i].state =
            i >= kPictures - 3 ? SelectionState::Selected : SelectionState::None;
    QVERIFY(!app.state.thumbs.IsDecoded(app.state.list[kPictures - 1].image));
    app.Controller().MoveSelectedTo(0);
    QCOMPARE(app.state.list[2].path, paths.back());
    CheckVisibleCells(app, paths);

    // A size change rebuilds every thumbnail into the budget.
    app.window.findChild<QLineEdit *>("sizeField")->setText("160x120");
    QTest::mouseClick(app.window.findChild<QPushButton *>("applySize"), Qt::LeftButton);
    QCOMPARE(app.state.thumbSize, QSize(160, 120));
    QVERIFY(app.state.thumbs.DecodedBytes() <= kBudget);
    for (long i = 0; i < app.state.list.Size(); ++i)
        QCOMPARE(app.state.thumbs.Pixmap(app.state.list[i].image).size(), QSize(160, 120));
    bar->setValue(bar->maximum());
    CheckVisibleCells(app, paths);

    // The rename keeps every thumbnail, compact or not.
    std::vector<ThumbId> ids;
    for (long i = 0; i < app.state.list.Size(); ++i)
        ids.push_back(app.state.list[i].image);
    app.dialogs.patterns.push_back("r_$$$.%END%");
    app.Controller().RenameAll();
    QVERIFY(app.dialogs.errors.isEmpty());
    for (long i = 0; i < app.state.list.Size(); ++i) {
        QCOMPARE(app.state.list[i].image, ids[std::size_t(i)]);
        const auto at = std::find(paths.begin(), paths.end(), app.state.list[i].path);
        QVERIFY(at == paths.end()); // renamed
    }
    bar->setValue(0);
    const QImage shot = app.Viewport()->grab().toImage();
    QVERIFY(Near(shot.pixel(app.Board()->ImageRect(2).center()), ColourOf(kPictures - 1), 8));
}

void TestThumbBudget::screensAroundDecodedWhenIdle()
{
    // Room for 150 of 240 thumbnails: the top of the board is compact after adding.
    QTemporaryDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 240; ++i) {
        paths.push_back(
            Bytes(WritePicture(dir.filePath(QStringLiteral("p%1.png").arg(i, 3, 10, QChar('0'))),
                               ColourOf(i), "PNG", QSize(100, 75))));
    }
    App app(150 * 100 * 75 * 4);
    app.window.resize(400, 300);
    app.Show();
    app.Add(paths);
    const BoardGeometry geometry = app.Board()->Geometry();
    const long columns = geometry.Columns();
    const long screenRows = long(geometry.RowAt(app.Viewport()->height() - 1)) + 1;
    const long prepared = 3 * screenRows * columns; // the view and two screens below it
    QVERIFY(app.state.thumbs.IsCompact(app.state.list[prepared - 1].image));
    QVERIFY(app.state.thumbs.IsCompact(app.state.list[prepared].image));

    app.Viewport()->repaint();
    QTRY_VERIFY(app.state.thumbs.IsDecoded(app.state.list[prepared - 1].image));
    for (long i = 0; i < prepared; ++i)
        QVERIFY2(app.state.thumbs.IsDecoded(app.state.list[i].image),
                 qPrintable(QString::number(i)));
    // Not beyond the screens around the view.
    QVERIFY(app.state.thumbs.IsCompact(app.state.list[prepared].image));
    QVERIFY(app.state.thumbs.IsCompact(app.state.list[prepared + 2 * columns].image));
}

QTEST_MAIN(TestThumbBudget)
#include "tst_thumbbudget.moc"
