/*
 * Checks the arithmetic of the thumbnail grid: where each cell sits, how tall the content is,
 * which gap a drop point means and which entry a click hits. It also checks how fast the view
 * scrolls when the pointer nears an edge. Most cases are table rows run against a geometry built
 * from thumbnail width, thumbnail height and inner width. The expected numbers depend on one
 * another through the column and row steps, so a changed spacing touches several tables.
 */
#include "board/geometry.h"

#include "../fetch.h"

#include <QtTest>

using namespace tavrelo;

class TestGeometry : public QObject
{
    Q_OBJECT
private slots:
    void positions_data();
    void positions();
    void innerHeight_data();
    void innerHeight();
    void indexAtPoint_data();
    void indexAtPoint();
    void entryAtContentPoint();
    void edgeScrollSpeed_data();
    void edgeScrollSpeed();
};

void TestGeometry::positions_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("innerWidth");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("columns");
    // The rows follow x = 5 + column * (w + 5) and y = 5 + row * (h + 28). For 100 by 75 the steps
    // are 105 and 103, so index 9 in four columns is row 2, column 1: x = 110, y = 211.
    QTest::newRow("first") << 100 << 75 << 510 << 0 << 5 << 5 << 4;
    QTest::newRow("fourth of a row") << 100 << 75 << 510 << 3 << 320 << 5 << 4;
    QTest::newRow("wraps after four") << 100 << 75 << 510 << 4 << 5 << 108 << 4;
    QTest::newRow("third row") << 100 << 75 << 510 << 9 << 110 << 211 << 4;
    QTest::newRow("800 wide window") << 100 << 75 << 770 << 7 << 5 << 108 << 7;
    // Four columns need 5 + 4 * 105 = 425 pixels; with 424 only three fit.
    QTest::newRow("exact fit") << 100 << 75 << 425 << 3 << 320 << 5 << 4;
    QTest::newRow("one short of a column") << 100 << 75 << 424 << 3 << 5 << 108 << 3;
    // Not even one column fits in 100 pixels, but the count stays at least 1, so entries stack in
    // a single column.
    QTest::newRow("narrower than a thumb") << 100 << 75 << 100 << 2 << 5 << 211 << 1;
    QTest::newRow("bigger thumbs") << 160 << 120 << 770 << 5 << 170 << 153 << 4;
}

void TestGeometry::positions()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, innerWidth);
    QFETCH(int, index);
    const BoardGeometry g(w, h, innerWidth);
    QCOMPARE(g.Columns(), long(FETCHED(int, columns)));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(g.PositionOf(index), (CellPos{FETCHED(int, x), FETCHED(int, y)}));
}

void TestGeometry::innerHeight_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("one") << 1 << 103;
    QTest::newRow("full row") << 4 << 103;
    // The height is the number of started rows times 103: six entries in four columns start two
    // rows, which gives 206.
    QTest::newRow("six") << 6 << 206;
    QTest::newRow("eight") << 8 << 206;
    QTest::newRow("nine") << 9 << 309;
}

void TestGeometry::innerHeight()
{
    const BoardGeometry g(100, 75, 510);
    QCOMPARE(g.InnerHeight(FETCHED(int, count)), (long long)FETCHED(int, height));
}

void TestGeometry::indexAtPoint_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("innerWidth");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("sx");
    QTest::addColumn<int>("sy");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("index");
    // The result is a gap to insert at, not the entry hit: row * columns plus (x - 5) / (w + 5)
    // rounded to the nearest. For x = 160 that is 155 / 105, rounded to 1; for 170 it is 165 /
    // 105, rounded to 2.
    QTest::newRow("left half of second") << 100 << 510 << 160 << 40 << 0 << 0 << 10 << 1;
    QTest::newRow("right half of second") << 100 << 510 << 170 << 40 << 0 << 0 << 10 << 2;
    QTest::newRow("exact half rounds up") << 95 << 510 << 55 << 40 << 0 << 0 << 10 << 1;
    QTest::newRow("just before half") << 95 << 510 << 54 << 40 << 0 << 0 << 10 << 0;
    // With w = 95 the step is 100 and five columns fit. -50 / 100 rounds away from zero to -1, so
    // in row 1 the gap is 5 - 1 = 4.
    QTest::newRow("negative exact half") << 95 << 510 << -45 << 140 << 0 << 0 << 10 << 4;
    QTest::newRow("second row start") << 100 << 510 << 10 << 120 << 0 << 0 << 10 << 4;
    QTest::newRow("scrolled down a row") << 100 << 510 << 10 << 17 << 0 << 103 << 10 << 4;
    QTest::newRow("above and left") << 100 << 510 << -50 << -20 << 0 << 0 << 10 << 0;
    QTest::newRow("negative, nearer zero") << 100 << 510 << -47 << 120 << 0 << 0 << 10 << 4;
    QTest::newRow("negative, past half") << 100 << 510 << -58 << 120 << 0 << 0 << 10 << 3;
    QTest::newRow("below last row") << 100 << 510 << 10 << 5000 << 0 << 0 << 10 << 10;
    // The point falls in row 2 at column 4, which would be 12; the result is limited to the size,
    // 10.
    QTest::newRow("past end of last row") << 100 << 510 << 400 << 220 << 0 << 0 << 10 << 10;
    QTest::newRow("empty board") << 100 << 510 << 300 << 300 << 0 << 0 << 0 << 0;
    // The column count is taken as 1 here, so the row alone gives the index and the half of the
    // thumbnail decides between 4 and 5.
    QTest::newRow("no column fits: left half of row 4")
        << 100 << 100 << 30 << 500 << 0 << 0 << 10 << 4;
    QTest::newRow("no column fits: right half of row 4")
        << 100 << 100 << 90 << 500 << 0 << 0 << 10 << 5;
    QTest::newRow("no column fits: scrolled to row 7")
        << 120 << 100 << 30 << 40 << 0 << 7 * 103 << 10 << 7;
    QTest::newRow("no column fits, clamped") << 100 << 100 << 900 << 10 << 0 << 0 << 3 << 3;
}

