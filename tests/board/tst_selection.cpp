/*
 * Checks how clicks, toggles, ranges and drags change the highlight of entries, and which paths a
 * drag then carries. States are written as comma lists of the numbers 0, 1, 16 and 17: MakeList
 * turns such a list into entries and States turns entries back into text. A press first changes
 * the states, PrepareDragSelection then settles what travels, and CollectSelectedPaths reads it.
 * The anchor for Shift ranges lives outside the list and is passed to the calls that use it.
 */
#include "board/selection.h"

#include "../fetch.h"
#include "../selectioncases.h"

#include <QtTest>

using namespace tavrelo;

namespace {
// Entries "A".."A+n-1"; states given as a comma list, e.g. "1,0,16".
EntryList MakeList(const QString &states)
{
    // Skipping empty parts makes an empty string an empty list instead of one entry with state 0.
    const QStringList parts = states.split(',', Qt::SkipEmptyParts);
    std::vector<Entry> entries;
    for (int i = 0; i < parts.size(); ++i)
        entries.push_back(
            Entry{std::string(1, char('A' + i)), kNoThumb, SelectionState(parts[i].toInt())});
    EntryList list;
    list.InsertBlock(0, std::move(entries));
    return list;
}

QString States(const EntryList &list)
{
    QStringList s;
    for (const Entry &e : list)
        s << QString::number(int(e.state));
    return s.join(',');
}
} // namespace

class TestSelection : public QObject
{
    Q_OBJECT
private slots:
    void modeTable_data();
    void modeTable();
    void click_data();
    void click();
    void dragCarries_data();
    void dragCarries();
    void rightClickTogglesAlone();
    void restoreDragSelection();
    void collectKeepsOrderAndCursor();
    // The rows come from selectioncases.h, so the same inputs and results can serve more than one
    // test.
    void pointer_data() { test::AddPointerRows(); }
    void pointer();
    void addRangeOutsideTheList();
};

void TestSelection::modeTable_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("after");
    const int modes[] = {0, 1, -1};
    // Rows follow befores and columns follow modes. The 16 in a result records that the entry was
    // highlighted before the call, and the 1 that it is highlighted after it: 1 with mode 0 gives
    // 16, with mode 1 gives 17. Mode -1 toggles, so 16, which is not highlighted, becomes 1.
    const int table[4][3] = {{0, 1, 1}, {0, 1, 1}, {16, 17, 16}, {16, 17, 16}};
    const int befores[] = {0, 16, 1, 17};
    for (int b = 0; b < 4; ++b)
        for (int m = 0; m < 3; ++m)
            QTest::addRow("%d mode %d", befores[b], modes[m])
                << befores[b] << modes[m] << table[b][m];
}

void TestSelection::modeTable()
{
    EntryList list = MakeList(QString::number(FETCHED(int, before)));
    QVERIFY(SetEntrySelection(list, 0, SelectMode(FETCHED(int, mode))));
    QCOMPARE(int(list[0].state), FETCHED(int, after));
    QCOMPARE(list.CursorIndex(), 0L);
}

void TestSelection::click_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("anchorAfter");
    QTest::addColumn<int>("cursor");
    QTest::newRow("plain click") << "0,0,0" << -1 << 1 << false << "0,1,0" << 1 << 1;
    QTest::newRow("click on 16 selects") << "16,0,0" << 0 << 0 << false << "1,0,0" << 0 << 0;
    // A press inside a group leaves only the pressed entry highlighted, but the others keep 16, so
    // a drag that follows can bring the whole group back.
    QTest::newRow("press on one of three")
        << "1,1,1,0" << 2 << 1 << false << "16,17,16,0" << 1 << 1;
    // The memory lasts for one press: the entries with 16 drop to 0, B goes from 17 to 16, and D
    // becomes 1.
    QTest::newRow("then press on D") << "16,17,16,0" << 1 << 3 << false << "0,16,0,1" << 3 << 3;
    // Without an anchor a Shift click acts as a plain click and sets the anchor to the clicked
    // entry.
    QTest::newRow("shift without anchor") << "0,0,0,0" << -1 << 2 << true << "0,0,1,0" << 2 << 2;
    QTest::newRow("shift range up") << "1,0,0,0,0" << 0 << 3 << true << "17,1,1,1,0" << 0 << 3;
    // A range runs upwards from the lower end whichever end was clicked, so the cursor stops at 5,
    // the anchor, and not at the clicked 2.
    QTest::newRow("shift range down")
        << "0,0,0,0,0,1,0" << 5 << 2 << true << "0,0,1,1,1,17,0" << 5 << 5;
    // Only the range is clipped, to the last entry 3; the anchor itself keeps its 9.
    QTest::newRow("shift anchor past end clipped")
        << "0,0,0,0" << 9 << 1 << true << "0,1,1,1" << 9 << 3;
    QTest::newRow("shift clears others")
        << "1,0,0,0,16" << 0 << 1 << true << "17,1,0,0,0" << 0 << 1;
}

