// The board and the window as a screen reader sees them, through Qt's accessibility
// interfaces on the offscreen platform: the board as a list of its entries with names,
// descriptions and states, items kept per entry and dropped when the entry leaves, nothing
// made up front, and the names of the buttons, the size field and the windows that open.
// (What reaches AT-SPI, events included, is checked end to end under Xvfb.)
#include "appfixture.h"

#include "app/boardaccessible.h"
#include "app/entrydescription.h"
#include "app/failuretexts.h"
#include "app/progresswindow.h"
#include "app/renamedialog.h"

#include "../fetch.h"

#include <QAccessible>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {
BoardAccessible *BoardInterface(App &app)
{
    return dynamic_cast<BoardAccessible *>(QAccessible::queryAccessibleInterface(app.Board()));
}

// The letters of the items, in the board's order.
QString ItemNames(QAccessibleInterface *board)
{
    QString s;
    for (int i = 0; i < board->childCount(); ++i)
        s += board->child(i)->text(QAccessible::Name).left(1);
    return s;
}
} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT
private slots:
    void boardIsAListOfEntries();
    void itemsFollowTheirEntries();
    void nothingUpFront();
    void focusFollowsTheCursor();
    void description_data();
    void description();
    void namesOfControls();
    void windowsThatOpen();
};

void TestAccessibility::boardIsAListOfEntries()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 5));
    BoardAccessible *board = BoardInterface(app);
    QVERIFY(board);
    QCOMPARE(board->role(), QAccessible::List);
    QCOMPARE(board->text(QAccessible::Name), QString("Vorschaubilder"));
    QVERIFY(board->state().multiSelectable);
    QVERIFY(board->tableInterface());
    QCOMPARE(board->childCount(), 5);
    QCOMPARE(board->tableInterface()->rowCount(), 5);
    QCOMPARE(ItemNames(board), QString("ABCDE"));

    QAccessibleInterface *c = board->child(2);
    QCOMPARE(c->text(QAccessible::Name), QString("C.png"));
    QCOMPARE(c->role(), QAccessible::ListItem);
    QCOMPARE(c->parent(), board);
    QCOMPARE(board->indexOfChild(c), 2);
    QCOMPARE(board->tableInterface()->cellAt(2, 0), c);
    QVERIFY(c->state().selectable && c->state().focusable);
    QVERIFY(!c->state().selected);
    QCOMPARE(c->tableCellInterface()->rowIndex(), 2);
    // The item is where its cell is drawn, and found there.
    const QRect cell = app.Board()->ImageRect(2);
    QCOMPARE(c->rect().topLeft(), app.Viewport()->mapToGlobal(cell.topLeft()));
    const QPoint middle = app.Viewport()->mapToGlobal(cell.center());
    QCOMPARE(board->childAt(middle.x(), middle.y()), c);

    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(c->state().selected);
    QVERIFY(c->tableCellInterface()->isSelected());
    QCOMPARE(board->tableInterface()->selectedRows(), QList<int>{2});
    QCOMPARE(board->tableInterface()->selectedCells(), QList<QAccessibleInterface *>{c});
    QCOMPARE(c->text(QAccessible::Description), QString("3 von 5, hervorgehoben"));
    QCOMPARE(board->child(5), nullptr);
    QCOMPARE(board->child(-1), nullptr);
}

