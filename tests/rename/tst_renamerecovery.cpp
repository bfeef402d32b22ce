// The journal and recovery on real files: a batch killed after every possible number of moves
// is completed or rolled back from its journal; undo of a finished batch; files known by
// identity, also when they change behind the batch's back.
#include "base/paths.h"
#include "rename/pattern.h"
#include "rename/plan.h"
#include "rename/recovery.h"
#include "rename/runner.h"

#include "../testfiles.h"

#include <QTest>

#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrelo;

Q_DECLARE_METATYPE(tavrelo::RenameMethod)

namespace {

using Snapshot = std::map<std::string, QByteArray>; // "folder/name" -> content hash

// A temporary root with the test's folders, and a state folder for journals.
class Scene
{
public:
    Scene()
        : root(m_dir.path)
        , state(root + "state/tavrelo/")
    {}

    std::string Folder(const std::string &name)
    {
        ::mkdir((root + name).c_str(), 0755);
        return root + name + "/";
    }
    // Each file's content names where it started.
    void Make(const std::string &folder, const std::string &name)
    {
        testfiles::WriteFile(root + folder + "/" + name, "content of " + folder + "/" + name);
    }
    Snapshot Files(const std::vector<std::string> &folders) const
    {
        Snapshot all;
        for (const std::string &f : folders) {
            for (const auto &[name, hash] : testfiles::Contents(root + f + "/"))
                all[f + "/" + name] = hash;
        }
        return all;
    }

private:
    testfiles::TempFolder m_dir;

public:
    const std::string root;
    const std::string state;
};

struct Batch
{
    std::vector<std::pair<std::string, std::string>> files; // folder, name; every one made
    std::vector<std::pair<std::string, std::string>> board; // folder, name in board order
    std::string pattern;
    RenameMethod method = RenameMethod::Auto;
    // Files known as on vfat or exFAT (size and time), all with one time.
    bool weakIdentity = false;
    // Per board entry: its shot's companions in its folder ("*.xmp" are sidecars).
    std::vector<std::vector<std::string>> companions{};
    // A name in the first entry's folder that another program takes after planning.
    std::string takenWhileRunning{};
    long keptByCompletion = 0; // files of shots a completion sends back to their old names
    std::vector<std::string> Folders() const
    {
        std::vector<std::string> f;
        for (const auto &[folder, name] : files) {
            if (std::find(f.begin(), f.end(), folder) == f.end())
                f.push_back(folder);
        }
        return f;
    }
};

void SetUp(Scene &scene, const Batch &batch, std::vector<std::string> &paths)
{
    for (const std::string &f : batch.Folders())
        scene.Folder(f);
    for (const auto &[folder, name] : batch.files) {
        scene.Make(folder, name);
        if (batch.weakIdentity) {
            const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
            ::utimensat(AT_FDCWD, (scene.root + folder + "/" + name).c_str(), times, 0);
        }
    }
    paths.clear();
    for (const auto &[folder, name] : batch.board)
        paths.push_back(scene.root + folder + "/" + name);
}

// Runs the batch in a child that SIGKILLs itself before move killAt (with the claim method:
// right after creating the placeholder of that move). -1 runs it to the end. Returns the moves
// the whole batch makes when it is not killed.
long RunChild(const Scene &scene, const Batch &batch, const std::vector<std::string> &paths,
              long killAt)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::vector<std::shared_ptr<Companions>> shots;
        std::vector<const Companions *> companions;
        for (const auto &names : batch.companions) {
            shots.push_back(std::make_shared<Companions>());
            for (const std::string &name : names)
                shots.back()->push_back({name, {}, name.ends_with(".xmp")});
            companions.push_back(shots.back().get());
        }
        const RenamePlan plan = PlanShots(paths, {}, companions, batch.pattern);
        if (!batch.takenWhileRunning.empty())
            testfiles::WriteFile(FolderPart(paths[0]) + batch.takenWhileRunning, "taken");
        RunOptions options;
        options.journalFolder = scene.state;
        options.method = batch.method;
        long moves = 0;
        options.beforeMove = [&](long done) {
            moves = done + 1;
            if (done == killAt && batch.method != RenameMethod::Claim)
                ::kill(::getpid(), SIGKILL);
        };
        options.hooks.beforeClaim = [&](const std::string &name) {
            if (moves - 1 != killAt)
                return;
            const std::string folder = FolderPart(paths[0]);
            for (const std::string &p : paths) { // the folder whose file is moving
                const int fd =
                    ::open((FolderPart(p) + name).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
                if (fd >= 0) {
                    ::close(fd);
                    break;
                }
            }
            ::kill(::getpid(), SIGKILL);
        };
        const RenameOutcome outcome = RunPlan(plan, {}, options);
        const long total = moves;
        (void)!::write(fds[1], &total, sizeof total);
        ::_exit(outcome.failed == 0 ? 0 : 3);
    }
    ::close(fds[1]);
    long total = -1;
    if (::read(fds[0], &total, sizeof total) != sizeof total)
        total = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return total;
}

} // namespace