void TestSelection::click()
{
    EntryList list = MakeList(FETCHED(QString, before));
    SelectionAnchor anchor{FETCHED(int, anchor)};
    // ClickEntry gets -1 as its index below and then works on the entry under the cursor, so the
    // cursor has to be set first.
    list.SetCursor(FETCHED(int, index));
    ClickEntry(list, anchor, -1, SelectMode::Select, FETCHED(bool, shift));
    QCOMPARE(States(list), FETCHED(QString, after));
    QCOMPARE(anchor.index, long(FETCHED(int, anchorAfter)));
    QCOMPARE(list.CursorIndex(), long(FETCHED(int, cursor)));
}

void TestSelection::dragCarries_data()
{
    // Letters are entries: "A" a click, "+C" a Shift-click, "~B" a right-click; the last
    // click is the press that starts the drag.
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<QString>("travels");
    // A and the Shift click on C highlight all three; the press on B leaves 16,17,16, and
    // preparing the drag restores the group.
    QTest::newRow("A B C selected, press on B, drag") << "A +C B"
                                                      << "ABC";
    QTest::newRow("click A, release, press D, drag") << "A D"
                                                     << "D";
    QTest::newRow("Shift range 2-5, press 3, drag") << "B +E C"
                                                    << "BCDE";
    // Pressing D, which was not highlighted, starts a new selection, so what the earlier group
    // left as 16 does not travel.
    QTest::newRow("right-click toggles B off, press D") << "A +C ~B D"
                                                        << "D";
    // Here the pressed A was highlighted and becomes 17, so C comes back from 16. B was already 16
    // before the press and fell to 0, so it stays behind.
    QTest::newRow("right-click toggles B off, press A") << "A +C ~B A"
                                                        << "AC";
    QTest::newRow("Shift-press extends the group") << "B +C +E"
                                                   << "BCDE";
    QTest::newRow("press on the only highlighted") << "C C"
                                                   << "C";
}

void TestSelection::dragCarries()
{
    EntryList list = MakeList("0,0,0,0,0,0");
    SelectionAnchor anchor;
    long pressed = -1;
    for (const QString &click : FETCHED(QString, clicks).split(' ')) {
        // The letter is the last character with or without a prefix, so one expression serves all
        // three kinds of click.
        const long index = click.back().unicode() - 'A';
        if (click.startsWith('~')) {
            // A right-click does not start the drag, so it leaves pressed alone.
            ToggleEntry(list, index);
            continue;
        }
        ClickEntry(list, anchor, index, SelectMode::Select, click.startsWith('+'));
        pressed = index;
    }
    // This has to run between the press and the collecting: after a press inside a group only the
    // pressed entry is still highlighted.
    PrepareDragSelection(list, pressed);
    QString travels;
    for (const std::string &path : CollectSelectedPaths(list))
        travels += QString::fromStdString(path);
    QCOMPARE(travels, FETCHED(QString, travels));
    // What travels is exactly what is highlighted, and nothing else keeps a state.
    for (const Entry &entry : list)
        QCOMPARE(entry.state != SelectionState::None,
                 travels.contains(QString::fromStdString(entry.path)));
}