// An item belongs to its entry, not to an index: it moves with a keyboard move, an undo and a
// sort, and it is deleted once its entry has left the board.
void TestAccessibility::itemsFollowTheirEntries()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 5));
    BoardAccessible *board = BoardInterface(app);
    QAccessibleInterface *a = board->child(0);
    QAccessibleInterface *b = board->child(1);
    const QAccessible::Id bId = QAccessible::uniqueId(b);

    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, app.Board()->ImageRect(0).center());
    QTest::keyClick(app.Board(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(Letters(app.state.list), QString("BCDEA"));
    QCOMPARE(board->child(4), a);
    QCOMPARE(board->indexOfChild(a), 4);
    QCOMPARE(board->indexOfChild(b), 0);
    QTRY_COMPARE(a->text(QAccessible::Description), QString("5 von 5, hervorgehoben"));
    QTest::keyClick(app.Board(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(board->child(0), a);
    QCOMPARE(ItemNames(board), QString("ABCDE"));

    // B leaves: its item is dropped once the board has shown the change; A's stays.
    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, app.Board()->ImageRect(1).center());
    QTest::keyClick(app.Board(), Qt::Key_Delete);
    QCOMPARE(board->childCount(), 4);
    QTRY_COMPARE(QAccessible::accessibleInterface(bId), nullptr);
    QCOMPARE(board->child(0), a);
    QCOMPARE(ItemNames(board), QString("ACDE"));
    // Back with an undo, B gets a new item.
    QTest::keyClick(app.Board(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ItemNames(board), QString("ABCDE"));
    QVERIFY(board->child(1) != nullptr);
    QCOMPARE(board->child(1)->text(QAccessible::Name), QString("B.png"));

    // "Ordner laden" empties the board: every item goes.
    app.dialogs.folders.push_back(Bytes(dir.path()) + "/");
    app.Controller().LoadFolder();
    QTRY_COMPARE(board->ItemCount(), std::size_t(0));
    QCOMPARE(ItemNames(board), QString("ABCDE"));
}

// A board of 100,000 entries makes no item until one is asked for, then only that one.
void TestAccessibility::nothingUpFront()
{
    App app;
    app.Show();
    std::vector<Entry> block(100000);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i].path = "/photos/" + std::to_string(i) + ".jpg";
        block[i].image = kPlaceholderThumb;
    }
    app.state.list.InsertBlock(0, std::move(block));
    app.Controller().LayoutEntries();
    BoardAccessible *board = BoardInterface(app);
    QCOMPARE(board->childCount(), 100000);
    QCOMPARE(board->ItemCount(), std::size_t(0));
    QAccessibleInterface *last = board->child(99999);
    QCOMPARE(last->text(QAccessible::Name), QString("99999.jpg"));
    QCOMPARE(last->text(QAccessible::Description), QString("100000 von 100000"));
    QVERIFY(last->state().offscreen);
    QCOMPARE(board->ItemCount(), std::size_t(1));
    QCOMPARE(board->child(99999), last);
    QCOMPARE(board->ItemCount(), std::size_t(1));
}

// The keyboard cursor's item is the focused one, and the board's focus child, while the board
// has the focus.
void TestAccessibility::focusFollowsTheCursor()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 6));
    BoardAccessible *board = BoardInterface(app);
    app.Board()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(app.Board()->hasFocus());
    QTest::keyClick(app.Board(), Qt::Key_Home);
    QTest::keyClick(app.Board(), Qt::Key_Right);
    QCOMPARE(app.state.focus, 1L);
    QVERIFY(board->child(1)->state().focused);
    QVERIFY(!board->child(0)->state().focused);
    QCOMPARE(board->focusChild(), board->child(1));
    QTest::keyClick(app.Board(), Qt::Key_End);
    QCOMPARE(board->focusChild(), board->child(5));
    QVERIFY(board->child(5)->state().focused && board->child(5)->state().selected);
    QVERIFY(!board->child(1)->state().focused);
    // Without the focus on the board no item has it.
    app.window.findChild<QLineEdit *>("sizeField")->setFocus();
    QTRY_VERIFY(!app.Board()->hasFocus());
    QVERIFY(!board->child(5)->state().focused);
    QVERIFY(board->focusChild() != board->child(5));
}

