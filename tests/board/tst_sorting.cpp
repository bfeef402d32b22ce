/*
 * Checks sorting and reversing a board, and undoing both, on boards written as short texts.
 * MakeBoard builds the list, SortReordering or ReverseReordering works out a step without touching
 * it, and ApplyReordering carries the step out; the resulting order is compared as a line of
 * paths. Thumbnail ids record each entry's first position, which shows whether entries moved
 * whole.
 */
#include "board/sorting.h"

#include <QtTest>

#include <string>
#include <vector>

using namespace tavrelo;

namespace {

// One entry per word "path:capture:modified[:*]"; '-' is an unknown time, '*' highlights.
// Each entry's thumbnail id is its index + 2, so the ids show where every entry went.
EntryList MakeBoard(const QString &words)
{
    EntryList list;
    std::vector<Entry> block;
    // Skipping empty parts turns the empty text into an empty board; otherwise it would give one
    // empty word without the fields read below.
    for (const QString &word : words.split(' ', Qt::SkipEmptyParts)) {
        const QStringList f = word.split(':');
        // Only a lone dash is an unknown time, so "-9" stays a negative number.
        const auto time = [](const QString &t) { return t == "-" ? kNoTime : t.toLongLong(); };
        Entry entry;
        entry.path = f[0].toStdString();
        entry.image = ThumbId(block.size() + 2);
        entry.captureTime = time(f[1]);
        entry.modifiedTime = time(f[2]);
        // A number is taken as the state itself, which lets a row use a state such as 16 that is
        // set but not highlighted.
        entry.state = SelectionState(f.size() > 3 ? (f[3] == "*" ? 1 : f[3].toInt()) : 0);
        block.push_back(entry);
    }
    list.InsertBlock(0, std::move(block));
    return list;
}

QString Paths(const EntryList &list)
{
    QStringList paths;
    for (const Entry &entry : list)
        paths << QString::fromStdString(entry.path);
    return paths.join(' ');
}

} // namespace

class TestSorting : public QObject
{
    Q_OBJECT
private slots:
    void sort_data();
    void sort();
    void undoRestoresEverything();
    void stepThatDoesNotFitChangesNothing();
    void historyStep();
};

void TestSorting::sort_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<int>("key"); // a SortKey, or -1 for reverse
    QTest::addColumn<QString>("expected");
    const int name = int(SortKey::Name);
    const int capture = int(SortKey::CaptureTime);
    const int modified = int(SortKey::ModifiedTime);
    QTest::newRow("name, whole board")
        << "/p/IMG_10:0:0 /p/img_2:0:0 /p/IMG_1:0:0" << name << "/p/IMG_1 /p/img_2 /p/IMG_10";
    QTest::newRow("name: the file name decides before the folder")
        << "/b/x1:0:0 /a/x2:0:0 /c/x1:0:0" << name << "/b/x1 /c/x1 /a/x2";
    // The highlighted c and a stand at positions 1 and 3; sorted, they fill those two places while
    // d and b stay put.
    QTest::newRow("name, highlighted among their own places")
        << "/d:0:0 /c:0:0:* /b:0:0 /a:0:0:*" << name << "/d /a /b /c";
    QTest::newRow("entries selected before the last click only are not highlighted")
        << "/d:0:0:16 /c:0:0:* /b:0:0 /a:0:0:*" << name << "/d /a /b /c";
    QTest::newRow("capture time, equal times keep their order")
        << "/a:30:0 /b:10:0 /c:30:0 /d:10:0" << capture << "/b /d /a /c";
    // Negative times are ordinary ones, so -9 sorts before 5, and the two unknown entries keep
    // their order at the end.
    QTest::newRow("capture time, unknown last")
        << "/a:-:0 /b:5:0 /c:-9:0 /d:-:0" << capture << "/c /b /a /d";
    QTest::newRow("modification time") << "/a:1:300 /b:2:100 /c:3:200" << modified << "/b /c /a";
    QTest::newRow("reverse, whole board") << "/a:0:0 /b:0:0 /c:0:0" << -1 << "/c /b /a";
    QTest::newRow("reverse, highlighted only")
        << "/a:0:0:* /b:0:0 /c:0:0:* /d:0:0:*" << -1 << "/d /b /c /a";
    QTest::newRow("empty board") << "" << name << "";
}

