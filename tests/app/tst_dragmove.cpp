// Drag reordering on the offscreen platform, which cannot run a real drag: the drop events
// are built here and delivered to the board while the board believes its drag is running.
#include "appfixture.h"

#include "app/qtbridge.h"
#include "base/paths.h"

#include "fs/urilist.h"

#include "../fetch.h"

#include <QDragLeaveEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {

// One left press and release on entry index's image cell, Shift as given.
void Click(App &app, long index, bool shift = false)
{
    app.Board()->SetModifierSource([shift] { return shift ? Qt::ShiftModifier : Qt::NoModifier; });
    const QPoint at = app.Board()->ImageRect(index).center();
    QTest::mousePress(app.Viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(app.Viewport(), Qt::LeftButton, {}, at);
}

// The viewport point for a named place on the board as drawn.
QPoint DropPoint(App &app, const QString &where)
{
    // "left 3", "right 3", "gap 3" (just right of its cell) or "end" (below the last row)
    const QStringList parts = where.split(' ');
    if (parts[0] == "end")
        return QPoint(10, app.Board()->ImageRect(app.state.list.Size() - 1).bottom() + 60);
    const QRect cell = app.Board()->ImageRect(parts[1].toLong());
    if (parts[0] == "gap")
        return QPoint(cell.right() + 3, cell.center().y());
    return parts[0] == "left" ? cell.center() - QPoint(20, 0) : cell.center() + QPoint(20, 0);
}

// Qt delivers a drop to the widget that took the drag's enter event: send that first.
void EnterDrag(App &app, QPoint point, const QMimeData *data)
{
    QDragEnterEvent enter(point, Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(app.Viewport(), &enter);
}

// A drag that moved to point over the board and rests there.
void HoverDrag(App &app, QPoint point, const QMimeData *data)
{
    QDragMoveEvent move(point, Qt::CopyAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(app.Viewport(), &move);
    QVERIFY(move.isAccepted());
}

// What a drag from entry index that ends on our own board at point does.
bool DragWithinBoard(App &app, long index, QPoint point)
{
    std::unique_ptr<QMimeData> data = app.Controller().BeginDrag(index);
    if (!data)
        return false;
    EnterDrag(app, point, data.get());
    QDropEvent drop(point, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(app.Viewport(), &drop);
    const Qt::DropAction result = drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    app.Controller().FinishDrag(result);
    return true;
}

} // namespace

class TestDragMove : public QObject
{
    Q_OBJECT
private slots:
    void moveWithinBoard_data();
    void moveWithinBoard();
    void dragDataCarriesSelectionInOrder();
    void dragPicture_data();
    void dragPicture();
    void wideThumbnailDropFollowsRows();
    void markerShowsWhereItLands_data();
    void markerShowsWhereItLands();
    void scrollWhileDragging();
    void scrollSidewaysWhileDragging();
    void dropTakenByAnotherProgram();
    void refusedOrCancelledChangesNothing();
    void dropOfAnotherInstanceAddsFiles();
    void uriListRoundTrip_data();
    void uriListRoundTrip();
};

void TestDragMove::moveWithinBoard_data()
{
    QTest::addColumn<QString>("clicks"); // "A", "+C" is a Shift-click, separated by blanks
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("order");
    QTest::newRow("A onto right half of D") << "A"
                                            << "right 3"
                                            << "BCDAE";
    QTest::newRow("E onto left half of A") << "E"
                                           << "left 0"
                                           << "EABCD";
    QTest::newRow("A onto left half of B stays") << "A"
                                                 << "left 1"
                                                 << "ABCDE";
    QTest::newRow("C onto right half of A") << "C"
                                            << "right 0"
                                            << "ACBDE";
    QTest::newRow("A B C, press on B, to the end") << "A +C B"
                                                   << "end"
                                                   << "DEABC";
    QTest::newRow("press on D after a click on A: D alone") << "A D"
                                                            << "left 2"
                                                            << "ABDCE";
    QTest::newRow("B to D range to the end") << "B +D"
                                             << "end"
                                             << "AEBCD";
}

void TestDragMove::moveWithinBoard()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    // Four per row, so that E starts a second row.
    app.window.resize(530, 300);
    app.Add(MakeLetters(dir, 5));
    QTRY_COMPARE(app.Board()->Geometry().Columns(), 4L);
    std::map<std::string, ThumbId> thumbs;
    for (const Entry &entry : app.state.list)
        thumbs[entry.path] = entry.image;
    const std::size_t pixmaps = app.state.thumbs.Count();

    long pressed = -1;
    for (const QString &click : FETCHED(QString, clicks).split(' ')) {
        const bool shift = click.startsWith('+');
        pressed = click.back().unicode() - 'A';
        Click(app, pressed, shift);
    }
    const long anchor = app.state.anchor.index;
    QVERIFY(DragWithinBoard(app, pressed, DropPoint(app, FETCHED(QString, where))));

    QCOMPARE(Letters(app.state.list), FETCHED(QString, order));
    // The entries moved with their thumbnails; nothing was decoded or freed.
    for (const Entry &entry : app.state.list) {
        QCOMPARE(entry.image, thumbs[entry.path]);
        QCOMPARE(entry.state,
                 SelectionState::None); // the dragged ones come out plain, the rest were plain
    }
    QCOMPARE(app.state.thumbs.Count(), pixmaps);
    QCOMPARE(app.state.anchor.index, anchor);
    QCOMPARE(app.state.list.CursorIndex(), 4L);
}

void TestDragMove::dragDataCarriesSelectionInOrder()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    const std::vector<std::string> paths = MakeLetters(dir, 5);
    app.Add(paths);
    Click(app, 1);
    Click(app, 3, true);
    // A right-click takes C out of the group; the press on B starts the group's drag.
    const QPoint c = app.Board()->ImageRect(2).center();
    QTest::mousePress(app.Viewport(), Qt::RightButton, {}, c);
    QTest::mouseRelease(app.Viewport(), Qt::RightButton, {}, c);
    Click(app, 1);
    // D is a shot: its sidecar travels with it.
    app.state.list[3].companions = std::make_shared<Companions>(Companions{{"D.xmp", {}, true}});
    std::unique_ptr<QMimeData> data = app.Controller().BeginDrag(1);
    QVERIFY(data);
    QCOMPARE(DecodeUriList(data->data("text/uri-list").toStdString()),
             (std::vector<std::string>{paths[1], paths[3], FolderPart(paths[3]) + "D.xmp"}));
    const QByteArray token = app.Controller().DragToken();
    QVERIFY(!token.isEmpty());
    QCOMPARE(data->data(BoardDragType()), token);
    app.Controller().FinishDrag(Qt::IgnoreAction);
    QVERIFY(app.Controller().DragToken().isEmpty());
    // Each drag has a token of its own.
    data = app.Controller().BeginDrag(1);
    QVERIFY(app.Controller().DragToken() != token);
    app.Controller().FinishDrag(Qt::IgnoreAction);
    // The moved entries come out plain.
    QVERIFY(DragWithinBoard(app, 1, DropPoint(app, "left 0")));
    QCOMPARE(Letters(app.state.list), QString("BDACE"));
    for (const Entry &entry : app.state.list)
        QCOMPARE(entry.state, SelectionState::None);

    // Nothing selected: no drag.
    Click(app, 0);
    app.state.list[0].state = SelectionState::None;
    QVERIFY(!app.Controller().BeginDrag(0));
}

void TestDragMove::dragPicture_data()
{
    QTest::addColumn<QString>("size"); // of the thumbnails
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<std::size_t>("budget"); // of decoded thumbnail bytes
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("badge");
    const std::size_t plenty = 1 << 24;
    QTest::newRow("one entry, shrunk") << "100x75"
                                       << "B" << plenty << QSize(64, 48) << false;
    QTest::newRow("three entries: a badge") << "100x75"
                                            << "B +D" << plenty << QSize(64, 48) << true;
    // The 4:3 picture keeps its proportions in a tall cell.
    QTest::newRow("tall cell") << "60x120"
                               << "B" << plenty << QSize(60, 45) << false;
    // The badge (16 x 16 here) covers at most a quarter of the thumbnail.
    QTest::newRow("small thumbnail, not enlarged") << "40x30"
                                                   << "A +B B" << plenty << QSize(40, 31) << true;
    QTest::newRow("tiny thumbnail, room for the badge")
        << "8x6"
        << "A +F B" << plenty << QSize(20, 19) << true;
    QTest::newRow("held in compact form") << "100x75"
                                          << "A +F B" << std::size_t(1) << QSize(64, 48) << true;
}

// The drag carries the pressed thumbnail, shrunk, with a count when more than one entry
// travels.
void TestDragMove::dragPicture()
{
    QTemporaryDir dir;
    App app(FETCHED(std::size_t, budget));
    app.Show();
    app.Add(MakeLetters(dir, 6));
    app.Controller().ApplyThumbSize(FETCHED(QString, size).toStdString());
    long pressed = -1;
    for (const QString &click : FETCHED(QString, clicks).split(' ')) {
        pressed = click.back().unicode() - 'A';
        Click(app, pressed, click.startsWith('+'));
    }
    const ThumbId thumb = app.state.list[pressed].image;
    QTRY_VERIFY(!app.Viewport()->grab().isNull());
    if (FETCHED(std::size_t, budget) < 1000)
        QVERIFY(!app.state.thumbs.IsDecoded(thumb));
    QVERIFY(app.Controller().BeginDrag(pressed));
    const QImage picture = app.Controller().DragPicture(pressed).toImage();
    app.Controller().FinishDrag(Qt::IgnoreAction);

    QCOMPARE(picture.size(), FETCHED(QSize, picture));
    const QColor colour = QColor::fromHsv(60 * int(pressed), 255, 200); // as MakeLetters made it
    const QPoint bottomLeft(2, picture.height() - 2);
    QVERIFY(Near(picture.pixel(bottomLeft), colour));
    const QColor highlight = app.Board()->palette().color(QPalette::Highlight);
    const QRgb corner = picture.pixel(picture.width() - 2, 8);
    if (FETCHED(bool, badge))
        QVERIFY(Near(corner, highlight, 8));
    else
        QVERIFY(Near(corner, colour));
}

// A thumbnail wider than the board stands alone in its row: a drop follows the rows.
void TestDragMove::wideThumbnailDropFollowsRows()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 5));
    app.Controller().ApplyThumbSize("600x40");
    QCOMPARE(app.Board()->Geometry().Columns(), 1L);
    Click(app, 0);
    QVERIFY(DragWithinBoard(app, 0, DropPoint(app, "left 3")));
    QCOMPARE(Letters(app.state.list), QString("BCADE"));
    Click(app, 1);
    QVERIFY(DragWithinBoard(app, 1, DropPoint(app, "right 3")));
    QCOMPARE(Letters(app.state.list), QString("BADCE"));
}

