/*
 * Checks the natural order of names, in which runs of digits compare by value and letters without
 * regard to case, with the bytes deciding what is left equal. A table of pairs runs through
 * NaturalCompare in both directions, through NaturalLess and through the sort keys, which must
 * agree on each pair. A shuffled list is then sorted once by NaturalOrder and once by std::sort,
 * and both must give the same fixed sequence.
 */
#include "base/naturalorder.h"

#include <QtTest>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace tavrelo;

class TestNaturalOrder : public QObject
{
    Q_OBJECT
private slots:
    void pairs_data();
    void pairs();
    void sortsLikeAFileManager();
};

void TestNaturalOrder::pairs_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("sign"); // of NaturalCompare(a, b)
    QTest::newRow("IMG_2 before IMG_10")
        << QByteArray("IMG_2.jpg") << QByteArray("IMG_10.jpg") << -1;
    QTest::newRow("value beats length of the name")
        << QByteArray("IMG_9999.jpg") << QByteArray("IMG_10000.jpg") << -1;
    // Neither number fits in 64 bits, so a run cannot be compared by converting it to an integer.
    QTest::newRow("runs longer than 64 bits")
        << QByteArray("x99999999999999999999999") << QByteArray("x100000000000000000000000") << -1;
    QTest::newRow("leading zeros compare by value")
        << QByteArray("IMG_0009.jpg") << QByteArray("IMG_10.jpg") << -1;
    QTest::newRow("equal value: bytes decide") << QByteArray("a01") << QByteArray("a1") << -1;
    // The extra zero would put "a01b" first, but it counts only if nothing later differs, and here
    // b comes after a.
    QTest::newRow("equal value, later text decides")
        << QByteArray("a01b") << QByteArray("a1a") << 1;
    // Both runs have the value 0, so the bytes decide: "a0" is a prefix of "a000" and comes first.
    QTest::newRow("zero run") << QByteArray("a000") << QByteArray("a0") << 1;
    QTest::newRow("case ignored") << QByteArray("apple") << QByteArray("Banana") << -1;
    QTest::newRow("case only: bytes decide")
        << QByteArray("IMG.JPG") << QByteArray("img.jpg") << -1;
    QTest::newRow("digits at the start") << QByteArray("9 Tage") << QByteArray("10 Tage") << -1;
    QTest::newRow("digits at the end") << QByteArray("Urlaub 3") << QByteArray("Urlaub 20") << -1;
    QTest::newRow("prefix first") << QByteArray("IMG") << QByteArray("IMG_1") << -1;
    QTest::newRow("digit run sorts like a digit") << QByteArray("a-") << QByteArray("a5") << -1;
    QTest::newRow("letters after digits") << QByteArray("a99") << QByteArray("aa") << -1;
    // Bytes that are not valid UTF-8 still have a fixed order, by their unsigned value.
    QTest::newRow("not UTF-8") << QByteArray("bild\xff") << QByteArray("bild\xfe") << 1;
    QTest::newRow("not UTF-8 after a number")
        << QByteArray("\xe9t\xe9 2") << QByteArray("\xe9t\xe9 10") << -1;
    QTest::newRow("high bytes after ASCII") << QByteArray("z") << QByteArray("\xc3\xa4") << -1;
    QTest::newRow("equal keys") << QByteArray("IMG_0001.jpg") << QByteArray("IMG_0001.jpg") << 0;
    QTest::newRow("empty") << QByteArray() << QByteArray("a") << -1;
}

void TestNaturalOrder::pairs()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, sign);
    // Reduces a result to -1, 0 or 1, since only the sign of a comparison has a meaning.
    const auto signOf = [](int c) { return (c > 0) - (c < 0); };
    QCOMPARE(signOf(NaturalCompare(a.toStdString(), b.toStdString())), sign);
    QCOMPARE(signOf(NaturalCompare(b.toStdString(), a.toStdString())), -sign);
    QCOMPARE(NaturalLess(a.toStdString(), b.toStdString()), sign < 0);
    // The sort key orders the same way, but for the byte tie-break.
    const auto key = [](const QByteArray &name) {
        std::string k;
        AppendNaturalSortKey(k, name.toStdString());
        return k;
    };
    const int keySign = signOf(key(a).compare(key(b)));
    // Keys may tie where the names differ, but they must never contradict the expected order.
    QVERIFY(keySign == sign || keySign == 0);
    if (keySign == 0) // then only the bytes decide
        QCOMPARE(signOf(a.toStdString().compare(b.toStdString())), sign);
}

void TestNaturalOrder::sortsLikeAFileManager()
{
    // A strict weak order: any shuffle sorts to the same sequence.
    const std::vector<std::string> expected = {
        "",       "0",   "00",        "007",       "7",         "08",         "10 Tage",
        "a",      "A1",  "a1",        "a01b",      "a1b",       "a2",         "a10",
        "a10a",   "a99", "IMG_1.jpg", "IMG_2.JPG", "img_2.jpg", "IMG_10.jpg", "IMG_0011",
        "img_11", "Z",   "z",         "\xc3\xa4",  "\xff",
    };
    // The fixed seed makes a failing shuffle come back on the next run.
    std::mt19937 random(15);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> names = expected;
        std::shuffle(names.begin(), names.end(), random);
        // NaturalOrder, by keys made once, gives the order NaturalLess gives.
        std::vector<std::string> ordered;
        // NaturalOrder yields indices, not names, and the views it is given point into names, so
        // names must stay unchanged until the loop ends.
        for (const std::size_t i : NaturalOrder(
                 names.size(), [&](std::size_t i) -> std::string_view { return names[i]; }))
            ordered.push_back(names[i]);
        QCOMPARE(ordered, expected);
        // std::sort does not keep equal elements in order, so the exact sequence comes out only
        // because the byte tie-break leaves no two different names equal, such as "a01b" and
        // "a1b".
        std::sort(names.begin(), names.end(),
                  [](const std::string &x, const std::string &y) { return NaturalLess(x, y); });
        QCOMPARE(names, expected);
    }
}

QTEST_GUILESS_MAIN(TestNaturalOrder)
#include "tst_naturalorder.moc"