void TestSelection::rightClickTogglesAlone()
{
    EntryList list = MakeList("1,0,1");
    SelectionAnchor anchor{0};
    // ToggleEntry takes no anchor, so a later Shift click would still extend from entry 0.
    ToggleEntry(list, 2);
    QCOMPARE(States(list), QString("1,0,16"));
    QCOMPARE(list.CursorIndex(), 2L);
    ToggleEntry(list, 1);
    QCOMPARE(States(list), QString("1,1,16"));
    QCOMPARE(anchor.index, 0L);
    // The next left press anywhere turns the toggled-off entry into 0.
    ClickEntry(list, anchor, 0, SelectMode::Select, false);
    // A was highlighted and is pressed: 17. B was highlighted and is not pressed: 16. C held only
    // 16, so it falls to 0.
    QCOMPARE(States(list), QString("17,16,0"));
}

void TestSelection::restoreDragSelection()
{
    // One entry for each state: 16 and 17, which were highlighted before the press, both become
    // 17, while a 1 that only the press had set is cleared.
    EntryList list = MakeList("0,1,16,17");
    RestoreDragSelection(list);
    QCOMPARE(States(list), QString("0,0,17,17"));
    QCOMPARE(list.CursorIndex(), 3L);
}

void TestSelection::collectKeepsOrderAndCursor()
{
    // A holds 16 and is left out below; B and D with 1 and E with 17 are collected in list order.
    EntryList list = MakeList("16,1,0,1,17");
    list[3].path = "/p/line\nfeed.jpg"; // a file name may hold a line feed
    // Building the list left the cursor on the last entry; moving it to 1 lets the check below
    // show that collecting does not disturb it.
    list.SetCursor(1);
    QCOMPARE(CollectSelectedPaths(list), (std::vector<std::string>{"B", "/p/line\nfeed.jpg", "E"}));
    QCOMPARE(list.CursorIndex(), 1L);
    // A drag carries a shot's companions right after it, from its folder.
    list[3].companions =
        std::make_shared<Companions>(Companions{{"IMG.CR2", {}, false}, {"IMG.xmp", {}, true}});
    QCOMPARE(CollectSelectedPaths(list, true),
             (std::vector<std::string>{"B", "/p/line\nfeed.jpg", "/p/IMG.CR2", "/p/IMG.xmp", "E"}));
    QVERIFY(CollectSelectedPaths(MakeList("0,0")).empty());
}

// The rows the widget test clicks through the real view, applied here as the controller does.
void TestSelection::pointer()
{
    EntryList list = MakeList("0,0,0,0,0,0");
    SelectionAnchor anchor;
    long focus = -1;
    // The selection refers to these three locals instead of copying them, so the comparisons after
    // the loop can read the results from them. They must outlive it.
    const BoardSelection selection{list, anchor, focus};
    for (const test::PointerInput &input : test::ParsePointerInput(FETCHED(QString, inputs))) {
        // The right button is tested first; a left double click makes no call at all, so it must
        // leave the selection as the press before it did.
        if (input.right)
            RightClickEntry(selection, input.index);
        else if (!input.doubleClick)
            PressEntry(selection, input.index, {input.shift, input.ctrl});
    }
    QCOMPARE(States(list), FETCHED(QString, states));
    QCOMPARE(anchor.index, long(FETCHED(int, anchor)));
    QCOMPARE(focus, long(FETCHED(int, focus)));
    QCOMPARE(list.CursorIndex(), long(FETCHED(int, cursor)));
}

void TestSelection::addRangeOutsideTheList()
{
    // No entry there: nothing is added, and the anchor is not set to it.
    EntryList list = MakeList("0,16,0");
    SelectionAnchor anchor;
    // Three entries end at place 2, so 3 is the first place outside.
    AddRange(list, anchor, 3);
    QCOMPARE(States(list), QString("0,16,0"));
    QCOMPARE(anchor.index, -1L);
    // An anchor left past the end by a removal is clipped, as for a Shift click.
    anchor.index = 7;
    // The anchor 7 is clipped to the last entry, so the range is 1 to 2. B goes from 16 to 1, C
    // from 0 to 1, and the cursor ends on the upper end, 2.
    AddRange(list, anchor, 1);
    QCOMPARE(States(list), QString("0,1,1"));
    QCOMPARE(list.CursorIndex(), 2L);
}

// This main creates an application object without a GUI, so the test needs no display. The moc
// file has to be included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestSelection)
#include "tst_selection.moc"
