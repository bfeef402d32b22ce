// Percent escaping and whole reads and writes, on real files and pipes.
#include "base/fileio.h"
#include "base/text.h"
#include "base/uri.h"

#include "../testfiles.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tavrelo;

class TestBytes : public QObject
{
    Q_OBJECT
private slots:
    void percent_data();
    void percent();
    void wholeReadsAndWrites();
    void makeFolders();
};

namespace {
// The bytes that stay unescaped in these tests. Digits and punctuation are left out, so they would
// be escaped too.
bool LettersOnly(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
} // namespace

void TestBytes::percent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("letters stay") << QByteArray("abC") << QByteArray("abC");
    // The length 7 is given because the text ends in a zero byte, which would otherwise be taken
    // as its end.
    QTest::newRow("others as upper-case hex")
        << QByteArray("a b%\n\xff\x00", 7) << QByteArray("a%20b%25%0A%FF%00");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestBytes::percent()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, encoded);
    std::string out;
    AppendPercentEncoded(out, bytes.toStdString(), LettersOnly);
    QCOMPARE(QByteArray::fromStdString(out), encoded);
    // "?" stands for a failed decoding; no row has it as its bytes, so a failure cannot pass.
    QCOMPARE(QByteArray::fromStdString(PercentDecoded(out).value_or("?")), bytes);
    QCOMPARE(PercentDecoded("%e9%E9").value_or("?"), std::string("\xe9\xe9"));
    // A cut-off or non-hex escape makes the whole text invalid, even after good characters as in
    // "a%".
    for (const char *bad : {"%", "%4", "%4g", "a%"})
        QVERIFY2(!PercentDecoded(bad), bad);
    QCOMPARE(FileUri("/a b/;x#é"), std::string("file:///a%20b/%3Bx%23%C3%A9"));
}

// A pipe delivers in pieces, and a signal may interrupt a read: both still read it whole.
void TestBytes::wholeReadsAndWrites()
{
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    // More than a pipe usually holds, so the writer needs its own thread: written from this one,
    // it would block with nobody reading.
    const std::string big(300000, 'x');
    std::thread writer([&] {
        QVERIFY(WriteAll(fds[1], big));
        ::close(fds[1]);
    });
    // Ten bytes more than will come, so ReadFull must stop at the end of the data, which it sees
    // once the writer closes its end.
    std::string got(big.size() + 10, '\0');
    QCOMPARE(ReadFull(fds[0], got.data(), got.size()), ssize_t(big.size()));
    writer.join();
    ::close(fds[0]);
    got.resize(big.size());
    QVERIFY(got == big);

    const testfiles::TempFolder dir;
    testfiles::WriteFile(dir.path + "f", big + "end");
    const int fd = ::open((dir.path + "f").c_str(), O_RDONLY);
    QCOMPARE(ReadWholeFile(fd).value_or(""), big + "end");
    char tail[8] = {};
    // Only 3 bytes follow offset 300000, so a read of 8 comes back short. The zeros in tail then
    // end the string.
    QCOMPARE(ReadAt(fd, tail, sizeof tail, static_cast<std::int64_t>(big.size())), ssize_t(3));
    QCOMPARE(std::string(tail), std::string("end"));
    ::close(fd);
    QVERIFY(!ReadWholeFile(-1));
}

void TestBytes::makeFolders()
{
    const testfiles::TempFolder dir;
    QVERIFY(MakeFolders(dir.path + "a/b/c/", 0700));
    struct stat st;
    QCOMPARE(::stat((dir.path + "a/b/c").c_str(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QVERIFY(MakeFolders(dir.path + "a/b/c/", 0700)); // again: nothing to do
    testfiles::WriteFile(dir.path + "file", "x");
    // A regular file in the middle of the path cannot become a folder, so this must fail.
    QVERIFY(!MakeFolders(dir.path + "file/sub/", 0700));
}

QTEST_GUILESS_MAIN(TestBytes)
#include "tst_bytes.moc"
