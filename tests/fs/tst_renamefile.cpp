// The no-replace rename, each method forced through its seam, on real files.
#include "fs/renamefile.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrelo;

Q_DECLARE_METATYPE(tavrelo::RenameMethod)

namespace {

void WriteFile(const std::string &path, const std::string &content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY2(fd >= 0, path.c_str());
    QCOMPARE(::write(fd, content.data(), content.size()), ssize_t(content.size()));
    ::close(fd);
}

// The content, or "<missing>".
std::string ReadFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    std::string content;
    char buffer[256];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return content;
}

} // namespace

class TestRenameFile : public QObject
{
    Q_OBJECT
private slots:
    void rename_data();
    void rename();
    void probe();
    void folderProbe();
};

void TestRenameFile::rename_data()
{
    QTest::addColumn<RenameMethod>("method");
    QTest::newRow("renameat2 no-replace") << RenameMethod::Auto;
    QTest::newRow("link + unlink") << RenameMethod::LinkUnlink;
    QTest::newRow("lstat + rename") << RenameMethod::CheckThenRename;
}

void TestRenameFile::rename()
{
    QFETCH(RenameMethod, method);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string d = QFile::encodeName(dir.path()).toStdString() + "/";

    // To a free name, with bytes that are no UTF-8 and a line feed.
    const std::string odd = d + "a\xff\nb.jpg";
    WriteFile(d + "a.jpg", "A");
    QCOMPARE(RenameNoReplace(d + "a.jpg", odd, method), RenameResult::Done);
    QCOMPARE(ReadFile(odd), std::string("A"));
    QCOMPARE(ReadFile(d + "a.jpg"), std::string("<missing>"));

    // Onto an existing file: refused, both untouched.
    WriteFile(d + "b.jpg", "B");
    QCOMPARE(RenameNoReplace(odd, d + "b.jpg", method), RenameResult::TargetExists);
    QCOMPARE(ReadFile(odd), std::string("A"));
    QCOMPARE(ReadFile(d + "b.jpg"), std::string("B"));

    // Onto a dangling symbolic link: it is a name too, and is not replaced.
    QCOMPARE(::symlink("nowhere", (d + "link").c_str()), 0);
    QCOMPARE(RenameNoReplace(odd, d + "link", method), RenameResult::TargetExists);
    QCOMPARE(ReadFile(odd), std::string("A"));

    // Onto an empty folder: refused (a plain rename would replace it for a folder source).
    QCOMPARE(::mkdir((d + "empty").c_str(), 0755), 0);
    QCOMPARE(RenameNoReplace(odd, d + "empty", method), RenameResult::TargetExists);
    QCOMPARE(ReadFile(odd), std::string("A"));

    // From a missing file, or into a missing folder: a failure, nothing appears.
    QCOMPARE(RenameNoReplace(d + "gone.jpg", d + "new.jpg", method), RenameResult::Failed);
    QCOMPARE(ReadFile(d + "new.jpg"), std::string("<missing>"));
    QCOMPARE(RenameNoReplace(odd, d + "no/such.jpg", method), RenameResult::Failed);
    QCOMPARE(ReadFile(odd), std::string("A"));

    // Onto itself: the name is taken (by itself), nothing changes.
    QCOMPARE(RenameNoReplace(odd, odd, method), RenameResult::TargetExists);
    QCOMPARE(ReadFile(odd), std::string("A"));
}

void TestRenameFile::probe()
{
    QTemporaryDir dir;
    const std::string d = QFile::encodeName(dir.path()).toStdString() + "/";
    WriteFile(d + "a", "A");
    QCOMPARE(::link((d + "a").c_str(), (d + "b").c_str()), 0);
    WriteFile(d + "c", "C");

    const auto a = ProbeFile(d + "a");
    const auto b = ProbeFile(d + "b");
    const auto c = ProbeFile(d + "c");
    QVERIFY(a && b && c);
    QVERIFY(*a == *b);
    QVERIFY(!(*a == *c));
    QCOMPARE(a->links, 2u);
    QCOMPARE(c->links, 1u);
    QVERIFY(!ProbeFile(d + "missing"));
}

void TestRenameFile::folderProbe()
{
    QTemporaryDir dir;
    const std::string d = QFile::encodeName(dir.path()).toStdString() + "/";
    WriteFile(d + "Img.jpg", "A");
    WriteFile(d + "\xff\n", "B");

    FolderProbe probe;
    QVERIFY(probe(d + "Img.jpg") == ProbeFile(d + "Img.jpg"));
    QVERIFY(probe(d + "\xff\n"));
    QVERIFY(!probe(d + "img.jpg")); // this file system keeps letter case apart
    QVERIFY(!probe(d + "other"));
    QVERIFY(!probe(d + "no/such"));
    QVERIFY(!probe("/no/such/folder/x"));
    // A name that is listed is looked up for real: gone since the listing means gone.
    ::unlink((d + "Img.jpg").c_str());
    QVERIFY(!probe(d + "Img.jpg"));
}

QTEST_GUILESS_MAIN(TestRenameFile)
#include "tst_renamefile.moc"
