// The main window on the offscreen platform: geometry, painting, mouse selection, adding
// folders and files, drops and the thumbnail size.

#include "appfixture.h"

#include "../fetch.h"

#include "app/elidingbutton.h"
#include "board/selection.h"
#include "fs/folderlisting.h"
#include "fs/urilist.h"

#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {

const QColor kRed(255, 0, 0);
const QColor kWhite(255, 255, 255);

// count solid pictures named p0.png, p1.png, ... with distinct colours.
std::vector<std::string> MakePictures(const QTemporaryDir &dir, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const QColor colour = QColor::fromHsv((i * 47) % 360, 255, 200);
        paths.push_back(
            Bytes(WritePicture(dir.filePath(QStringLiteral("p%1.png").arg(i)), colour)));
    }
    return paths;
}

QColor PictureColour(int i)
{
    return QColor::fromHsv((i * 47) % 360, 255, 200);
}

std::vector<std::string> Paths(const EntryList &list)
{
    std::vector<std::string> paths;
    for (const Entry &entry : list)
        paths.push_back(entry.path);
    return paths;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void startUp();
    void placeholderIcon();
    void resizeReflows();
    void minimumSize();
    void clicksChangeCaptionColours();
    void doubleClickIsNoSecondClick();
    void dragStartAfterDragDistance();
    void addFolderOfRealFiles();
    void loadFolderCancelledOrUnreadable();
    void addFilesAfterClickedEntry();
    void dropInsertsOneBlock();
    void dropFoldersAddsTheirFiles();
    void scrollAndTypingMoveCursorToEnd();
    void thumbSize_data();
    void thumbSize();
    void thumbSizeRebuildsFromFiles();
    void returnAppliesSize();
    void longLabelIsCutNotShrunk();
    void paintsOnlyVisibleRows();
};

