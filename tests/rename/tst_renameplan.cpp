// Rename plans run on real files: final names and contents, nothing lost or overwritten,
// no temporary name left, and the board following each file.
#include "base/paths.h"
#include "rename/plan.h"
#include "rename/runner.h"

#include "../testfiles.h"

#include <QTest>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tavrelo;

namespace {

// Loops over this list run the same case once for each way of renaming and expect the same result
// from each, so a method added to the enum needs an entry here to be covered.
const RenameMethod kMethods[] = {RenameMethod::Auto, RenameMethod::LinkUnlink, RenameMethod::Claim};

// Passes the length along, so a NUL or a byte outside UTF-8 reaches the rename code unchanged.
std::string Str(const QByteArray &b)
{
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// A test folder "d/" inside a temporary root, so a file leaving its folder shows.
class Folder
{
public:
    // The trailing slash is part of dir, so the tests build a path by simply appending a name.
    Folder()
        : dir(m_root.path + "d/")
    {
        ::mkdir(dir.c_str(), 0755);
    }

    // Each file's content is unique: "content of " + its first name.
    void Make(const std::string &name) { testfiles::WriteFile(dir + name, "content of " + name); }

    static QByteArray Hash(const std::string &content) { return testfiles::Hash(content); }
    // The tests take the text "<missing>" to mean that no file is at the path, which lets them
    // compare contents without a separate check for existence.
    static std::string Read(const std::string &path) { return testfiles::ReadFile(path); }

    // name -> content hash, by exact bytes.
    std::map<std::string, QByteArray> Contents() const { return testfiles::Contents(dir); }
    // Lists what lies beside the test folder. Only "d" may show up there; a pattern such as
    // "../x$" that got through would leave a file next to it.
    std::vector<std::string> RootNames() const
    {
        std::vector<std::string> names;
        for (const auto &[name, hash] : testfiles::Contents(m_root.path))
            names.push_back(name);
        return names;
    }

private:
    testfiles::TempFolder m_root;

public:
    // Must stay below m_root: members are initialised in the order of their declaration, and this
    // one is built from the path of the temporary root.
    const std::string dir;
};

// Pairs "new name" NUL "first name" (names never hold NUL).
QByteArray Is(const char *now, const char *was)
{
    return QByteArray(now) + QByteArray(1, '\0') + QByteArray(was);
}

struct Run
{
    // The plan that was actually run, kept so a test can check its steps after the files have
    // moved.
    RenamePlan plan;
    RenameOutcome outcome;
    std::vector<std::string> board;   // paths after the renamed callbacks
    // One entry for each time the runner asked whether to go on. This can be fewer than
    // outcome.failures, since a failed cycle asks once for all of its members.
    std::vector<RenameFailure> asked; // failures reported
    std::vector<long> progressed;     // board indices in progress order
};

// Plans the names as a board in the given order, runs the plan and records each callback. Without
// a progress or answer function the run goes on to the end, past failures too. An empty name
// stands for the folder itself. The probe is used only for planning; the runner gets the real
// files in either case.
Run RunOn(const Folder &folder, const std::vector<std::string> &names, const std::string &pattern,
          RenameMethod method, std::function<bool(long, long)> progress = {},
          std::function<bool()> answer = {}, const FileProbe &probe = {})
{
    Run run;
    for (const std::string &name : names)
        run.board.push_back(folder.dir + name);
    run.plan = PlanRename(run.board, pattern, probe);
    RenameCallbacks callbacks;
    // The index is recorded before the test's own function is called, because that function may
    // stop the run or change files, and the record has to include the entry at which it did so.
    callbacks.progress = [&](long index, long handled) {
        run.progressed.push_back(index);
        return progress ? progress(index, handled) : true;
    };
    callbacks.askContinue = [&](const RenameFailure &failure) {
        run.asked.push_back(failure);
        return answer ? answer() : true;
    };
    // Keeps the board in step while the run is going on, including a move to a temporary name that
    // is reported here. at() throws on an index outside the board instead of writing past it.
    callbacks.renamed = [&](long index, const std::string &path) { run.board.at(index) = path; };
    RunOptions options;
    options.method = method;
    run.outcome = RunPlan(run.plan, callbacks, options);
    return run;
}

// A name counts as temporary if an old name can be read out of it, so a file the user gave such a
// name counts as well. The row with a temporary-looking name passes because its file ends as 1.a.
bool HasTemporaryName(const std::map<std::string, QByteArray> &contents)
{
    for (const auto &[name, hash] : contents) {
        if (NameFromTemporary(name))
            return true;
    }
    return false;
}

} // namespace

// Runs rename plans on real files in a temporary folder and compares the whole folder with what
// should be there. Each file's content records its first name, so a lost, swapped or overwritten
// file shows up as a wrong hash. Most cases go through RunOn(), which plans the board, runs the
// plan and collects the callbacks. The fault cases use the progress callback to change the folder
// between two moves, which the plan could not have foreseen.
class TestRenamePlan : public QObject
{
    Q_OBJECT
private slots:
    void plans_data();
    void plans();
    void tenThousand();
    void fileRemovedMidChain();
    void faultInsideCycleUndoesIt();
    void interferenceInsideCycleIsReported();
    void cancelInsideCycleClosesItFirst();
    void answerNoStops();
    void caseInsensitiveFolder();
    void emptyBoard();
    void folderWithoutWritePermission();
};

void TestRenamePlan::plans_data()
{
    QTest::addColumn<QByteArrayList>("files");
    QTest::addColumn<QByteArrayList>("board");
    QTest::addColumn<QByteArray>("pattern");
    // Each element is a pair made by Is(). Files outside the board must be listed too, since the
    // folder is compared as a whole.
    QTest::addColumn<QByteArrayList>("expected"); // the whole folder afterwards
    QTest::addColumn<int>("failures");

    QTest::newRow("identity") << QByteArrayList{"image_000.jpg", "image_001.png"}
                              << QByteArrayList{"image_000.jpg", "image_001.png"}
                              << QByteArray("image_$$$.%END%")
                              << QByteArrayList{Is("image_000.jpg", "image_000.jpg"),
                                                Is("image_001.png", "image_001.png")}
                              << 0;
    // Each file waits for the name of the next one, so the moves have to start at the free end:
    // image_002 goes to image_003 first and new.jpg takes image_000 last. No temporary name is
    // needed.
    QTest::newRow("+1 shift of a numbered set")
        << QByteArrayList{"image_000.jpg", "image_001.jpg", "image_002.jpg", "new.jpg"}
        << QByteArrayList{"new.jpg", "image_000.jpg", "image_001.jpg", "image_002.jpg"}
        << QByteArray("image_$$$.%END%")
        << QByteArrayList{Is("image_000.jpg", "new.jpg"), Is("image_001.jpg", "image_000.jpg"),
                          Is("image_002.jpg", "image_001.jpg"),
                          Is("image_003.jpg", "image_002.jpg")}
        << 0;
    // Both names are taken by the other file, so neither can move first. One has to be parked
    // under a temporary name.
    QTest::newRow("swap") << QByteArrayList{"0.jpg", "1.jpg"} << QByteArrayList{"1.jpg", "0.jpg"}
                          << QByteArray("$.%END%")
                          << QByteArrayList{Is("0.jpg", "1.jpg"), Is("1.jpg", "0.jpg")} << 0;
    QTest::newRow("three-way rotation")
        << QByteArrayList{"0.jpg", "1.jpg", "2.jpg"} << QByteArrayList{"2.jpg", "0.jpg", "1.jpg"}
        << QByteArray("$.%END%")
        << QByteArrayList{Is("0.jpg", "2.jpg"), Is("1.jpg", "0.jpg"), Is("2.jpg", "1.jpg")} << 0;
    // p_4 goes to p_0 and each other file moves up by one, with p_3 taking p_4. The whole board is
    // one cycle of five.
    QTest::newRow("last photo moved to the front")
        << QByteArrayList{"p_0.jpg", "p_1.jpg", "p_2.jpg", "p_3.jpg", "p_4.jpg"}
        << QByteArrayList{"p_4.jpg", "p_0.jpg", "p_1.jpg", "p_2.jpg", "p_3.jpg"}
        << QByteArray("p_$.jpg")
        << QByteArrayList{Is("p_0.jpg", "p_4.jpg"), Is("p_1.jpg", "p_0.jpg"),
                          Is("p_2.jpg", "p_1.jpg"), Is("p_3.jpg", "p_2.jpg"),
                          Is("p_4.jpg", "p_3.jpg")}
        << 0;
    // 0.a and 1.a change places, 2.a already has its name, and x.a can take 3.a only after that
    // file has moved to 4.a.
    QTest::newRow("chain, swap and a kept name together")
        << QByteArrayList{"0.a", "1.a", "2.a", "3.a", "x.a"}
        << QByteArrayList{"1.a", "0.a", "2.a", "x.a", "3.a"} << QByteArray("$.a")
        << QByteArrayList{Is("0.a", "1.a"), Is("1.a", "0.a"), Is("2.a", "2.a"), Is("3.a", "x.a"),
                          Is("4.a", "3.a")}
        << 0;
    // The pattern has no number, so the three entries want the same name. The first on the board
    // gets it and the other two fail.
    QTest::newRow("two entries with one target")
        << QByteArrayList{"a.jpg", "b.jpg", "c.jpg"} << QByteArrayList{"a.jpg", "b.jpg", "c.jpg"}
        << QByteArray("Bild.jpg")
        << QByteArrayList{Is("Bild.jpg", "a.jpg"), Is("b.jpg", "b.jpg"), Is("c.jpg", "c.jpg")} << 2;
    // An entry that already has the name wins over an earlier one that wants it: a.jpg comes first
    // on the board but fails.
    QTest::newRow("one target, held by an entry that keeps it")
        << QByteArrayList{"a.jpg", "x.jpg"} << QByteArrayList{"a.jpg", "x.jpg"}
        << QByteArray("x.jpg") << QByteArrayList{Is("a.jpg", "a.jpg"), Is("x.jpg", "x.jpg")} << 1;
    QTest::newRow("target exists outside the batch")
        << QByteArrayList{"a.jpg", "b.jpg", "image_001.jpg"} << QByteArrayList{"a.jpg", "b.jpg"}
        << QByteArray("image_$$$.%END%")
        << QByteArrayList{Is("image_000.jpg", "a.jpg"), Is("b.jpg", "b.jpg"),
                          Is("image_001.jpg", "image_001.jpg")}
        << 1;
    // 1.a is not on the board and stays. So 0.a cannot become 1.a, and 2.a, which waits for the
    // name 0.a, fails with it: two failures from one obstacle.
    QTest::newRow("waiting for a file that cannot move")
        << QByteArrayList{"0.a", "1.a", "2.a"} << QByteArrayList{"2.a", "0.a"} << QByteArray("$.a")
        << QByteArrayList{Is("0.a", "0.a"), Is("1.a", "1.a"), Is("2.a", "2.a")} << 2;
    // The file names must stay as they are for each of these, and both entries are reported. The
    // paths that lead out of the folder are also covered by the check of the root in plans().
    for (const char *bad : {"../x$", "a/b$", "/tmp/x$", "", ".", "..", "$/..", "x\x01/y"}) {
        QTest::addRow("invalid name '%s'", bad)
            << QByteArrayList{"a.jpg", "b.jpg"} << QByteArrayList{"a.jpg", "b.jpg"}
            << QByteArray(bad) << QByteArrayList{Is("a.jpg", "a.jpg"), Is("b.jpg", "b.jpg")} << 2;
    }
    // The empty name makes the board path end in a slash, so there is no file name to replace. It
    // costs one failure and does not hold up a.jpg.
    QTest::newRow("path of a folder")
        << QByteArrayList{"a.jpg"} << QByteArrayList{"a.jpg", ""} << QByteArray("$.jpg")
        << QByteArrayList{Is("0.jpg", "a.jpg")} << 1;
    // 253 letters, the dot and "jpg" make 257 bytes. The next row uses 251 letters and lands on
    // 255.
    QTest::newRow("name over 255 bytes")
        << QByteArrayList{"a.jpg"} << QByteArrayList{"a.jpg"} << QByteArray(253, 'n') + ".%END%"
        << QByteArrayList{Is("a.jpg", "a.jpg")} << 1;
    QTest::newRow("255 bytes exactly")
        << QByteArrayList{"a.jpg"} << QByteArrayList{"a.jpg"} << QByteArray(251, 'n') + ".%END%"
        << QByteArrayList{Is(QByteArray(251, 'n') + ".jpg", "a.jpg")} << 0;
    QTest::newRow("non-UTF-8 names")
        << QByteArrayList{"\xff\xfe.jpg", "b\xe4.png"}
        << QByteArrayList{"\xff\xfe.jpg", "b\xe4.png"} << QByteArray("Gr\xfc\xdf_$.%END%")
        << QByteArrayList{Is("Gr\xfc\xdf_0.jpg", "\xff\xfe.jpg"),
                          Is("Gr\xfc\xdf_1.png", "b\xe4.png")}
        << 0;
    QTest::newRow("line feeds in names")
        << QByteArrayList{"a\nb.jpg", "c.jpg"} << QByteArrayList{"a\nb.jpg", "c.jpg"}
        << QByteArray("z\n$.%END%")
        << QByteArrayList{Is("z\n0.jpg", "a\nb.jpg"), Is("z\n1.jpg", "c.jpg")} << 0;
    // The second mention of a.jpg neither renames the file again nor counts as a failure. The
    // first mention decides, so the file is image_000 and the name image_002 is not used.
    QTest::newRow("same file listed twice")
        << QByteArrayList{"a.jpg", "b.jpg"} << QByteArrayList{"a.jpg", "b.jpg", "a.jpg"}
        << QByteArray("image_$$$.%END%")
        << QByteArrayList{Is("image_000.jpg", "a.jpg"), Is("image_001.jpg", "b.jpg")} << 0;
    // A missing file still uses up its number: a.jpg is second on the board and becomes image_001,
    // not image_000.
    QTest::newRow("missing file") << QByteArrayList{"a.jpg"} << QByteArrayList{"gone.jpg", "a.jpg"}
                                  << QByteArray("image_$$$.%END%")
                                  << QByteArrayList{Is("image_001.jpg", "a.jpg")} << 1;
    QTest::newRow("temporary-looking name in the batch")
        << QByteArrayList{"tavrelo-tmp-00000001-0.a", "0.a"}
        << QByteArrayList{"0.a", "tavrelo-tmp-00000001-0.a"} << QByteArray("$.a")
        << QByteArrayList{Is("0.a", "0.a"), Is("1.a", "tavrelo-tmp-00000001-0.a")} << 0;
}

void TestRenamePlan::plans()
{
    QFETCH(QByteArrayList, files);
    QFETCH(QByteArrayList, board);
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArrayList, expected);
    QFETCH(int, failures);

