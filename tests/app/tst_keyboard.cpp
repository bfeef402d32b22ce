// The board by keyboard and its undo history, on the offscreen platform: cursor keys,
// Shift ranges, moves, Delete, undo and redo of each kind of step, and the tooltip.
#include "appfixture.h"

#include "base/paths.h"

#include "../fetch.h"

#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <map>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {

// Gives the first letter of the file name of each highlighted entry, in board order, so "BCD"
// tells both which entries are highlighted and how they stand; no highlight gives an empty string.
QString Highlighted(const EntryList &list)
{
    QString s;
    for (const Entry &entry : list) {
        if (IsHighlighted(entry.state))
            s += QString::fromStdString(FilePart(entry.path)).left(1);
    }
    return s;
}

// Keys as written: "Right", "S+Right" (Shift), "C+End" (Ctrl), "CS+Z", "click C".
void Press(App &app, QWidget *target, const QString &keys)
{
    // Looked up with the part after the last plus sign; a key used in a row below must have its
    // name here.
    static const std::map<QString, Qt::Key> names = {
        {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right},
        {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},
        {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
        {"PgUp", Qt::Key_PageUp},   {"PgDown", Qt::Key_PageDown},
        {"Space", Qt::Key_Space},   {"Delete", Qt::Key_Delete},
        {"Escape", Qt::Key_Escape}, {"A", Qt::Key_A},
        {"Z", Qt::Key_Z},           {"Y", Qt::Key_Y}};
    const QStringList words = keys.split(' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i] == "click") {
            // "click" takes the next word too, so a letter must follow it. The letter counts
            // places, not files: C is index 2, whatever entry stands there after a move. Clicks go
            // to the viewport, not to target.
            const QPoint at = app.Board()->ImageRect(words[++i][0].unicode() - 'A').center();
            QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, at);
            continue;
        }
        // "CS+Z" splits into "CS" and "Z" and gets both modifiers; a plain "Right" stays one part
        // and gets none.
        const QStringList parts = words[i].split('+');
        Qt::KeyboardModifiers modifiers;
        if (parts.size() == 2) {
            if (parts[0].contains('C'))
                modifiers |= Qt::ControlModifier;
            if (parts[0].contains('S'))
                modifiers |= Qt::ShiftModifier;
        }
        // An unknown name is recorded as a failure and leaves this function before names.at()
        // would throw. The return is from Press alone, so the calling test runs on.
        QVERIFY2(names.count(parts.back()), qPrintable(parts.back()));
        QTest::keyClick(target, names.at(parts.back()), modifiers);
    }
}

} // namespace

// Qt Test runs each private slot as a test, and keys and undoRedoEachStep once for each row of the
// _data slot of the same name. Every test builds its own App and folder, so none depends on
// another having run.
class TestKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void undoRedoEachStep_data();
    void undoRedoEachStep();
    void sizeFieldKeepsItsKeys();
    void clickGivesFocusAndFrame();
    void focusShowsCursorAtOnce();
    void toolTip();
};

