// The undo history on a real entry list: each kind of step undone and redone, the entries
// it holds, and what the history hands back for release.
#include "board/history.h"

#include "../fetch.h"

#include <QtTest>

using namespace tavrelo;

namespace {
// The letters in order; an entry that lost its own thumbnail shows as '!'.
QString Order(const EntryList &list)
{
    QString s;
    for (const Entry &e : list)
        s += e.image == ThumbId(e.path[0] - 'A' + 2) ? QString::fromStdString(e.path) : "!";
    return s;
}

// Entries "A", "B", ...; thumbnail id = letter index + 2. highlighted: letters to highlight.
EntryList MakeList(int n, const QString &highlighted = {})
{
    std::vector<Entry> entries;
    for (int i = 0; i < n; ++i) {
        const char letter = char('A' + i);
        entries.push_back(Entry{std::string(1, letter), ThumbId(i + 2),
                                highlighted.contains(QChar(letter)) ? SelectionState::Selected
                                                                    : SelectionState::None});
    }
    EntryList list;
    list.InsertBlock(0, std::move(entries));
    return list;
}

QString Held(History &history)
{
    QString s;
    history.HeldEntries([&s](Entry &e) { s += QString::fromStdString(e.path); });
    return s;
}

// A step that can only be undone, as a rename is: it swaps the first two paths back.
class SwapStep : public HistoryStep
{
public:
    void Undo(EntryList &list) override { std::swap(list[0].path, list[1].path); }
    void Redo(EntryList &list) override { std::swap(list[0].path, list[1].path); }
    bool CanRedo() const override { return false; }
    std::size_t Bytes() const override { return sizeof(*this); }
};
} // namespace

class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void steps_data();
    void steps();
    void groupIsOneStep();
    void replaceKeepsPlaceStateAndKey();
    void droppedStepsHandBackTheirEntries();
    void undoOnlyStepDropsRedo();
    void indexAfterMove();
};

void TestHistory::steps_data()
{
    QTest::addColumn<QString>("highlighted");
    QTest::addColumn<QString>("op"); // "move N", "remove", "add N"
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("held"); // held by the history after the change
    QTest::newRow("move one forward") << "B"
                                      << "move 5"
                                      << "ACDEBF"
                                      << "";
    QTest::newRow("move one to the front") << "E"
                                           << "move 0"
                                           << "EABCDF"
                                           << "";
    QTest::newRow("move a scattered group to the end") << "ACE"
                                                       << "move 6"
                                                       << "BDFACE"
                                                       << "";
    QTest::newRow("move a group into its middle") << "AF"
                                                  << "move 3"
                                                  << "BCAFDE"
                                                  << "";
    QTest::newRow("remove scattered") << "BDF"
                                      << "remove"
                                      << "ACE"
                                      << "BDF";
    QTest::newRow("remove first") << "A"
                                  << "remove"
                                  << "BCDEF"
                                  << "A";
    QTest::newRow("add in the middle") << ""
                                       << "add 2"
                                       << "ABxyCDEF"
                                       << "";
    QTest::newRow("add at the end") << ""
                                    << "add 6"
                                    << "ABCDEFxy"
                                    << "";
}

void TestHistory::steps()
{
    EntryList list = MakeList(6, FETCHED(QString, highlighted));
    History history;
    const QStringList op = FETCHED(QString, op).split(' ');
    std::unique_ptr<HistoryStep> step;
    if (op[0] == "move") {
        step = MoveHighlighted(list, op[1].toLong());
    } else if (op[0] == "remove") {
        step = RemoveHighlighted(list);
    } else {
        step = AddBlock(list, op[1].toLong(),
                        {Entry{"x", ThumbId('x' - 'A' + 2)}, Entry{"y", ThumbId('y' - 'A' + 2)}});
    }
    QVERIFY(step);
    QVERIFY(history.Push(std::move(step)).empty());
    QCOMPARE(Order(list), FETCHED(QString, order));
    QCOMPARE(Held(history), FETCHED(QString, held));
    QVERIFY(history.Undo(list));
    QCOMPARE(Order(list), QString("ABCDEF"));
    QVERIFY(!history.CanUndo());
    QVERIFY(history.Redo(list));
    QCOMPARE(Order(list), FETCHED(QString, order));
    QCOMPARE(Held(history), FETCHED(QString, held));
    QVERIFY(!history.Redo(list));
    QCOMPARE(list.CursorIndex(), list.Size() - 1);
}