void TestMainWindow::startUp()
{
    App app;
    app.Show();
    QCOMPARE(app.window.windowTitle(), QStringLiteral("Tavrelo"));
    QCOMPARE(app.window.size(), QSize(615, 300));
    QCOMPARE(app.window.minimumSize(), QSize(435, 100));
    QCOMPARE(app.Board()->geometry(), QRect(5, 5, 605, 265));
    QCOMPARE(app.Board()->frameShadow(), QFrame::Sunken);
    QCOMPARE(app.Board()->InnerWidth(), 585);
    QVERIFY(app.state.list.Empty());

    struct Control
    {
        const char *name;
        QRect geometry;
        QString text;
        QString toolTip;
    };
    const Control controls[] = {
        // The buttons' tool tips name their keys.
        {"loadFolder",
         {5, 275, 90, 20},
         QStringLiteral("Ordner laden"),
         QStringLiteral("Ordner laden (Strg+O)")},
        {"addFolder",
         {100, 275, 120, 20},
         QStringLiteral("Ordner hinzufügen"),
         QStringLiteral("Ordner hinzufügen (Strg+Umschalt+O)")},
        {"addFiles",
         {225, 275, 120, 20},
         QStringLiteral("Datei(en) hinzufügen"),
         QStringLiteral("Datei(en) hinzufügen (Strg+I)")},
        {"rename",
         {350, 275, 80, 20},
         QStringLiteral("Umbennen"),
         QStringLiteral("Dateien umbenennen (F2)")},
        {"sizeField",
         {435, 275, 60, 20},
         QStringLiteral("100x75"),
         QStringLiteral("Größe der Vorschaubilder")},
        {"applySize", {495, 275, 30, 20}, QStringLiteral("OK"), QStringLiteral("Größe ändern")},
        {"sort", {530, 275, 80, 20}, QStringLiteral("Sortieren"), {}},
    };
    for (const Control &control : controls) {
        auto *widget = app.window.findChild<QWidget *>(QLatin1String(control.name));
        QVERIFY2(widget, control.name);
        QCOMPARE(widget->geometry(), control.geometry);
        // Every control in the window's font; a label that does not fit is cut, not shrunk,
        // and then shows itself whole as a tool tip.
        QCOMPARE(widget->font(), app.window.font());
        if (auto *button = qobject_cast<ElidingButton *>(widget)) {
            QCOMPARE(button->text(), control.text);
            const QString shown = button->ShownText();
            const bool cut = shown != control.text;
            QVERIFY2(!cut || shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QCOMPARE(button->toolTip(),
                     cut && control.toolTip.isEmpty() ? control.text : control.toolTip);
        } else {
            QCOMPARE(widget->toolTip(), control.toolTip);
            QCOMPARE(qobject_cast<QLineEdit *>(widget)->text(), control.text);
        }
        // Only the board takes drops.
        QVERIFY(!widget->acceptDrops());
    }
    QVERIFY(app.Viewport()->acceptDrops());
    QCOMPARE(app.window.windowIcon().availableSizes().value(0), QSize(32, 32));

    // An empty board is painted in its background colour.
    QVERIFY(Near(app.PixelAt({10, 10}), app.Board()->Background(), 0));
}

void TestMainWindow::placeholderIcon()
{
    QCOMPARE(AppState::PlaceholderIcon().size(), 5226);
    App app;
    const QImage placeholder = app.state.thumbs.Placeholder().toImage();
    QCOMPARE(placeholder.size(), QSize(100, 75));
    const QColor background = app.Board()->Background();
    // Transparent left and right of the sheet, flattened onto the board.
    QVERIFY(Near(placeholder.pixel(10, 40), background, 0));
    QVERIFY(Near(placeholder.pixel(90, 40), background, 0));
    // The sheet: white inside, a black outline at x = 19.
    QVERIFY(Near(placeholder.pixel(40, 40), kWhite, 0));
    QVERIFY(Near(placeholder.pixel(19, 40), Qt::black, 0));
    // Opaque only between x = 19 and x = 79.
    for (int x : {18, 80})
        for (int y = 0; y < 75; ++y)
            QVERIFY(Near(placeholder.pixel(x, y), background, 0));
}

void TestMainWindow::resizeReflows()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakePictures(dir, 8));
    // Inner width 585 at start: five per row.
    QCOMPARE(app.Board()->Geometry().Columns(), 5L);

    app.window.resize(800, 600);
    QTRY_COMPARE(app.window.size(), QSize(800, 600));
    QCOMPARE(app.Board()->geometry(), QRect(5, 5, 790, 565));
    QCOMPARE(app.Board()->InnerWidth(), 770);
    for (const char *name :
         {"loadFolder", "addFolder", "addFiles", "rename", "sizeField", "applySize", "sort"})
        QCOMPARE(app.window.findChild<QWidget *>(QLatin1String(name))->y(), 575);
    QCOMPARE(app.Board()->Geometry().Columns(), 7L);

    // Seven pictures in the first row, the eighth starts the second row.
    const QImage shot = app.Viewport()->grab().toImage();
    for (int i = 0; i < 8; ++i) {
        const QPoint centre = app.Board()->ImageRect(i).center();
        QCOMPARE(centre.y() > 103, i == 7);
        QVERIFY2(Near(shot.pixel(centre), PictureColour(i)), qPrintable(QString::number(i)));
    }
}

void TestMainWindow::minimumSize()
{
    App app;
    app.Show();
    app.window.resize(100, 50);
    QTRY_COMPARE(app.window.size(), QSize(435, 100));
    // The size field, "OK" and "Sortieren" wrap to a row of their own below the buttons.
    QCOMPARE(app.Board()->geometry(), QRect(5, 5, 425, 40));
    QCOMPARE(app.window.findChild<QWidget *>(QStringLiteral("applySize"))->geometry(),
             QRect(65, 75, 30, 20));
    // Every control whole inside the window, none over another or over the board.
    QList<QRect> taken{app.Board()->geometry()};
    for (const char *name :
         {"loadFolder", "addFolder", "addFiles", "rename", "sizeField", "applySize", "sort"}) {
        const QRect place = app.window.findChild<QWidget *>(QLatin1String(name))->geometry();
        QVERIFY2(app.window.rect().contains(place), name);
        for (const QRect &other : taken)
            QVERIFY2(!place.intersects(other), name);
        taken.push_back(place);
    }
    // Wide enough again, the row is one, at the places of the default width.
    app.window.resize(615, 300);
    QTRY_COMPARE(app.window.size(), QSize(615, 300));
    QCOMPARE(app.Board()->geometry(), QRect(5, 5, 605, 265));
    QCOMPARE(app.window.findChild<QWidget *>(QStringLiteral("applySize"))->geometry(),
             QRect(495, 275, 30, 20));
}

