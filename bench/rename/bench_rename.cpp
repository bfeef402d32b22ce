// What a user's rename costs against a bare loop of renames doing the same moves, timed side by
// side in rounds (the order alternates; the median of the per-round ratios is the figure that
// other load shakes least):
//  - a rotation: the last picture moved to the front, one cycle through all files, planned and
//    run with its journal (progress records included), against a loop that parks one file
//    under a temporary name, moves the others in order, then the parked one (goal <= 2);
//  - a shift: a new file put in front of numbered ones, every file one place on, against a loop
//    in the safe order (goal <= 2);
//  - with --exfat (root only): the rotation on a FUSE exFAT image, as a camera's card mounts
//    without the kernel driver, half of its files sharing size and modification time, against
//    a bare loop on the same image (goal <= 3).
// Then the dialog's preview plan per key and the claim fallback's window.
//
// With --shots, only the rotation of count shots of three files each (a JPEG, its RAW and an
// xmp sidecar), planned as shots, against a bare loop over all their files (goal <= 2; with
// --exfat on the FUSE exFAT image too, goal <= 3).
//
// tavrelo-bench-rename [folder] [count] [--rounds N] [--exfat] [--shots]
//   (default: $TMPDIR or /tmp, 10000 files or shots, at most 9 rounds and 100 s per comparison)

#include "../sidebyside.h"
#include "base/paths.h"
#include "fs/folderlisting.h"
#include "fs/journal.h"
#include "rename/plan.h"
#include "rename/runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace tavrelo;

namespace {

using benchargs::Clock;
using benchargs::LoadAverage;
using benchargs::Median;
using benchargs::Ms;

volatile std::sig_atomic_t g_stop = 0; // Ctrl+C: stop after the current step, then clean up

const char *const kPattern = "p_$$$$$.%END%";
const char *const kNewName = "new.jpg";

// A shot's files, its picture first: a JPEG, its RAW and a sidecar of the <stem>.xmp kind.
const char *const kShotExtensions[] = {"jpg", "cr2", "xmp"};

std::string Name(int i, const char *extension = "jpg")
{
    char name[32];
    std::snprintf(name, sizeof name, "p_%05d.%s", i, extension);
    return name;
}

// Runs args (looked up in PATH) and waits. Its standard output goes to out when given, else
// nowhere; its errors show. true when it exited with 0.
bool Run(const std::vector<std::string> &args, std::string *out = nullptr)
{
    int pipeFds[2] = {-1, -1};
    if (out && ::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        ::close(pipeFds[1]);
        char buffer[256];
        while (err == 0) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0)
                out->append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        ::close(pipeFds[0]);
    }
    if (err != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[0], std::strerror(err));
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok)
        std::fprintf(stderr, "%s failed\n", args[0].c_str());
    return ok;
}

// Removes the files in folder and then the folder (not recursive: the bench makes no deeper
// ones there).
void RemoveFolder(const std::string &folder)
{
    const Fd fd = OpenFolder(folder);
    if (!fd.Valid())
        return;
    std::vector<std::string> names;
    ReadFolder(fd.Get(), [&](const char *name, unsigned char) { names.emplace_back(name); });
    for (const std::string &name : names)
        ::unlinkat(fd.Get(), name.c_str(), 0);
    ::rmdir(folder.c_str());
}

