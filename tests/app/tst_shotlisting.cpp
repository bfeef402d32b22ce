// Folders added as shots: what becomes an entry, and what travels with it.
#include "app/shotlisting.h"

#include "../testfiles.h"

#include <QTest>

using namespace tavrelo;
using testfiles::TempFolder;
using testfiles::WriteFile;

// Checks how files on disk are grouped into shots: one main path for each entry, plus the
// companions that travel with it. The folder tests write small text files into a temporary folder,
// since grouping goes by name and not by content, and compare the listing's parallel lists of
// paths and companions. Two further tests pass a mix of files and folders, or two spellings of one
// folder, through the expansion step, once with a board whose entry a file can join. The badge
// test needs no disk and builds its entry by hand.
class TestShotListing : public QObject
{
    Q_OBJECT
private slots:
    void tableFormats();
    void folder_data();
    void folder();
    void companionsOfAFolder();
    void expandKeepsFilesAndGroupsFolders();
    void namedFilesMeetByFolderIdentity();
    void badge_data();
    void badge();
};

void TestShotListing::tableFormats()
{
    const ShotFormats &f = TableShotFormats();
    // Extensions are compared exactly, without a dot and with case counting, so "jpg" would not
    // match "JPG".
    const auto has = [](const std::vector<std::string> &list, const char *ext) {
        return std::find(list.begin(), list.end(), ext) != list.end();
    };
    QVERIFY(has(f.rendered, "jpg"));
    QVERIFY(has(f.pictures, "png"));
    // PNG is a picture format but not a rendered one, so the two lists must stay distinct.
    QVERIFY(!has(f.rendered, "png"));
    // Every RAW extension of the table pairs; none is a rendered picture.
    for (const std::string &ext : f.raw)
        QVERIFY(!has(f.rendered, ext.c_str()));
}

void TestShotListing::folder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("entries"); // "name" or "name: companion, companion"

    // The files are given out of order to show that the listing sorts them.
    QTest::newRow("JPEG only") << QStringList{"b.JPG", "a.jpg"} << QStringList{"a.jpg", "b.JPG"};
    // Both sidecar spellings, with and without the picture's extension, go with the JPEG, while a
    // file that is no picture stays an entry of its own.
    QTest::newRow("sidecars of a JPEG")
        << QStringList{"IMG_1.JPG", "IMG_1.JPG.xmp", "IMG_1.xmp", "notes.txt"}
        << QStringList{"IMG_1.JPG: + IMG_1.JPG.xmp, IMG_1.xmp", "notes.txt"};
    // Either picture could claim IMG_1.xmp, so it travels with neither, and a folder listing
    // doesn't make it an entry.
    QTest::newRow("JPEG+PNG with one stem, a shared sidecar")
        << QStringList{"IMG_1.JPG", "IMG_1.png", "IMG_1.xmp"}
        << QStringList{"IMG_1.JPG", "IMG_1.png"};
}

void TestShotListing::folder()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, entries);
    TempFolder dir;
    for (const QString &f : files)
        WriteFile(dir.path + f.toStdString(), f.toStdString());
    const std::optional<ShotPaths> listed = ListFolderShots(dir.path);
    QVERIFY(listed);
    // The loop below reads both lists with one index, so their lengths must agree first.
    QCOMPARE(listed->companions.size(), listed->paths.size());
    QStringList got;
    for (std::size_t i = 0; i < listed->paths.size(); ++i) {
        Entry e;
        e.path = listed->paths[i];
        e.companions = listed->companions[i];
        QString s = QString::fromStdString(e.path.substr(dir.path.size()));
        // CompanionList brings its own leading "+ ", which is why the expected rows read "name: +
        // companion".
        if (e.companions)
            s += ": " + QString::fromStdString(CompanionList(e));
        got << s;
    }
    QCOMPARE(got, entries);
}

void TestShotListing::companionsOfAFolder()
{
    // Only when the table knows a camera RAW extension; on a table without one this pairs
    // nothing, which the grouping's own tests cover.
    const ShotFormats &f = TableShotFormats();
    if (f.raw.empty())
        QSKIP("the format table has no camera RAW row");
    TempFolder dir;
    // Taking the table's first RAW extension keeps the test independent of which formats are in
    // it.
    const std::string raw = "IMG_1." + f.raw.front();
    WriteFile(dir.path + raw, "raw");
    WriteFile(dir.path + "IMG_1.jpg", "jpeg");
    WriteFile(dir.path + raw + ".xmp", "xmp");
    const std::optional<ShotPaths> listed = ListFolderShots(dir.path);
    QVERIFY(listed);
    // The JPEG is the main file; the RAW and the sidecar named after the RAW both follow it.
    QCOMPARE(listed->paths, std::vector<std::string>{dir.path + "IMG_1.jpg"});
    const Companions &c = *listed->companions[0];
    QCOMPARE(c.size(), std::size_t(2));
    QCOMPARE(c[0].name, raw);
    QVERIFY(!c[0].sidecar);
    QVERIFY(!c[0].file.Known()); // looked at by the thumbnail workers, not by the listing
    QCOMPARE(c[1].name, raw + ".xmp");
    QVERIFY(c[1].sidecar);
}