void TestDragMove::markerShowsWhereItLands_data()
{
    QTest::addColumn<QString>("size"); // of the thumbnails
    QTest::addColumn<QString>("where");
    QTest::addColumn<long>("gap");
    QTest::addColumn<QString>("beside"); // where the bar stands: "left C", "below D"
    QTest::addColumn<QString>("order");  // after B was dropped there
    QTest::newRow("start") << "100x75"
                           << "left 0" << 0L << "left A"
                           << "BACDEF";
    QTest::newRow("middle of a row") << "100x75"
                                     << "right 2" << 3L << "left D"
                                     << "ACBDEF";
    QTest::newRow("row end") << "100x75"
                             << "gap 3" << 4L << "right D"
                             << "ACDBEF";
    QTest::newRow("next row's start") << "100x75"
                                      << "left 4" << 4L << "left E"
                                      << "ACDBEF";
    QTest::newRow("after the last entry") << "100x75"
                                          << "left 7" << 6L << "right F"
                                          << "ACDEFB";
    QTest::newRow("below the last row") << "100x75"
                                        << "end" << 6L << "right F"
                                        << "ACDEFB";
    QTest::newRow("wide thumbnail, left half") << "600x40"
                                               << "left 2" << 2L << "above C"
                                               << "ABCDEF";
    QTest::newRow("wide thumbnail, right half") << "600x40"
                                                << "right 2" << 3L << "below C"
                                                << "ACBDEF";
}