void TestGeometry::indexAtPoint()
{
    const BoardGeometry g(FETCHED(int, w), 75, FETCHED(int, innerWidth));
    QCOMPARE(g.IndexAtPoint(FETCHED(int, x), FETCHED(int, y), FETCHED(int, sx), FETCHED(int, sy),
                            FETCHED(int, size)),
             long(FETCHED(int, index)));
}

void TestGeometry::entryAtContentPoint()
{
    const BoardGeometry g(100, 75, 510);
    QCOMPARE(g.EntryAtContentPoint(5, 5, 10), 0L);
    // The first thumbnail covers x from 5 to 104 and y from 5 to 79, so this is its last pixel.
    QCOMPARE(g.EntryAtContentPoint(104, 79, 10), 0L);
    QCOMPARE(g.EntryAtContentPoint(105, 40, 10), -1L); // the gap between columns
    QCOMPARE(g.EntryAtContentPoint(50, 80, 10), -1L);  // the caption takes no clicks
    QCOMPARE(g.EntryAtContentPoint(120, 110, 10), 5L);
    QCOMPARE(g.EntryAtContentPoint(120, 110, 5), -1L); // past the last entry
    QCOMPARE(g.EntryAtContentPoint(430, 40, 10), -1L); // right of the last column
    QCOMPARE(g.EntryAtContentPoint(2, 40, 10), -1L);
}

void TestGeometry::edgeScrollSpeed_data()
{
    // Pixels per second along a visible extent of 500: up to 1000 (a screen per half second).
    QTest::addColumn<int>("p");
    QTest::addColumn<int>("extent");
    QTest::addColumn<double>("speed");
    // The zone at each end is 30 pixels deep, and the speed grows evenly with depth up to twice
    // the extent per second: p = 15 gives 1000 * 15 / 30 = 500, negative towards the start.
    QTest::newRow("middle") << 250 << 500 << 0.0;
    QTest::newRow("just outside the top zone") << 30 << 500 << 0.0;
    QTest::newRow("top zone border") << 29 << 500 << -1000.0 / 30;
    QTest::newRow("half way into the top zone") << 15 << 500 << -500.0;
    QTest::newRow("top edge") << 0 << 500 << -1000.0;
    QTest::newRow("above the board") << -40 << 500 << -1000.0;
    QTest::newRow("just outside the bottom zone") << 469 << 500 << 0.0;
    QTest::newRow("bottom zone border") << 470 << 500 << 1000.0 / 30;
    QTest::newRow("bottom edge") << 499 << 500 << 1000.0;
    QTest::newRow("below the board") << 520 << 500 << 1000.0;
    // At 20 of 40 the point lies in both zones. The start zone is entered by 10 of 30 pixels, a
    // third of the full speed of 80.
    QTest::newRow("zones overlap: the start wins") << 20 << 40 << -2.0 * 40 / 3;
    QTest::newRow("nothing visible") << 0 << 0 << 0.0;
}

void TestGeometry::edgeScrollSpeed()
{
    // QCOMPARE allows doubles a small relative error, so the fractions in the table need not match
    // bit for bit, but a row expecting 0.0 accepts only zero.
    QCOMPARE(EdgeScrollSpeed(FETCHED(int, p), FETCHED(int, extent)), FETCHED(double, speed));
}

QTEST_GUILESS_MAIN(TestGeometry)
#include "tst_geometry.moc"