class TestRenameRecovery : public QObject
{
    Q_OBJECT
private slots:
    void killAtEveryStep_data();
    void killAtEveryStep();
    void journalRoundTrip();
    void damagedJournal_data();
    void damagedJournal();
    void partialJournalIsDropped();
    void undoFinishedBatch();
    void undoKeepsHardLinks();
    void lookAlikesAreNeverGuessed();
    void sameFileListedTwice_data();
    void sameFileListedTwice();
    void changedBehindItsBack_data();
    void changedBehindItsBack();
    void folderSwitchedAfterPlanning();
    void racingWriterMeetsTheClaim();
    void extraLinkIsReported();
    void temporaryNames();
    void lockedJournalIsSkipped();
    void terminateFinishesTheStep();
};

void TestRenameRecovery::killAtEveryStep_data()
{
    QTest::addColumn<Batch>("batch");
    Batch shift; // a new photo put in front of four numbered ones
    shift.files = {{"a", "new"}, {"a", "keep.txt"}};
    shift.board = {{"a", "new"}};
    for (int i = 0; i < 4; ++i) {
        shift.files.push_back({"a", "p_" + std::to_string(i)});
        shift.board.push_back({"a", "p_" + std::to_string(i)});
    }
    shift.pattern = "p_$";
    QTest::newRow("shift of 5") << shift;

    Batch rotation;
    for (int i = 0; i < 7; ++i)
        rotation.files.push_back({"a", std::to_string(i)});
    rotation.files.push_back({"a", "keep.txt"});
    for (int i = 0; i < 7; ++i)
        rotation.board.push_back({"a", std::to_string((i + 6) % 7)});
    rotation.pattern = "$";
    QTest::newRow("rotation of 7") << rotation;

    Batch swap{
        {{"a", "0.x"}, {"a", "1.x"}, {"a", "keep.txt"}}, {{"a", "1.x"}, {"a", "0.x"}}, "$.x"};
    QTest::newRow("swap") << swap;

    Batch mix{{{"a", "1"}, {"a", "2"}, {"b", "0"}, {"b", "1"}, {"b", "keep.txt"}},
              {{"b", "1"}, {"b", "0"}, {"a", "1"}, {"a", "2"}},
              "$"};
    QTest::newRow("mix across two folders") << mix;

    Batch claim{{{"a", "0"}, {"a", "1"}, {"a", "2"}, {"a", "3"}, {"a", "keep.txt"}},
                {{"a", "3"}, {"a", "0"}, {"a", "1"}, {"a", "2"}},
                "$"};
    claim.method = RenameMethod::Claim;
    QTest::newRow("placeholder fallback") << claim;

    Batch link = swap;
    link.method = RenameMethod::LinkUnlink;
    QTest::newRow("link and unlink") << link;

    // The files share size and time, as a camera's do on exFAT: only their fingerprints tell
    // them apart.
    const std::pair<const char *, Batch> weak[] = {{"size and time only: rotation", rotation},
                                                   {"size and time only: claim", claim},
                                                   {"size and time only: two folders", mix}};
    for (auto [name, b] : weak) {
        b.weakIdentity = true;
        QTest::newRow(name) << b;
    }

    // A shot swaps its picture's name with another picture; its RAW and sidecar follow.
    Batch shot{{{"a", "0.JPG"}, {"a", "0.CR2"}, {"a", "0.xmp"}, {"a", "1.JPG"}, {"a", "keep.txt"}},
               {{"a", "1.JPG"}, {"a", "0.JPG"}},
               "$.%END%"};
    shot.companions = {{}, {"0.CR2", "0.xmp"}};
    QTest::newRow("shot in a swap") << shot;
    // Its sidecar's new name is taken while it runs: the shot goes back, also when recovery
    // completes the batch.
    Batch taken{{{"a", "1.JPG"}, {"a", "p.JPG"}, {"a", "p.CR2"}, {"a", "p.xmp"}},
                {{"a", "1.JPG"}, {"a", "p.JPG"}},
                "$.%END%"};
    taken.companions = {{}, {"p.CR2", "p.xmp"}};
    taken.takenWhileRunning = "1.xmp";
    taken.keptByCompletion = 3;
    QTest::newRow("shot whose sidecar fails") << taken;
}