void TestMainWindow::clicksChangeCaptionColours()
{
    QTemporaryDir dir;
    App app;
    bool shift = false;
    app.Board()->SetModifierSource([&shift] { return shift ? Qt::ShiftModifier : Qt::NoModifier; });
    app.Show();
    app.Add(MakePictures(dir, 5));

    // Caption corners are free of text: red exactly when highlighted.
    auto highlighted = [&app] {
        const QImage shot = app.Viewport()->grab().toImage();
        QString marks;
        for (long i = 0; i < app.state.list.Size(); ++i)
            marks += Near(shot.pixel(app.Board()->CaptionRect(i).topLeft() + QPoint(1, 1)), kRed, 0)
                         ? QLatin1Char('x')
                         : QLatin1Char('.');
        return marks;
    };
    auto image = [&app](long i) { return app.Board()->ImageRect(i).center(); };
    QCOMPARE(highlighted(), QStringLiteral("....."));

    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, image(1));
    QCOMPARE(highlighted(), QStringLiteral(".x..."));
    QCOMPARE(app.state.list.CursorIndex(), 1L);
    QCOMPARE(app.state.anchor.index, 1L);

    shift = true;
    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, image(3));
    QCOMPARE(highlighted(), QStringLiteral(".xxx."));
    QCOMPARE(app.state.list.CursorIndex(), 3L);
    QCOMPARE(app.state.anchor.index, 1L);
    shift = false;

    // A right click toggles one entry and leaves the others.
    QTest::mouseClick(app.Viewport(), Qt::RightButton, {}, image(2));
    QCOMPARE(highlighted(), QStringLiteral(".x.x."));
    QCOMPARE(app.state.list.CursorIndex(), 2L);
    QTest::mouseClick(app.Viewport(), Qt::RightButton, {}, image(4));
    QCOMPARE(highlighted(), QStringLiteral(".x.xx"));

    // A right button pressed on one cell and released on another is no click.
    QTest::mousePress(app.Viewport(), Qt::RightButton, {}, image(0));
    QTest::mouseRelease(app.Viewport(), Qt::RightButton, {}, image(1));
    QCOMPARE(highlighted(), QStringLiteral(".x.xx"));

    // Captions and gaps take no clicks.
    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, app.Board()->CaptionRect(0).center());
    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {},
                      app.Board()->ImageRect(0).topRight() + QPoint(3, 0));
    QCOMPARE(highlighted(), QStringLiteral(".x.xx"));

    // A plain click selects the entry alone; the earlier ones fall to 16.
    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, image(0));
    QCOMPARE(highlighted(), QStringLiteral("x...."));
    QCOMPARE(app.state.list[1].state, SelectionState::WasSelected);
    QCOMPARE(app.state.list[2].state, SelectionState::None);
}

void TestMainWindow::doubleClickIsNoSecondClick()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakePictures(dir, 2));
    // A second click would turn 1 into 17; the second press of a double click must not.
    // Widgets see press, release, double-click, release.
    const QPoint centre = app.Board()->ImageRect(1).center();
    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(app.Viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(app.state.list[1].state, SelectionState::Selected);
}

void TestMainWindow::dragStartAfterDragDistance()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakePictures(dir, 3));
    QSignalSpy starts(app.Board(), &BoardView::DragStartRequested);
    const int distance = QApplication::startDragDistance();
    const QPoint press = app.Board()->ImageRect(2).center();

    QTest::mousePress(app.Viewport(), Qt::LeftButton, {}, press);
    QTest::mouseMove(app.Viewport(), press + QPoint(distance, -distance));
    QCOMPARE(starts.count(), 0); // not strictly more than the distance
    QTest::mouseMove(app.Viewport(), press + QPoint(0, distance + 1));
    QTest::mouseMove(app.Viewport(), press + QPoint(0, 3 * distance));
    QCOMPARE(starts.count(), 1); // once per press
    QCOMPARE(starts.at(0).at(0).value<long>(), 2L);
    QTest::mouseRelease(app.Viewport(), Qt::LeftButton, {}, press + QPoint(0, 3 * distance));

    // A press on a caption arms nothing.
    const QPoint caption = app.Board()->CaptionRect(0).center();
    QTest::mousePress(app.Viewport(), Qt::LeftButton, {}, caption);
    QTest::mouseMove(app.Viewport(), caption + QPoint(4 * distance, 0));
    QTest::mouseRelease(app.Viewport(), Qt::LeftButton, {}, caption + QPoint(4 * distance, 0));
    QCOMPARE(starts.count(), 1);
}

