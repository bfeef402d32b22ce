// The no-replace rename, each method forced through its seam, on real files.
#include "fs/renamefile.h"

#include "../testfiles.h"

#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrelo;

Q_DECLARE_METATYPE(tavrelo::RenameMethod)

using testfiles::ReadFile;
using testfiles::WriteFile;

class TestRenameFile : public QObject
{
    Q_OBJECT
private slots:
    void rename_data();
    void rename();
    void claimTakenOver_data();
    void claimTakenOver();
    void claimWindow();
    void probe();
    void folderProbe();
};

void TestRenameFile::rename_data()
{
    QTest::addColumn<RenameMethod>("method");
    QTest::newRow("renameat2 no-replace") << RenameMethod::Auto;
    QTest::newRow("link + unlink") << RenameMethod::LinkUnlink;
    QTest::newRow("placeholder claim") << RenameMethod::Claim;
}

void TestRenameFile::rename()
{
    QFETCH(RenameMethod, method);
    const testfiles::TempFolder dir;
    const std::string &d = dir.path;
    const Fd folder = OpenFolder(d);
    QVERIFY(folder.Valid());
    const auto rename = [&](const std::string &from, const std::string &to) {
        return RenameAt(folder.Get(), from, to, method).error;
    };

    // To a free name, with bytes that are no UTF-8 and a line feed. A placeholder claim says
    // so, the others (here, on a file system that has both) do not.
    const std::string odd = "a\xff\nb.jpg";
    WriteFile(d + "a.jpg", "A");
    const RenameResult first = RenameAt(folder.Get(), "a.jpg", odd, method);
    QCOMPARE(first.error, 0);
    QCOMPARE(first.claimed, method == RenameMethod::Claim);
    QCOMPARE(ReadFile(d + odd), std::string("A"));
    QCOMPARE(ReadFile(d + "a.jpg"), std::string("<missing>"));

    // Onto an existing file: refused, both untouched.
    WriteFile(d + "b.jpg", "B");
    QCOMPARE(rename(odd, "b.jpg"), EEXIST);
    QCOMPARE(ReadFile(d + odd), std::string("A"));
    QCOMPARE(ReadFile(d + "b.jpg"), std::string("B"));

    // Onto a dangling symbolic link: it is a name too, and is not replaced.
    QCOMPARE(::symlink("nowhere", (d + "link").c_str()), 0);
    QCOMPARE(rename(odd, "link"), EEXIST);
    QCOMPARE(ReadFile(d + odd), std::string("A"));

    // Onto an empty folder: refused (a plain rename would replace it for a folder source).
    QCOMPARE(::mkdir((d + "empty").c_str(), 0755), 0);
    QCOMPARE(rename(odd, "empty"), EEXIST);
    QCOMPARE(ReadFile(d + odd), std::string("A"));

    // From a missing file: a failure, nothing appears (no placeholder either).
    QCOMPARE(rename("gone.jpg", "new.jpg"), ENOENT);
    QCOMPARE(ReadFile(d + "new.jpg"), std::string("<missing>"));

    // Onto itself: the name is taken (by itself), nothing changes.
    QCOMPARE(rename(odd, odd), EEXIST);
    QCOMPARE(ReadFile(d + odd), std::string("A"));
    QCOMPARE(testfiles::Contents(d).size(), std::size_t(4));
}

// Another program saves under the target name while our placeholder holds it: its bytes stay,
// our file stays where it was, and the move reports the name as taken.
void TestRenameFile::claimTakenOver_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("replaced by a rename") << "replace";
    QTest::newRow("written into") << "write";
    QTest::newRow("written into, then emptied") << "truncate";
    QTest::newRow("removed") << "remove";
}

void TestRenameFile::claimTakenOver()
{
    QFETCH(QString, how);
    const testfiles::TempFolder dir;
    const std::string &d = dir.path;
    const Fd folder = OpenFolder(d);
    WriteFile(d + "a.jpg", "A");
    RenameHooks hooks;
    hooks.afterClaim = [&](const std::string &name) {
        if (how == "replace") {
            WriteFile(d + "save.tmp", "theirs");
            QCOMPARE(::rename((d + "save.tmp").c_str(), (d + name).c_str()), 0);
        } else if (how == "remove") {
            QCOMPARE(::unlink((d + name).c_str()), 0);
        } else {
            const int fd = ::open((d + name).c_str(), O_WRONLY);
            QCOMPARE(::write(fd, "theirs", 6), ssize_t(6));
            if (how == "truncate") {
                QCOMPARE(::ftruncate(fd, 0), 0);
                // Times have nanoseconds here; make the change visible on coarse clocks too.
                const struct timespec later[2] = {{0, UTIME_OMIT}, {4000000000, 0}};
                QCOMPARE(::futimens(fd, later), 0);
            }
            ::close(fd);
        }
    };
    QCOMPARE(RenameAt(folder.Get(), "a.jpg", "b.jpg", RenameMethod::Claim, hooks).error, EEXIST);
    QCOMPARE(ReadFile(d + "a.jpg"), std::string("A"));
    const std::string theirs = how == "replace" || how == "write" ? "theirs" : "";
    QCOMPARE(ReadFile(d + "b.jpg"), how == "remove" ? std::string("<missing>") : theirs);
}

// What the check cannot close: a program that replaces the placeholder between the check and
// the rename loses its file to ours. This pins the window down to those two calls.
void TestRenameFile::claimWindow()
{
    const testfiles::TempFolder dir;
    const std::string &d = dir.path;
    const Fd folder = OpenFolder(d);
    WriteFile(d + "a.jpg", "A");
    RenameHooks hooks;
    hooks.beforeRenameOverClaim = [&](const std::string &name) {
        WriteFile(d + "save.tmp", "theirs");
        QCOMPARE(::rename((d + "save.tmp").c_str(), (d + name).c_str()), 0);
    };
    QCOMPARE(RenameAt(folder.Get(), "a.jpg", "b.jpg", RenameMethod::Claim, hooks).error, 0);
    QCOMPARE(ReadFile(d + "b.jpg"), std::string("A"));
    QCOMPARE(testfiles::Contents(d).size(), std::size_t(1));
}

void TestRenameFile::probe()
{
    const testfiles::TempFolder dir;
    const std::string &d = dir.path;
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
    const testfiles::TempFolder dir;
    const std::string &d = dir.path;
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