void TestRenameRecovery::killAtEveryStep()
{
    QFETCH(Batch, batch);
    if (batch.weakIdentity)
        qputenv("TAVRELO_UNSTABLE_IDENTITY", "1");
    const auto restore = qScopeGuard([] { qunsetenv("TAVRELO_UNSTABLE_IDENTITY"); });
    // The batch once to its end: how many moves, and how the folders end.
    Scene full;
    std::vector<std::string> paths;
    SetUp(full, batch, paths);
    Snapshot before = full.Files(batch.Folders());
    const long total = RunChild(full, batch, paths, -1);
    if (!batch.takenWhileRunning.empty())
        before[batch.board[0].first + "/" + batch.takenWhileRunning] = testfiles::Hash("taken");
    QVERIFY(total > 0);
    const Snapshot after = full.Files(batch.Folders());
    QVERIFY(after != before);
    QVERIFY(ListJournals(full.state).empty());

    for (long k = 0; k < total; ++k) {
        for (const auto direction : {RecoveryDirection::Complete, RecoveryDirection::RollBack}) {
            const bool complete = direction == RecoveryDirection::Complete;
            Scene scene;
            SetUp(scene, batch, paths);
            RunChild(scene, batch, paths, k);
            const auto unfinished = FindUnfinished(scene.state).unfinished;
            QVERIFY2(unfinished.size() == 1, qPrintable(QString("killed at %1").arg(k)));
            QCOMPARE(unfinished[0].folder, scene.root + batch.board[0].first + "/");
            RunOptions options;
            const RenameOutcome outcome =
                Recover(unfinished[0].journalPath, direction, {}, options);
            QCOMPARE(outcome.failed, complete ? batch.keptByCompletion : 0L);
            QCOMPARE(outcome.shotsKept.size(), std::size_t(complete && batch.keptByCompletion));
            QCOMPARE(outcome.renamed + outcome.unchanged + outcome.failed,
                     static_cast<long>(unfinished[0].data.files.size()));
            QVERIFY(outcome.leftUnderTemporaryName.empty());
            QVERIFY2(
                scene.Files(batch.Folders()) == (complete ? after : before),
                qPrintable(
                    QString("killed at %1, %2").arg(k).arg(complete ? "complete" : "roll back")));
            QVERIFY(ListJournals(scene.state).empty());
            if (!complete)
                continue;
            // A completed batch can be undone like one that was never killed.
            const RenameOutcome undo = UndoRename(outcome.done, {}, options);
            QCOMPARE(undo.failed, 0L);
            QVERIFY2(scene.Files(batch.Folders()) == before,
                     qPrintable(QString("killed at %1, undone").arg(k)));
        }
    }
}

void TestRenameRecovery::journalRoundTrip()
{
    JournalData data;
    data.folders = {{"/x/\n\xff %/", {1, 2}, true}, {"", {3, 4}, false}};
    FileKey key{5, 6, 1, 7, -8, 9, 0, false};
    data.files = {{0, key, "a\nb", "", {"tavrelo-tmp-1-a"}}, {1, key, "%", "c d", {}}};
    data.claims = {"/x/p"};
    std::string text = FormatJournal(data);
    text += SealRecord("temp 1 t2") + SealRecord("done 7") + "claim ";
    const JournalRead read = ReadJournal(text);
    QVERIFY(read.Whole());
    QCOMPARE(read.wholeBytes, text.size() - 6); // the torn "claim " is not counted
    const JournalData *parsed = &read.data;
    QCOMPARE(parsed->folders[0].path, data.folders[0].path);
    QCOMPARE(parsed->folders[1].stableIdentity, false);
    QCOMPARE(parsed->files[0].oldName, std::string("a\nb"));
    QCOMPARE(parsed->files[0].newName, std::string());
    QCOMPARE(parsed->files[1].oldName, std::string("%"));
    QCOMPARE(parsed->files[1].temps, std::vector<std::string>{"t2"});
    QCOMPARE(parsed->files[0].key.mtimeNs, std::int64_t(-8));
    QCOMPARE(parsed->files[0].key.birthNs, std::int64_t(9));
    QCOMPARE(parsed->done, 7L);
    QCOMPARE(parsed->claims, std::vector<std::string>{"/x/p"});
    // Cut inside the plan, or not a journal: not whole.
    QVERIFY(!ReadJournal(text.substr(0, text.find("end "))).Whole());
    QVERIFY(!ReadJournal("something else\nend\n").Whole());
}

namespace {

// The same journal in the first format: no seals, the plan ends with a bare "end".
std::string FirstFormat(const std::string &text)
{
    std::string old;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = text.substr(start, nl - start - 10);
        if (line.rfind("tavrelo-rename-journal", 0) == 0)
            line = "tavrelo-rename-journal 1";
        else if (line.rfind("end ", 0) == 0)
            line = "end";
        else if (line.rfind("file ", 0) == 0) // no fingerprint field
            for (int space = 0, i = 0; i < int(line.size()); ++i)
                if (line[i] == ' ' && ++space == 7) {
                    line.erase(i, line.find(' ', i + 1) - i);
                    break;
                }
        old += line + '\n';
    }
    return old;
}