// "Ordner laden": the clearing and the load come back as one.
void TestHistory::groupIsOneStep()
{
    EntryList list = MakeList(3);
    History history;
    history.OpenGroup();
    history.Push(RemoveHighlighted(list, true));
    history.Push(AddBlock(list, 0, {Entry{"x", ThumbId('x' - 'A' + 2)}}));
    QVERIFY(history.CloseGroup().empty());
    QCOMPARE(Order(list), QString("x"));
    QCOMPARE(history.UndoCount(), std::size_t(1));
    history.Undo(list);
    QCOMPARE(Order(list), QString("ABC"));
    QCOMPARE(Held(history), QString("x"));
    history.Redo(list);
    QCOMPARE(Order(list), QString("x"));
    QCOMPARE(Held(history), QString("ABC"));
}

// A file joining an entry's shot: the entry's contents change in place, with or without a
// thumbnail of their own; a thumbnail both sides share is never handed back for release.
void TestHistory::replaceKeepsPlaceStateAndKey()
{
    EntryList list = MakeList(3, "B");
    const std::uint64_t keyB = list[1].key, keyC = list[2].key;
    History history;
    // B keeps its thumbnail and gains a companion; C is shown by another file now.
    Entry b{"B+", kNoThumb};
    b.companions = std::make_shared<Companions>(Companions{{"b.xmp", {}, true}});
    Entry c{"c.jpg", 99};
    history.Push(ReplaceAt(list, {1, 2}, {b, c}));
    QCOMPARE(list[1].path, std::string("B+"));
    QCOMPARE(list[1].image, ThumbId('B' - 'A' + 2));
    QVERIFY(list[1].companions);
    QCOMPARE(list[1].state, SelectionState::Selected);
    QCOMPARE(list[1].key, keyB);
    QCOMPARE(list[2].image, ThumbId(99));
    QCOMPARE(list[2].key, keyC);
    QCOMPARE(Held(history), QString("BC")); // the versions off the board
    history.Undo(list);
    QCOMPARE(Order(list), QString("ABC"));
    QVERIFY(!list[1].companions);
    QCOMPARE(list[1].state, SelectionState::Selected);
    QCOMPARE(list[1].key, keyB);
    history.Redo(list);
    QCOMPARE(list[2].path, std::string("c.jpg"));
    history.Undo(list);
    // A new step drops the undone one: only C's new thumbnail goes, never B's own.
    const std::vector<Entry> dropped = history.Push(AddBlock(list, 0, {Entry{"x", 100}}));
    std::vector<ThumbId> released;
    for (const Entry &e : dropped) {
        if (e.image != kNoThumb)
            released.push_back(e.image);
    }
    QCOMPARE(released, std::vector<ThumbId>{99});
}

// A new change after an undo drops the redo side: only then may its thumbnails go.
void TestHistory::droppedStepsHandBackTheirEntries()
{
    EntryList list = MakeList(4, "BC");
    History history;
    history.Push(RemoveHighlighted(list));
    history.Push(AddBlock(list, 0, {Entry{"x", ThumbId('x' - 'A' + 2)}}));
    QVERIFY(history.Undo(list)); // x is held now
    QVERIFY(history.Undo(list)); // B and C are back
    QCOMPARE(Held(history), QString("x"));
    QCOMPARE(list[1].state, SelectionState::Selected); // back as they left
    for (Entry &entry : list)
        entry.state = entry.path == "A" ? SelectionState::Selected : SelectionState::None;
    const std::vector<Entry> dropped = history.Push(MoveHighlighted(list, 4));
    QCOMPARE(dropped.size(), std::size_t(1));
    QCOMPARE(dropped[0].image, ThumbId('x' - 'A' + 2));
    QVERIFY(!history.CanRedo());
    QCOMPARE(Order(list), QString("BCDA"));
    // Nothing to record: no step, nothing dropped.
    QVERIFY(!MoveHighlighted(list, 4));
    QVERIFY(history.Push(nullptr).empty());
    QCOMPARE(history.UndoCount(), std::size_t(1));
}

void TestHistory::undoOnlyStepDropsRedo()
{
    EntryList list = MakeList(4, "A");
    History history;
    history.Push(RemoveHighlighted(list));
    std::swap(list[0].path, list[1].path);
    history.Push(std::make_unique<SwapStep>());
    QVERIFY(history.Undo(list));
    QVERIFY(!history.CanRedo());
    QCOMPARE(list[0].path, std::string("B"));
    QVERIFY(history.Undo(list));
    QCOMPARE(Order(list), QString("ABCD"));
    QVERIFY(history.Redo(list));
    QCOMPARE(Order(list), QString("BCD"));
}

// Where the keyboard cursor goes with a move: every entry, every gap.
void TestHistory::indexAfterMove()
{
    for (const QString highlighted : {"A", "CD", "BEG", "ABCDEFGH", "H"}) {
        for (long gap = 0; gap <= 8; ++gap) {
            EntryList before = MakeList(8, highlighted);
            for (long i = 0; i < 8; ++i) {
                EntryList list = MakeList(8, highlighted);
                long follow = i;
                MoveHighlighted(list, gap, &follow);
                QCOMPARE(list[follow].path, before[i].path);
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
