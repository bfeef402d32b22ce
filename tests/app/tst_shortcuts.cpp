// The window's keys for its buttons and the board's menu, on the offscreen platform: each key
// does what its button does wherever the focus is in the window, the tooltips name the keys,
// and the Menu key or Shift+F10 opens the board's menu, whose items act on the highlighted
// entries. The right button keeps toggling an entry and opens no menu.
#include "appfixture.h"

#include "app/boardmenu.h"
#include "app/keymap.h"
#include "app/largerview.h"

#include "../fetch.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include <set>
#include <tuple>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {
QWidget *Target(App &app, const QString &name)
{
    if (name == "board")
        return app.Board();
    return app.window.findChild<QWidget *>(name);
}

BoardMenu *OpenMenu()
{
    return qobject_cast<BoardMenu *>(QApplication::activePopupWidget());
}

QStringList Texts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QString("-") : action->text());
    return texts;
}
} // namespace

class TestShortcuts : public QObject
{
    Q_OBJECT
private slots:
    void buttonKeys_data();
    void buttonKeys();
    void toolTips_data();
    void toolTips();
    void keyTableHasNoTwins();
    void menuOpens_data();
    void menuOpens();
    void menuItems_data();
    void menuItems();
    void menuOpensTheLargerView();
    void rightClickStillToggles();
};

void TestShortcuts::buttonKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("fileDialogs");
    QTest::addColumn<int>("renameQuestions");
    const int ctrl = Qt::ControlModifier;
    const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The board holds A B; the folder chosen holds C D.
    QTest::newRow("Ctrl+O loads") << int(Qt::Key_O) << ctrl << "board"
                                  << "CD" << 0 << 0;
    QTest::newRow("Ctrl+O in the size field") << int(Qt::Key_O) << ctrl << "sizeField"
                                              << "CD" << 0 << 0;
    QTest::newRow("Ctrl+Shift+O adds a folder") << int(Qt::Key_O) << ctrlShift << "rename"
                                                << "ABCD" << 0 << 0;
    QTest::newRow("Ctrl+I adds files") << int(Qt::Key_I) << ctrl << "board"
                                       << "AB" << 1 << 0;
    QTest::newRow("F2 renames") << int(Qt::Key_F2) << 0 << "board"
                                << "AB" << 0 << 1;
    QTest::newRow("F2 from a button") << int(Qt::Key_F2) << 0 << "loadFolder"
                                      << "AB" << 0 << 1;
    QTest::newRow("F2 in the size field") << int(Qt::Key_F2) << 0 << "sizeField"
                                          << "AB" << 0 << 1;
}

void TestShortcuts::buttonKeys()
{
    QTemporaryDir dir;
    QTemporaryDir folder;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 2));
    std::vector<std::string> others = MakeLetters(folder, 4);
    QFile::remove(QString::fromStdString(others[0]));
    QFile::remove(QString::fromStdString(others[1]));
    app.dialogs.folders.push_back(Bytes(folder.path()) + "/");
    const int fileDialogs = app.dialogs.fileDialogs;
    QWidget *target = Target(app, FETCHED(QString, focus));
    QVERIFY(target);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key(FETCHED(int, key)),
                    Qt::KeyboardModifiers(FETCHED(int, modifiers)));
    QTRY_COMPARE(Letters(app.state.list), FETCHED(QString, order));
    QCOMPARE(app.dialogs.fileDialogs - fileDialogs, FETCHED(int, fileDialogs));
    QCOMPARE(app.dialogs.renameQuestions, FETCHED(int, renameQuestions));
    // The rename itself needs the dialog's answer; none was given, so no file moved.
    QVERIFY(QFile::exists(dir.filePath("A.png")));
}

void TestShortcuts::toolTips_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("load") << "loadFolder"
                          << "Ordner laden (Strg+O)";
    QTest::newRow("add folder") << "addFolder"
                                << "Ordner hinzufügen (Strg+Umschalt+O)";
    QTest::newRow("add files") << "addFiles"
                               << "Datei(en) hinzufügen (Strg+I)";
    QTest::newRow("rename") << "rename"
                            << "Dateien umbenennen (F2)";
}

// The labels stay as they are; the keys are in the tooltips.
void TestShortcuts::toolTips()
{
    App app;
    app.Show();
    auto *button = app.window.findChild<QPushButton *>(FETCHED(QString, button));
    QVERIFY(button);
    QCOMPARE(button->toolTip(), FETCHED(QString, toolTip));
    if (button->objectName() == "rename")
        QCOMPARE(button->text(), QString("Umbennen"));
}

