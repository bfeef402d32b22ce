// Listing a real folder: natural name order, whatever order the file system keeps.
#include "fs/folderlisting.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace tavrelo;

class TestFolderListing : public QObject
{
    Q_OBJECT
private slots:
    void naturalOrder();
    void missingFolder();
};

void TestFolderListing::naturalOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString() + '/';
    const std::vector<std::string> expected = {
        ".hidden",     "IMG_1.jpg", "img_2.JPG", "IMG_9.jpg",        "IMG_0010.jpg", "IMG_10.jpg",
        "IMG_100.jpg", "link",      "Z.png",     "\xc3\xa4pfel.png", "\xff\xfe.jpg",
    };
    // Created in reverse so that creation order cannot pass for the result.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
        if (*it == "link") {
            QCOMPARE(::symlink("IMG_1.jpg", (folder + *it).c_str()), 0);
            continue;
        }
        const int fd = ::open((folder + *it).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QCOMPARE(::mkdir((folder + "IMG_5").c_str(), 0755), 0);
    QCOMPARE(::symlink("IMG_5", (folder + "IMG_6").c_str()), 0);

    const auto names = ListFolderFiles(folder);
    QVERIFY(names);
    QCOMPARE(*names, expected);
    // QTemporaryDir cannot remove a name that is not UTF-8.
    ::unlink((folder + "\xff\xfe.jpg").c_str());
}

void TestFolderListing::missingFolder()
{
    QTemporaryDir dir;
    QVERIFY(!ListFolderFiles(QFile::encodeName(dir.path()).toStdString() + "/missing/"));
}

QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folderlisting.moc"
