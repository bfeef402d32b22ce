// Input on the board through the real view, on the offscreen platform: the pointer table the
// selection unit test runs too, and the key map as the board takes it.
#include "appfixture.h"

#include "app/keymap.h"

#include "../fetch.h"
#include "../selectioncases.h"

#include <QKeyEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <set>
#include <tuple>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {
QString States(const EntryList &list)
{
    QStringList s;
    for (const Entry &e : list)
        s << QString::number(int(e.state));
    return s.join(',');
}

bool IsStepCommand(KeyCommand command)
{
    return command == KeyCommand::Cursor || command == KeyCommand::ExtendCursor
           || command == KeyCommand::MoveEntries;
}

// Whether the board's key handling takes key with modifiers.
bool Taken(App &app, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(app.Board(), &event);
    return event.isAccepted();
}
} // namespace

class TestBoardInput : public QObject
{
    Q_OBJECT
private slots:
    void pointer_data() { AddPointerRows(); }
    void pointer();
    void keyMapRows();
    void boardTakesItsKeys();
};

// The modifiers go with the mouse events and are read, as in the program, when the press
// arrives.
void TestBoardInput::pointer()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 6));
    for (const PointerInput &input : ParsePointerInput(FETCHED(QString, inputs))) {
        Qt::KeyboardModifiers modifiers;
        modifiers.setFlag(Qt::ShiftModifier, input.shift);
        modifiers.setFlag(Qt::ControlModifier, input.ctrl);
        const QPoint at = app.Board()->ImageRect(input.index).center();
        if (input.doubleClick)
            QTest::mouseDClick(app.Viewport(), Qt::LeftButton, modifiers, at);
        else
            QTest::mouseClick(app.Viewport(), input.right ? Qt::RightButton : Qt::LeftButton,
                              modifiers, at);
    }
    QCOMPARE(States(app.state.list), FETCHED(QString, states));
    QCOMPARE(app.state.anchor.index, long(FETCHED(int, anchor)));
    QCOMPARE(app.state.focus, long(FETCHED(int, focus)));
    QCOMPARE(app.state.list.CursorIndex(), long(FETCHED(int, cursor)));
}

// One key, one meaning: within a context, and between the board (or the larger view) and
// the window's shortcuts, which would take the key before either sees it.
void TestBoardInput::keyMapRows()
{
    std::map<KeyContext, std::set<std::tuple<int, int>>> contexts;
    for (const KeyBinding &row : KeyMap()) {
        const auto key = std::make_tuple(int(row.key), int(row.modifiers.toInt()));
        QVERIFY2(contexts[row.context].insert(key).second,
                 qPrintable(QKeySequence(row.key | row.modifiers).toString()));
        QCOMPARE(row.step.has_value(), IsStepCommand(row.command));
        QCOMPARE(FindKey(row.context, row.key, row.modifiers | Qt::KeypadModifier), &row);
    }
    for (const KeyContext inner : {KeyContext::Board, KeyContext::LargerView}) {
        for (const auto &key : contexts[inner])
            QVERIFY(!contexts[KeyContext::Window].count(key));
    }
}

// Every board row is taken when it applies; a key without a row, or with other modifiers,
// is left to the window.
void TestBoardInput::boardTakesItsKeys()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 6));
    for (const KeyBinding &row : KeyMap()) {
        if (row.context != KeyContext::Board)
            continue;
        QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, app.Board()->ImageRect(1).center());
        QVERIFY2(Taken(app, row.key, row.modifiers),
                 qPrintable(QKeySequence(row.key | row.modifiers).toString()));
    }
    QVERIFY(!Taken(app, Qt::Key_F2, Qt::NoModifier));
    QVERIFY(!Taken(app, Qt::Key_Left, Qt::AltModifier));
    QVERIFY(!Taken(app, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier));
    // Nothing highlighted: a move has nothing to move.
    QTest::keyClick(app.Board(), Qt::Key_Escape);
    QVERIFY(!Taken(app, Qt::Key_Left, Qt::ControlModifier));
}

QTEST_MAIN(TestBoardInput)
#include "tst_boardinput.moc"