// Writes text as the journal at path, as a damaged disk would leave it.
void Overwrite(const std::string &path, const std::string &text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QCOMPARE(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
}

} // namespace

// A rotation killed half-way, its journal then cut or with one bit changed, at every byte: the
// next start either recovers the batch exactly, or keeps the journal aside untouched, reports
// the folder and the file under a temporary name, and moves nothing. Never a silent deletion.
void TestRenameRecovery::damagedJournal_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut") << "cut";
    QTest::newRow("one bit changed") << "flip";
    QTest::newRow("first format") << "first";
    QTest::newRow("first format, cut") << "first cut";
}

void TestRenameRecovery::damagedJournal()
{
    QFETCH(QString, damage);
    Batch rotation;
    for (int i = 0; i < 4; ++i)
        rotation.files.push_back({"a", std::to_string(i)});
    for (int i = 0; i < 4; ++i)
        rotation.board.push_back({"a", std::to_string((i + 3) % 4)});
    rotation.pattern = "$";
    // A kept journal leaves the folder as the kill did, so the scene is made again only after a
    // recovery.
    std::optional<Scene> scene;
    Snapshot before, killed;
    std::string journal, original;
    long recovered = 0, kept = 0;
    for (std::size_t at = 0;; ++at) {
        if (!scene) {
            scene.emplace();
            std::vector<std::string> paths;
            SetUp(*scene, rotation, paths);
            before = scene->Files({"a"});
            RunChild(*scene, rotation, paths, 2); // one file is parked, one moved
            killed = scene->Files({"a"});
            journal = ListJournals(scene->state).at(0);
            // Two hint records after the plan: a torn last one is cut off, a damaged one that a
            // whole one follows is damage.
            original = testfiles::ReadFile(journal) + SealRecord("done 1") + SealRecord("done 2");
            if (damage.startsWith("first"))
                original = FirstFormat(original);
        }
        if (at > original.size())
            break;
        std::string text = original; // at the end: undamaged
        if (at < text.size() && damage.endsWith("cut"))
            text.resize(at);
        else if (at < text.size() && damage == "flip")
            text[at] = static_cast<char>(text[at] ^ 0x04);
        else if (damage == "first")
            at = text.size();
        Overwrite(journal, text);
        const QString where = QString("%1 at byte %2").arg(damage).arg(at);

        const JournalScan scan = FindUnfinished(scene->state);
        QVERIFY2(scan.unfinished.size() + scan.damaged.size() == 1, qPrintable(where));
        if (!scan.unfinished.empty()) {
            ++recovered;
            const RenameOutcome outcome =
                Recover(scan.unfinished[0].journalPath, RecoveryDirection::RollBack, {});
            QVERIFY2(outcome.failed == 0 && scene->Files({"a"}) == before, qPrintable(where));
            QVERIFY(ListJournals(scene->state).empty());
            scene.reset();
            continue;
        }
        ++kept;
        const DamagedJournal &d = scan.damaged[0];
        QVERIFY2(scene->Files({"a"}) == killed, qPrintable(where));
        QVERIFY2(d.keptAt != journal && testfiles::ReadFile(d.keptAt) == text, qPrintable(where));
        QVERIFY(ListJournals(scene->state).empty());
        QVERIFY(FindUnfinished(scene->state).damaged.empty()); // told once
        if (!d.folders.empty()) {
            QCOMPARE(d.folders[0], scene->root + "a/");
            QCOMPARE(d.temporaryNames.size(), std::size_t(1));
            QVERIFY(FilePart(d.temporaryNames[0]).rfind(kTemporaryPrefix, 0) == 0);
        }
        QCOMPARE(::unlink(d.keptAt.c_str()), 0);
    }
    qInfo("%ld recovered, %ld kept aside", recovered, kept);
    QVERIFY(recovered > 0); // the undamaged journal, and a torn last record
    QVERIFY(damage == "first" || kept > 0);
}

// A kill while the journal is written leaves no journal to act on, and nothing moved.
void TestRenameRecovery::partialJournalIsDropped()
{
    Scene scene;
    ::mkdir((scene.root + "state").c_str(), 0755);
    ::mkdir(scene.state.c_str(), 0755);
    testfiles::WriteFile(scene.state + "rename-1-2.journal.partial", "tavrelo-rename-journal 2");
    const JournalScan scan = FindUnfinished(scene.state);
    QVERIFY(scan.unfinished.empty() && scan.damaged.empty());
    QVERIFY(testfiles::Contents(scene.state).empty());
}