void TestMainWindow::addFolderOfRealFiles()
{
    QTemporaryDir dir;
    WritePicture(dir.filePath("b.jpg"), QColor(0, 0, 255), "JPG");
    WriteText(dir.filePath("a.txt"));
    WritePicture(dir.filePath("c.PNG"), QColor(0, 160, 0), "PNG");
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    WritePicture(dir.filePath("sub/d.png"), Qt::red);
    const std::string folder = Bytes(dir.path()) + '/';

    App app;
    app.Show();
    app.dialogs.folders = {folder, folder};
    QTest::mouseClick(app.window.findChild<QPushButton *>("loadFolder"), Qt::LeftButton);

    // Directory order, sub-folder skipped.
    const auto names = ListFolderFiles(folder);
    QVERIFY(names);
    std::vector<std::string> expected;
    for (const std::string &name : *names)
        expected.push_back(folder + name);
    QCOMPARE(Paths(app.state.list), expected);
    QCOMPARE(app.state.list.Size(), 3L);
    QCOMPARE(app.state.list.CursorIndex(), 2L);

    const QImage shot = app.Viewport()->grab().toImage();
    for (long i = 0; i < 3; ++i) {
        const Entry &entry = app.state.list[i];
        const std::string name = entry.path.substr(folder.size());
        const QPoint centre = app.Board()->ImageRect(i).center();
        if (name == "a.txt") {
            QCOMPARE(entry.image, kPlaceholderThumb);
            QVERIFY(Near(shot.pixel(centre), kWhite, 0));
        } else {
            QVERIFY(entry.image > kPlaceholderThumb);
            QCOMPARE(app.state.thumbs.Pixmap(entry.image).size(), QSize(100, 75));
            QVERIFY(
                Near(shot.pixel(centre), name == "b.jpg" ? QColor(0, 0, 255) : QColor(0, 160, 0)));
        }
    }

    // Loading again replaces the board; the old thumbnails stay for an undo.
    QTest::mouseClick(app.window.findChild<QPushButton *>("loadFolder"), Qt::LeftButton);
    QCOMPARE(app.state.list.Size(), 3L);
    QCOMPARE(app.state.thumbs.Count(), std::size_t(4));

    // "Ordner hinzufügen" adds after the cursor.
    app.dialogs.folders = {folder};
    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, app.Board()->ImageRect(0).center());
    QTest::mouseClick(app.window.findChild<QPushButton *>("addFolder"), Qt::LeftButton);
    QCOMPARE(app.state.list.Size(), 6L);
    QCOMPARE(app.state.list[1].path, expected[0]);
    QCOMPARE(app.state.list[4].path, expected[1]);
    QVERIFY(app.window.isEnabled());
}

void TestMainWindow::loadFolderCancelledOrUnreadable()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    const std::vector<std::string> board = MakePictures(dir, 3);
    app.Add(board);
    const std::size_t thumbs = app.state.thumbs.Count();

    // A folder that cannot be read changes nothing, whether added or loaded.
    app.dialogs.folders = {Bytes(dir.filePath("missing")) + '/',
                           Bytes(dir.filePath("missing")) + '/'};
    QVERIFY(!app.Controller().AddFolder());
    app.Controller().LoadFolder();
    QCOMPARE(Paths(app.state.list), board);

    // A cancelled dialog after "Ordner laden" leaves the board as it was: the user's
    // arrangement is kept, thumbnails and all.
    app.Controller().LoadFolder();
    QCOMPARE(app.dialogs.folderDialogs, 3);
    QCOMPARE(Paths(app.state.list), board);
    QCOMPARE(app.state.thumbs.Count(), thumbs);
    QVERIFY(Near(app.PixelAt(app.Board()->ImageRect(0).center()), PictureColour(0)));

    // A cancelled file dialog opens no progress window and adds nothing.
    app.Controller().AddChosenFiles();
    QCOMPARE(app.dialogs.fileDialogs, 2);
    QCOMPARE(Paths(app.state.list), board);

    // A folder chosen after "Ordner laden" replaces the board.
    QTemporaryDir other;
    const std::vector<std::string> fresh = MakePictures(other, 2);
    app.dialogs.folders = {Bytes(other.path())};
    app.Controller().LoadFolder();
    QCOMPARE(app.state.list.Size(), 2L);
}