// The marker during a drag stands in the gap the drop then lands in, drawn beside the right
// cell; it goes with the drop.
void TestDragMove::markerShowsWhereItLands()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.window.resize(530, 300); // four per row
    app.Add(MakeLetters(dir, 6));
    app.Controller().ApplyThumbSize(FETCHED(QString, size).toStdString());
    BoardView *board = app.Board();
    QVERIFY(!board->AutoScrolling());
    Click(app, 1);
    std::unique_ptr<QMimeData> data = app.Controller().BeginDrag(1);
    QVERIFY(data);
    const QPoint point = DropPoint(app, FETCHED(QString, where));
    EnterDrag(app, point + QPoint(0, 5), data.get());
    HoverDrag(app, point, data.get());
    QVERIFY(!board->AutoScrolling()); // the board stands still while we look

    QCOMPARE(board->DropMarker(), FETCHED(long, gap));
    const QStringList beside = FETCHED(QString, beside).split(' ');
    const QRect cell = board->ImageRect(beside[1][0].unicode() - 'A');
    const QRect bar = board->MarkerRect();
    const int captionBottom = cell.bottom() + kCaptionHeight;
    if (beside[0] == "left" || beside[0] == "right") {
        QCOMPARE(bar.width(), 3);
        QCOMPARE(bar.top(), cell.top());
        QCOMPARE(bar.bottom(), captionBottom);
    } else {
        QCOMPARE(bar.height(), 3);
        QCOMPARE(bar.left(), cell.left());
        QCOMPARE(bar.right(), cell.right());
    }
    if (beside[0] == "left")
        QVERIFY(bar.left() > cell.left() - kColumnGap && bar.right() < cell.left());
    else if (beside[0] == "right")
        QVERIFY(bar.left() > cell.right() && bar.right() <= cell.right() + kColumnGap);
    else if (beside[0] == "above")
        QVERIFY(bar.top() >= cell.top() - kRowGap && bar.bottom() < cell.top());
    else
        QVERIFY(bar.top() > captionBottom && bar.bottom() <= captionBottom + kRowGap);
    const QColor highlight = app.Board()->palette().color(QPalette::Highlight);
    QTRY_VERIFY(Near(app.PixelAt(bar.center()), highlight, 0));

    QDropEvent drop(point, Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(app.Viewport(), &drop);
    app.Controller().FinishDrag(drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction);
    QCOMPARE(Letters(app.state.list), FETCHED(QString, order));
    QCOMPARE(board->DropMarker(), -1L);
    QVERIFY(board->MarkerRect().isEmpty());
    QTRY_VERIFY(!Near(app.PixelAt(bar.center()), highlight, 0));
}