void TestShotListing::expandKeepsFilesAndGroupsFolders()
{
    TempFolder dir;
    ::mkdir((dir.path + "sub").c_str(), 0700);
    WriteFile(dir.path + "sub/a.jpg", "a");
    WriteFile(dir.path + "sub/a.xmp", "x");
    WriteFile(dir.path + "one.xmp", "x"); // named by itself: added as it is
    int folders = 0;
    // Results keep the order of the arguments: the folder is replaced in place by its shot, and
    // the missing gone.jpg passes through as a plain path without counting as a folder.
    const ShotPaths listed = ExpandFolderShots(
        {dir.path + "one.xmp", dir.path + "sub", dir.path + "gone.jpg"}, &folders);
    QCOMPARE(folders, 1);
    QCOMPARE(listed.paths, (std::vector<std::string>{dir.path + "one.xmp", dir.path + "sub/a.jpg",
                                                     dir.path + "gone.jpg"}));
    QVERIFY(!listed.companions[0]);
    QVERIFY(listed.companions[1]);
    QCOMPARE(listed.companions[1]->front().name, std::string("a.xmp"));
    QVERIFY(!listed.companions[2]);
}

// Two spellings of one folder are one folder: the files named through them form one shot, and
// one joins an entry added through the other.
void TestShotListing::namedFilesMeetByFolderIdentity()
{
    TempFolder dir;
    ::mkdir((dir.path + "real").c_str(), 0700);
    QCOMPARE(::symlink((dir.path + "real").c_str(), (dir.path + "link").c_str()), 0);
    WriteFile(dir.path + "real/IMG_1.JPG", "jpeg");
    WriteFile(dir.path + "real/IMG_1.CR2", "raw");
    WriteFile(dir.path + "real/IMG_1.xmp", "xmp");
    // The RAW is named first, yet the JPEG leads the shot, and its path keeps the spelling it was
    // given, "link/./" included.
    const ShotPaths pair =
        ExpandFolderShots({dir.path + "real/IMG_1.CR2", dir.path + "link/./IMG_1.JPG"});
    QCOMPARE(pair.paths, std::vector<std::string>{dir.path + "link/./IMG_1.JPG"});
    QVERIFY(pair.companions[0]);
    QCOMPARE(pair.companions[0]->front().name, std::string("IMG_1.CR2"));
    QVERIFY(!pair.companions[0]->front().file.Known()); // taken on the thumbnail workers

    EntryList board;
    // The entry is on the board through the link, while the sidecar below is named through the
    // real folder.
    board.InsertBlock(0, {Entry{dir.path + "link/IMG_1.JPG"}, Entry{dir.path + "other.jpg"}});
    const ShotPaths joined =
        ExpandFolderShots({dir.path + "real/IMG_1.xmp"}, nullptr, nullptr, &board);
    // A file that joins an entry is reported in joins alone, with the entry's index on the board,
    // so it must not appear as a new path too.
    QVERIFY(joined.paths.empty());
    QCOMPARE(joined.joins.size(), std::size_t(1));
    QCOMPARE(joined.joins[0].entry, 0L);
    QVERIFY(joined.joins[0].path.empty()); // the entry keeps its main file
    QCOMPARE(joined.joins[0].companions->size(), std::size_t(1));
    QCOMPARE(joined.joins[0].companions->front().name, std::string("IMG_1.xmp"));
    QVERIFY(joined.joins[0].companions->front().sidecar);
}

void TestShotListing::badge_data()
{
    QTest::addColumn<QStringList>("companions"); // sidecars end in .xmp
    QTest::addColumn<QString>("badge");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("a RAW") << QStringList{"a.CR2"} << "RAW";
    // Without a RAW the badge is just the number of sidecars; with one, "RAW" comes first and the
    // number counts only the others.
    QTest::newRow("two sidecars") << QStringList{"a.JPG.xmp", "a.xmp"} << "+2";
    QTest::newRow("a RAW and a sidecar") << QStringList{"a.CR2", "a.CR2.xmp"} << "RAW+1";
}

void TestShotListing::badge()
{
    QFETCH(QStringList, companions);
    Entry entry;
    // With no names the pointer stays null, as for an entry without companions, rather than
    // pointing to an empty list.
    if (!companions.isEmpty()) {
        auto list = std::make_shared<Companions>();
        for (const QString &name : companions)
            list->push_back({name.toStdString(), {}, name.endsWith(".xmp")});
        entry.companions = std::move(list);
    }
    QTEST(QString::fromStdString(CompanionBadge(entry)), "badge");
}
QTEST_GUILESS_MAIN(TestShotListing)
#include "tst_shotlisting.moc"