void TestMainWindow::addFilesAfterClickedEntry()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    const std::vector<std::string> board = MakePictures(dir, 5);
    app.Add(board);
    // The name decides whether decoding is tried, the content decides the format.
    const std::vector<std::string> more = {
        Bytes(WriteText(dir.filePath("x.txt"))), Bytes(dir.filePath("does-not-exist.jpg")),
        Bytes(WritePicture(dir.filePath("png-inside.JPG"), Qt::cyan, "PNG")),
        Bytes(WritePicture(dir.filePath("picture.png.txt"), Qt::cyan, "PNG"))};

    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, app.Board()->ImageRect(3).center());
    app.dialogs.files = {more};
    QTest::mouseClick(app.window.findChild<QPushButton *>("addFiles"), Qt::LeftButton);
    QCOMPARE(Paths(app.state.list),
             (std::vector<std::string>{board[0], board[1], board[2], board[3], more[0], more[1],
                                       more[2], more[3], board[4]}));
    QCOMPARE(app.state.list[4].image, kPlaceholderThumb);
    QCOMPARE(app.state.list[5].image, kPlaceholderThumb); // does not exist
    QVERIFY(app.state.list[6].image > kPlaceholderThumb);
    QCOMPARE(app.state.list[7].image, kPlaceholderThumb);

    // After a resize (a full pass) the files are appended.
    app.window.resize(600, 400);
    QTRY_COMPARE(app.window.size(), QSize(600, 400));
    app.dialogs.files = {{board[0]}};
    app.Controller().AddChosenFiles();
    QCOMPARE(app.state.list.Size(), 10L);
    QCOMPARE(app.state.list[9].path, board[0]);
}