    // Each method needs a fresh folder, because the run before has already moved the files.
    for (const RenameMethod method : kMethods) {
        Folder folder;
        for (const QByteArray &f : files)
            folder.Make(Str(f));
        std::vector<std::string> names;
        for (const QByteArray &b : board)
            names.push_back(Str(b));

        const Run run = RunOn(folder, names, Str(pattern), method);

        std::map<std::string, QByteArray> want;
        // For example, the pair image_000.jpg and new.jpg says that image_000.jpg must now hold
        // "content of new.jpg".
        for (const QByteArray &pair : expected) {
            const qsizetype nul = pair.indexOf('\0');
            want[Str(pair.left(nul))] = Folder::Hash("content of " + Str(pair.mid(nul + 1)));
        }
        const auto have = folder.Contents();
        QVERIFY(!HasTemporaryName(have));
        // Comparing the complete maps catches a file too many as well as a file lost or
        // overwritten.
        QCOMPARE(have, want);
        QCOMPARE(folder.RootNames(), std::vector<std::string>{"d"});
        // The default answer is to go on, so in these rows each failure leads to its own question
        // and the two counts agree.
        QCOMPARE(int(run.asked.size()), failures);
        QCOMPARE(run.outcome.failed, long(failures));
        QVERIFY(run.outcome.leftUnderTemporaryName.empty());
        QVERIFY(!run.outcome.stopped);

        // Every entry is counted once; the board follows each file that still exists.
        std::vector<long> counted = run.progressed;
        // Progress follows the order of the plan, not of the board. After sorting, the indices
        // must be exactly 0 to n-1, which shows both a skipped entry and one counted twice.
        std::sort(counted.begin(), counted.end());
        std::vector<long> all(names.size());
        std::iota(all.begin(), all.end(), 0);
        QCOMPARE(counted, all);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i].empty())
                continue; // the folder itself
            const std::string content = Folder::Read(run.board[i]);
            // A board path without a file is accepted only if the old name is gone too, as for
            // gone.jpg, which did not exist, or a file listed twice. Otherwise the file would
            // still be there and the board would have lost it.
            if (content != "<missing>")
                QCOMPARE(content, "content of " + names[i]);
            else
                QCOMPARE(Folder::Read(folder.dir + names[i]), std::string("<missing>"));
        }
    }
}