// Held near the bottom edge, a drag scrolls the board on its own, although no move event
// arrives while the pointer rests; in the middle it does not; leaving the board stops it.
// The drop takes the scroll position of its moment.
void TestDragMove::scrollWhileDragging()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.window.resize(530, 300); // four per row, two and a half rows visible
    const std::vector<std::string> paths = MakeLetters(dir, 24);
    app.Add(paths);
    QScrollBar *bar = app.Board()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 300);
    QMimeData data; // files from another program
    data.setData("text/uri-list", QByteArray::fromStdString(EncodeUriList({paths[0]})));
    const int height = app.Viewport()->height();
    const QPoint middle(200, height / 2);
    const QPoint bottom(200, height - 3);

    EnterDrag(app, middle, &data);
    HoverDrag(app, middle, &data);
    QVERIFY(!app.Board()->AutoScrolling());
    HoverDrag(app, bottom, &data);
    QTRY_VERIFY(bar->value() > 0);
    const int scrolled = bar->value();
    QTRY_VERIFY(bar->value() > scrolled);
    HoverDrag(app, middle, &data);
    QVERIFY(!app.Board()->AutoScrolling());

    HoverDrag(app, bottom, &data);
    QTRY_VERIFY(bar->value() > scrolled);
    QVERIFY(app.Board()->DropMarker() >= 0);
    QDragLeaveEvent leave;
    QApplication::sendEvent(app.Viewport(), &leave);
    QVERIFY(!app.Board()->AutoScrolling());
    QCOMPARE(app.Board()->DropMarker(), -1L);
    const int left = bar->value();
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), left);

    // Back up at the top edge, then dropped wherever the board stands at that moment.
    EnterDrag(app, QPoint(200, 2), &data);
    QTRY_COMPARE(bar->value(), 0);
    HoverDrag(app, bottom, &data);
    QTRY_VERIFY(bar->value() > 120);
    const QPoint at(app.Board()->ImageRect(1).center().x() + 20, height / 2);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    const long gap = app.Board()->IndexAt(at);
    QVERIFY(gap >= 8); // two rows further down than unscrolled
    QApplication::sendEvent(app.Viewport(), &drop);
    QVERIFY(!app.Board()->AutoScrolling());
    QTRY_COMPARE(app.state.list.Size(), 25L);
    const auto letter = [](long i) { return QChar(static_cast<char16_t>('A' + i)); };
    QCOMPARE(Letters(app.state.list).mid(gap - 1, 3), QString(letter(gap - 1)) + 'A' + letter(gap));
}