void TestMainWindow::dropInsertsOneBlock()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    const std::vector<std::string> board = MakePictures(dir, 5);
    app.Add(board);
    // A name that is not UTF-8 keeps its bytes through the drop.
    const std::string odd = Bytes(dir.path()) + "/f\xe4ll.txt";
    {
        const int fd = ::open(odd.c_str(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    const std::vector<std::string> dropped = {board[4], odd, board[0]};

    auto *mime = new QMimeData;
    QByteArray uris;
    for (const std::string &path : dropped) {
        QByteArray encoded = QByteArray::fromStdString(path).toPercentEncoding("/");
        uris += "file://" + encoded + "\r\n";
    }
    uris += "http://example.com/x.jpg\r\n";
    mime->setData("text/uri-list", uris);

    // Left half of entry 2: index 2.
    const QPoint point = app.Board()->ImageRect(2).topLeft() + QPoint(20, 10);
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(app.Viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(app.Viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    // Added after the drop event has returned.
    QCOMPARE(app.state.list.Size(), 5L);
    QTRY_COMPARE(app.state.list.Size(), 8L);
    QCOMPARE(Paths(app.state.list),
             (std::vector<std::string>{board[0], board[1], board[4], odd, board[0], board[2],
                                       board[3], board[4]}));
    delete mime;

    // Below the last row: appended, in order.
    app.Controller().DropFiles({board[1], board[2]}, QPoint(10, 250));
    QCOMPARE(app.state.list.Size(), 10L);
    QCOMPARE(app.state.list[8].path, board[1]);
    QCOMPARE(app.state.list[9].path, board[2]);
    ::unlink(odd.c_str()); // QTemporaryDir cannot name it
}

void TestMainWindow::dropFoldersAddsTheirFiles()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    QVERIFY(QDir(dir.path()).mkpath("board"));
    QVERIFY(QDir(dir.path()).mkpath("urlaub/tiefer"));
    std::vector<std::string> board;
    for (int i = 0; i < 4; ++i)
        board.push_back(Bytes(
            WritePicture(dir.filePath(QStringLiteral("board/b%1.png").arg(i)), PictureColour(i))));
    app.Add(board);
    const std::string root = Bytes(dir.path());
    WritePicture(dir.filePath("urlaub/u1.png"), Qt::red);
    WritePicture(dir.filePath("urlaub/u2.jpg"), Qt::green, "JPG");
    WriteText(dir.filePath("urlaub/notes.txt"));
    WritePicture(dir.filePath("urlaub/tiefer/deep.png"), Qt::blue); // not recursive
    // A folder whose name is not UTF-8, dropped with a final '/'.
    const std::string odd = root + "/f\xe4lder";
    QCOMPARE(::mkdir(odd.c_str(), 0755), 0);
    {
        // Written through its byte path: a QString cannot name it.
        const QString staged = WritePicture(dir.filePath("staged.png"), Qt::magenta);
        QCOMPARE(::rename(Bytes(staged).c_str(), (odd + "/o.png").c_str()), 0);
    }
    const std::string loose = Bytes(WritePicture(dir.filePath("loose.png"), Qt::yellow));

    const std::vector<std::string> dropped = {loose, root + "/urlaub", odd + '/', board[0]};
    std::vector<std::string> added = {loose};
    for (const std::string &folder : {root + "/urlaub/", odd + '/'}) {
        const auto names = ListFolderFiles(folder);
        QVERIFY(names);
        for (const std::string &name : *names)
            added.push_back(folder + name);
    }
    added.push_back(board[0]);
    QCOMPARE(added.size(), std::size_t(6));

    QMimeData mime;
    mime.setData("text/uri-list", QByteArray::fromStdString(EncodeUriList(dropped)));
    const QPoint point = app.Board()->ImageRect(2).topLeft() + QPoint(20, 10);
    QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(app.Viewport(), &enter);
    QDropEvent drop(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(app.Viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QTRY_COMPARE(app.state.list.Size(), 10L);
    std::vector<std::string> expected = {board[0], board[1]};
    expected.insert(expected.end(), added.begin(), added.end());
    expected.insert(expected.end(), {board[2], board[3]});
    QCOMPARE(Paths(app.state.list), expected);
    for (const Entry &entry : app.state.list)
        QVERIFY(entry.path.back() != '/');
    // QTemporaryDir cannot remove what it cannot name.
    QCOMPARE(::unlink((odd + "/o.png").c_str()), 0);
    QCOMPARE(::rmdir(odd.c_str()), 0);
}

void TestMainWindow::scrollAndTypingMoveCursorToEnd()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakePictures(dir, 20));
    QVERIFY(app.Board()->verticalScrollBar()->maximum() > 0);

    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, app.Board()->ImageRect(1).center());
    QCOMPARE(app.state.list.CursorIndex(), 1L);
    app.Board()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(app.state.list.CursorIndex(), 19L);

    // The scrolled board hit-tests and paints in content coordinates.
    const int sy = app.Board()->verticalScrollBar()->value();
    QVERIFY(sy > 0);
    const QPoint centre = app.Board()->ImageRect(4).center();
    QCOMPARE(app.Board()->EntryAt(centre), 4L);
    QVERIFY(Near(app.PixelAt(centre), PictureColour(4)));

    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(app.state.list.CursorIndex(), 4L);
    QTest::keyClick(app.window.findChild<QLineEdit *>("sizeField"), Qt::Key_1);
    QCOMPARE(app.state.list.CursorIndex(), 19L);
}

void TestMainWindow::thumbSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<QSize>("picture"); // the 4:3 picture and placeholder, fitted
    QTest::addColumn<bool>("refused");  // told, and the field shows the size in force
    const QSize unchanged(100, 75);
    QTest::newRow("160x120") << "160x120" << QSize(160, 120) << QSize(160, 120) << false;
    QTest::newRow("same size") << "100x75" << unchanged << unchanged << false;
    QTest::newRow("100x100") << "100x100" << QSize(100, 100) << QSize(100, 75) << false;
    QTest::newRow("upper-case X") << "120X90" << unchanged << unchanged << false;
    QTest::newRow("leading blank") << " 80x60" << QSize(80, 60) << QSize(80, 60) << false;
    QTest::newRow("blanks around x") << "64 x 48" << QSize(64, 48) << QSize(64, 48) << false;
    QTest::newRow("third part ignored") << "100x75x9" << unchanged << unchanged << false;
    QTest::newRow("third part, new size") << "50x40x9" << QSize(50, 40) << QSize(50, 38) << false;
    QTest::newRow("hexadecimal") << "$40x$30" << QSize(64, 48) << QSize(64, 48) << false;
    QTest::newRow("zero") << "0x0" << unchanged << unchanged << false;
    QTest::newRow("no number") << "abc" << unchanged << unchanged << false;
    QTest::newRow("no x") << "120" << unchanged << unchanged << false;
    QTest::newRow("empty") << "" << unchanged << unchanged << false;
    QTest::newRow("negative width") << "-100x75" << unchanged << unchanged << true;
    QTest::newRow("negative height") << "100x-1" << unchanged << unchanged << true;
    QTest::newRow("beyond bound") << "1025x75" << unchanged << unchanged << true;
    QTest::newRow("huge") << "99999999999999999999x10" << unchanged << unchanged << true;
    QTest::newRow("at bound") << "1024x1" << QSize(1024, 1) << QSize(1, 1) << false;
}

void TestMainWindow::thumbSize()
{
    QFETCH(QString, text);
    QFETCH(QSize, expected);
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add({Bytes(WritePicture(dir.filePath("a.png"), Qt::blue)),
             Bytes(WriteText(dir.filePath("b.txt")))});
    const ThumbId placeholderBefore = app.state.list[1].image;
    const qint64 pictureBefore = app.state.thumbs.Pixmap(app.state.list[0].image).cacheKey();

    auto *field = app.window.findChild<QLineEdit *>("sizeField");
    field->setText(text);
    QTest::mouseClick(app.window.findChild<QPushButton *>("applySize"), Qt::LeftButton);

    QCOMPARE(app.state.thumbSize, expected);
    // Rewritten only to show the size in force after a refusal.
    QCOMPARE(field->text(), FETCHED(bool, refused) ? QStringLiteral("100x75") : text);
    QCOMPARE(app.dialogs.refusals.size(), FETCHED(bool, refused) ? 1 : 0);
    QCOMPARE(app.state.thumbs.Pixmap(app.state.list[0].image).size(), FETCHED(QSize, picture));
    QCOMPARE(app.state.thumbs.Placeholder().size(), FETCHED(QSize, picture));
    QCOMPARE(app.state.list[1].image, placeholderBefore);
    QCOMPARE(app.state.thumbs.Pixmap(app.state.list[0].image).cacheKey() == pictureBefore,
             expected == QSize(100, 75));
    QCOMPARE(app.Board()->Geometry().PitchX(), expected.width() + 5);
    QCOMPARE(app.Board()->CaptionRect(0).size(), QSize(expected.width(), 20));
    // Every thumbnail can be scrolled into view, also one wider than the board.
    QVERIFY(app.Board()->horizontalScrollBar()->maximum() + app.Viewport()->width()
            >= 5 + expected.width());
}

void TestMainWindow::returnAppliesSize()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add({Bytes(WritePicture(dir.filePath("a.png"), Qt::blue))});
    auto *field = app.window.findChild<QLineEdit *>("sizeField");
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("160x120"));
    QCOMPARE(app.state.thumbSize, QSize(100, 75));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(app.state.thumbSize, QSize(160, 120));
    QCOMPARE(app.state.thumbs.Pixmap(app.state.list[0].image).size(), QSize(160, 120));
    // Enter on the keypad too; a size the field rejects changes nothing.
    field->setText(QStringLiteral("0x0"));
    QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(app.state.thumbSize, QSize(160, 120));
}

