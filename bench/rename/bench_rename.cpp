// Renaming 10,000 files through plan + journaled run against a bare loop of renameat2 calls
// over the same files. Prints both medians and the median of the per-round ratios; the goal
// is at most 2.
//
// tavrelo-bench-rename [folder] [count]   (default: $TMPDIR or /tmp, 10000)

#include "base/paths.h"
#include "rename/plan.h"
#include "rename/runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tavrelo;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string Numbered(const std::string &dir, const char *stem, int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%05d.jpg", stem, i);
    return dir + name;
}

} // namespace

int main(int argc, char **argv)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string base = argc > 1 ? argv[1] : (tmp && *tmp ? tmp : "/tmp");
    const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
    std::string templ = base + "/tavrelo-bench-XXXXXX";
    if (!::mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = templ + "/";
    const std::string state = templ + "/.state/"; // the journal, on the same disk

    std::vector<std::string> xs, ys;
    for (int i = 0; i < count; ++i) {
        xs.push_back(Numbered(dir, "x_", i));
        ys.push_back(Numbered(dir, "y_", i));
        const int fd = ::open(xs.back().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 || ::write(fd, "data", 4) != 4) {
            std::perror("create");
            return 1;
        }
        ::close(fd);
    }

    // Each round: the bare loop renames x_ -> y_, then the program renames y_ -> x_ by
    // pattern (planning included), or the other way round on odd rounds.
    constexpr int kRounds = 15;
    std::vector<double> bare, ours, planOnly, runOnly;
    std::vector<std::string> board(count);
    long failures = 0;
    const auto runBare = [&](const std::vector<std::string> &from,
                             const std::vector<std::string> &to) {
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            if (::renameat2(AT_FDCWD, from[i].c_str(), AT_FDCWD, to[i].c_str(), RENAME_NOREPLACE)
                != 0)
                ++failures;
        }
        bare.push_back(Ms(Clock::now() - start));
    };
    const auto runOurs = [&](const std::vector<std::string> &from, const char *pattern) {
        RenameCallbacks callbacks;
        callbacks.progress = [](long, long) { return true; };
        callbacks.askContinue = [&](const RenameFailure &) {
            ++failures;
            return true;
        };
        callbacks.renamed = [&](long i, const std::string &path) { board[i] = path; };
        const auto start = Clock::now();
        const RenamePlan plan = PlanRename(from, pattern);
        const auto planned = Clock::now();
        RunOptions options;
        options.journalFolder = state;
        if (RunPlan(plan, callbacks, options).journalError != 0)
            ++failures;
        ours.push_back(Ms(Clock::now() - start));
        runOnly.push_back(Ms(Clock::now() - planned));
        planOnly.push_back(Ms(planned - start));
    };
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            runBare(xs, ys);
            runOurs(ys, "x_$$$$$.%END%");
        } else {
            runOurs(xs, "y_$$$$$.%END%");
            runBare(ys, xs);
        }
    }

    // The dialog's preview: the whole plan per keystroke, the folder listed once.
    FolderProbe probe;
    PlanRename(xs, "warm-up", std::ref(probe));
    std::vector<double> preview;
    for (const char *pattern : {"i", "im", "img_$", "img_$$$.%END%", "x_$$$$$.%END%", "Bild.jpg"}) {
        const auto start = Clock::now();
        PlanRename(xs, pattern, std::ref(probe));
        preview.push_back(Ms(Clock::now() - start));
    }

    // The last picture moved to the front: one cycle through all files (count + 1 renames).
    std::vector<std::string> rotated = xs;
    std::rotate(rotated.begin(), rotated.end() - 1, rotated.end());
    const auto start = Clock::now();
    RunPlan(PlanRename(rotated, "x_$$$$$.%END%"), {});
    const double rotation = Ms(Clock::now() - start);

    // The claim fallback (FAT and exFAT through FUSE take it): a move's cost, and the window a
    // program replacing the placeholder still has, from the end of the check to the end of
    // renameat (an upper bound: it includes the rename itself).
    std::vector<double> window, claimMove;
    {
        const Fd folder = OpenFolder(dir);
        Clock::time_point checked;
        RenameHooks hooks;
        hooks.beforeRenameOverClaim = [&](const std::string &) { checked = Clock::now(); };
        for (int i = 0; i < std::min(count, 2000); ++i) {
            const auto begin = Clock::now();
            if (RenameAt(folder.Get(), FilePart(xs[i]), FilePart(ys[i]), RenameMethod::Claim, hooks)
                    .error
                != 0) {
                ++failures;
                continue;
            }
            const auto end = Clock::now();
            window.push_back(Ms(end - checked) * 1000);
            claimMove.push_back(Ms(end - begin) * 1000);
            ::rename(ys[i].c_str(), xs[i].c_str());
        }
    }

    for (const std::string &x : xs)
        ::unlink(x.c_str());
    ::rmdir(state.c_str());
    ::rmdir(templ.c_str());

    const double b = Median(bare);
    const double o = Median(ours);
    // Each round's two runs are close in time; their ratio is less shaken by other load.
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round)
        ratios.push_back(ours[round] / bare[round]);
    std::printf("folder: %s, %d files, %d rounds, medians\n", base.c_str(), count, kRounds);
    std::printf("bare renameat2 loop:      %8.2f ms\n", b);
    std::printf("plan + journaled run:     %8.2f ms (planning %.2f ms, running %.2f ms)\n", o,
                Median(planOnly), Median(runOnly));
    std::printf("ratio (median per round): %8.2f (goal <= 2)\n", Median(ratios));
    std::printf("rotation by one (cycle):  %8.2f ms\n", rotation);
    std::printf("preview plan per key:     %8.2f ms median, %.2f ms worst\n", Median(preview),
                *std::max_element(preview.begin(), preview.end()));
    if (!window.empty())
        std::printf("claim fallback, one move: %8.1f us median; window after the check %.1f us "
                    "median, %.1f us worst of %zu\n",
                    Median(claimMove), Median(window),
                    *std::max_element(window.begin(), window.end()), window.size());
    if (failures != 0)
        std::printf("unexpected failures: %ld\n", failures);
    return failures == 0 ? 0 : 1;
}