void TestRenamePlan::tenThousand()
{
    // A numbered set with the last file moved to the front: one cycle of 10,000, then the same
    // set numbered afresh under another name: a plain pass.
    constexpr int kCount = 10000;
    Folder folder;
    std::vector<std::string> names;
    for (int i = 0; i < kCount; ++i) {
        // Adding 10000 and dropping the first digit pads to four places: 7 becomes 10007 and then
        // 0007.
        names.push_back("img_" + std::to_string(10000 + i).substr(1) + ".jpg");
        folder.Make(names.back());
    }
    // Brings the last name to the front: names[0] is img_9999.jpg, and from there on names[i] is
    // the file numbered i-1.
    std::rotate(names.begin(), names.end() - 1, names.end());

    Run run = RunOn(folder, names, "img_$$$$.%END%", RenameMethod::Auto);
    QCOMPARE(run.outcome.renamed, long(kCount));
    // A single step proves that the planner found one closed cycle and did not break it into
    // pieces.
    QCOMPARE(run.plan.steps.size(), std::size_t(1));
    auto have = folder.Contents();
    QCOMPARE(have.size(), std::size_t(kCount));
    QVERIFY(!HasTemporaryName(have));
    for (int i = 0; i < kCount; ++i) {
        const std::string now = "img_" + std::to_string(10000 + i).substr(1) + ".jpg";
        QCOMPARE(have[now], Folder::Hash("content of " + names[i]));
        QCOMPARE(run.board[i], folder.dir + now);
    }

    // The second run starts from the board the first one left, as the files have new names now.
    // The vector names keeps the first names, which the contents still refer to.
    std::vector<std::string> current;
    for (const std::string &path : run.board)
        current.push_back(FilePart(path));
    run = RunOn(folder, current, "Urlaub $$ %end%", RenameMethod::Auto);
    QCOMPARE(run.outcome.renamed, long(kCount));
    have = folder.Contents();
    QCOMPARE(have.size(), std::size_t(kCount));
    // The run of two signs is only a least width, so index 9999 keeps its four digits while index
    // 0 becomes 00.
    QCOMPARE(have["Urlaub 9999 jpg"], Folder::Hash("content of " + names[9999]));
    QCOMPARE(have["Urlaub 00 jpg"], Folder::Hash("content of " + names[0]));
}