// p_00000.jpg ... (with extension) in dir, all of one length; with shareTimes every second
// file gets one modification time and the others each a time of their own (two seconds
// apart: FAT's step).
bool MakeFiles(const std::string &dir, int count, bool shareTimes, const char *extension = "jpg")
{
    const Fd folder = OpenFolder(dir);
    constexpr std::time_t kShared = 1700000000;
    for (int i = 0; i < count && folder.Valid(); ++i) {
        const std::string name = Name(i, extension);
        char data[256];
        std::memset(data, 'x', sizeof data);
        std::snprintf(data, sizeof data, "picture %d\n", i);
        {
            const Fd fd(::openat(folder.Get(), name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            if (!fd.Valid() || ::write(fd.Get(), data, sizeof data) != sizeof data) {
                std::perror(("create " + dir + name).c_str());
                return false;
            }
        }
        const struct timespec time = {i % 2 == 0 ? kShared : kShared + 2 * (i + 1), 0};
        const struct timespec times[2] = {time, time};
        if (shareTimes && ::utimensat(folder.Get(), name.c_str(), times, 0) != 0) {
            std::perror("utimensat");
            return false;
        }
    }
    return folder.Valid();
}

// Whether renameat2(RENAME_NOREPLACE) works in dir; its errno when it does not.
int NoReplaceError(const std::string &dir)
{
    const Fd folder = OpenFolder(dir);
    const char *a = "probe-a", *b = "probe-b";
    ::close(::openat(folder.Get(), a, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    const int error =
        ::renameat2(folder.Get(), a, folder.Get(), b, RENAME_NOREPLACE) == 0 ? 0 : errno;
    ::unlinkat(folder.Get(), a, 0);
    ::unlinkat(folder.Get(), b, 0);
    return error;
}

// The files of one side-by-side comparison and how the bare loop renames there.
struct Workspace
{
    std::string dir;   // ends with '/'
    std::string state; // the journal folder
    int count = 0;
    bool noReplace = true; // the bare loop uses renameat2(RENAME_NOREPLACE), else renameat
    long failures = 0;
};

struct Timing
{
    double plan = 0;
    double run = 0;
};

struct Rounds
{
    std::vector<double> bare, ours, plan, run;
};

int BareRename(Workspace &w, int dirFd, const std::string &from, const std::string &to)
{
    const int result = w.noReplace
                           ? ::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE)
                           : ::renameat(dirFd, from.c_str(), dirFd, to.c_str());
    if (result != 0)
        ++w.failures;
    return result;
}

// The rotation's moves: the last file parked, the others one place on, the parked one first.
double BareRotation(Workspace &w)
{
    const Fd folder = OpenFolder(w.dir);
    const auto start = Clock::now();
    const std::string parked = "bare-tmp-" + Name(w.count - 1);
    BareRename(w, folder.Get(), Name(w.count - 1), parked);
    for (int i = w.count - 1; i > 0; --i)
        BareRename(w, folder.Get(), Name(i - 1), Name(i));
    BareRename(w, folder.Get(), parked, Name(0));
    return Ms(Clock::now() - start);
}

// The shots' rotation: the last shot's files parked, the others one place on, shot by shot,
// then the parked ones.
double BareShotRotation(Workspace &w)
{
    const Fd folder = OpenFolder(w.dir);
    const auto start = Clock::now();
    for (const char *ext : kShotExtensions)
        BareRename(w, folder.Get(), Name(w.count - 1, ext), "bare-tmp-" + Name(w.count - 1, ext));
    for (int i = w.count - 1; i > 0; --i) {
        for (const char *ext : kShotExtensions)
            BareRename(w, folder.Get(), Name(i - 1, ext), Name(i, ext));
    }
    for (const char *ext : kShotExtensions)
        BareRename(w, folder.Get(), "bare-tmp-" + Name(w.count - 1, ext), Name(0, ext));
    return Ms(Clock::now() - start);
}

// The shift's moves in the safe order: the last file first, the new one last.
double BareShift(Workspace &w)
{
    const Fd folder = OpenFolder(w.dir);
    const auto start = Clock::now();
    for (int i = w.count - 1; i >= 0; --i)
        BareRename(w, folder.Get(), Name(i), Name(i + 1));
    BareRename(w, folder.Get(), kNewName, Name(0));
    return Ms(Clock::now() - start);
}

// Back to the shift's start (untimed): the first file becomes the new one again.
void UndoShift(Workspace &w)
{
    const Fd folder = OpenFolder(w.dir);
    BareRename(w, folder.Get(), Name(0), kNewName);
    for (int i = 1; i <= w.count; ++i)
        BareRename(w, folder.Get(), Name(i), Name(i - 1));
}

// The renames on disk a plan makes (a cycle's parking one included).
long Renames(const RenamePlan &plan)
{
    long renames = 0;
    for (const PlanStep &step : plan.steps) {
        if (step.kind == StepKind::Move || step.kind == StepKind::Cycle)
            renames += static_cast<long>(step.end - step.begin);
        if (step.kind == StepKind::Cycle)
            ++renames;
    }
    return renames;
}

// The shape of a plan: its cycles and renames on disk.
std::string PlanShape(const RenamePlan &plan)
{
    const long cycles = std::count_if(plan.steps.begin(), plan.steps.end(),
                                      [](const PlanStep &s) { return s.kind == StepKind::Cycle; });
    const long renames = Renames(plan);
    return std::to_string(cycles) + (cycles == 1 ? " cycle, " : " cycles, ")
           + std::to_string(renames) + " renames";
}

// What the journal holds just before a run's last move.
std::string JournalBeforeLastMove(const std::string &state)
{
    const std::vector<std::string> journals = ListJournals(state);
    if (journals.size() != 1)
        return std::to_string(journals.size()) + " journals";
    std::string text;
    std::FILE *file = std::fopen(journals[0].c_str(), "re");
    char buffer[65536];
    std::size_t n;
    while (file && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    if (file)
        std::fclose(file);
    long progress = 0;
    for (std::size_t at = 0; (at = text.find("\ndone ", at)) != std::string::npos; ++at)
        ++progress;
    const JournalRead read = ReadJournal(text);
    return std::string(read.Whole() ? "whole" : "NOT whole") + ", " + std::to_string(progress)
           + " progress records (last: " + std::to_string(read.data.done) + " moves), "
           + std::to_string(read.data.claims.size()) + " claims";
}

// The program's way: plan the board (makePlan), run it with its journal. With check, the
// journal is read before the last move (not timed) and the plan's shape printed.
Timing OursOnce(Workspace &w, const std::function<RenamePlan()> &makePlan, bool check)
{
    std::vector<std::string> now;
    RenameCallbacks callbacks;
    callbacks.progress = [](long, long) { return g_stop == 0; };
    callbacks.askContinue = [&](const RenameFailure &) {
        ++w.failures;
        return true;
    };
    callbacks.renamed = [&](long i, const std::string &path) { now[i] = path; };
    const auto start = Clock::now();
    const RenamePlan plan = makePlan();
    now.resize(plan.entries.size());
    const auto planned = Clock::now();
    RunOptions options;
    options.journalFolder = w.state;
    const long renames = check ? Renames(plan) : 0;
    std::string journal;
    Clock::duration reading{};
    if (check) {
        options.beforeMove = [&](long moves) {
            if (moves + 1 != renames)
                return;
            const auto begin = Clock::now();
            journal = JournalBeforeLastMove(w.state);
            reading = Clock::now() - begin;
        };
    }
    const RenameOutcome outcome = RunPlan(plan, callbacks, options);
    const auto end = Clock::now();
    if (outcome.journalError != 0 || outcome.failed != 0 || outcome.interrupted)
        ++w.failures;
    if (check)
        std::printf("  plan: %s; journal before the last move: %s\n", PlanShape(plan).c_str(),
                    journal.c_str());
    return {Ms(planned - start), Ms(end - planned - reading)};
}

// Up to rounds of ours against bare, the order alternating, and no new round once kBudget is
// spent (one rename on FUSE costs a millisecond); reset after each run (may be empty). ours is
// told whether it runs for the first time.
Rounds Compare(int rounds, const std::function<Timing(bool first)> &ours,
               const std::function<double()> &bare, const std::function<void()> &reset)
{
    constexpr std::chrono::seconds kBudget{100};
    const auto start = Clock::now();
    Rounds r;
    const auto runOurs = [&] {
        const Timing t = ours(r.ours.empty());
        r.plan.push_back(t.plan);
        r.run.push_back(t.run);
        r.ours.push_back(t.plan + t.run);
        if (reset)
            reset();
    };
    const auto runBare = [&] {
        r.bare.push_back(bare());
        if (reset)
            reset();
    };
    for (int round = 0; round < rounds && g_stop == 0; ++round) {
        if (round > 0 && Clock::now() - start > kBudget)
            break;
        if (round % 2 == 0) {
            runOurs();
            runBare();
        } else {
            runBare();
            runOurs();
        }
    }
    return r;
}

void PrintRounds(const Rounds &r, const char *bareName, double goal)
{
    const benchargs::RoundRatios ratios = benchargs::Ratios(r.ours, r.bare);
    std::printf("  %zu rounds, medians:\n", ratios.ratios.size());
    std::printf("  bare %s loop: %9.2f ms\n", bareName, Median(r.bare));
    std::printf("  plan + journaled run: %9.2f ms (planning %.2f ms, running %.2f ms)\n",
                Median(r.ours), Median(r.plan), Median(r.run));
    std::printf("  ratio (median per round): %5.2f (goal <= %.0f; rounds %.2f .. %.2f)\n",
                ratios.median, goal, ratios.min, ratios.max);
}

std::vector<std::string> RotationBoard(const Workspace &w)
{
    std::vector<std::string> board{w.dir + Name(w.count - 1)};
    for (int i = 0; i + 1 < w.count; ++i)
        board.push_back(w.dir + Name(i));
    return board;
}

void Rotation(Workspace &w, int rounds, const char *bareName, double goal)
{
    const std::vector<std::string> board = RotationBoard(w);
    std::printf("rotation of %d files (the last one to the front), journaled:\n", w.count);
    const Rounds r = Compare(
        rounds,
        [&](bool first) {
            return OursOnce(
                w, [&] { return PlanRename(board, kPattern); }, first);
        },
        [&] { return BareRotation(w); }, {});
    PrintRounds(r, bareName, goal);
}

void Shift(Workspace &w, int rounds, const char *bareName)
{
    std::vector<std::string> board{w.dir + kNewName};
    for (int i = 0; i < w.count; ++i)
        board.push_back(w.dir + Name(i));
    const Fd created(::open(board[0].c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!created.Valid()) {
        ++w.failures;
        return;
    }
    std::printf("shift: %s put in front of %d files, every file one place on:\n", kNewName,
                w.count);
    const Rounds r = Compare(
        rounds,
        [&](bool first) {
            return OursOnce(
                w, [&] { return PlanRename(board, kPattern); }, first);
        },
        [&] { return BareShift(w); }, [&] { UndoShift(w); });
    PrintRounds(r, bareName, 2);
    ::unlink(board[0].c_str());
}

// The rotation of count shots of three files each (JPEG, RAW, sidecar), planned as shots (the
// RAW's identity from adding checked, the sidecar found by name) and run with the journal,
// against the bare loop over the same files (goal).
void ShotRotation(Workspace &w, int rounds, const char *bareName, double goal)
{
    const std::vector<std::string> board = RotationBoard(w);
    std::printf("rotation of %d shots (%s, the last one to the front: %d files), journaled:\n",
                w.count, "JPEG + CR2 + xmp", 3 * w.count);
    const auto ours = [&](bool first) {
        // What the board holds from adding (not timed): each entry's identity and companions.
        std::vector<FileIdentity> added;
        std::vector<Companions> companions(board.size());
        std::vector<const Companions *> pointers;
        for (std::size_t i = 0; i < board.size(); ++i) {
            const std::optional<FileKey> key = ProbeFile(board[i]);
            added.push_back(key ? key->Identity() : FileIdentity{});
            const std::string name = FilePart(board[i]);
            const std::string stem = name.substr(0, name.size() - 3); // "p_00000."
            const std::string raw = stem + kShotExtensions[1];
            const std::optional<FileKey> rawKey = ProbeFile(FolderPart(board[i]) + raw);
            companions[i].push_back({raw, rawKey ? rawKey->Identity() : FileIdentity{}, false});
            companions[i].push_back({stem + kShotExtensions[2], {}, true});
            pointers.push_back(&companions[i]);
        }
        return OursOnce(
            w, [&] { return PlanShots(board, added, pointers, kPattern); }, first);
    };
    const Rounds r = Compare(rounds, ours, [&] { return BareShotRotation(w); }, {});
    PrintRounds(r, bareName, goal);
}

// The dialog's preview: the whole plan per keystroke, the folder listed once.
void Preview(const Workspace &w)
{
    const std::vector<std::string> board = RotationBoard(w);
    FolderProbe probe;
    PlanRename(board, "warm-up", std::ref(probe));
    std::vector<double> preview;
    for (const char *pattern : {"i", "im", "img_$", "img_$$$.%END%", kPattern, "Bild.jpg"}) {
        const auto start = Clock::now();
        PlanRename(board, pattern, std::ref(probe));
        preview.push_back(Ms(Clock::now() - start));
    }
    std::printf("preview plan per key:     %8.2f ms median, %.2f ms worst\n", Median(preview),
                *std::max_element(preview.begin(), preview.end()));
}

// The claim fallback (FAT and exFAT through FUSE take it): a move's cost, and the window a
// program replacing the placeholder still has, from the end of the check to the end of
// renameat (an upper bound: it includes the rename itself). method Auto shows whether the
// folder's file system takes the fallback at all.
void ClaimWindow(Workspace &w, RenameMethod method, int moves)
{
    std::vector<double> window, claimMove;
    const Fd folder = OpenFolder(w.dir);
    Clock::time_point checked;
    bool claimed = false;
    RenameHooks hooks;
    hooks.beforeRenameOverClaim = [&](const std::string &) {
        claimed = true;
        checked = Clock::now();
    };
    for (int i = 0; i < std::min(w.count, moves) && g_stop == 0; ++i) {
        const std::string from = Name(i), to = "q" + Name(i);
        claimed = false;
        const auto begin = Clock::now();
        if (RenameAt(folder.Get(), from, to, method, hooks).error != 0) {
            ++w.failures;
            continue;
        }
        const auto end = Clock::now();
        if (claimed)
            window.push_back(Ms(end - checked) * 1000);
        claimMove.push_back(Ms(end - begin) * 1000);
        ::renameat(folder.Get(), to.c_str(), folder.Get(), from.c_str());
    }
    if (window.empty()) {
        std::printf("claim fallback: not taken here (%zu moves)\n", claimMove.size());
        return;
    }
    std::printf("claim fallback, one move: %8.1f us median; window after the check %.1f us "
                "median, %.1f us worst of %zu\n",
                Median(claimMove), Median(window), *std::max_element(window.begin(), window.end()),
                window.size());
}

// What making one record durable costs in folder: a claim on FUSE waits for one per move.
double SyncedAppendMs(const std::string &folder)
{
    const std::string path = folder + "sync-probe";
    const Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    std::vector<double> times;
    for (int i = 0; i < 50 && fd.Valid(); ++i) {
        const auto start = Clock::now();
        if (::write(fd.Get(), "claim record\n", 13) != 13 || ::fdatasync(fd.Get()) != 0)
            break;
        times.push_back(Ms(Clock::now() - start));
    }
    ::unlink(path.c_str());
    return Median(times);
}

// A FUSE exFAT file system on a loop device over an image file, taken down again in the
// destructor, whatever happened before.
class ExfatCard
{
public:
    explicit ExfatCard(const std::string &root)
        : m_image(root + "card.img")
        , m_mountPoint(root + "card")
    {}
    ExfatCard(const ExfatCard &) = delete;
    ExfatCard &operator=(const ExfatCard &) = delete;
    ~ExfatCard()
    {
        if (m_mounted && !Run({"umount", m_mountPoint}))
            Run({"umount", "-l", m_mountPoint}); // busy: at least out of sight
        if (!m_loop.empty())
            Run({"losetup", "-d", m_loop});
        ::rmdir(m_mountPoint.c_str());
        ::unlink(m_image.c_str());
    }

    // Makes, attaches and mounts it; false (the reason printed) when a step fails.
    bool Mount()
    {
        if (!Run({"truncate", "-s", "256M", m_image}) || !Run({"mkfs.exfat", m_image}))
            return false;
        std::string loop;
        if (!Run({"losetup", "-f", "--show", m_image}, &loop))
            return false;
        m_loop = loop.substr(0, loop.find('\n'));
        if (::mkdir(m_mountPoint.c_str(), 0755) != 0)
            return false;
        m_mounted = Run({"mount.exfat-fuse", m_loop, m_mountPoint});
        return m_mounted;
    }
    std::string Folder() const { return m_mountPoint + "/"; }
    const std::string &Loop() const { return m_loop; }

private:
    std::string m_image;
    std::string m_mountPoint;
    std::string m_loop;
    bool m_mounted = false;
};

// count files of each of the shots' extensions in dir.
bool MakeShotFiles(const std::string &dir, int count, bool shareTimes)
{
    for (const char *ext : kShotExtensions) {
        if (!MakeFiles(dir, count, shareTimes, ext))
            return false;
    }
    return true;
}

long Exfat(const std::string &root, int count, int rounds, bool shots)
{
    if (::geteuid() != 0) {
        std::printf("exFAT: skipped (needs root for losetup and mount)\n");
        return 0;
    }
    ExfatCard card(root);
    if (!card.Mount()) {
        std::printf("exFAT: skipped (the image could not be made or mounted)\n");
        return 1;
    }
    Workspace w;
    w.dir = card.Folder() + "DCIM/";
    w.state = root + ".state/";
    w.count = count;
    if (::mkdir(w.dir.c_str(), 0755) != 0
        || !(shots ? MakeShotFiles(w.dir, count, true) : MakeFiles(w.dir, count, true)))
        return 1;
    const int error = NoReplaceError(w.dir);
    w.noReplace = error == 0;
    std::printf("exFAT through FUSE (mount.exfat-fuse on %s), %d files of one size, every second "
                "one with one modification time; journal in %s\n",
                card.Loop().c_str(), shots ? 3 * count : count, w.state.c_str());
    if (!w.noReplace)
        std::printf("  renameat2(RENAME_NOREPLACE) is refused here (%s): the bare loop uses plain "
                    "renameat through a temporary name, as a tool that may overwrite would\n",
                    std::strerror(error));
    const char *bare = w.noReplace ? "renameat2(NOREPLACE)" : "renameat (unsafe)";
    if (shots) {
        ShotRotation(w, rounds, bare, 3);
        return w.failures;
    }
    Rotation(w, rounds, bare, 3);
    std::printf("  one durable journal record (write + fdatasync) in the journal folder: %.2f ms "
                "median\n",
                SyncedAppendMs(w.state));
    ClaimWindow(w, RenameMethod::Auto, 500);
    return w.failures; // the files go with the image
}

void OnSignal(int)
{
    g_stop = 1;
}

} // namespace

int main(int argc, char **argv)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    int count = 10000, rounds = 9, positional = 0;
    bool exfat = false, shots = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--exfat")
            exfat = true;
        else if (arg == "--shots")
            shots = true;
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (positional++ == 0)
            base = arg;
        else
            count = std::max(2, std::atoi(arg.c_str()));
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    std::printf("load average at start: %s\n", LoadAverage().c_str());

    std::string templ = base + "/tavrelo-bench-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = templ + "/";
    Workspace w;
    w.dir = root + "photos/";
    w.state = root + ".state/"; // the journal, on the same disk
    w.count = count;
    if (shots) {
        if (::mkdir(w.dir.c_str(), 0755) == 0 && MakeShotFiles(w.dir, count, false)) {
            std::printf("folder: %s, %d shots\n", base.c_str(), count);
            ShotRotation(w, rounds, "renameat2(NOREPLACE)", 2);
        } else {
            ++w.failures;
        }
    } else if (::mkdir(w.dir.c_str(), 0755) == 0 && MakeFiles(w.dir, count, false)) {
        std::printf("folder: %s, %d files\n", base.c_str(), count);
        const char *bare = "renameat2(NOREPLACE)";
        Rotation(w, rounds, bare, 2);
        if (g_stop == 0)
            Shift(w, rounds, bare);
        Preview(w);
        ClaimWindow(w, RenameMethod::Claim, 2000);
    } else {
        ++w.failures;
    }
    RemoveFolder(w.dir);
    long failures = w.failures;

    if (exfat && g_stop == 0)
        failures += Exfat(root, count, rounds, shots);
    else if (!exfat)
        std::printf("exFAT through FUSE: run as root with --exfat\n");
    RemoveFolder(root + ".state/");
    ::rmdir(templ.c_str());

    std::printf("load average at end: %s\n", LoadAverage().c_str());
    if (g_stop != 0)
        std::printf("interrupted: the figures are partial\n");
    else if (failures != 0)
        std::printf("unexpected failures: %ld\n", failures);
    return failures == 0 ? 0 : 1;
}
