// Shots renamed on real files: every file of a shot moves with its main file, and the undo
// gives every one its old name back.
#include "board/shots.h"
#include "fs/folderlisting.h"
#include "rename/plan.h"
#include "rename/recovery.h"
#include "rename/runner.h"

#include "../testfiles.h"

#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tavrelo;

namespace {

ShotFormats TestFormats()
{
    ShotFormats f;
    f.raw = {"cr2", "nef"};
    f.rendered = {"jpg", "heic"};
    f.pictures = {"png"};
    return f;
}

// A folder as a folder load puts it on the board: one entry per shot.
struct Board
{
    std::vector<std::string> paths;
    std::vector<FileIdentity> added;
    std::vector<std::shared_ptr<Companions>> companions;

    std::vector<const Companions *> CompanionPointers() const
    {
        std::vector<const Companions *> out;
        for (const auto &c : companions)
            out.push_back(c.get());
        return out;
    }
};

Board Load(const std::string &dir)
{
    const std::vector<std::string> names = *ListFolderFiles(dir);
    const ShotGrouping grouping = GroupShots(names, TestFormats());
    Board board;
    for (const Shot &shot : grouping.shots) {
        board.paths.push_back(dir + names[shot.main]);
        board.added.emplace_back();
        auto companions = std::make_shared<Companions>();
        for (std::size_t k = 0; k < shot.companions.size(); ++k)
            companions->push_back(
                {names[shot.companions[k]], {}, k >= shot.companions.size() - shot.sidecars});
        board.companions.push_back(companions->empty() ? nullptr : companions);
    }
    return board;
}

// "new<old" per file, sorted by new name; a file that kept its name shows once.
QStringList Moves(const std::map<std::string, QByteArray> &before,
                  const std::map<std::string, QByteArray> &after)
{
    std::map<QByteArray, std::string> nameOf;
    for (const auto &[name, hash] : before)
        nameOf[hash] = name;
    QStringList out;
    for (const auto &[name, hash] : after) {
        const std::string &was = nameOf[hash];
        out << QString::fromStdString(was == name ? name : name + "<" + was);
    }
    return out;
}

} // namespace

class TestShotRename : public QObject
{
    Q_OBJECT
private slots:
    void renameAndUndo_data();
    void renameAndUndo();
    void sidecarNames_data();
    void sidecarNames();
    void companionTargetTakenBlocks();
};

void TestShotRename::renameAndUndo_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("after"); // "new<old", or "name" for a file that stays
    QTest::addColumn<long>("companions");   // planned companions
    QTest::addColumn<long>("problems");     // plan problems: then nothing moves

    const QString p = "image_$$$.%END%";
    QTest::newRow("JPEG only") << QStringList{"a.JPG", "b.JPG"} << p
                               << QStringList{"image_000.JPG<a.JPG", "image_001.JPG<b.JPG"} << 0L
                               << 0L;
    QTest::newRow("RAW+JPEG") << QStringList{"IMG_1.CR2", "IMG_1.JPG", "IMG_2.JPG"} << p
                              << QStringList{"image_000.CR2<IMG_1.CR2", "image_000.JPG<IMG_1.JPG",
                                             "image_001.JPG<IMG_2.JPG"}
                              << 1L << 0L;
    QTest::newRow("RAW+JPEG+both sidecar styles")
        << QStringList{"IMG_0042.CR2", "IMG_0042.CR2.xmp", "IMG_0042.CR2.pp3", "IMG_0042.JPG",
                       "IMG_0042.xmp"}
        << p
        << QStringList{"image_000.CR2<IMG_0042.CR2", "image_000.CR2.pp3<IMG_0042.CR2.pp3",
                       "image_000.CR2.xmp<IMG_0042.CR2.xmp", "image_000.JPG<IMG_0042.JPG",
                       "image_000.xmp<IMG_0042.xmp"}
        << 4L << 0L;
    QTest::newRow("HEIC+AAE") << QStringList{"IMG_7.AAE", "IMG_7.HEIC"} << p
                              << QStringList{"image_000.AAE<IMG_7.AAE", "image_000.HEIC<IMG_7.HEIC"}
                              << 1L << 0L;
    QTest::newRow("RAW only with xmp")
        << QStringList{"DSC_1.NEF", "DSC_1.NEF.xmp", "DSC_1.xmp"} << p
        << QStringList{"image_000.NEF<DSC_1.NEF", "image_000.NEF.xmp<DSC_1.NEF.xmp",
                       "image_000.xmp<DSC_1.xmp"}
        << 2L << 0L;
    QTest::newRow("two RAWs with one stem")
        << QStringList{"IMG_1.CR2", "IMG_1.NEF", "IMG_1.NEF.xmp"} << p
        << QStringList{"image_000.CR2<IMG_1.CR2", "image_001.NEF<IMG_1.NEF",
                       "image_001.NEF.xmp<IMG_1.NEF.xmp"}
        << 1L << 0L;
    QTest::newRow("JPEG+PNG with one stem, shared sidecar stays")
        << QStringList{"IMG_1.JPG", "IMG_1.png", "IMG_1.xmp"} << p
        << QStringList{"IMG_1.xmp", "image_000.JPG<IMG_1.JPG", "image_001.png<IMG_1.png"} << 0L
        << 0L;
    QTest::newRow("names swap within a shot's numbers")
        << QStringList{"image_000.CR2", "image_000.JPG", "image_001.CR2", "image_001.JPG"}
        << "image_$$$.%END%"
        << QStringList{"image_000.CR2", "image_000.JPG", "image_001.CR2", "image_001.JPG"} << 2L
        << 0L;
    QTest::newRow("pattern without %END% blocks")
        << QStringList{"IMG_1.CR2", "IMG_1.JPG"} << "pic_$$.jpg"
        << QStringList{"IMG_1.CR2", "IMG_1.JPG"} << 1L << 2L; // the RAW's name, and its shot
}

