#include "board/entrylist.h"

#include "../fetch.h"

#include <QtTest>

using namespace tavrelo;

namespace {
// A list of one-letter entries "A", "B", ... with the cursor at index cursor (-1: none).
EntryList MakeList(int n, long cursor)
{
    EntryList list;
    for (int i = 0; i < n; ++i)
        list.AddAfter().path = std::string(1, char('A' + i));
    list.SetCursor(cursor);
    return list;
}

QString Order(const EntryList &list)
{
    QString s;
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
    void fullPass_data();
    void fullPass();
    void removeEntries_data();
    void removeEntries();
    void insertBlock_data();
    void insertBlock();
};

// Each row applies one primitive. "_" in the order is the new empty entry. returned is the
// path of the entry the primitive returns ("-" for none, "_" for the new entry).
void TestEntryList::cursorTable_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("arg");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("cursorAfter");
    QTest::addColumn<QString>("returned");

    QTest::newRow("Reset") << 3 << 1 << "Reset" << 0 << "ABC" << -1 << "-";
    QTest::newRow("Next from none") << 3 << -1 << "Next" << 0 << "ABC" << 0 << "A";
    QTest::newRow("Next on empty") << 0 << -1 << "Next" << 0 << "" << -1 << "-";
    QTest::newRow("Next moves on") << 3 << 0 << "Next" << 0 << "ABC" << 1 << "B";
    QTest::newRow("Next on last stays") << 3 << 2 << "Next" << 0 << "ABC" << 2 << "-";
    QTest::newRow("SelectAt inside") << 3 << -1 << "SelectAt" << 2 << "ABC" << 2 << "C";
    QTest::newRow("SelectAt(Size)") << 3 << 1 << "SelectAt" << 3 << "ABC" << -1 << "-";
    QTest::newRow("SelectAt(-1)") << 3 << 1 << "SelectAt" << -1 << "ABC" << -1 << "-";
    QTest::newRow("First") << 3 << 2 << "First" << 0 << "ABC" << 0 << "A";
    QTest::newRow("First on empty") << 0 << -1 << "First" << 0 << "" << -1 << "-";
    QTest::newRow("AddAfter on empty") << 0 << -1 << "AddAfter" << 0 << "_" << 0 << "_";
    QTest::newRow("AddAfter none is front") << 3 << -1 << "AddAfter" << 0 << "_ABC" << 0 << "_";
    QTest::newRow("AddAfter middle") << 3 << 1 << "AddAfter" << 0 << "AB_C" << 2 << "_";
    QTest::newRow("AddAfter last appends") << 3 << 2 << "AddAfter" << 0 << "ABC_" << 3 << "_";
    QTest::newRow("InsertBefore none is front")
        << 3 << -1 << "InsertBefore" << 0 << "_ABC" << 0 << "_";
    QTest::newRow("InsertBefore middle") << 3 << 1 << "InsertBefore" << 0 << "A_BC" << 1 << "_";
    QTest::newRow("InsertAt(0)") << 3 << 2 << "InsertAt" << 0 << "_ABC" << 0 << "_";
    QTest::newRow("InsertAt(2)") << 3 << -1 << "InsertAt" << 2 << "AB_C" << 2 << "_";
    QTest::newRow("InsertAt(Size) appends") << 3 << 0 << "InsertAt" << 3 << "ABC_" << 3 << "_";
    QTest::newRow("DeleteCurrent middle") << 3 << 1 << "DeleteCurrent" << 0 << "AC" << 0 << "-";
    QTest::newRow("DeleteCurrent first") << 3 << 0 << "DeleteCurrent" << 0 << "BC" << -1 << "-";
    QTest::newRow("DeleteCurrent last") << 3 << 2 << "DeleteCurrent" << 0 << "AB" << 1 << "-";
    QTest::newRow("DeleteCurrent none") << 3 << -1 << "DeleteCurrent" << 0 << "ABC" << -1 << "-";
    QTest::newRow("SetCursor") << 3 << -1 << "SetCursor" << 1 << "ABC" << 1 << "-";
}

void TestEntryList::cursorTable()
{
    QFETCH(int, size);
    QFETCH(int, cursor);
    QFETCH(QString, op);
    QFETCH(int, arg);
    EntryList list = MakeList(size, cursor);
    const Entry *returned = nullptr;
    if (op == "Reset")
        list.Reset();
    else if (op == "Next")
        returned = list.Next();
    else if (op == "SelectAt")
        returned = list.SelectAt(arg);
    else if (op == "First")
        returned = list.First();
    else if (op == "AddAfter")
        returned = &list.AddAfter();
    else if (op == "InsertBefore")
        returned = &list.InsertBefore();
    else if (op == "InsertAt")
        returned = &list.InsertAt(arg);
    else if (op == "DeleteCurrent")
        list.DeleteCurrent();
    else if (op == "SetCursor")
        list.SetCursor(arg);
    else
        QFAIL("unknown op");

    QCOMPARE(Order(list), FETCHED(QString, order));
    QCOMPARE(list.CursorIndex(), long(FETCHED(int, cursorAfter)));
    QCOMPARE(list.Size(), long(Order(list).size()));
    const QString got = !returned                ? "-"
                        : returned->path.empty() ? "_"
                                                 : QString::fromStdString(returned->path);
    QCOMPARE(got, FETCHED(QString, returned));
    if (returned)
        QCOMPARE(returned, list.Current());
}

void TestEntryList::fullPass_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("five") << 5;
}

// Reset + Next until nothing visits every entry once, in order, and leaves the cursor on the
// last one; repeated AddAfter then keeps its order.
void TestEntryList::fullPass()
{
    QFETCH(int, size);
    EntryList list = MakeList(size, 0);
    QString visited;
    list.Reset();
    while (Entry *e = list.Next())
        visited += QString::fromStdString(e->path);
    QCOMPARE(visited, Order(list));
    QCOMPARE(list.CursorIndex(), long(size - 1));

    list.AddAfter().path = "x";
    list.AddAfter().path = "y";
    QVERIFY(Order(list).endsWith("xy"));
    QCOMPARE(list.CursorIndex(), long(size + 1));
}

void TestEntryList::removeEntries_data()
{
    QTest::addColumn<QString>("states"); // one digit per entry: 0 plain, 1 selected, 6 = 16
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<QString>("removed");
    QTest::newRow("all of four") << "0100" << true << ""
                                 << "ABCD";
    QTest::newRow("first two selected") << "1600" << false << "CD"
                                        << "AB";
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
        list[i].state = s == 6 ? 16 : s;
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
    QCOMPARE(list.CursorIndex(), list.Size() - 1);
}

void TestEntryList::insertBlock_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("order");
    QTest::newRow("front") << 0 << "xyABC";
    QTest::newRow("middle") << 2 << "ABxyC";
    QTest::newRow("end") << 3 << "ABCxy";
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
    QCOMPARE(list.CursorIndex(), long(order.indexOf('y')));
}

QTEST_GUILESS_MAIN(TestEntryList)
#include "tst_entrylist.moc"
