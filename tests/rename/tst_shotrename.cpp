// Shots renamed on real files: every file of a shot moves with its main file, and the undo
// gives every one its old name back.
#include "base/paths.h"
#include "board/shots.h"
#include "fs/folderlisting.h"
#include "fs/journal.h"
#include "rename/plan.h"
#include "rename/recovery.h"
#include "rename/runner.h"

#include "../testfiles.h"

#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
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
    for (std::size_t s = 0; s < grouping.shots.size(); ++s) {
        const Shot shot = grouping.At(s);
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

// A temporary folder d/ holding files (each with its prefix and its name as content) and a
// state folder for journals beside it.
struct ShotFolder
{
    explicit ShotFolder(const QStringList &files, const std::string &prefix = "content of ")
    {
        ::mkdir(dir.c_str(), 0755);
        ::mkdir(state.c_str(), 0755);
        for (const QString &f : files)
            testfiles::WriteFile(dir + f.toStdString(), prefix + f.toStdString());
    }
    testfiles::TempFolder root;
    const std::string dir = root.path + "d/";
    const std::string state = root.path + "state/";
};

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

// Runs pass in a child process that is killed before its move number kill (onMove sees every
// move first), then recovers the journal the kill left, in direction. *ended: the pass came
// to its end before that move, and nothing was recovered.
void KillThenRecover(const std::string &state, long kill, RecoveryDirection direction,
                     const std::function<void(long)> &onMove,
                     const std::function<void(RunOptions)> &pass, const QString &where, bool *ended)
{
    *ended = false;
    const pid_t child = ::fork();
    if (child == 0) {
        RunOptions options;
        options.beforeMove = [&](long moves) {
            onMove(moves);
            if (moves == kill)
                ::kill(::getpid(), SIGKILL);
        };
        pass(options);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
        *ended = true;
        return;
    }
    const auto unfinished = FindUnfinished(state).unfinished;
    QVERIFY2(unfinished.size() == 1, qPrintable(where));
    Recover(unfinished[0].journalPath, direction, {});
    QVERIFY2(ListJournals(state).empty(), qPrintable(where));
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
    void caseInsensitiveFolder_data();
    void caseInsensitiveFolder();
    void shotMovesWholeOrNotAtAll_data();
    void shotMovesWholeOrNotAtAll();
    void surveyCountsWholeShots_data();
    void surveyCountsWholeShots();
    void undoKeepsShotsWhole_data();
    void undoKeepsShotsWhole();
    void rollBackKeepsShotsWhole_data();
    void rollBackKeepsShotsWhole();
    void killDuringUndoOfAShot();
    void failureDuringRecoveryKeepsShotsWhole_data();
    void failureDuringRecoveryKeepsShotsWhole();
    void killWhileACompletionTakesAShotBack();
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

    const ShotFolder folder(files);
    const std::string &dir = folder.dir, &state = folder.state;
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

namespace {

// "+name" makes a file that is no one's, "-name" removes one.
void Change(const std::string &dir, const QStringList &changes)
{
    for (const QString &c : changes) {
        const std::string path = dir + c.mid(1).toStdString();
        if (c.startsWith('+'))
            testfiles::WriteFile(path, "another program's " + path);
        else
            QCOMPARE(::unlink(path.c_str()), 0);
    }
}

QString ProblemName(PlanProblem p)
{
    switch (p) {
    case PlanProblem::TargetExists:
        return "exists";
    case PlanProblem::Missing:
        return "missing";
    case PlanProblem::ShotBlocked:
        return "blocked";
    case PlanProblem::DuplicateTarget:
        return "duplicate";
    default:
        return QString::number(static_cast<int>(p));
    }
}

QStringList Names(const std::vector<std::string> &paths)
{
    QStringList out;
    for (const std::string &p : paths)
        out << QString::fromStdString(p.substr(p.rfind('/') + 1));
    return out;
}

} // namespace

void TestShotRename::caseInsensitiveFolder_data()
{
    QTest::addColumn<QStringList>("files");   // loaded as a folder
    QTest::addColumn<QStringList>("changes"); // after loading, as in Change
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("problems"); // "name:problem" per entry with one
    QTest::addColumn<QStringList>("after");    // as in renameAndUndo

    const QString p = "image_$$$.%END%";
    QTest::newRow("RAW's new name taken in other case")
        << QStringList{"IMG_1.CR2", "IMG_1.JPG"} << QStringList{"+IMAGE_000.cr2"} << p
        << QStringList{"IMG_1.CR2:exists", "IMG_1.JPG:blocked"}
        << QStringList{"IMAGE_000.cr2", "IMG_1.CR2", "IMG_1.JPG"};
    QTest::newRow("sidecar's new name taken in other case")
        << QStringList{"IMG_1.JPG", "IMG_1.xmp"} << QStringList{"+IMAGE_000.XMP"} << p
        << QStringList{"IMG_1.JPG:blocked", "IMG_1.xmp:exists"}
        << QStringList{"IMAGE_000.XMP", "IMG_1.JPG", "IMG_1.xmp"};
    // The RAW of the shot and the lone RAW after it get one name in two spellings: the entry
    // on the board comes first, so the shot stays whole under its old names.
    QTest::newRow("RAW's new name another entry's in other case")
        << QStringList{"a.CR2", "a.JPG", "b.cr2"} << QStringList{} << "Bild.%END%"
        << QStringList{"a.CR2:duplicate", "a.JPG:blocked"}
        << QStringList{"Bild.cr2<b.cr2", "a.CR2", "a.JPG"};
    QTest::newRow("only the letter case changes")
        << QStringList{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp"} << QStringList{} << "img_1.%END%"
        << QStringList{}
        << QStringList{"img_1.CR2<IMG_1.CR2", "img_1.JPG<IMG_1.JPG", "img_1.xmp<IMG_1.xmp"};
}

void TestShotRename::caseInsensitiveFolder()
{
    // Names that differ only in letter case are one name where the folder ignores case. On a
    // card's file system (on_fuse.sh runs this there) the folder's own answers are used; on
    // others the probe answers as such a folder would, by the listing without case.
    QFETCH(QStringList, files);
    QFETCH(QStringList, changes);
    QFETCH(QString, pattern);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, after);

    const ShotFolder folder(files);
    const std::string &dir = folder.dir, &state = folder.state;
    const Board board = Load(dir);
    Change(dir, changes);
    const auto before = testfiles::Contents(dir);

    const bool foldsCase = ProbeFile(dir + files[0].toLower().toStdString()).has_value()
                           && ProbeFile(dir + files[0].toUpper().toStdString()).has_value();
    FileProbe probe; // empty: the program's own
    if (!foldsCase) {
        probe = [&](const std::string &path) -> std::optional<FileKey> {
            const QString wanted = QString::fromStdString(FilePart(path));
            const std::vector<std::string> names =
                ListFolderFiles(dir).value_or(std::vector<std::string>{});
            for (const std::string &name : names) {
                if (wanted.compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
                    return ProbeFile(dir + name);
            }
            return std::nullopt;
        };
    }
    const RenamePlan plan = PlanShots(board.paths, board.added, board.CompanionPointers(),
                                      pattern.toStdString(), probe);
    QStringList found;
    for (const PlannedEntry &e : plan.entries) {
        if (e.problem != PlanProblem::None)
            found << QString::fromStdString(FilePart(e.from)) + ":" + ProblemName(e.problem);
    }
    found.sort();
    QCOMPARE(found, problems);

    RenameCallbacks callbacks;
    callbacks.askContinue = [](const RenameFailure &) { return true; };
    RunOptions options;
    options.journalFolder = state;
    const RenameOutcome outcome = RunPlan(plan, callbacks, options);
    QCOMPARE(outcome.failed, static_cast<long>(problems.size()));
    QCOMPARE(Moves(before, testfiles::Contents(dir)), after);
}

void TestShotRename::shotMovesWholeOrNotAtAll_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("reversed");          // the board in reverse name order
    QTest::addColumn<QStringList>("beforePlan"); // changes by another program
    QTest::addColumn<QStringList>("beforeRun");
    QTest::addColumn<QStringList>("problems"); // "name:problem" in plan order
    QTest::addColumn<QStringList>("after");    // as in renameAndUndo
    QTest::addColumn<QStringList>("kept");     // shots kept whole under their old names
    QTest::addColumn<QStringList>("split");    // shots some of whose files could not go back
    QTest::addColumn<int>("questions");

    const QStringList shot{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp", "IMG_2.JPG"};
    const QStringList shotStays{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp", "image_000.xmp",
                                "image_001.JPG<IMG_2.JPG"};
    QTest::newRow("sidecar's name taken before planning")
        << shot << false << QStringList{"+image_000.xmp"} << QStringList{}
        << QStringList{"IMG_1.JPG:blocked", "IMG_1.CR2:blocked", "IMG_1.xmp:exists"} << shotStays
        << QStringList{"IMG_1.JPG"} << QStringList{} << 1;
    QTest::newRow("RAW gone before planning")
        << QStringList{"IMG_1.CR2", "IMG_1.CR2.xmp", "IMG_1.JPG"} << false
        << QStringList{"-IMG_1.CR2"} << QStringList{}
        << QStringList{"IMG_1.JPG:blocked", "IMG_1.CR2:missing", "IMG_1.CR2.xmp:blocked"}
        << QStringList{"IMG_1.CR2.xmp", "IMG_1.JPG"} << QStringList{"IMG_1.JPG"} << QStringList{}
        << 1;
    QTest::newRow("main file's name taken before planning")
        << QStringList{"IMG_1.CR2", "IMG_1.JPG"} << false << QStringList{"+image_000.JPG"}
        << QStringList{} << QStringList{"IMG_1.JPG:exists", "IMG_1.CR2:blocked"}
        << QStringList{"IMG_1.CR2", "IMG_1.JPG", "image_000.JPG"} << QStringList{"IMG_1.JPG"}
        << QStringList{} << 1;
    QTest::newRow("a file waits for a blocked shot's name")
        << QStringList{"B.JPG", "image_000.CR2", "image_000.JPG"} << false
        << QStringList{"+image_001.CR2"} << QStringList{}
        << QStringList{"B.JPG:exists", "image_000.JPG:blocked", "image_000.CR2:exists"}
        << QStringList{"B.JPG", "image_000.CR2", "image_000.JPG", "image_001.CR2"}
        << QStringList{"image_000.JPG"} << QStringList{} << 2;
    QTest::newRow("sidecar's name taken while running: the shot goes back")
        << shot << false << QStringList{} << QStringList{"+image_000.xmp"} << QStringList{}
        << shotStays << QStringList{"IMG_1.JPG"} << QStringList{} << 1;
    QTest::newRow("main file's name taken while running: its companions stay")
        << QStringList{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp"} << false << QStringList{}
        << QStringList{"+image_000.JPG"} << QStringList{}
        << QStringList{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp", "image_000.JPG"}
        << QStringList{"IMG_1.JPG"} << QStringList{} << 1;
    // The shot swaps its picture's name with another entry, so its old name is taken when the
    // sidecar fails: the picture stays renamed, and nothing is overwritten.
    QTest::newRow("moving back impossible: the shot is split")
        << QStringList{"image_000.JPG", "image_001.JPG", "image_001.xmp"} << true << QStringList{}
        << QStringList{"+image_000.xmp"} << QStringList{}
        << QStringList{"image_000.JPG<image_001.JPG", "image_000.xmp",
                       "image_001.JPG<image_000.JPG", "image_001.xmp"}
        << QStringList{} << QStringList{"image_001.JPG"} << 1;
}

void TestShotRename::shotMovesWholeOrNotAtAll()
{
    QFETCH(QStringList, files);
    QFETCH(bool, reversed);
    QFETCH(QStringList, beforePlan);
    QFETCH(QStringList, beforeRun);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, after);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, split);
    QFETCH(int, questions);

    const ShotFolder folder(files);
    const std::string &dir = folder.dir, &state = folder.state;
    Board board = Load(dir);
    if (reversed) {
        std::reverse(board.paths.begin(), board.paths.end());
        std::reverse(board.companions.begin(), board.companions.end());
    }
    Change(dir, beforePlan);
    const RenamePlan plan =
        PlanShots(board.paths, board.added, board.CompanionPointers(), "image_$$$.%END%");
    QStringList found;
    for (const long i : plan.order) {
        const PlannedEntry &e = plan.entries[static_cast<std::size_t>(i)];
        if (e.problem != PlanProblem::None)
            found << QString::fromStdString(FilePart(e.from)) + ":" + ProblemName(e.problem);
    }
    QCOMPARE(found, problems);
    Change(dir, beforeRun);

    // Run anyway (the dialog would refuse a plan with problems): no shot is left half renamed.
    const auto before = testfiles::Contents(dir);
    int asked = 0;
    RenameCallbacks callbacks;
    callbacks.askContinue = [&](const RenameFailure &) { return ++asked > 0; };
    RunOptions options;
    options.journalFolder = state;
    const RenameOutcome outcome = RunPlan(plan, callbacks, options);
    QCOMPARE(Moves(before, testfiles::Contents(dir)), after);
    QCOMPARE(Names(outcome.shotsKept), kept);
    QCOMPARE(Names(outcome.shotsSplit), split);
    QCOMPARE(asked, questions);
    QVERIFY(ListJournals(state).empty());
    // Every file is either renamed or reported, and undo finds every renamed one.
    QCOMPARE(outcome.renamed + outcome.failed, static_cast<long>(plan.entries.size()));
    QCOMPARE(static_cast<long>(outcome.done.files.size()), outcome.renamed);
}

void TestShotRename::surveyCountsWholeShots_data()
{
    QTest::addColumn<int>("moved"); // moves done before the kill, in plan order
    QTest::addColumn<long>("atNew");
    QTest::addColumn<long>("shotsDone");
    // A shot of three files first, then a picture of its own.
    QTest::newRow("nothing moved") << 0 << 0L << 0L;
    QTest::newRow("the shot's picture moved") << 1 << 1L << 0L;
    QTest::newRow("all but its sidecar moved") << 2 << 2L << 0L;
    QTest::newRow("the whole shot moved") << 3 << 3L << 1L;
    QTest::newRow("everything moved") << 4 << 4L << 1L;
}

void TestShotRename::surveyCountsWholeShots()
{
    QFETCH(int, moved);
    QFETCH(long, atNew);
    QFETCH(long, shotsDone);
    testfiles::TempFolder root;
    for (const char *name : {"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp", "IMG_2.JPG"})
        testfiles::WriteFile(root.path + name, name);
    const Board board = Load(root.path);
    const RenamePlan plan =
        PlanShots(board.paths, board.added, board.CompanionPointers(), "image_$$$.%END%");
    // As the next start reads it back from the journal.
    const JournalRead read = ReadJournal(FormatJournal(JournalOf(plan)));
    QVERIFY(read.Whole());
    const JournalData &data = read.data;
    QCOMPARE(data.files.size(), std::size_t(4));
    for (int k = 0; k < moved; ++k) {
        const JournalFile &f = data.files[static_cast<std::size_t>(k)];
        QCOMPARE(::rename((root.path + f.oldName).c_str(), (root.path + f.newName).c_str()), 0);
    }
    const BatchState survey = SurveyBatch(data);
    QCOMPARE(survey.atNew, atNew);
    QCOMPARE(survey.atOld, 4 - atNew);
    QCOMPARE(survey.shots, 1L);
    QCOMPARE(survey.shotsDone, shotsDone);
}

void TestShotRename::undoKeepsShotsWhole_data()
{
    QTest::addColumn<bool>("whileRunning"); // the old name is taken during the undo, not before
    QTest::addColumn<QString>("taken");     // the shot's old name another program takes
    QTest::newRow("sidecar's old name taken before") << false << "IMG_1.xmp";
    QTest::newRow("picture's old name taken before") << false << "IMG_1.JPG";
    QTest::newRow("old names taken once one file is back") << true << QString();
}

// Ctrl+Z of a rename: a shot one of whose files cannot get its old name back keeps all its new
// names (those already back go on to them again), the summary names it, nothing is lost or
// replaced, and no journal is left.
void TestShotRename::undoKeepsShotsWhole()
{
    QFETCH(bool, whileRunning);
    QFETCH(QString, taken);
    const ShotFolder folder({"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp", "IMG_2.JPG"});
    const std::string &dir = folder.dir, &state = folder.state;
    const std::vector<std::string> shot{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp"};
    const Board board = Load(dir);
    const RenamePlan plan =
        PlanShots(board.paths, board.added, board.CompanionPointers(), "image_$$$.%END%");
    RunOptions options;
    options.journalFolder = state;
    const RenameOutcome outcome = RunPlan(plan, {}, options);
    QCOMPARE(outcome.renamed, 4L);
    // As the next start would read it, undo knows the shot.
    QCOMPARE(ReadJournal(FormatJournal(outcome.done)).data.files.size(), std::size_t(4));

    if (!taken.isEmpty())
        testfiles::WriteFile(dir + taken.toStdString(), "another program's " + taken.toStdString());
    bool took = false;
    if (whileRunning) {
        // Once a file of the shot has its old name again, another program takes the others'.
        options.beforeMove = [&](long) {
            const auto now = testfiles::Contents(dir);
            const bool oneBack = std::any_of(shot.begin(), shot.end(),
                                             [&](const std::string &n) { return now.count(n); });
            if (took || !oneBack)
                return;
            took = true;
            for (const std::string &n : shot) {
                if (!now.count(n))
                    testfiles::WriteFile(dir + n, "another program's " + n);
            }
        };
    }
    auto expected = testfiles::Contents(dir);
    const RenameOutcome undone = UndoRename(outcome.done, {}, options);
    QCOMPARE(took, whileRunning);
    // The picture of its own goes back; the shot keeps its new names.
    expected["IMG_2.JPG"] = expected.at("image_001.JPG");
    expected.erase("image_001.JPG");
    const auto after = testfiles::Contents(dir);
    for (const auto &[name, content] : after) {
        if (!expected.count(name)) // what the other program wrote meanwhile
            QCOMPARE(testfiles::ReadFile(dir + name), "another program's " + name);
    }
    for (const auto &[name, content] : expected)
        QCOMPARE(after.at(name), content);
    for (const char *name : {"image_000.JPG", "image_000.CR2", "image_000.xmp"})
        QVERIFY2(after.count(name), name);
    QCOMPARE(Names(undone.shotsKept), QStringList{"image_000.JPG"});
    QVERIFY(undone.shotsSplit.empty());
    QCOMPARE(undone.renamed, 1L);
    QCOMPARE(undone.failed, 3L);
    QVERIFY(ListJournals(state).empty());
}

void TestShotRename::rollBackKeepsShotsWhole_data()
{
    QTest::addColumn<int>("moved"); // moves done before the kill, in plan order
    // A shot of three files first, then a picture of its own.
    QTest::newRow("the shot's picture moved") << 1;
    QTest::newRow("the whole shot moved") << 3;
}

// "Rückgängig machen" at start: a shot whose moved picture cannot get its old name back goes
// on to its new names whole, also with the files the kill left at their old names.
void TestShotRename::rollBackKeepsShotsWhole()
{
    QFETCH(int, moved);
    const ShotFolder folder({"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp", "IMG_2.JPG"}, "");
    const std::string &dir = folder.dir, &state = folder.state;
    const Board board = Load(dir);
    const RenamePlan plan =
        PlanShots(board.paths, board.added, board.CompanionPointers(), "image_$$$.%END%");
    std::string journal; // as a kill leaves it: not locked any more
    {
        const std::optional<Journal> created = Journal::Create(state, JournalOf(plan));
        QVERIFY(created);
        journal = created->Path();
    }
    const JournalData data = ReadJournal(FormatJournal(JournalOf(plan))).data;
    for (int k = 0; k < moved; ++k) {
        const JournalFile &f = data.files[static_cast<std::size_t>(k)];
        QCOMPARE(::rename((dir + f.oldName).c_str(), (dir + f.newName).c_str()), 0);
    }
    // The picture moved first; another program takes its old name.
    QCOMPARE(data.files[0].oldName, std::string("IMG_1.JPG"));
    testfiles::WriteFile(dir + "IMG_1.JPG", "another program's");
    const RenameOutcome outcome = Recover(journal, RecoveryDirection::RollBack, {});
    // Name -> content: the shot at its new names, the other picture back, nothing replaced.
    QStringList after;
    for (const auto &[name, hash] : testfiles::Contents(dir))
        after << QString::fromStdString(name + "=" + testfiles::ReadFile(dir + name));
    QCOMPARE(after, (QStringList{"IMG_1.JPG=another program's", "IMG_2.JPG=IMG_2.JPG",
                                 "image_000.CR2=IMG_1.CR2", "image_000.JPG=IMG_1.JPG",
                                 "image_000.xmp=IMG_1.xmp"}));
    QCOMPARE(Names(outcome.shotsKept), QStringList{"image_000.JPG"});
    QVERIFY(ListJournals(state).empty());
}

// An undo whose shot has to go on to its new names again, killed before each of its moves, then
// completed or rolled back at the next start: no file is lost or replaced, the shot ends whole,
// and no journal or temporary name is left.
void TestShotRename::killDuringUndoOfAShot()
{
    const std::vector<std::string> shot{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp"};
    for (long kill = 0;; ++kill) {
        for (const auto direction : {RecoveryDirection::Complete, RecoveryDirection::RollBack}) {
            const QString where =
                QString("killed before move %1, %2")
                    .arg(kill)
                    .arg(direction == RecoveryDirection::Complete ? "complete" : "roll back");
            const ShotFolder folder({"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp", "IMG_2.JPG"}, "");
            const std::string &dir = folder.dir, &state = folder.state;
            const Board board = Load(dir);
            const RenamePlan plan =
                PlanShots(board.paths, board.added, board.CompanionPointers(), "image_$$$.%END%");
            RunOptions options;
            options.journalFolder = state;
            const RenameOutcome outcome = RunPlan(plan, {}, options);
            QCOMPARE(outcome.renamed, 4L);

            bool took = false, ended = false;
            // Once a file of the shot is back, another program takes the others' names.
            const auto takeNames = [&](long) {
                const auto now = testfiles::Contents(dir);
                if (!took && std::any_of(shot.begin(), shot.end(), [&](const std::string &n) {
                        return now.count(n) > 0;
                    })) {
                    took = true;
                    for (const std::string &n : shot) {
                        if (!now.count(n))
                            testfiles::WriteFile(dir + n, "another program's");
                    }
                }
            };
            KillThenRecover(
                state, kill, direction, takeNames,
                [&](RunOptions undo) {
                    undo.journalFolder = state;
                    UndoRename(outcome.done, {}, undo);
                },
                where, &ended);
            if (QTest::currentTestFailed())
                return;
            if (ended) {
                QVERIFY2(kill > 1, "the undo makes moves"); // it ran to its end: all seen
                return;
            }

            // Every file once, by content; what the other program wrote stays; the shot whole.
            std::map<std::string, int> seen;
            int atNew = 0, atOld = 0;
            for (const auto &[name, hash] : testfiles::Contents(dir)) {
                const std::string content = testfiles::ReadFile(dir + name);
                if (content == "another program's") {
                    QVERIFY2(std::count(shot.begin(), shot.end(), name), qPrintable(where));
                    continue;
                }
                ++seen[content];
                if (name.starts_with("image_000."))
                    ++atNew;
                else if (name.starts_with("IMG_1."))
                    ++atOld;
            }
            QCOMPARE(seen.size(), std::size_t(4));
            for (const auto &[content, count] : seen)
                QVERIFY2(count == 1, qPrintable(where));
            QVERIFY2((atNew == 3 && atOld == 0) || (atOld == 3 && atNew == 0), qPrintable(where));
        }
    }
}

void TestShotRename::failureDuringRecoveryKeepsShotsWhole_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("reversed"); // the board in reverse name order
    QTest::addColumn<QString>("pass");  // "complete", "roll back" (at start) or "undo"
    // complete and roll back: the files a kill left at their new names ("~name": under the
    // temporary name, "-name": gone); undo: those the rename moved that are back at their old
    // names.
    QTest::addColumn<QStringList>("moved");
    // Names another program takes once the pass moves its first file ("^name": before the
    // pass).
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QStringList>("after"); // name=content
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("split");

    const QStringList files{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp", "IMG_2.JPG"};
    const QString other = "another program's";
    const QStringList atOld{"IMG_1.CR2=IMG_1.CR2", "IMG_1.JPG=IMG_1.JPG", "IMG_1.xmp=IMG_1.xmp",
                            "image_000.xmp=" + other, "image_001.JPG=IMG_2.JPG"};
    for (const QStringList &moved :
         {QStringList{}, QStringList{"IMG_1.JPG"}, QStringList{"IMG_1.JPG", "IMG_1.CR2"}}) {
        QTest::addRow("complete, moved: %s",
                      qPrintable(moved.isEmpty() ? "nothing" : moved.join(',')))
            << files << false << "complete" << moved << QStringList{"image_000.xmp"} << atOld
            << QStringList{"IMG_1.JPG"} << QStringList{};
    }
    // A file of the shot is gone: the others go back, and the shot is not whole.
    QTest::newRow("complete, the sidecar gone")
        << files << false << "complete" << QStringList{"IMG_1.JPG", "-IMG_1.xmp"} << QStringList{}
        << QStringList{"IMG_1.CR2=IMG_1.CR2", "IMG_1.JPG=IMG_1.JPG", "image_001.JPG=IMG_2.JPG"}
        << QStringList{} << QStringList{"IMG_1.JPG"};
    // The picture of the shot swaps names with another one: parked when the kill came, it can
    // no longer go back once the other one has its old name.
    QTest::newRow("complete, the picture parked")
        << QStringList{"image_000.JPG", "image_001.CR2", "image_001.JPG"} << true << "complete"
        << QStringList{"~image_001.JPG"} << QStringList{"image_000.CR2"}
        << QStringList{"image_000.CR2=" + other, "image_000.JPG=image_001.JPG",
                       "image_001.CR2=image_001.CR2", "image_001.JPG=image_000.JPG"}
        << QStringList{} << QStringList{"image_001.JPG"};

    const auto atNew = [&](const QString &taken) {
        return QStringList{taken + "=" + other, "IMG_2.JPG=IMG_2.JPG", "image_000.CR2=IMG_1.CR2",
                           "image_000.JPG=IMG_1.JPG", "image_000.xmp=IMG_1.xmp"};
    };
    QTest::newRow("roll back, the picture moved")
        << files << false << "roll back" << QStringList{"IMG_1.JPG"} << QStringList{"IMG_1.JPG"}
        << atNew("IMG_1.JPG") << QStringList{"image_000.JPG"} << QStringList{};
    QTest::newRow("roll back, the picture and its RAW moved")
        << files << false << "roll back" << QStringList{"IMG_1.JPG", "IMG_1.CR2"}
        << QStringList{"IMG_1.CR2"} << atNew("IMG_1.CR2") << QStringList{"image_000.JPG"}
        << QStringList{};
    QTest::newRow("undo, the sidecar back already")
        << files << false << "undo" << QStringList{"IMG_1.xmp"} << QStringList{"IMG_1.CR2"}
        << atNew("IMG_1.CR2") << QStringList{"image_000.JPG"} << QStringList{};
    QTest::newRow("undo, the picture back already")
        << files << false << "undo" << QStringList{"IMG_1.JPG"} << QStringList{"IMG_1.xmp"}
        << atNew("IMG_1.xmp") << QStringList{"image_000.JPG"} << QStringList{};
    // Sent on to its new names when planned, the shot cannot get there whole either.
    QTest::newRow("roll back, the way back closed before and the way on during the pass")
        << files << false << "roll back" << QStringList{"IMG_1.JPG"}
        << QStringList{"^IMG_1.JPG", "image_000.CR2"}
        << QStringList{"IMG_1.CR2=IMG_1.CR2",     "IMG_1.JPG=" + other,
                       "IMG_2.JPG=IMG_2.JPG",     "image_000.CR2=" + other,
                       "image_000.JPG=IMG_1.JPG", "image_000.xmp=IMG_1.xmp"}
        << QStringList{} << QStringList{"image_000.JPG"};
}

// A file of a shot fails while recovery or undo runs (another program takes its goal): the
// shot goes the other way whole where that is safe, also with its files that were at their
// goal before the pass, and the summary says whether it is whole.
void TestShotRename::failureDuringRecoveryKeepsShotsWhole()
{
    QFETCH(QStringList, files);
    QFETCH(bool, reversed);
    QFETCH(QString, pass);
    QFETCH(QStringList, moved);
    QFETCH(QStringList, taken);
    QFETCH(QStringList, after);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, split);

    const ShotFolder folder(files, "");
    const std::string &dir = folder.dir, &state = folder.state;
    Board board = Load(dir);
    if (reversed) {
        std::reverse(board.paths.begin(), board.paths.end());
        std::reverse(board.companions.begin(), board.companions.end());
    }
    const RenamePlan plan =
        PlanShots(board.paths, board.added, board.CompanionPointers(), "image_$$$.%END%");
    RunOptions options;
    options.journalFolder = state;
    JournalData data;
    std::string journal;
    if (pass == "undo") {
        const RenameOutcome outcome = RunPlan(plan, {}, options);
        QCOMPARE(outcome.failed, 0L);
        data = outcome.done;
        for (const JournalFile &f : data.files) {
            if (moved.contains(QString::fromStdString(f.oldName)))
                QCOMPARE(::rename((dir + f.newName).c_str(), (dir + f.oldName).c_str()), 0);
        }
    } else {
        data = ReadJournal(FormatJournal(JournalOf(plan))).data;
        { // as a kill leaves it: not locked any more
            const std::optional<Journal> created = Journal::Create(state, data);
            QVERIFY(created);
            journal = created->Path();
        }
        for (const QString &m : moved) {
            if (m.startsWith('-')) {
                QCOMPARE(::unlink((dir + m.mid(1).toStdString()).c_str()), 0);
                continue;
            }
            const bool parked = m.startsWith('~');
            const std::string name = m.mid(parked ? 1 : 0).toStdString();
            const auto f = std::find_if(data.files.begin(), data.files.end(),
                                        [&](const JournalFile &j) { return j.oldName == name; });
            QVERIFY(f != data.files.end() && (!parked || !f->temps.empty()));
            const std::string &to = parked ? f->temps.front() : f->newName;
            QCOMPARE(::rename((dir + name).c_str(), (dir + to).c_str()), 0);
        }
    }

    const auto take = [&](bool before) {
        for (const QString &t : taken) {
            if (t.startsWith('^') == before) {
                const std::string name = t.mid(before ? 1 : 0).toStdString();
                QVERIFY(!ProbeFile(dir + name));
                testfiles::WriteFile(dir + name, "another program's");
            }
        }
    };
    take(true);
    bool took = false;
    options.beforeMove = [&](long) {
        if (!std::exchange(took, true))
            take(false);
    };
    const bool complete = pass == "complete";
    const RenameOutcome outcome =
        pass == "undo"
            ? UndoRename(data, {}, options)
            : Recover(journal, complete ? RecoveryDirection::Complete : RecoveryDirection::RollBack,
                      {}, options);
    QVERIFY(took);
    QStringList found;
    for (const auto &[name, hash] : testfiles::Contents(dir))
        found << QString::fromStdString(name + "=" + testfiles::ReadFile(dir + name));
    QCOMPARE(found, after);
    QCOMPARE(Names(outcome.shotsKept), kept);
    QCOMPARE(Names(outcome.shotsSplit), split);
    QVERIFY(ListJournals(state).empty());
    // Every file is counted once; a completion's undo knows every file at its new name.
    QCOMPARE(outcome.renamed + outcome.unchanged + outcome.failed,
             static_cast<long>(data.files.size()));
    if (complete) {
        long atNew = 0;
        for (const JournalFile &f : data.files)
            atNew += testfiles::ReadFile(dir + f.newName) == f.oldName ? 1 : 0;
        QCOMPARE(static_cast<long>(outcome.done.files.size()), atNew);
    }
}

// A completion at start whose shot has to go back (its sidecar's new name is taken once the
// completion moves its first file), killed before each of its moves, then completed or rolled
// back at the next start: no file is lost or replaced, the shot ends whole under its old names,
// and no journal is left.
void TestShotRename::killWhileACompletionTakesAShotBack()
{
    const std::vector<std::string> shot{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp"};
    for (long kill = 0;; ++kill) {
        for (const auto direction : {RecoveryDirection::Complete, RecoveryDirection::RollBack}) {
            const QString where =
                QString("killed before move %1, %2")
                    .arg(kill)
                    .arg(direction == RecoveryDirection::Complete ? "complete" : "roll back");
            const ShotFolder folder({"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp", "IMG_2.JPG"}, "");
            const std::string &dir = folder.dir, &state = folder.state;
            const Board board = Load(dir);
            const RenamePlan plan =
                PlanShots(board.paths, board.added, board.CompanionPointers(), "image_$$$.%END%");
            const JournalData data = ReadJournal(FormatJournal(JournalOf(plan))).data;
            std::string journal; // as the first kill left it: not locked any more
            {
                const std::optional<Journal> created = Journal::Create(state, data);
                QVERIFY(created);
                journal = created->Path();
            }
            // That kill came after the picture and its RAW moved.
            for (const std::size_t k : {0, 1}) {
                const JournalFile &f = data.files[k];
                QVERIFY(f.shot >= 0);
                QCOMPARE(::rename((dir + f.oldName).c_str(), (dir + f.newName).c_str()), 0);
            }

            bool took = false, ended = false;
            KillThenRecover(
                state, kill, direction,
                [&](long) {
                    if (!std::exchange(took, true))
                        testfiles::WriteFile(dir + "image_000.xmp", "another program's");
                },
                [&](RunOptions completion) {
                    Recover(journal, RecoveryDirection::Complete, {}, completion);
                },
                where, &ended);
            if (QTest::currentTestFailed())
                return;
            if (ended) {
                QVERIFY2(kill > 2, "the completion makes moves"); // it ran to its end
                return;
            }

            // Every file once, by content; what the other program wrote stays; the shot whole.
            std::map<std::string, int> seen;
            for (const auto &[name, hash] : testfiles::Contents(dir)) {
                const std::string content = testfiles::ReadFile(dir + name);
                QVERIFY2(NameFromTemporary(name) == std::nullopt, qPrintable(where));
                if (content == "another program's")
                    QVERIFY2(name == "image_000.xmp", qPrintable(where));
                else
                    ++seen[content];
            }
            QCOMPARE(seen.size(), std::size_t(4));
            for (const auto &[content, count] : seen)
                QVERIFY2(count == 1, qPrintable(where));
            for (const std::string &name : shot)
                QVERIFY2(testfiles::ReadFile(dir + name) == name,
                         qPrintable(where + " " + name.c_str()));
        }
    }
}

QTEST_GUILESS_MAIN(TestShotRename)
#include "tst_shotrename.moc"