void TestShotRename::renameAndUndo()
{
    QFETCH(QStringList, files);
    QFETCH(QString, pattern);
    QFETCH(QStringList, after);
    QFETCH(long, companions);
    QFETCH(long, problems);

    testfiles::TempFolder root;
    const std::string dir = root.path + "d/";
    const std::string state = root.path + "state/";
    ::mkdir(dir.c_str(), 0755);
    ::mkdir(state.c_str(), 0755);
    for (const QString &f : files)
        testfiles::WriteFile(dir + f.toStdString(), "content of " + f.toStdString());
    const auto before = testfiles::Contents(dir);

    const Board board = Load(dir);
    const RenamePlan plan =
        PlanShots(board.paths, board.added, board.CompanionPointers(), pattern.toStdString());
    QCOMPARE(plan.companions, companions);
    QCOMPARE(plan.counts.problems(), problems);
    QCOMPARE(PatternKeepsExtensions(pattern.toStdString()), problems == 0);
    if (problems > 0)
        return; // the dialog keeps OK disabled: nothing runs

    RunOptions options;
    options.journalFolder = state;
    const RenameOutcome outcome = RunPlan(plan, {}, options);
    QCOMPARE(outcome.failed, 0L);
    QCOMPARE(Moves(before, testfiles::Contents(dir)), after);

    const RenameOutcome undone = UndoRename(outcome.done, {}, options);
    QCOMPARE(undone.failed, 0L);
    QCOMPARE(testfiles::Contents(dir), before);
}

void TestShotRename::sidecarNames_data()
{
    QTest::addColumn<QString>("sidecar");
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("raw"); // the shot's RAW companion, or empty
    QTest::addColumn<QString>("expected");

    QTest::newRow("full name of the RAW") << "IMG_0042.CR2.xmp"
                                          << "IMG_0042.JPG"
                                          << "IMG_0042.CR2"
                                          << "image_007.CR2.xmp";
    QTest::newRow("full name of the main file") << "IMG_0042.JPG.dop"
                                                << "IMG_0042.JPG"
                                                << "IMG_0042.CR2"
                                                << "image_007.JPG.dop";
    QTest::newRow("stem") << "IMG_0042.xmp"
                          << "IMG_0042.JPG"
                          << "IMG_0042.CR2"
                          << "image_007.xmp";
    QTest::newRow("other letter case") << "img_0042.cr2.XMP"
                                       << "IMG_0042.JPG"
                                       << "IMG_0042.CR2"
                                       << "image_007.CR2.XMP";
    QTest::newRow("RAW alone") << "DSC_1.xmp"
                               << "DSC_1.NEF"
                               << ""
                               << "image_007.xmp";
}

void TestShotRename::sidecarNames()
{
    QFETCH(QString, sidecar);
    QFETCH(QString, main);
    QFETCH(QString, raw);
    QFETCH(QString, expected);
    const auto newName = [](const QString &name) {
        return "image_007" + name.mid(name.lastIndexOf('.')).toStdString();
    };
    const std::string rawNew = raw.isEmpty() ? std::string() : newName(raw);
    QCOMPARE(QString::fromStdString(SidecarName(sidecar.toStdString(), main.toStdString(),
                                                newName(main), raw.toStdString(), rawNew)),
             expected);
}

void TestShotRename::companionTargetTakenBlocks()
{
    // A sidecar's new name is taken by a file that is not on the board: the shot cannot go.
    testfiles::TempFolder root;
    const std::string dir = root.path;
    for (const char *name : {"IMG_1.JPG", "IMG_1.xmp", "image_000.xmp"})
        testfiles::WriteFile(dir + name, name);
    Board board;
    board.paths = {dir + "IMG_1.JPG"};
    board.added = {FileIdentity{}};
    board.companions = {std::make_shared<Companions>(Companions{{"IMG_1.xmp", {}, true}})};
    const RenamePlan plan =
        PlanShots(board.paths, board.added, board.CompanionPointers(), "image_$$$.%END%");
    QCOMPARE(plan.counts.exists, 1L);
    QCOMPARE(plan.entries.back().problem, PlanProblem::TargetExists);
    QCOMPARE(plan.entries.back().shot, 0L);

    // Gone since loading: the sidecar is left out, the picture still goes.
    ::unlink((dir + "IMG_1.xmp").c_str());
    const RenamePlan without =
        PlanShots(board.paths, board.added, board.CompanionPointers(), "image_$$$.%END%");
    QCOMPARE(without.companions, 0L);
    QCOMPARE(without.counts.problems(), 0L);
}

QTEST_GUILESS_MAIN(TestShotRename)
#include "tst_shotrename.moc"