void TestRenameRecovery::undoFinishedBatch()
{
    Scene scene;
    scene.Folder("a");
    for (const char *n : {"0", "1", "2", "x"})
        scene.Make("a", n);
    const std::string a = scene.root + "a/";
    const Snapshot before = scene.Files({"a"});
    RunOptions options;
    options.journalFolder = scene.state;
    const RenameOutcome outcome =
        RunPlan(PlanRename({a + "2", a + "0", a + "1", a + "x"}, "$"), {}, options);
    QCOMPARE(outcome.renamed, 4L);
    QCOMPARE(outcome.done.files.size(), std::size_t(4));
    QVERIFY(ListJournals(scene.state).empty());

    // The file now called 3 was replaced by another one: it is left alone and reported.
    ::unlink((a + "3").c_str());
    testfiles::WriteFile(a + "3", "newcomer");
    std::vector<std::string> board(4);
    RenameCallbacks callbacks;
    callbacks.renamed = [&](long i, const std::string &path) { board.at(i) = path; };
    const RenameOutcome undo = UndoRename(outcome.done, callbacks, options);
    QCOMPARE(undo.failed, 1L);
    QCOMPARE(undo.failures[0].error, kChangedError);
    Snapshot want = before;
    want.erase("a/x");
    want["a/3"] = testfiles::Hash("newcomer");
    QCOMPARE(scene.Files({"a"}), want);
    QVERIFY(ListJournals(scene.state).empty());
    QCOMPARE(std::count(board.begin(), board.end(), std::string()), 1L);
}

// Two names of one file in a finished batch (a batch of the earlier release renamed both; a
// plan now renames only the first): undo gives both names back and never removes one of them
// (a second name of a batch file is not always a leftover of link + unlink).
void TestRenameRecovery::undoKeepsHardLinks()
{
    Scene scene;
    const std::string a = scene.Folder("a");
    for (const char *n : {"0", "x"})
        scene.Make("a", n);
    QCOMPARE(::link((a + "0").c_str(), (a + "1").c_str()), 0);
    const Snapshot before = scene.Files({"a"});
    JournalData done;
    done.folders.push_back({a, ProbeFile(a)->Identity(), true});
    for (const char *n : {"0", "1"}) {
        done.files.push_back({0, *ProbeFile(a + n), n, std::string("p") + n, {}});
        QCOMPARE(::rename((a + n).c_str(), (a + "p" + n).c_str()), 0);
    }
    RunOptions options;
    options.journalFolder = scene.state;
    const RenameOutcome undo = UndoRename(done, {}, options);
    QCOMPARE(undo.failed, 0L);
    QCOMPARE(undo.renamed, 2L);
    QCOMPARE(scene.Files({"a"}), before);
    struct stat st;
    QCOMPARE(::stat((a + "1").c_str(), &st), 0);
    QCOMPARE(st.st_nlink, nlink_t(2));
}

// Where only size and time identify files, two copies of one photo cannot be told apart: a
// recovery moves neither, names them, keeps the journal, and loses nothing.
void TestRenameRecovery::lookAlikesAreNeverGuessed()
{
    qputenv("TAVRELO_UNSTABLE_IDENTITY", "1");
    const auto restore = qScopeGuard([] { qunsetenv("TAVRELO_UNSTABLE_IDENTITY"); });
    Batch rotation;
    rotation.weakIdentity = true;
    for (int i = 0; i < 4; ++i) {
        rotation.files.push_back({"a", std::to_string(i)});
        rotation.board.push_back({"a", std::to_string((i + 3) % 4)});
    }
    rotation.pattern = "$";
    Scene scene;
    std::vector<std::string> paths;
    SetUp(scene, rotation, paths);
    const std::string a = scene.root + "a/";
    for (const char *copy : {"1", "2"}) { // the same bytes as 0, at the same time
        ::unlink((a + copy).c_str());
        testfiles::WriteFile(a + copy, "content of a/0");
        const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        ::utimensat(AT_FDCWD, (a + copy).c_str(), times, 0);
    }
    std::multiset<QByteArray> contents;
    for (const auto &[name, hash] : scene.Files({"a"}))
        contents.insert(hash);
    RunChild(scene, rotation, paths, 2);
    const auto unfinished = FindUnfinished(scene.state).unfinished;
    QCOMPARE(unfinished.size(), std::size_t(1));
    const RenameOutcome outcome =
        Recover(unfinished[0].journalPath, RecoveryDirection::RollBack, {});
    // The three look-alikes, and the file whose name one of them still holds.
    QCOMPARE(outcome.failed, 4L);
    QCOMPARE(std::count_if(outcome.failures.begin(), outcome.failures.end(),
                           [](const RenameFailure &f) { return f.error == kAmbiguousError; }),
             3L);
    QVERIFY(outcome.journalKept);
    QCOMPARE(ListJournals(scene.state).size(), std::size_t(1));
    std::multiset<QByteArray> after;
    for (const auto &[name, hash] : scene.Files({"a"}))
        after.insert(hash);
    QCOMPARE(after, contents);
}