// With a horizontal range (a thumbnail wider than the board), the left and right edges scroll
// too.
void TestDragMove::scrollSidewaysWhileDragging()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 2));
    app.Controller().ApplyThumbSize("900x40");
    QScrollBar *bar = app.Board()->horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QMimeData data;
    data.setData("text/uri-list", "file:///tmp/x.png\r\n");
    const QPoint right(app.Viewport()->width() - 2, 40);
    EnterDrag(app, right, &data);
    HoverDrag(app, right, &data);
    QTRY_COMPARE(bar->value(), bar->maximum());
    HoverDrag(app, QPoint(5, 40), &data);
    QTRY_COMPARE(bar->value(), 0);
    QDragLeaveEvent leave;
    QApplication::sendEvent(app.Viewport(), &leave);
    QVERIFY(!app.Board()->AutoScrolling());
}

void TestDragMove::dropTakenByAnotherProgram()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 6));
    Click(app, 1);
    Click(app, 4, true);
    const std::size_t pixmaps = app.state.thumbs.Count();
    std::unique_ptr<QMimeData> data = app.Controller().BeginDrag(4);
    QVERIFY(data);
    app.Controller().FinishDrag(Qt::CopyAction);
    QCOMPARE(Letters(app.state.list), QString("AF"));
    QCOMPARE(app.state.thumbs.Count(), pixmaps); // held for an undo
    // Laid out at once: F now stands in the second cell.
    QTRY_VERIFY(
        Near(app.PixelAt(app.Board()->ImageRect(1).center()), QColor::fromHsv(300, 255, 200)));
    // The files themselves are untouched.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 6);
    app.Controller().Undo();
    QCOMPARE(Letters(app.state.list), QString("ABCDEF"));
}