void TestRenamePlan::fileRemovedMidChain()
{
    // A +1 shift moves from the end of the chain; a file removed before its turn fails, and
    // the file waiting for its name then finds the name free.
    Folder folder;
    const std::vector<std::string> names{"new.jpg", "i_0.jpg", "i_1.jpg", "i_2.jpg", "i_3.jpg"};
    for (const auto &n : names)
        folder.Make(n);
    // The plan is finished before this runs, so the loss can only be noticed when i_1 has its
    // turn. Then i_2 has already become i_3, i_1 fails, and i_0 and new.jpg still move up. The
    // name i_2 stays empty.
    const Run run = RunOn(folder, names, "i_$.jpg", RenameMethod::Auto, [&](long index, long) {
        if (index == 4) // i_3 moved to i_4; now take i_1 away before it moves
            ::unlink((folder.dir + "i_1.jpg").c_str());
        return true;
    });
    QCOMPARE(run.asked.size(), std::size_t(1));
    QCOMPARE(run.asked[0].from, folder.dir + "i_1.jpg");
    QCOMPARE(run.asked[0].name, std::string("i_2.jpg"));
    QCOMPARE(run.asked[0].error, ENOENT);
    const std::map<std::string, QByteArray> want{{"i_0.jpg", Folder::Hash("content of new.jpg")},
                                                 {"i_1.jpg", Folder::Hash("content of i_0.jpg")},
                                                 {"i_3.jpg", Folder::Hash("content of i_2.jpg")},
                                                 {"i_4.jpg", Folder::Hash("content of i_3.jpg")}};
    QCOMPARE(folder.Contents(), want);
}

