/*
 * Checks the entry list: where its cursor lands, what removing and inserting leave behind, and
 * that moves keep order and keys. MakeList builds a list of one-letter entries and Order reads it
 * back as a string, so an expected order can be written as a word such as "BD". The cursor,
 * removal and insertion checks run from tables; the last two slots loop over their own cases. Each
 * case starts from a fresh list.
 */
#include "board/entrylist.h"

#include "../fetch.h"

#include <QtTest>

#include <map>
#include <numeric>
#include <set>

using namespace tavrelo;

namespace {
// A list of one-letter entries "A", "B", ... with the cursor at index cursor (-1: none).
EntryList MakeList(int n, long cursor)
{
    // Paths count up from 'A', so n must stay within 26 for them to remain letters.
    std::vector<Entry> entries(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        entries[std::size_t(i)].path = std::string(1, char('A' + i));
    EntryList list;
    list.InsertBlock(0, std::move(entries));
    // Inserting a block puts the cursor on the block's last entry, so the wanted cursor has to be
    // set after it.
    list.SetCursor(cursor);
    return list;
}

QString Order(const EntryList &list)
{
    QString s;
    // An entry without a path shows as "_", which keeps one character per entry; cursorTable
    // relies on this when it compares the string's length with Size().
    for (const Entry &e : list)
        s += QString::fromStdString(e.path.empty() ? "_" : e.path);
    return s;
}
} // namespace

class TestEntryList : public QObject
{
    Q_OBJECT
private slots:
    void cursorTable_data();
    void cursorTable();
    void removeEntries_data();
    void removeEntries();
    void insertBlock_data();
    void insertBlock();
    void moveEveryGroupEverywhere();
    void keysFollowTheirEntries();
};

// Each row applies one cursor operation. returned is the path of the entry the operation
// returns ("-" for none).
void TestEntryList::cursorTable_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("arg");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("cursorAfter");
    QTest::addColumn<QString>("returned");

    QTest::newRow("SelectAt inside") << 3 << -1 << "SelectAt" << 2 << "ABC" << 2 << "C";
    // With three entries the valid places are 0 to 2. A place outside them clears the cursor to -1
    // instead of clamping, and SelectAt then returns null.
    QTest::newRow("SelectAt(Size)") << 3 << 1 << "SelectAt" << 3 << "ABC" << -1 << "-";
    QTest::newRow("SelectAt(-1)") << 3 << 1 << "SelectAt" << -1 << "ABC" << -1 << "-";
    QTest::newRow("SetCursor") << 3 << -1 << "SetCursor" << 1 << "ABC" << 1 << "-";
    QTest::newRow("SetCursor(Size)") << 3 << 1 << "SetCursor" << 3 << "ABC" << -1 << "-";
    // EndPass leaves the cursor on the last entry, Size() - 1, which is also the right -1 for an
    // empty list.
    QTest::newRow("EndPass") << 3 << 0 << "EndPass" << 0 << "ABC" << 2 << "-";
    QTest::newRow("EndPass on empty") << 0 << -1 << "EndPass" << 0 << "" << -1 << "-";
}

void TestEntryList::cursorTable()
{
    QFETCH(int, size);
    QFETCH(int, cursor);
    QFETCH(QString, op);
    QFETCH(int, arg);
    EntryList list = MakeList(size, cursor);
    const Entry *returned = nullptr;
    // An operation name that matches no branch fails the row, so a misspelt one cannot pass as a
    // call that changed nothing.
    if (op == "SelectAt")
        returned = list.SelectAt(arg);
    else if (op == "SetCursor")
        list.SetCursor(arg);
    else if (op == "EndPass")
        list.EndPass();
    else
        QFAIL("unknown op");

    QCOMPARE(Order(list), FETCHED(QString, order));
    QCOMPARE(list.CursorIndex(), long(FETCHED(int, cursorAfter)));
    QCOMPARE(list.Size(), long(Order(list).size()));
    // "-" stands for a null result and "_" for an entry with an empty path, so the two cannot be
    // confused.
    const QString got = !returned                ? "-"
                        : returned->path.empty() ? "_"
                                                 : QString::fromStdString(returned->path);
    QCOMPARE(got, FETCHED(QString, returned));
    // This compares pointers: the returned entry must be the very one under the cursor, not an
    // equal copy.
    if (returned)
        QCOMPARE(returned, list.Current());
}

