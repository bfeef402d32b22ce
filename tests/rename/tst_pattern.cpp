// The rename pattern: expansion, name validity and the temporary names of the plan.
#include "rename/pattern.h"
#include "rename/plan.h"

#include <QTest>

using namespace tavrelo;

// Checks how a pattern, an index and a path become a file name, which names are allowed, and how a
// temporary name is built and read back. Qt Test pairs a slot with the slot of the same name plus
// _data and runs it once for each row added there. The columns hold raw bytes that are compared
// exactly, so names outside UTF-8 are covered as well.
class TestPattern : public QObject
{
    Q_OBJECT
private slots:
    void expand_data();
    void expand();
    void validName_data();
    void validName();
    void temporaryName();
};

void TestPattern::expand_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<quint64>("index");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("first of three") << QByteArray("image_$$$.%END%") << quint64(0)
                                    << QByteArray("/p/b.JPG") << QByteArray("image_000.JPG");
    QTest::newRow("second of three") << QByteArray("image_$$$.%END%") << quint64(1)
                                     << QByteArray("/p/a.png") << QByteArray("image_001.png");
    QTest::newRow("third of three") << QByteArray("image_$$$.%END%") << quint64(2)
                                    << QByteArray("/p/c.txt") << QByteArray("image_002.txt");
    // The end token matches in either letter case, while the extension keeps its own: x.jpg gives
    // jpg here, and x.Tif gives Tif in the next row.
    QTest::newRow("lower-case end") << QByteArray("Urlaub $$ %end%") << quint64(12)
                                    << QByteArray("/p/x.jpg") << QByteArray("Urlaub 12 jpg");
    QTest::newRow("mixed-case end")
        << QByteArray("a.%eNd%") << quint64(0) << QByteArray("/p/x.Tif") << QByteArray("a.Tif");
    // A number is never cut: the run is the least width.
    QTest::newRow("longer number kept")
        << QByteArray("p$.%END%") << quint64(10) << QByteArray("/p/x.bmp") << QByteArray("p10.bmp");
    QTest::newRow("short number padded")
        << QByteArray("p$.%END%") << quint64(5) << QByteArray("/p/x.bmp") << QByteArray("p5.bmp");
    QTest::newRow("two-digit run, index 105")
        << QByteArray("$$") << quint64(105) << QByteArray("/p/x") << QByteArray("105");
    // The dot in front of %END% belongs to the pattern, so it stays when the file has no
    // extension. validName_data() accepts such a trailing dot.
    QTest::newRow("no extension") << QByteArray("image_$$$.%END%") << quint64(0)
                                  << QByteArray("/p/README") << QByteArray("image_000.");
    QTest::newRow("dot in folder only")
        << QByteArray("x.%END%") << quint64(0) << QByteArray("/p.d/README") << QByteArray("x.");
    QTest::newRow("no placeholders")
        << QByteArray("Bild.jpg") << quint64(7) << QByteArray("/p/x.png") << QByteArray("Bild.jpg");
    QTest::newRow("two runs") << QByteArray("$$-$$$$") << quint64(3) << QByteArray("/p/x")
                              << QByteArray("03-0003");
    // A long run is filled in pieces of at most 30 characters, each holding the whole number. 31
    // signs give 29 zeros and a 5, then one more 5 for the sign left over.
    QTest::newRow("run of 31") << QByteArray(31, '$') << quint64(5) << QByteArray("/p/x")
                               << QByteArray(29, '0') + "5" + "5";
    // 62 splits into 30, 30 and 2, so 42 appears three times: twice after 28 zeros and once alone.
    QTest::newRow("run of 62") << QByteArray(62, '$') << quint64(42) << QByteArray("/p/x")
                               << QByteArray(28, '0') + "42" + QByteArray(28, '0') + "42" + "42";
    QTest::newRow("run of 35") << QByteArray(35, '$') << quint64(7) << QByteArray("/p/x")
                               << QByteArray(29, '0') + "7" + "00007";
    // Text taken from the path is not searched for placeholders, so the $$ of x.$$ survives.
    QTest::newRow("extension is not expanded again")
        << QByteArray("$.%END%") << quint64(1) << QByteArray("/p/x.$$") << QByteArray("1.$$");
    QTest::newRow("digits are not taken for end")
        << QByteArray("%EN$%") << quint64(1) << QByteArray("/p/x.y") << QByteArray("%EN1%");
    QTest::newRow("broken end kept")
        << QByteArray("%END") << quint64(0) << QByteArray("/p/x.y") << QByteArray("%END");
    // A match uses up both of its percent signs. The first five characters become y, and the
    // remaining END% has no opening sign left.
    QTest::newRow("overlapping ends")
        << QByteArray("%END%END%") << quint64(0) << QByteArray("/p/x.y") << QByteArray("yEND%");
    // Only a slash separates folders, so the extension of a.b\c is everything after the dot.
    QTest::newRow("backslash is a name byte")
        << QByteArray("$.%END%") << quint64(0) << QByteArray("/p/a.b\\c") << QByteArray("0.b\\c");
    // The expected literal is in two parts because a hex escape swallows every hex digit after it,
    // and the 0 would become part of \xe4.
    QTest::newRow("bytes kept") << QByteArray("\xe4$.%END%") << quint64(0)
                                << QByteArray("/p/\xff.J\xfe")
                                << QByteArray("\xe4"
                                              "0.J\xfe");
    QTest::newRow("huge index") << QByteArray("$$") << quint64(18446744073709551615ull)
                                << QByteArray("/p/x") << QByteArray("18446744073709551615");
}