void TestSorting::sort()
{
    QFETCH(QString, board);
    QFETCH(int, key);
    QFETCH(QString, expected);
    EntryList list = MakeBoard(board);
    const EntryList before = list;
    list.SetCursor(1);
    const Reordering step =
        key < 0 ? ReverseReordering(list) : SortReordering(list, static_cast<SortKey>(key));
    QVERIFY(ApplyReordering(list, step));
    QCOMPARE(Paths(list), expected);
    // The cursor keeps its position rather than following its entry. On the empty board
    // SetCursor(1) has nothing to point at and the index is -1.
    QCOMPARE(list.CursorIndex(), list.Size() > 1 ? 1L : -1L);
    // Every entry moved whole: thumbnail, times and state travel with the path.
    for (const Entry &entry : list) {
        // The id is the old index plus 2, so this finds the same entry in the copy made before
        // sorting.
        const Entry &old = before[long(entry.image) - 2];
        QCOMPARE(entry.path, old.path);
        QCOMPARE(entry.captureTime, old.captureTime);
        QCOMPARE(entry.state, old.state);
    }
}

void TestSorting::undoRestoresEverything()
{
    EntryList list = MakeBoard("/e:5:0 /d:4:0:* /c:3:0 /b:2:0:* /a:1:0:*");
    const QString original = Paths(list);
    // Highlighted are d, b and a with times 4, 2 and 1, so positions 1, 3 and 4 receive a, b and
    // d.
    const Reordering step = SortReordering(list, SortKey::CaptureTime);
    // Only the highlighted entries are part of the step.
    QCOMPARE(step.positions, (std::vector<long>{1, 3, 4}));
    QVERIFY(ApplyReordering(list, step));
    QCOMPARE(Paths(list), QString("/e /a /c /b /d"));
    QVERIFY(ApplyReordering(list, InvertReordering(step)));
    QCOMPARE(Paths(list), original);
    QVERIFY(ApplyReordering(list, step));
    QCOMPARE(Paths(list), QString("/e /a /c /b /d"));
}

void TestSorting::stepThatDoesNotFitChangesNothing()
{
    EntryList list = MakeBoard("/a:0:0 /b:0:0 /c:0:0");
    const Reordering step = ReverseReordering(list);
    EntryList shorter = MakeBoard("/a:0:0 /b:0:0");
    // The step was made for three entries and must be refused before anything moves.
    QVERIFY(!ApplyReordering(shorter, step));
    QCOMPARE(Paths(shorter), QString("/a /b"));
    // Two positions with a single index to fill them: refused as a whole as well.
    QVERIFY(!ApplyReordering(list, Reordering{{0, 1}, {1}}));
    QCOMPARE(Paths(list), QString("/a /b /c"));
}

void TestSorting::historyStep()
{
    EntryList list = MakeBoard("/c:0:0 /a:0:0 /b:0:0");
    History history;
    // ReorderStep carries the reordering out itself and returns the step for the history, or null
    // when nothing changes or the reordering does not fit.
    history.Push(ReorderStep(list, SortReordering(list, SortKey::Name)));
    QCOMPARE(Paths(list), QString("/a /b /c"));
    // Sorting a sorted board records nothing.
    QVERIFY(!ReorderStep(list, SortReordering(list, SortKey::Name)));
    QVERIFY(!ReorderStep(list, Reordering{{0, 1}, {1}}));
    QCOMPARE(history.UndoCount(), std::size_t(1));
    QVERIFY(history.Undo(list));
    QCOMPARE(Paths(list), QString("/c /a /b"));
    QVERIFY(history.Redo(list));
    QCOMPARE(Paths(list), QString("/a /b /c"));
}

QTEST_GUILESS_MAIN(TestSorting)
#include "tst_sorting.moc"