void TestRenameRecovery::sameFileListedTwice_data()
{
    QTest::addColumn<bool>("hardLink"); // else the folder through a symlink
    QTest::newRow("folder directly and through a symlink") << false;
    QTest::newRow("two names of one file") << true;
}

// Each file is renamed once, by its first listing, and nothing is asked. A later listing of the
// same name follows the file; another name of a hard-linked file stays where it is.
void TestRenameRecovery::sameFileListedTwice()
{
    QFETCH(bool, hardLink);
    Scene scene;
    const std::string a = scene.Folder("a");
    scene.Make("a", "p");
    scene.Make("a", "q");
    std::string later = a;
    if (hardLink) {
        QCOMPARE(::link((a + "p").c_str(), (a + "r").c_str()), 0);
        QCOMPARE(::link((a + "q").c_str(), (a + "s").c_str()), 0);
    } else {
        QCOMPARE(::symlink("a", (scene.root + "link").c_str()), 0);
        later = scene.root + "link/";
    }
    std::vector<std::string> board{a + "p", a + "q", later + (hardLink ? "r" : "p"),
                                   later + (hardLink ? "s" : "q")};
    const RenamePlan plan = PlanRename(board, "n$");
    QCOMPARE(plan.counts.listedTwice, hardLink ? 0L : 2L);
    QCOMPARE(plan.counts.hardLinks, hardLink ? 2L : 0L);
    QCOMPARE(plan.counts.hardLinkFiles, hardLink ? 2L : 0L);
    QCOMPARE(plan.counts.problems(), 2L);
    QCOMPARE(plan.entries[2].firstListing, 0L);
    QCOMPARE(plan.entries[3].firstListing, 1L);
    RenameCallbacks callbacks;
    callbacks.renamed = [&](long i, const std::string &path) { board.at(i) = path; };
    long asked = 0;
    callbacks.askContinue = [&](const RenameFailure &) { return ++asked, true; };
    const RenameOutcome outcome = RunPlan(plan, callbacks);
    QCOMPARE(asked, 0L);
    QCOMPARE(outcome.renamed, 2L);
    QCOMPARE(outcome.failed, 0L);
    QCOMPARE(outcome.following, 2L);
    Snapshot expected{{"a/n0", testfiles::Hash("content of a/p")},
                      {"a/n1", testfiles::Hash("content of a/q")}};
    if (hardLink) {
        expected["a/r"] = expected["a/n0"];
        expected["a/s"] = expected["a/n1"];
    }
    QCOMPARE(scene.Files({"a"}), expected);
    QCOMPARE(board[2], hardLink ? a + "r" : a + "n0");
    QCOMPARE(board[3], hardLink ? a + "s" : a + "n1");
}

void TestRenameRecovery::changedBehindItsBack_data()
{
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<bool>("beforePlanning"); // else between planning and the run
    QTest::addColumn<int>("problem");         // what planning finds
    for (const bool before : {false, true}) {
        const char *when = before ? "after adding" : "after planning";
        const auto found = [&](PlanProblem p) { return int(before ? p : PlanProblem::None); };
        QTest::addRow("%s: replaced by another file", when)
            << QByteArray("file") << before << found(PlanProblem::Replaced);
        QTest::addRow("%s: replaced by a folder", when)
            << QByteArray("folder") << before << found(PlanProblem::Missing);
        QTest::addRow("%s: replaced by a symlink", when)
            << QByteArray("symlink") << before << found(PlanProblem::Replaced);
        QTest::addRow("%s: removed", when)
            << QByteArray("gone") << before << found(PlanProblem::Missing);
    }
}