void TestPattern::expand()
{
    QFETCH(QByteArray, pattern);
    QFETCH(quint64, index);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, expected);
    const std::string name =
        ExpandPattern(pattern.toStdString(), index, std::string_view(path.data(), path.size()));
    QCOMPARE(QByteArray::fromStdString(name), expected);
}

void TestPattern::validName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QByteArray("image_000.jpg") << true;
    QTest::newRow("trailing dot") << QByteArray("image_000.") << true;
    QTest::newRow("hidden") << QByteArray(".x") << true;
    // Only the exact names "." and ".." are refused; a longer row of dots is an ordinary name.
    QTest::newRow("three dots") << QByteArray("...") << true;
    QTest::newRow("line feed") << QByteArray("a\nb") << true;
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe") << true;
    QTest::newRow("255 bytes") << QByteArray(255, 'a') << true;
    QTest::newRow("256 bytes") << QByteArray(256, 'a') << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("dot") << QByteArray(".") << false;
    QTest::newRow("dot dot") << QByteArray("..") << false;
    QTest::newRow("parent path") << QByteArray("../x") << false;
    QTest::newRow("sub path") << QByteArray("a/b") << false;
    QTest::newRow("slash") << QByteArray("/") << false;
    // The length is passed because the constructor would otherwise stop at the NUL and the row
    // would test the valid name "a".
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << false;
}

void TestPattern::validName()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, valid);
    QCOMPARE(IsValidName(std::string_view(name.data(), name.size())), valid);
}

void TestPattern::temporaryName()
{
    // The number is written as eight hex digits with leading zeros, between the fixed prefix and
    // the old name.
    const std::string temp = TemporaryName("IMG 1.JPG", 0x00c0ffee);
    QCOMPARE(QByteArray::fromStdString(temp), QByteArray("tavrelo-tmp-00c0ffee-IMG 1.JPG"));
    QCOMPARE(NameFromTemporary(temp).value_or("?"), std::string("IMG 1.JPG"));
    QVERIFY(IsValidName(temp));

    // A long name is cut so the temporary name still fits.
    const std::string longName(250, 'x');
    // Prefix, digits and dash take 21 bytes, so with a limit of 255 only 234 of the 250 x remain.
    // What is read back is therefore just the beginning of the old name.
    const std::string longTemp = TemporaryName(longName, 1);
    QCOMPARE(longTemp.size(), kMaxNameBytes);
    QVERIFY(longName.starts_with(NameFromTemporary(longTemp).value_or("?")));

    QVERIFY(!NameFromTemporary("image_000.jpg"));
    QVERIFY(!NameFromTemporary("tavrelo-tmp-xyz"));
    // Eight characters stand in the place of the number, but g is not a hex digit.
    QVERIFY(!NameFromTemporary("tavrelo-tmp-0000000g-a"));
}

QTEST_GUILESS_MAIN(TestPattern)
#include "tst_pattern.moc"