void TestMainWindow::longLabelIsCutNotShrunk()
{
    App app;
    app.Show();
    auto *button = app.window.findChild<ElidingButton *>("addFiles");
    QVERIFY(button);
    const QFont font = button->font();
    button->resize(60, 20);
    QVERIFY2(button->ShownText().endsWith(QChar(0x2026)), qPrintable(button->ShownText()));
    QVERIFY(button->ShownText().size() < button->text().size());
    // Its own tool tip, which names the whole label with the key, stays.
    QCOMPARE(button->toolTip(), QStringLiteral("Datei(en) hinzufügen (Strg+I)"));
    QCOMPARE(button->font(), font);
    button->resize(400, 20);
    QCOMPARE(button->ShownText(), QStringLiteral("Datei(en) hinzufügen"));
    QCOMPARE(button->font(), font);
    // A button without a tool tip of its own shows its label as one while it is cut, and the
    // tool tip goes again once the button is wide enough.
    auto *sort = app.window.findChild<ElidingButton *>("sort");
    sort->resize(40, 20);
    QVERIFY(sort->ShownText() != sort->text());
    QCOMPARE(sort->toolTip(), sort->text());
    sort->resize(200, 20);
    QVERIFY(sort->toolTip().isEmpty());
    // The drawn label is the shown one: the narrow button paints fewer text pixels than the
    // wide one at the same height.
    const auto inkColumns = [button] {
        const QImage image = button->grab().toImage();
        int columns = 0;
        for (int x = 0; x < image.width(); ++x) {
            bool ink = false;
            for (int y = 4; y < image.height() - 4 && !ink; ++y)
                ink = qGray(image.pixel(x, y)) < 100;
            columns += ink;
        }
        return columns;
    };
    const int wide = inkColumns();
    button->resize(60, 20);
    QVERIFY(inkColumns() < wide);
}