// Each row gives the keys, then what they must leave: the letters in board order, the highlighted
// letters and the cursor's index in the new order. The rows of the board are ABCD and EF.
void TestKeyboard::keys_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("highlighted");
    QTest::addColumn<int>("focus");
    // Six entries, four to a row.
    QTest::newRow("first key finds the start") << "Right"
                                               << "ABCDEF"
                                               << "A" << 0;
    // B is 1, Right makes it 2, and Down would be 2 + 4 = 6, past the end, so it stops at 5. Left
    // then gives 4, which is E.
    QTest::newRow("arrows move by one and by a row") << "click B Right Down Left"
                                                     << "ABCDEF"
                                                     << "E" << 4;
    // From 2, a row up would be -2, so the cursor stops at 0.
    QTest::newRow("up on the first row goes to the start") << "click C Up"
                                                           << "ABCDEF"
                                                           << "A" << 0;
    QTest::newRow("End and Home") << "click B End"
                                  << "ABCDEF"
                                  << "F" << 5;
    QTest::newRow("page down stops at the end") << "click B PgDown"
                                                << "ABCDEF"
                                                << "F" << 5;
    QTest::newRow("Shift extends from the anchor") << "click B S+Right S+Right"
                                                   << "ABCDEF"
                                                   << "BCD" << 3;
    // The anchor stays on C while the cursor goes to 0, so the range turns round and covers A to
    // C.
    QTest::newRow("Shift back past the anchor") << "click C S+Left S+Left"
                                                << "ABCDEF"
                                                << "ABC" << 0;
    QTest::newRow("Shift+End") << "click D S+End"
                               << "ABCDEF"
                               << "DEF" << 5;
    // The range is B and C with the cursor on C; Space takes only C out and leaves the cursor
    // there.
    QTest::newRow("Space toggles") << "click B S+Right Space"
                                   << "ABCDEF"
                                   << "B" << 2;
    // Highlighting everything does not move the cursor, which stays at 1.
    QTest::newRow("Ctrl+A and Escape") << "click B C+A"
                                       << "ABCDEF"
                                       << "ABCDEF" << 1;
    QTest::newRow("Escape clears") << "click B C+A Escape"
                                   << "ABCDEF"
                                   << "" << 1;
    QTest::newRow("End then Ctrl+Home: last to the front") << "End C+Home"
                                                           << "FABCDE"
                                                           << "F" << 0;
    QTest::newRow("Ctrl+Right by one place") << "click B C+Right"
                                             << "ACBDEF"
                                             << "B" << 2;
    QTest::newRow("Ctrl+Left at the start stays") << "click A C+Left"
                                                  << "ABCDEF"
                                                  << "A" << 0;
    // B goes from 1 to 1 + 4 = 5, and the entries it passes close up.
    QTest::newRow("Ctrl+Down by one row") << "click B C+Down"
                                          << "ACDEFB"
                                          << "B" << 5;
    QTest::newRow("Ctrl+Up by one row") << "click F C+Up"
                                        << "AFBCDE"
                                        << "F" << 1;
    // A and B move as a block and keep their order; the cursor goes along with B to 5.
    QTest::newRow("Ctrl+End moves a range") << "click A S+Right C+End"
                                            << "CDEFAB"
                                            << "AB" << 5;
    // Only B is highlighted when Ctrl+Home comes, while the cursor stands on C. B passes A, C is
    // still third, and so the cursor stays at 2.
    QTest::newRow("the cursor stays with an entry left behind")
        << "click E C+A click B S+Right Space C+Home"
        << "BACDEF"
        << "B" << 2;
    // All but A move to the front, which pushes A to the end, and the cursor on A goes with it
    // from 0 to 5.
    QTest::newRow("Ctrl+A, Space, Ctrl+Home") << "click A C+A Space C+Home"
                                              << "BCDEFA"
                                              << "BCDEF" << 5;
    // B and C go; the cursor keeps index 2, where E now stands.
    QTest::newRow("Delete takes the highlighted off") << "click B S+Right Delete"
                                                      << "ADEF"
                                                      << "" << 2;
    // The cursor was at 5, which no longer exists, so it falls back to the last entry left, 3.
    QTest::newRow("Delete of the last entries") << "click E S+End Delete"
                                                << "ABCD"
                                                << "" << 3;
}

void TestKeyboard::keys()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 6));
    app.window.resize(530, 300); // four to a row
    // Up, Down and the page keys depend on the row length, so no key is sent before the new layout
    // is in place.
    QTRY_COMPARE(app.Board()->Geometry().Columns(), 4L);
    const std::size_t pixmaps = app.state.thumbs.Count();
    Press(app, app.Board(), FETCHED(QString, keys));
    QCOMPARE(Letters(app.state.list), FETCHED(QString, order));
    QCOMPARE(Highlighted(app.state.list), FETCHED(QString, highlighted));
    QCOMPARE(app.state.focus, long(FETCHED(int, focus)));
    // Nothing decoded or freed; the files stay where they are.
    QCOMPARE(app.state.thumbs.Count(), pixmaps);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 6);
}

void TestKeyboard::undoRedoEachStep_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("order");
    QTest::newRow("keyboard move") << "keys"
                                   << "BCDEAF";
    // A is dropped on the right half of D and lands behind it.
    QTest::newRow("drag move") << "drag"
                               << "BCDAEF";
    QTest::newRow("Delete") << "delete"
                            << "ACDEF";
    // The same file may stand on the board twice.
    QTest::newRow("addition") << "add"
                              << "ABCDEFA";
    // These four are other files in a second folder, and they replace the six.
    QTest::newRow("load folder") << "load"
                                 << "ABCD";
}