// No key gives two commands within a context, nor in the board or the larger view and the
// window around them. The view reuses the board's keys for its photo: it has the focus alone.
void TestShortcuts::keyTableHasNoTwins()
{
    for (const KeyContext inner : {KeyContext::Board, KeyContext::LargerView}) {
        std::set<std::tuple<int, int>> keys;
        for (const KeyBinding &row : KeyMap()) {
            if (row.context != inner && row.context != KeyContext::Window)
                continue;
            QVERIFY2(keys.emplace(row.key, int(row.modifiers)).second,
                     qPrintable(KeyText(row) + " twice"));
        }
    }
    QVERIFY(FindKey(KeyContext::Board, Qt::Key_Menu, Qt::NoModifier));
    QVERIFY(FindKey(KeyContext::Board, Qt::Key_F10, Qt::ShiftModifier));
    QCOMPARE(KeyText(*KeyFor(KeyContext::Board, KeyCommand::MoveEntries, BoardStep::Home)),
             QString("Strg+Pos1"));
    QCOMPARE(KeyText(*KeyFor(KeyContext::Board, KeyCommand::ContextMenu)), QString("Menü"));
}

void TestShortcuts::menuOpens_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Menu key on the board") << int(Qt::Key_Menu) << 0 << "board" << true;
    QTest::newRow("Shift+F10 on the board")
        << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "board" << true;
    QTest::newRow("Menu key on a button") << int(Qt::Key_Menu) << 0 << "addFiles" << true;
    QTest::newRow("the size field keeps its own menu")
        << int(Qt::Key_Menu) << 0 << "sizeField" << false;
    QTest::newRow("F10 alone") << int(Qt::Key_F10) << 0 << "board" << false;
}

void TestShortcuts::menuOpens()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 3));
    QWidget *target = Target(app, FETCHED(QString, focus));
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key(FETCHED(int, key)),
                    Qt::KeyboardModifiers(FETCHED(int, modifiers)));
    // The menu opens within the key's handling.
    if (!FETCHED(bool, opens)) {
        QCOMPARE(OpenMenu(), nullptr);
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        return;
    }
    BoardMenu *menu = OpenMenu();
    QVERIFY(menu);
    QCOMPARE(Texts(menu), (QStringList{"Aus der Liste nehmen", "An den Anfang", "Ans Ende", "-",
                                       "Größer anzeigen", "-", "Nach Name", "Nach Aufnahmezeit",
                                       "Nach Änderungszeit", "Umkehren"}));
    QVERIFY(menu->toolTip().contains("Strg+Klick"));
    QVERIFY(menu->toolTip().contains("Rechtsklick"));
    // Nothing is highlighted yet: the entries' items wait for a highlight.
    QVERIFY(!menu->RemoveAction()->isEnabled());
    QVERIFY(menu->actions().last()->isEnabled());
    QCOMPARE(menu->RemoveAction()->shortcut(), QKeySequence(Qt::Key_Delete));
    QCOMPARE(menu->ToEndAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_End));
    QCOMPARE(menu->ViewAction()->shortcut(), QKeySequence(Qt::Key_Return));
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_COMPARE(OpenMenu(), nullptr);
}

void TestShortcuts::menuItems_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("order");
    QTest::newRow("remove") << "removeEntries"
                            << "ADE";
    QTest::newRow("to the start") << "moveToStart"
                                  << "BCADE";
    QTest::newRow("to the end") << "moveToEnd"
                                << "ADEBC";
    QTest::newRow("reverse") << "sortReverse"
                             << "ACBDE";
}

// With B and C highlighted, each item does what its key does; the sort items act on the
// highlighted entries as the "Sortieren" menu does. Each is one step of the history.
void TestShortcuts::menuItems()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 5));
    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, app.Board()->ImageRect(1).center());
    QTest::keyClick(app.Board(), Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(app.Board(), Qt::Key_Menu);
    BoardMenu *menu = OpenMenu();
    QVERIFY(menu);
    QAction *item = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->objectName() == FETCHED(QString, item))
            item = action;
    }
    QVERIFY(item);
    QVERIFY(item->isEnabled());
    item->trigger();
    menu->close();
    QCOMPARE(Letters(app.state.list), FETCHED(QString, order));
    QTest::keyClick(app.Board(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Letters(app.state.list), QString("ABCDE"));
}

// The view item shows the keyboard cursor's entry, not the highlighted ones.
void TestShortcuts::menuOpensTheLargerView()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 5));
    app.Board()->setFocus();
    QTest::keyClick(app.Board(), Qt::Key_Home);
    QTest::keyClick(app.Board(), Qt::Key_Right);
    QTest::keyClick(app.Board(), Qt::Key_Right);
    QTest::keyClick(app.Board(), Qt::Key_Menu);
    BoardMenu *menu = OpenMenu();
    QVERIFY(menu);
    QVERIFY(menu->ViewAction()->isEnabled());
    menu->ViewAction()->trigger();
    menu->close();
    auto *view = app.window.findChild<LargerView *>();
    QVERIFY(view);
    QTRY_VERIFY(view->IsOpen());
    QCOMPARE(view->Shown(), 2L);
}

void TestShortcuts::rightClickStillToggles()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 3));
    QTest::mouseClick(app.Viewport(), Qt::RightButton, {}, app.Board()->ImageRect(1).center());
    QVERIFY(IsHighlighted(app.state.list[1].state));
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QTest::mouseClick(app.Viewport(), Qt::RightButton, {}, app.Board()->ImageRect(1).center());
    QVERIFY(!IsHighlighted(app.state.list[1].state));
}

QTEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
