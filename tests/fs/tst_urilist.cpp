// Drag data: exact path bytes to text/uri-list and back, and what a uri-list from another
// program may hold.
#include "fs/urilist.h"

#include <QtTest>

using namespace tavrelo;

using Paths = std::vector<std::string>;
// Checks DecodeUriList against EncodeUriList's output and against hand-written lists. The metatype
// lets Paths be a table column, which decode() fetches next to the list text. A line that names no
// local file is expected to drop out without spoiling the others.
Q_DECLARE_METATYPE(Paths)

class TestUriList : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip();
    void decode_data();
    void decode();
};

void TestUriList::roundTrip()
{
    const Paths paths{"/a b/c#d%e?.jpg", std::string("/\xff\xfe/\n\r\t.png"), "/x/\xc3\xa9;,+=@",
                      "/"};
    const std::string list = EncodeUriList(paths);
    // Left raw, # and ? would end the path on decoding, and the line feed in the second path would
    // end its line.
    QCOMPARE(list.find_first_of(" #?\xff"), std::string::npos);
    QCOMPARE(DecodeUriList(list), paths);
}

void TestUriList::decode_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<Paths>("paths");
    QTest::newRow("crlf, comment, blank lines")
        << QByteArray("# from a file manager\r\nfile:///a.jpg\r\n\r\n  file:///b.jpg  \n")
        << Paths{"/a.jpg", "/b.jpg"};
    QTest::newRow("localhost and no authority")
        << QByteArray("file://localhost/a\nfile:/b\n") << Paths{"/a", "/b"};
    QTest::newRow("another host, another scheme, relative")
        << QByteArray("file://server/a\nhttp://x/b\nfile:c\nsmb://x/d\n") << Paths{};
    QTest::newRow("fragment and query are not the path")
        << QByteArray("file:///a.jpg#frag\nfile:///b.jpg?q=1\n") << Paths{"/a.jpg", "/b.jpg"};
    // %2 lacks a digit, %zz is not hex and %00 would put a NUL into a path; only the line with
    // %41, an A, gives a path.
    QTest::newRow("bad escapes and NUL skipped")
        << QByteArray("file:///a%2\nfile:///b%zz\nfile:///c%00d\nfile:///ok%41\n") << Paths{"/okA"};
    QTest::newRow("no final line feed") << QByteArray("file:///last") << Paths{"/last"};
    QTest::newRow("over-long line") << QByteArray("file:///" + QByteArray(100000, 'x') + "\n")
                                    << Paths{"/" + std::string(100000, 'x')};
}

void TestUriList::decode()
{
    QFETCH(QByteArray, list);
    QFETCH(Paths, paths);
    QCOMPARE(DecodeUriList(list.toStdString()), paths);
}

QTEST_GUILESS_MAIN(TestUriList)
#include "tst_urilist.moc"