// Each step undone with Ctrl+Z and redone with Ctrl+Shift+Z; again with Ctrl+Z and Ctrl+Y
// pressed while a button has the focus. Entries come back with their own thumbnails.
void TestKeyboard::undoRedoEachStep()
{
    QTemporaryDir dir;
    QTemporaryDir other;
    App app;
    app.Show();
    const std::vector<std::string> paths = MakeLetters(dir, 6);
    app.Add(paths);
    app.window.resize(530, 300); // four to a row
    QTRY_COMPARE(app.Board()->Geometry().Columns(), 4L);
    MakeLetters(other, 4);
    // Letters alone would not tell an entry from another with the same file letter or show a
    // changed thumbnail, so path and thumbnail id are compared together.
    const auto snapshot = [&app] {
        std::vector<std::pair<std::string, ThumbId>> entries;
        for (const Entry &entry : app.state.list)
            entries.emplace_back(entry.path, entry.image);
        return entries;
    };
    const auto before = snapshot();
    const QString step = FETCHED(QString, step);
    if (step == "keys") {
        Press(app, app.Board(), "click A C+Down");
    } else if (step == "drag") {
        Press(app, app.Board(), "click A");
        std::unique_ptr<QMimeData> data = app.Controller().BeginDrag(0);
        // Twenty pixels right of D's centre, so that the drop means the place after D and not
        // before it.
        const QPoint point = app.Board()->ImageRect(3).center() + QPoint(20, 0);
        // The events are sent by hand in the order of a real drag, enter before drop. They hold
        // only a pointer to data, which must outlive both.
        QDragEnterEvent enter(point, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(app.Viewport(), &enter);
        QDropEvent drop(point, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(app.Viewport(), &drop);
        app.Controller().FinishDrag(Qt::CopyAction);
    } else if (step == "delete") {
        Press(app, app.Board(), "click B Delete");
    } else if (step == "add") {
        Press(app, app.Board(), "click F");
        app.Add({paths[0]});
    } else {
        app.dialogs.folders = {Bytes(other.path()) + '/'};
        app.Controller().LoadFolder();
    }
    QCOMPARE(Letters(app.state.list), FETCHED(QString, order));
    const auto after = snapshot();
    // A step that changed nothing would let the undo checks below pass without proving anything.
    QVERIFY(after != before);

    Press(app, app.Board(), "C+Z");
    QCOMPARE(snapshot(), before);
    Press(app, app.Board(), "CS+Z");
    QCOMPARE(snapshot(), after);
    QWidget *button = app.window.findChild<QPushButton *>("rename");
    // The second round starts from the redone state, so it also shows that a redone step can be
    // undone again.
    Press(app, button, "C+Z");
    QCOMPARE(snapshot(), before);
    Press(app, button, "C+Y");
    QCOMPARE(snapshot(), after);
    Press(app, app.Board(), "C+Y"); // nothing left to redo
    QCOMPARE(snapshot(), after);
}

// The size field keeps Ctrl+Z, Ctrl+A, Delete and the arrows for its text.
void TestKeyboard::sizeFieldKeepsItsKeys()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 6));
    // This leaves a move to undo and B highlighted, so a key that slipped through to the board
    // would show: Ctrl+Z would restore ABCDEF, Delete would remove B, Ctrl+A would highlight all.
    Press(app, app.Board(), "click B C+Right");
    auto *field = app.window.findChild<QLineEdit *>("sizeField");
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    // Ctrl+A and Delete empty the field, Down does nothing to its text, and Ctrl+Z brings the old
    // text back.
    Press(app, field, "C+A Delete Down C+Z");
    QCOMPARE(field->text(), QString("100x75"));
    QCOMPARE(Letters(app.state.list), QString("ACBDEF"));
    QCOMPARE(Highlighted(app.state.list), QString("B"));
}

void TestKeyboard::clickGivesFocusAndFrame()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 6));
    // The focus starts elsewhere, so that the click has to bring it to the board.
    app.window.findChild<QPushButton *>("rename")->setFocus();
    Press(app, app.Board(), "click C");
    QTRY_VERIFY(app.Board()->hasFocus());
    // The focus frame stands two pixels outside the image cell, in the highlight colour.
    const QRect cell = app.Board()->ImageRect(2);
    const QColor frame = app.Board()->palette().color(QPalette::Highlight);
    QVERIFY(Near(app.PixelAt(cell.topLeft() - QPoint(2, 2)), frame, 0));
    // The same spot beside entry 1 must not have the colour, or the check above would prove
    // nothing about the cursor.
    QVERIFY(!Near(app.PixelAt(app.Board()->ImageRect(1).topLeft() - QPoint(2, 2)), frame, 0));
    // Many entries: the cursor keeps in view.
    std::vector<std::string> more;
    // The same six files are added ten times, which makes 66 entries with those already there,
    // enough to scroll.
    for (int i = 0; i < 10; ++i)
        for (const std::string &path : MakeLetters(dir, 6))
            more.push_back(path);
    app.Add(more);
    Press(app, app.Board(), "End");
    QVERIFY(app.Viewport()->rect().contains(app.Board()->ImageRect(app.state.focus)));
    Press(app, app.Board(), "Home");
    QCOMPARE(app.Board()->verticalScrollBar()->value(), 0);
}