void TestRenamePlan::faultInsideCycleUndoesIt()
{
    // A rotation of four; after the first move inside the cycle the next file is taken away.
    // The cycle is undone: every other file is back under its own name, none under a
    // temporary one, and every member is reported.
    for (const RenameMethod method : kMethods) {
        Folder folder;
        const std::vector<std::string> names{"3.a", "0.a", "1.a", "2.a", "x.a"};
        for (const auto &n : names)
            folder.Make(n);
        // This plan is made only to learn the order of the moves. RunOn() plans the same board
        // again, and the test relies on both plans having the same order.
        const RenamePlan plan = PlanRename(
            [&] {
                std::vector<std::string> paths;
                for (const auto &n : names)
                    paths.push_back(folder.dir + n);
                return paths;
            }(),
            "$.a");
        QCOMPARE(plan.steps.at(0).kind, StepKind::Cycle);
        QCOMPARE(plan.steps.at(0).end - plan.steps.at(0).begin, std::size_t(4));
        // order[0] is the file that is parked. order[1] moves into the name it left, and order[2]
        // is the next to move, so taking that one away hits the cycle when it is half done.
        const long firstMover = plan.order[1];
        const long victim = plan.order[2];

        const Run run = RunOn(folder, names, "$.a", method, [&](long index, long) {
            if (index == firstMover)
                ::unlink((folder.dir + names[victim]).c_str());
            return true;
        });
        std::map<std::string, QByteArray> want;
        // The victim is gone for good, so it is left out. x.a is not part of the cycle and is
        // handled apart.
        for (const auto &n : names) {
            if (n != names[victim] && n != "x.a")
                want[n] = Folder::Hash("content of " + n);
        }
        want["4.a"] = Folder::Hash("content of x.a"); // the pass went on after the cycle
        QCOMPARE(folder.Contents(), want);
        QCOMPARE(run.asked.size(), std::size_t(1)); // a failed cycle asks once
        // All four members count as failed, including those that were moved and put back, since
        // none has its new name.
        QCOMPARE(run.outcome.failures.size(), std::size_t(4));
        QCOMPARE(run.asked[0].from, folder.dir + names[victim]);
        QCOMPARE(run.asked[0].name, plan.entries[victim].name);
        QCOMPARE(run.asked[0].error, ENOENT);
        // Entries of the undone cycle are counted as handled too, so progress still reaches the
        // full number of five.
        QCOMPARE(run.progressed.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (long(i) != victim)
                QCOMPARE(Folder::Read(run.board[i]), "content of " + names[i]);
        }
    }
}