void TestAccessibility::description_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("highlighted");
    QTest::addColumn<int>("missing");
    QTest::addColumn<QStringList>("companions");
    QTest::addColumn<QString>("text");
    const int none = int(Missing::None);
    const int damaged = int(Missing::Damaged);
    const QStringList alone;
    QTest::newRow("first of one") << 0 << 1 << false << none << alone << "1 von 1";
    QTest::newRow("17 of 300") << 16 << 300 << false << none << alone << "17 von 300";
    QTest::newRow("highlighted") << 16 << 300 << true << none << alone
                                 << "17 von 300, hervorgehoben";
    QTest::newRow("no picture, and why")
        << 16 << 300 << true << damaged << alone
        << "17 von 300, hervorgehoben, Datei beschädigt oder unvollständig";
    QTest::newRow("a shot") << 0 << 2 << false << none << QStringList{"b.CR2", "b.CR2.xmp"}
                            << "1 von 2, mit b.CR2, b.CR2.xmp";
    QTest::newRow("a shot without a picture")
        << 0 << 2 << false << damaged << QStringList{"b.CR2"}
        << "1 von 2, mit b.CR2, Datei beschädigt oder unvollständig";
}

void TestAccessibility::description()
{
    Entry entry;
    entry.path = "/a/b.jpg";
    entry.state = FETCHED(bool, highlighted) ? SelectionState::Selected : SelectionState::None;
    entry.missing = MissingCode(Missing(FETCHED(int, missing)));
    if (const QStringList names = FETCHED(QStringList, companions); !names.isEmpty()) {
        auto companions = std::make_shared<Companions>();
        for (const QString &name : names)
            companions->push_back({name.toStdString(), {}, name.endsWith(".xmp")});
        entry.companions = std::move(companions);
    }
    QCOMPARE(EntryDescription(entry, FETCHED(int, index), FETCHED(int, count)),
             FETCHED(QString, text));
}

void TestAccessibility::namesOfControls()
{
    App app;
    app.Show();
    const std::pair<const char *, QString> names[] = {
        {"loadFolder", "Ordner laden"},
        {"addFolder", "Ordner hinzufügen"},
        {"addFiles", "Datei(en) hinzufügen"},
        {"rename", "Umbennen"},
        {"sizeField", "Größe der Vorschaubilder"},
        {"applySize", "OK"},
        {"sort", "Sortieren"},
    };
    for (const auto &[objectName, name] : names) {
        QWidget *widget = app.window.findChild<QWidget *>(objectName);
        QVERIFY2(widget, objectName);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        QCOMPARE(iface->text(QAccessible::Name), name);
    }
    // Cut off on screen, whole to a screen reader.
    app.window.findChild<QWidget *>("addFiles")->resize(40, 20);
    QCOMPARE(QAccessible::queryAccessibleInterface(app.window.findChild<QWidget *>("addFiles"))
                 ->text(QAccessible::Name),
             QString("Datei(en) hinzufügen"));
}

// The progress window and the rename dialog are windows named by what they do; their
// controls have names too.
void TestAccessibility::windowsThatOpen()
{
    App app;
    app.Show();
    {
        ProgressWindow progress(&app.window, app.state.progress, 10,
                                QStringLiteral("Ordner einfügen"));
        QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&progress);
        QCOMPARE(window->text(QAccessible::Name), QString("Ordner einfügen"));
        QCOMPARE(window->role(), QAccessible::Dialog);
        QCOMPARE(QAccessible::queryAccessibleInterface(progress.Bar())->text(QAccessible::Name),
                 QString("Ordner einfügen"));
        QCOMPARE(
            QAccessible::queryAccessibleInterface(progress.CancelButton())->text(QAccessible::Name),
            QString("Abbrechen"));
    }
    RenameDialog dialog({"/nowhere/a.jpg"});
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&dialog);
    QCOMPARE(window->role(), QAccessible::Dialog);
    QCOMPARE(window->text(QAccessible::Name), QString("Dateinamen ändern"));
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(dialog.PatternField());
    QCOMPARE(field->text(QAccessible::Name), QString("Muster der neuen Dateinamen"));
    QVERIFY(field->text(QAccessible::Description).startsWith("Geben Sie an"));
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