void TestMainWindow::thumbSizeRebuildsFromFiles()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    const std::string kept = Bytes(WritePicture(dir.filePath("kept.png"), QColor(0, 128, 255)));
    const std::string gone = Bytes(WritePicture(dir.filePath("gone.png"), Qt::green));
    const std::string late = Bytes(WriteText(dir.filePath("late.jpg")));
    app.Add({kept, gone, late});
    QVERIFY(app.state.list[1].image > kPlaceholderThumb);
    QCOMPARE(app.state.list[2].image, kPlaceholderThumb);

    QVERIFY(QFile::remove(dir.filePath("gone.png")));
    // late.jpg becomes a real picture, but entries that showed the placeholder stay so.
    QVERIFY(QFile::remove(dir.filePath("late.jpg")));
    WritePicture(dir.filePath("late.jpg"), Qt::red, "JPG");

    app.window.findChild<QLineEdit *>("sizeField")->setText("160x120");
    QTest::mouseClick(app.window.findChild<QPushButton *>("applySize"), Qt::LeftButton);
    QCOMPARE(app.state.list[1].image, kPlaceholderThumb);
    QCOMPARE(app.state.list[2].image, kPlaceholderThumb);
    QCOMPARE(app.state.thumbs.Count(), std::size_t(1));
    QCOMPARE(app.state.list.CursorIndex(), 2L);
    const QImage shot = app.Viewport()->grab().toImage();
    QVERIFY(Near(shot.pixel(app.Board()->ImageRect(0).center()), QColor(0, 128, 255)));
    QVERIFY(Near(shot.pixel(app.Board()->ImageRect(1).center()), kWhite, 0));
    // Pitches 165 and 148 at 160 x 120.
    QCOMPARE(app.Board()->ImageRect(1).topLeft() - app.Board()->ImageRect(0).topLeft(),
             QPoint(165, 0));
    app.window.resize(600, 400);
    QTRY_COMPARE(app.Board()->Geometry().Columns(), 3L);
    app.window.resize(400, 400);
    QTRY_COMPARE(app.Board()->Geometry().Columns(), 2L);
    QCOMPARE(app.Board()->ImageRect(2).topLeft() - app.Board()->ImageRect(0).topLeft(),
             QPoint(0, 148));
}

void TestMainWindow::paintsOnlyVisibleRows()
{
    // A large board: the scroll range follows the entries, and painting the middle works.
    App app;
    app.Show();
    std::vector<Entry> entries;
    for (long i = 0; i < 100000; ++i)
        entries.push_back(Entry{"/nowhere/" + std::to_string(i) + ".txt", kPlaceholderThumb});
    app.state.list.InsertBlock(0, std::move(entries));
    app.Controller().LayoutEntries();
    const long rows = 100000 / 5;
    QCOMPARE(app.Board()->verticalScrollBar()->maximum(),
             int(rows * 103 - app.Viewport()->height()));
    app.Board()->verticalScrollBar()->setValue(app.Board()->verticalScrollBar()->maximum() / 2);
    const QPoint centre = app.Board()->ImageRect(50000).center();
    QCOMPARE(app.Board()->EntryAt(centre), 50000L);
    QVERIFY(Near(app.PixelAt(centre), kWhite, 0));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