void TestRenamePlan::interferenceInsideCycleIsReported()
{
    // Another program takes the name a moved file left: the next file cannot move in, the
    // moved one cannot go back, so the parked file can go neither back nor on. It stays under its
    // temporary name, which is reported, and the board points at it; nothing is lost or
    // overwritten.
    Folder folder;
    const std::vector<std::string> names{"2.a", "0.a", "1.a"};
    for (const auto &n : names)
        folder.Make(n);
    std::vector<std::string> paths;
    for (const auto &n : names)
        paths.push_back(folder.dir + n);
    const RenamePlan plan = PlanRename(paths, "$.a");
    const long firstMover = plan.order[1];
    const long victim = plan.order[2];
    const long parked = plan.order[0];

    // If 2.a were the parked file, 1.a would move to 2.a and a new 1.a would appear. Then 0.a
    // cannot become 1.a, and 2.a finds its old name held by the moved file and its new name still
    // held by 0.a.
    const Run run = RunOn(folder, names, "$.a", RenameMethod::Auto, [&](long index, long) {
        if (index == firstMover)
            folder.Make(names[firstMover]); // the next file cannot move in, nor this one back
        return true;
    });
    QCOMPARE(run.outcome.leftUnderTemporaryName.size(), std::size_t(1));
    const std::string temp = run.outcome.leftUnderTemporaryName[0];
    // The old name can be read from the temporary one, which is how a file left behind can still
    // be recognised.
    QCOMPARE(NameFromTemporary(FilePart(temp)).value_or("?"), names[parked]);
    QCOMPARE(run.board[parked], temp);
    QCOMPARE(Folder::Read(temp), "content of " + names[parked]);
    QCOMPARE(Folder::Read(run.board[firstMover]), "content of " + names[firstMover]);
    QCOMPARE(Folder::Read(run.board[victim]), "content of " + names[victim]);
    QCOMPARE(folder.Contents().size(), std::size_t(4));    // three of ours and the newcomer
    QCOMPARE(run.asked.size(), std::size_t(1));            // the cycle asks once
    QCOMPARE(run.outcome.failures.size(), std::size_t(2)); // the one that could not move, the
                                                           // parked one
}