void TestEntryList::removeEntries_data()
{
    QTest::addColumn<QString>("states"); // one digit per entry: 0 plain, 1 selected, 6 = 16, 7 = 17
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<QString>("removed");
    // With all set the highlight plays no part: only B is selected here, yet all four entries go.
    QTest::newRow("all of four") << "0100" << true << ""
                                 << "ABCD";
    QTest::newRow("first two selected") << "1700" << false << "CD"
                                        << "AB";
    // Only 1 and 17 count as highlighted. B and D hold 16 and stay, while A holds 1 and goes.
    QTest::newRow("no longer highlighted stays") << "1606" << false << "BCD"
                                                 << "A";
    QTest::newRow("last selected") << "0001" << false << "ABC"
                                   << "D";
    QTest::newRow("alternate") << "1010" << false << "BD"
                               << "AC";
    QTest::newRow("none selected") << "0000" << false << "ABCD"
                                   << "";
    QTest::newRow("every one selected") << "1111" << false << ""
                                        << "ABCD";
    QTest::newRow("empty list") << "" << true << ""
                                << "";
}

void TestEntryList::removeEntries()
{
    QFETCH(QString, states);
    EntryList list = MakeList(int(states.size()), 0);
    for (int i = 0; i < states.size(); ++i) {
        const int s = states[i].digitValue();
        // The table has one character per entry, so 6 and 7 stand in for the two-digit states 16
        // and 17.
        list[i].state = SelectionState(s == 6 ? 16 : s == 7 ? 17 : s);
        // Each entry gets its own thumbnail id, derived from its letter (A is 2, B is 3), so the
        // check on the removed entries can work it out again from the path.
        list[i].image = ThumbId(i + 2);
    }
    const std::vector<Entry> removed = list.RemoveEntries(FETCHED(bool, all));
    QCOMPARE(Order(list), FETCHED(QString, remaining));
    QString removedOrder;
    for (const Entry &e : removed) {
        removedOrder += QString::fromStdString(e.path);
        QCOMPARE(e.image, ThumbId(e.path[0] - 'A' + 2)); // handed back with its thumbnail
    }
    QCOMPARE(removedOrder, FETCHED(QString, removed));
    // The cursor started at 0 and ends on the last remaining entry, even when nothing was removed;
    // for an emptied list that is -1.
    QCOMPARE(list.CursorIndex(), list.Size() - 1);
}

void TestEntryList::insertBlock_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("order");
    QTest::newRow("front") << 0 << "xyABC";
    QTest::newRow("middle") << 2 << "ABxyC";
    QTest::newRow("end") << 3 << "ABCxy";
    // Unlike the cursor calls, insertion clamps its index: with three entries 9 becomes 3 and -4
    // becomes 0.
    QTest::newRow("beyond end is clamped") << 9 << "ABCxy";
    QTest::newRow("negative is clamped") << -4 << "xyABC";
}

void TestEntryList::insertBlock()
{
    QFETCH(int, index);
    EntryList list = MakeList(3, 0);
    std::vector<Entry> block(2);
    block[0].path = "x";
    block[1].path = "y";
    list.InsertBlock(index, std::move(block));
    const QString order = FETCHED(QString, order);
    QCOMPARE(Order(list), order);
    // The cursor follows the insertion to the block's last entry: for "ABxyC" that is y at 3.
    QCOMPARE(list.CursorIndex(), long(order.indexOf('y')));
}