void TestDragMove::refusedOrCancelledChangesNothing()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 5));
    Click(app, 0);
    Click(app, 2, true);
    std::vector<SelectionState> states;
    for (const Entry &entry : app.state.list)
        states.push_back(entry.state);

    // Escape or no target.
    std::unique_ptr<QMimeData> data = app.Controller().BeginDrag(2);
    app.Controller().FinishDrag(Qt::IgnoreAction);
    // A drop on the button row is refused. Qt offers a drag to the widget under the pointer
    // or its nearest ancestor that accepts drops: over the row there is none.
    for (const char *name : {"loadFolder", "rename", "sizeField", "applySize"}) {
        const QWidget *control = app.window.findChild<QWidget *>(name);
        QWidget *target = app.window.childAt(control->geometry().center());
        QVERIFY(target);
        while (target && !target->acceptDrops())
            target = target->parentWidget();
        QVERIFY2(!target, name);
    }
    QWidget *button = app.window.findChild<QWidget *>("rename");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(button, &enter);
    QVERIFY(!enter.isAccepted());

    QCOMPARE(Letters(app.state.list), QString("ABCDE"));
    for (long i = 0; i < app.state.list.Size(); ++i)
        QCOMPARE(app.state.list[i].state, states[std::size_t(i)]);
}

// A drag from another running copy of the program carries the private type with a token
// that is not ours: the files are added, nothing is moved.
void TestDragMove::dropOfAnotherInstanceAddsFiles()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    const std::vector<std::string> paths = MakeLetters(dir, 3);
    app.Add(paths);
    QMimeData data;
    data.setData("text/uri-list", QByteArray::fromStdString(EncodeUriList({paths[2]})));
    data.setData(BoardDragType(), "4242:1");
    // Our own drag runs meanwhile: the other token is not taken for ours.
    Click(app, 1);
    std::unique_ptr<QMimeData> own = app.Controller().BeginDrag(1);
    QVERIFY(own);
    EnterDrag(app, DropPoint(app, "left 0"), &data);
    QDropEvent drop(DropPoint(app, "left 0"), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(app.Viewport(), &drop);
    QVERIFY(drop.isAccepted());
    app.Controller().FinishDrag(Qt::IgnoreAction);
    QTRY_COMPARE(Letters(app.state.list), QString("CABC"));
}

void TestDragMove::uriListRoundTrip_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("space") << QByteArray("a b.jpg");
    QTest::newRow("hash") << QByteArray("#1.png");
    QTest::newRow("percent") << QByteArray("100%25.png");
    QTest::newRow("question mark") << QByteArray("why?.png");
    QTest::newRow("line feed") << QByteArray("two\nlines.png");
    QTest::newRow("carriage return") << QByteArray("cr\r.png");
    QTest::newRow("invalid utf-8") << QByteArray("f\xe4ll\xff.jpg");
    QTest::newRow("utf-8") << QByteArray("Gr\xc3\xb6\xc3\x9f"
                                         "e.png");
    QTest::newRow("backslash") << QByteArray("a\\b.png");
}

// Every byte survives our own encoding, and programs that read the list through QUrl see the
// same local file.
void TestDragMove::uriListRoundTrip()
{
    QFETCH(QByteArray, name);
    const std::string path = "/tmp/some folder/" + name.toStdString();
    const QByteArray list = QByteArray::fromStdString(EncodeUriList({path, "/tmp/plain.png"}));
    QCOMPARE(DecodeUriList(list.toStdString()), (std::vector<std::string>{path, "/tmp/plain.png"}));
    QCOMPARE(list.count('\n'), 2); // one line per file, whatever the name holds

    QMimeData data;
    data.setData("text/uri-list", list);
    QCOMPARE(data.urls().size(), 2);
    if (QByteArray::fromStdString(path).isValidUtf8())
        QCOMPARE(data.urls()[0].toLocalFile().toUtf8(), QByteArray::fromStdString(path));
}

QTEST_MAIN(TestDragMove)
#include "tst_dragmove.moc"