void TestRenamePlan::cancelInsideCycleClosesItFirst()
{
    Folder folder;
    const std::vector<std::string> names{"3.a", "0.a", "1.a", "2.a", "x.a"};
    for (const auto &n : names)
        folder.Make(n);
    // The stop is asked for at the second handled entry, in the middle of the cycle of four.
    // Ending there would leave a file parked, so the runner finishes the cycle, renames four files
    // and leaves x.a alone.
    const Run run = RunOn(folder, names, "$.a", RenameMethod::Auto,
                          [](long, long handled) { return handled < 2; });
    QVERIFY(run.outcome.stopped);
    QCOMPARE(run.outcome.renamed, 4L);
    const std::map<std::string, QByteArray> want{{"0.a", Folder::Hash("content of 3.a")},
                                                 {"1.a", Folder::Hash("content of 0.a")},
                                                 {"2.a", Folder::Hash("content of 1.a")},
                                                 {"3.a", Folder::Hash("content of 2.a")},
                                                 {"x.a", Folder::Hash("content of x.a")}};
    QCOMPARE(folder.Contents(), want);
    QCOMPARE(run.board[4], folder.dir + "x.a");
}

void TestRenamePlan::answerNoStops()
{
    Folder folder;
    const std::vector<std::string> names{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
    for (const auto &n : names)
        folder.Make(n);
    const Run run =
        RunOn(folder, names, "image_$.%END%", RenameMethod::Auto, {}, [] { return false; });
    QVERIFY(!run.outcome.stopped); // no failure, no question
    Folder other;
    for (const auto &n : names)
        other.Make(n);
    // This file is not on the board and holds the name that b.jpg is to get, so the second entry
    // fails.
    other.Make("image_1.jpg");
    const Run stopped =
        RunOn(other, names, "image_$.%END%", RenameMethod::Auto, {}, [] { return false; });
    QVERIFY(stopped.outcome.stopped);
    QCOMPARE(stopped.asked.size(), std::size_t(1));
    // Only a.jpg was counted. The entry that failed is not, and c.jpg and d.jpg were not reached,
    // though their names were free.
    QCOMPARE(stopped.progressed, std::vector<long>{0}); // No ends the pass before counting
    const std::map<std::string, QByteArray> want{
        {"image_0.jpg", Folder::Hash("content of a.jpg")},
        {"b.jpg", Folder::Hash("content of b.jpg")},
        {"c.jpg", Folder::Hash("content of c.jpg")},
        {"d.jpg", Folder::Hash("content of d.jpg")},
        {"image_1.jpg", Folder::Hash("content of image_1.jpg")}};
    QCOMPARE(other.Contents(), want);
}

void TestRenamePlan::caseInsensitiveFolder()
{
    // No case-insensitive file system can be mounted here, so the probe answers like one over
    // a real folder: "A.JPG" and "a.jpg" name the same file.
    Folder folder;
    for (const char *name : {"IMG.JPG", "0.jpg", "1.jpg", "Other.jpg"})
        folder.Make(name);
    // Finds the file whose name matches without regard to case and returns the key of the real
    // file, so two spellings get one key. The folder is read anew on each call, which keeps the
    // answers right after a run has renamed files.
    const FileProbe folding = [&](const std::string &path) -> std::optional<FileKey> {
        const QString wanted = QString::fromUtf8(FilePart(path));
        for (const auto &[name, hash] : folder.Contents()) {
            if (wanted.compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0)
                return ProbeFile(folder.dir + name);
        }
        return std::nullopt;
    };
    const std::string f = folder.dir;

    // Only the letter case changes: a cycle of one, through a temporary name.
    RenamePlan plan = PlanRename({f + "IMG.JPG"}, "img.jpg", folding, 7);
    QCOMPARE(plan.counts.moves, 1L);
    QCOMPARE(plan.steps.size(), std::size_t(1));
    QCOMPARE(plan.steps[0].kind, StepKind::Cycle);
    QCOMPARE(plan.entries[0].temp, f + "tavrelo-tmp-00000007-IMG.JPG");

    // Each target is the other entry under another spelling: a swap.
    plan = PlanRename({f + "1.jpg", f + "0.jpg"}, "$.JPG", folding, 7);
    QCOMPARE(plan.counts.problems(), 0L);
    QCOMPARE(plan.steps.size(), std::size_t(1));
    QCOMPARE(plan.steps[0].kind, StepKind::Cycle);
    QCOMPARE(plan.steps[0].end - plan.steps[0].begin, std::size_t(2));

    // Another spelling of a file outside the batch exists.
    plan = PlanRename({f + "0.jpg"}, "OTHER.jpg", folding, 7);
    QCOMPARE(plan.entries[0].problem, PlanProblem::TargetExists);

    // Another spelling of an entry that keeps its name: that entry stays, so the target exists.
    plan = PlanRename({f + "0.jpg", f + "1.jpg"}, "0.jpg", folding, 7);
    QCOMPARE(plan.entries[0].problem, PlanProblem::Unchanged);
    // The name is held by another entry of the board, not by a file outside it, and the plan tells
    // the two cases apart.
    QCOMPARE(plan.entries[1].problem, PlanProblem::DuplicateTarget);
    plan = PlanRename({f + "1.jpg", f + "0.jpg"}, "$.jpg", folding, 7);
    QCOMPARE(plan.counts.problems(), 0L); // a plain swap

    // The plans run, and the files end where they should.
    ::unlink((f + "Other.jpg").c_str());
    Run run = RunOn(folder, {"IMG.JPG"}, "img.jpg", RenameMethod::Auto, {}, {}, folding);
    QCOMPARE(run.plan.steps.at(0).kind, StepKind::Cycle); // park, then the new spelling
    QVERIFY(run.asked.empty());
    run = RunOn(folder, {"1.jpg", "0.jpg"}, "$.JPG", RenameMethod::Auto, {}, {}, folding);
    QCOMPARE(run.plan.steps.at(0).kind, StepKind::Cycle);
    QVERIFY(run.asked.empty());
    QCOMPARE(folder.Contents(),
             (std::map<std::string, QByteArray>{{"img.jpg", Folder::Hash("content of IMG.JPG")},
                                                {"0.JPG", Folder::Hash("content of 1.jpg")},
                                                {"1.JPG", Folder::Hash("content of 0.jpg")}}));
}

void TestRenamePlan::emptyBoard()
{
    const RenamePlan plan = PlanRename({}, "image_$$$.%END%");
    QVERIFY(plan.steps.empty());
    long calls = 0;
    RenameCallbacks callbacks;
    // The counter makes the result true on each call, so a stray call would be counted but would
    // not stop the run, and the two checks below stay independent.
    callbacks.progress = [&](long, long) { return ++calls > 0; };
    const RenameOutcome outcome = RunPlan(plan, callbacks);
    QCOMPARE(calls, 0L);
    QVERIFY(!outcome.stopped);
}

// A folder we may read but not change: every entry is a problem before anything moves. Root
// may write anywhere, so as root the plan is made in a child that became "nobody".
void TestRenamePlan::folderWithoutWritePermission()
{
    Folder folder;
    folder.Make("b.jpg");
    folder.Make("a.jpg");
    // Returns a bool instead of using the test macros, because in the forked child the result can
    // only leave as an exit status.
    const auto planAll = [&] {
        const RenamePlan plan = PlanRename({folder.dir + "b.jpg", folder.dir + "a.jpg"}, "$.%END%");
        return plan.counts.notWritable == 2 && plan.counts.moves == 0;
    };
    if (::geteuid() != 0) {
        QCOMPARE(::chmod(folder.dir.c_str(), 0555), 0);
        // The result is kept until the folder is writable again. QVERIFY returns from the function
        // when it fails, and the files could not be removed from a folder left at 0555.
        const bool refused = planAll();
        ::chmod(folder.dir.c_str(), 0755);
        QVERIFY(refused);
        return;
    }
    // The temporary root is 0700; "nobody" must get through it to the folder.
    const std::string root = folder.dir.substr(0, folder.dir.size() - 2);
    QCOMPARE(::chmod(root.c_str(), 0755), 0);
    // Giving up root cannot be taken back, so it happens in a child and the test process keeps its
    // rights.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The group has to change first: once the user is no longer root, setgid() to another
        // group would be refused.
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(!dropped ? 2 : planAll() ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no valid exit status, so this is checked before the status is
    // read.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(folder.Contents().size(), std::size_t(2));
}

// Builds a main function with a core application only, so the tests run without a display. The moc
// file below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestRenamePlan)
#include "tst_renameplan.moc"