// Every group of seven entries moved to every place, against the plain meaning: the others
// keep their order around the block. MoveHighlightedTo takes the group by its highlight and a
// gap among all entries; MoveAt takes places (as a drop or a key moves a block, and back, as
// an undo does).
void TestEntryList::moveEveryGroupEverywhere()
{
    const int n = 7;
    // Bit i of group says whether entry i belongs to it, so the loop covers the 127 non-empty
    // groups of seven entries.
    for (int group = 1; group < (1 << n); ++group) {
        std::vector<long> from;
        QString moved;
        for (int i = 0; i < n; ++i) {
            if (group & (1 << i)) {
                from.push_back(i);
                moved += QChar('A' + i);
            }
        }
        const long k = static_cast<long>(from.size());
        // The name shows the group in binary with the highest bit first, so "0000101" is the group
        // of A and C.
        const QString name = QString("group %1").arg(group, n, 2, QChar('0'));
        for (long gap = 0; gap <= n; ++gap) {
            EntryList list = MakeList(n, 2);
            QString before;
            QString after;
            for (long i = 0; i < n; ++i) {
                list[i].state =
                    (group & (1 << i)) ? SelectionState::Selected : SelectionState::None;
                // The gap counts places before the move, the group's own included. With group B
                // and gap 3, A and C come before the block and D to G after it, which gives
                // "ACBDEFG".
                if (!(group & (1 << i)))
                    (i < gap ? before : after) += QChar('A' + int(i));
            }
            // The call returns the places the group came from, in ascending order: what MoveAt
            // needs to reverse the move.
            QCOMPARE(list.MoveHighlightedTo(gap), from);
            QVERIFY2(Order(list) == before + moved + after, qPrintable(name));
            // The cursor keeps its place, not its entry: it stays at 2 whatever entry ends up
            // there.
            QCOMPARE(list.CursorIndex(), 2L);
        }
        // Here at is the block's first place in the result, so it also equals the number of other
        // entries before it. For A and C with at 3, the expected order is "BDE", "AC", "FG".
        for (long at = 0; at + k <= n; ++at) {
            std::vector<long> to(static_cast<std::size_t>(k));
            std::iota(to.begin(), to.end(), at);
            EntryList list = MakeList(n, -1);
            list.MoveAt(from, to);
            QString rest = "ABCDEFG";
            rest.remove(QRegularExpression("[" + moved + "]"));
            QVERIFY2(Order(list) == rest.left(at) + moved + rest.mid(at), qPrintable(name));
            // Swapping the two lists of places reverses the move exactly, also for a scattered
            // group.
            list.MoveAt(to, from);
            QVERIFY2(Order(list) == "ABCDEFG", qPrintable(name + " back"));
        }
    }
}

// An entry keeps its key through every way it moves, leaves and comes back; a new entry never
// gets a key that was given before.
void TestEntryList::keysFollowTheirEntries()
{
    EntryList list = MakeList(5, -1);
    std::map<std::string, std::uint64_t> keys;
    for (const Entry &e : list) {
        QVERIFY(e.key != 0);
        // emplace reports false for a path already in the map, so this also makes sure that the
        // paths can identify the entries.
        QVERIFY(keys.emplace(e.path, e.key).second);
    }
    std::set<std::uint64_t> given;
    for (const auto &[path, key] : keys)
        given.insert(key);
    QCOMPARE(given.size(), std::size_t(5));
    // keys.at throws for a path it does not know, so this may run only while the list holds no
    // entries besides the first five.
    const auto same = [&] {
        for (const Entry &e : list) {
            if (keys.at(e.path) != e.key)
                return false;
        }
        return true;
    };

    list.MoveAt({0, 1}, {3, 4});
    QCOMPARE(Order(list), QString("CDEAB"));
    QVERIFY(same());
    // This is C; gap 5 lies behind the last of the five entries, so C moves to the end.
    list[0].state = SelectionState::Selected;
    list.MoveHighlightedTo(5);
    QVERIFY(same());
    std::vector<Entry> taken = list.TakeAt({1, 2});
    list.PutAt({0, 1}, std::move(taken));
    QVERIFY(same());
    // The list reads "EADBC" here, so place 4 holds C again and exactly one entry is removed.
    list[4].state = SelectionState::Selected;
    std::vector<Entry> removed = list.RemoveEntries(false);
    QCOMPARE(removed.size(), std::size_t(1));
    // InsertBlock gives new entries their keys, but an entry that comes back through it must keep
    // the one it had.
    list.InsertBlock(0, std::move(removed));
    QVERIFY(same());

    std::vector<Entry> fresh(2);
    fresh[0].path = "F";
    fresh[1].path = "G";
    list.InsertBlock(2, std::move(fresh));
    for (const Entry &e : list) {
        // insert reports false for a key already in the set, so this catches a reused old key as
        // well as F and G sharing one.
        if (e.path == "F" || e.path == "G")
            QVERIFY(e.key != 0 && given.insert(e.key).second);
    }
}

QTEST_GUILESS_MAIN(TestEntryList)
#include "tst_entrylist.moc"