void TestRenameRecovery::changedBehindItsBack()
{
    // The first file's name changes hands after the board added it, before or after
    // planning: that entry fails with its reason, nothing under that name moves, the rest of
    // the batch goes on.
    QFETCH(QByteArray, change);
    QFETCH(bool, beforePlanning);
    QFETCH(int, problem);
    Scene scene;
    const std::string a = scene.Folder("a");
    scene.Make("a", "p");
    scene.Make("a", "q");
    const std::vector<std::string> paths{a + "p", a + "q"};
    std::vector<FileIdentity> added;
    for (const std::string &path : paths) {
        struct stat st;
        QCOMPARE(::lstat(path.c_str(), &st), 0);
        added.push_back({st.st_dev, st.st_ino});
    }
    std::optional<RenamePlan> plan;
    if (!beforePlanning)
        plan = PlanRename(paths, added, "n$");
    ::rename((a + "p").c_str(), (scene.root + "away").c_str());
    if (change == "file")
        testfiles::WriteFile(a + "p", "impostor");
    else if (change == "folder")
        ::mkdir((a + "p").c_str(), 0755);
    else if (change == "symlink")
        ::symlink("q", (a + "p").c_str());
    if (beforePlanning)
        plan = PlanRename(paths, added, "n$");
    QCOMPARE(int(plan->entries[0].problem), problem);
    QCOMPARE(plan->counts.problems(), problem == int(PlanProblem::None) ? 0L : 1L);
    std::vector<RenameFailure> asked;
    RenameCallbacks callbacks;
    callbacks.askContinue = [&](const RenameFailure &f) {
        asked.push_back(f);
        return true;
    };
    const RenameOutcome outcome = RunPlan(*plan, callbacks);
    QCOMPARE(asked.size(), std::size_t(1));
    QCOMPARE(asked[0].boardIndex, 0L);
    if (!beforePlanning)
        QCOMPARE(asked[0].error, change == "gone" ? ENOENT : kChangedError);
    QCOMPARE(outcome.renamed, 1L);
    struct stat st;
    QCOMPARE(::lstat((a + "p").c_str(), &st) == 0, change != "gone");
    QCOMPARE(testfiles::ReadFile(a + "n1"), std::string("content of a/q"));
    QCOMPARE(testfiles::ReadFile(a + "n0"), std::string("<missing>"));
}

void TestRenameRecovery::folderSwitchedAfterPlanning()
{
    // The board loaded the folder through a symlink; the link is switched to another folder
    // after planning. The batch still works in the folder it planned in.
    Scene scene;
    const std::string a = scene.Folder("a");
    const std::string b = scene.Folder("b");
    scene.Make("a", "p");
    scene.Make("b", "p");
    QCOMPARE(::symlink("a", (scene.root + "link").c_str()), 0);
    const RenamePlan plan = PlanRename({scene.root + "link/p"}, "n");
    ::unlink((scene.root + "link").c_str());
    QCOMPARE(::symlink("b", (scene.root + "link").c_str()), 0);
    const RenameOutcome outcome = RunPlan(plan, {});
    QCOMPARE(outcome.renamed, 1L);
    QCOMPARE(scene.Files({"a", "b"}), (Snapshot{{"a/n", testfiles::Hash("content of a/p")},
                                                {"b/p", testfiles::Hash("content of b/p")}}));
}

void TestRenameRecovery::racingWriterMeetsTheClaim()
{
    // Another program creates the target just before the claim: the claim fails, its file is
    // untouched, ours stays where it was, and the journal's claim record names it.
    Scene scene;
    const std::string a = scene.Folder("a");
    scene.Make("a", "p");
    RunOptions options;
    options.method = RenameMethod::Claim;
    options.journalFolder = scene.state;
    options.hooks.beforeClaim = [&](const std::string &name) {
        testfiles::WriteFile(a + name, "theirs");
    };
    std::vector<RenameFailure> asked;
    RenameCallbacks callbacks;
    callbacks.askContinue = [&](const RenameFailure &f) {
        asked.push_back(f);
        return true;
    };
    const RenameOutcome outcome = RunPlan(PlanRename({a + "p"}, "n"), callbacks, options);
    QCOMPARE(outcome.renamed, 0L);
    QCOMPARE(asked.size(), std::size_t(1));
    QCOMPARE(asked[0].error, EEXIST);
    QCOMPARE(scene.Files({"a"}), (Snapshot{{"a/n", testfiles::Hash("theirs")},
                                           {"a/p", testfiles::Hash("content of a/p")}}));

    // The rename over the claim fails (the source vanished): the placeholder goes again.
    options.hooks.beforeClaim = [&](const std::string &) { ::unlink((a + "q").c_str()); };
    testfiles::WriteFile(a + "q", "q");
    const RenameOutcome gone = RunPlan(PlanRename({a + "q"}, "m"), callbacks, options);
    QCOMPARE(gone.failed, 1L);
    QCOMPARE(gone.failures[0].error, ENOENT);
    QCOMPARE(scene.Files({"a"}), (Snapshot{{"a/n", testfiles::Hash("theirs")},
                                           {"a/p", testfiles::Hash("content of a/p")}}));
}