// Tab into the board: the first entry in view gets the frame at once, two pixels wide in the
// highlight colour, apart from the red caption of a highlighted entry.
void TestKeyboard::focusShowsCursorAtOnce()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i)
        for (const std::string &path : MakeLetters(dir, 6))
            paths.push_back(path);
    app.Add(paths);
    // No entry has the cursor at -1. Giving the button the focus must leave it so; only the
    // board's own focus sets it.
    app.state.focus = -1;
    app.Board()->verticalScrollBar()->setValue(103 + 40); // the second row's top is cut off
    app.window.findChild<QPushButton *>("rename")->setFocus();
    QCOMPARE(app.state.focus, -1L);
    app.Board()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(app.Board()->hasFocus());
    const long columns = app.Board()->Geometry().Columns();
    // The second row's first entry counts as in view although its top is hidden. Its index equals
    // the number of columns, read from the layout because the window size is not set here.
    QCOMPARE(app.state.focus, columns);
    const QColor frame = app.Board()->palette().color(QPalette::Highlight);
    QImage shot = app.Viewport()->grab().toImage();
    const QRect outer = app.Board()->FocusFrameRect(columns);
    // Measured at the height of the cell's bottom edge, since its top is scrolled out of the
    // picture.
    const QPoint left(outer.left(), app.Board()->ImageRect(columns).bottom());
    // Offsets 0 and 1 are frame, 2 and -1 are not: exactly two pixels wide.
    QVERIFY(Near(shot.pixel(left), frame, 0));
    QVERIFY(Near(shot.pixel(left + QPoint(1, 0)), frame, 0));
    QVERIFY(!Near(shot.pixel(left + QPoint(2, 0)), frame, 0));
    QVERIFY(!Near(shot.pixel(left - QPoint(1, 0)), frame, 0));

    // A click highlights the entry: red caption inside the frame.
    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {},
                      app.Board()->ImageRect(columns).bottomLeft() - QPoint(-2, 2));
    // The click went two pixels inside the cell's lower left corner, in the part that is in view,
    // so the cursor stays on this entry.
    QCOMPARE(app.state.focus, columns);
    shot = app.Viewport()->grab().toImage();
    QVERIFY(Near(shot.pixel(app.Board()->CaptionRect(columns).topLeft() + QPoint(1, 1)),
                 QColor(255, 0, 0), 0));
    QVERIFY(Near(shot.pixel(app.Board()->FocusFrameRect(app.state.focus).bottomLeft()), frame, 0));
    // Were the two colours equal, the checks above could not tell the frame from the caption.
    QVERIFY(frame != QColor(255, 0, 0));
}

void TestKeyboard::toolTip()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    // Written under a plain name and renamed by its bytes: the name is no UTF-8.
    const std::string odd = Bytes(dir.path()) + "/f\xe4ll.png";
    // The picture is written through a QString path, which cannot carry the lone byte 0xE4, so the
    // C rename puts it into the name.
    QCOMPARE(::rename(Bytes(WritePicture(dir.filePath("plain.png"), Qt::red)).c_str(), odd.c_str()),
             0);
    app.Add({odd});
    // An id above the placeholder shows that the file was found and decoded under its raw bytes.
    QVERIFY(app.state.list[0].image > kPlaceholderThumb);
    const QString tip = app.Board()->ToolTipAt(app.Board()->ImageRect(0).center());
    // In UTF-8, 0xE4 must be followed by continuation bytes and "l" is none, so that one byte
    // turns into U+FFFD and both letters stay. The folder follows on a second line.
    QCOMPARE(tip, QStringLiteral("f\uFFFDll.png\n") + dir.path() + '/');
    QVERIFY(app.Board()->ToolTipAt(app.Board()->CaptionRect(0).center() + QPoint(0, 30)).isEmpty());
}

// Creates the QApplication that widgets need. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