void TestRenameRecovery::extraLinkIsReported()
{
    // link + unlink: the old name cannot be dropped, nor the new one: both stay, and the
    // outcome names the second one.
    Scene scene;
    const std::string a = scene.Folder("a");
    scene.Make("a", "p");
    RunOptions options;
    options.method = RenameMethod::LinkUnlink;
    options.hooks.unlinkAt = [](int, const char *) {
        errno = EPERM;
        return -1;
    };
    const RenameOutcome outcome = RunPlan(PlanRename({a + "p"}, "n"), {}, options);
    QCOMPARE(outcome.failed, 1L);
    QCOMPARE(outcome.failures[0].error, EPERM);
    QCOMPARE(outcome.extraLinks, std::vector<std::string>{a + "n"});
    QCOMPARE(testfiles::ReadFile(a + "n"), testfiles::ReadFile(a + "p"));
}

void TestRenameRecovery::temporaryNames()
{
    // Cut at a character boundary, and unique within a batch even when the cut makes two
    // names alike.
    const std::string umlauts = [] {
        std::string s;
        for (int i = 0; i < 127; ++i)
            s += "\xc3\xa4";
        return s;
    }();
    for (const std::string &name : {umlauts, "x" + umlauts}) {
        const std::string temp = TemporaryName(name, 1);
        QVERIFY(temp.size() <= kMaxNameBytes);
        QVERIFY(QString::fromUtf8(temp).toUtf8() == QByteArray::fromStdString(temp));
        QVERIFY(name.compare(0, temp.size() - 21, temp, 21) == 0);
    }
    Scene scene;
    const std::string a = scene.Folder("a");
    const std::string stem(240, 'x');
    for (const char *n : {"a", "b", "c", "d"})
        scene.Make("a", stem + n);
    // Two swaps whose parked names are cut to the same text.
    const std::vector<std::string> names{stem + "a", stem + "b", stem + "c", stem + "d"};
    const RenamePlan plan =
        PlanNames({a + names[1], a + names[0], a + names[3], a + names[2]}, names, {}, 5);
    std::vector<std::string> temps;
    for (const PlannedEntry &e : plan.entries) {
        if (!e.temp.empty())
            temps.push_back(e.temp);
    }
    QCOMPARE(temps.size(), std::size_t(2));
    QVERIFY(temps[0] != temps[1]);
    QCOMPARE(RunPlan(plan, {}).renamed, 4L);
    QCOMPARE(testfiles::ReadFile(a + names[0]), "content of a/" + names[1]);
}

void TestRenameRecovery::lockedJournalIsSkipped()
{
    Scene scene;
    const std::string a = scene.Folder("a");
    scene.Make("a", "p");
    JournalData data;
    data.folders = {{a, {}, true}};
    data.files = {{0, FileKey{}, "p", "n", {}}};
    auto held = Journal::Create(scene.state, data);
    QVERIFY(held);
    const JournalScan scan = FindUnfinished(scene.state);
    QVERIFY(scan.unfinished.empty() && scan.damaged.empty()); // a running batch holds it
    QCOMPARE(ListJournals(scene.state).size(), std::size_t(1));
}

void TestRenameRecovery::terminateFinishesTheStep()
{
    // SIGTERM arrives during a long cycle: the move under way ends, the journal stays, the
    // process ends by that signal, and the next start completes the batch.
    Scene scene;
    const std::string a = scene.Folder("a");
    std::vector<std::string> paths;
    for (int i = 0; i < 50; ++i) {
        scene.Make("a", std::to_string(i));
        paths.push_back(a + std::to_string((i + 49) % 50));
    }
    const Snapshot before = scene.Files({"a"});
    const pid_t child = ::fork();
    if (child == 0) {
        RunOptions options;
        options.journalFolder = scene.state;
        long last = -1;
        options.beforeMove = [&](long done) {
            last = done;
            if (done == 10)
                ::kill(::getpid(), SIGTERM);
        };
        const RenameOutcome outcome = RunPlan(PlanRename(paths, "$"), {}, options);
        ::_exit(outcome.interrupted && last == 10 ? 0 : 3); // reached only if SIGTERM is lost
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGTERM);
    const Snapshot middle = scene.Files({"a"});
    QCOMPARE(middle.size(), before.size());
    const auto unfinished = FindUnfinished(scene.state).unfinished;
    QCOMPARE(unfinished.size(), std::size_t(1));
    QCOMPARE(Recover(unfinished[0].journalPath, RecoveryDirection::Complete, {}).renamed, 50L - 10);
    QCOMPARE(scene.Files({"a"})["a/0"], testfiles::Hash("content of a/49"));
    QCOMPARE(scene.Files({"a"})["a/49"], testfiles::Hash("content of a/48"));
}

QTEST_GUILESS_MAIN(TestRenameRecovery)
#include "tst_renamerecovery.moc"
