// What grouping a folder into shots adds to listing it, as "Ordner laden" does both: the
// listing alone (ListFolderPaths, the folder load before shots) against the listing grouped
// (ListFolderShots: the same reading, GroupShots, and the shots' main files in natural order;
// the picture companions' identity is taken later, on the thumbnail workers), side by side in
// rounds, the order alternating (goal: at most 5 % more). The grouping alone is timed too, on
// the names listed once. Each side's time includes freeing what it returned.
//
// tavrelo-bench-shots [DIR] [--rounds N]
//   DIR: a folder to list as it is; default /work/big100k/files where it exists, else a
//   folder of 100,000 empty files made in $TMPDIR (or /tmp) and removed afterwards: a third of
//   them (just under half of the files) in shots IMG_k.JPG + IMG_k.CR2 + IMG_k.xmp, the rest
//   lone JPEGs (grouping reads names only).

#include "../sidebyside.h"
#include "app/shotlisting.h"
#include "board/shots.h"
#include "fs/folderlisting.h"
#include "fs/renamefile.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrelo;
using benchargs::Clock;
using benchargs::Median;
using benchargs::Ms;

namespace {

constexpr int kFiles = 100000;
constexpr int kShots = kFiles / 6; // 3 files each: half of the files

bool MakeFolder(const std::string &dir)
{
    const Fd folder = OpenFolder(dir);
    if (!folder.Valid())
        return false;
    const auto create = [&](const std::string &name) {
        const Fd fd(
            ::openat(folder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd.Valid())
            std::perror(("create " + dir + name).c_str());
        return fd.Valid();
    };
    int files = 0;
    for (int k = 0; files < kFiles; ++k) {
        const std::string stem = "IMG_" + std::to_string(k);
        if (!create(stem + ".JPG"))
            return false;
        ++files;
        if (k < kShots) {
            if (!create(stem + ".CR2") || !create(stem + ".xmp"))
                return false;
            files += 2;
        }
    }
    return true;
}

// The folder the bench made; nothing when it made none (an empty path would list the working
// folder).
void RemoveFolder(const std::string &dir)
{
    if (dir.empty())
        return;
    if (const std::optional<std::vector<std::string>> names = ListFolderFiles(dir)) {
        const Fd folder = OpenFolder(dir);
        for (const std::string &name : *names)
            ::unlinkat(folder.Get(), name.c_str(), 0);
    }
    ::rmdir(dir.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    std::string folder;
    int rounds = 9;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            folder = arg;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("load average at start: %s\n", benchargs::LoadAverage().c_str());

    std::string made; // the folder the bench made, removed at the end
    struct stat st;
    if (folder.empty() && ::stat("/work/big100k/files", &st) == 0 && S_ISDIR(st.st_mode))
        folder = "/work/big100k/files";
    if (folder.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavrelo-bench-XXXXXX";
        if (!::mkdtemp(templ.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        made = folder = templ;
        if (!MakeFolder(folder + "/")) {
            RemoveFolder(made);
            return 1;
        }
    }
    if (folder.back() != '/')
        folder += '/';

    // Both once untimed: the folder's inodes and names in the caches for both sides.
    const std::optional<std::vector<std::string>> names = ReadFolderFiles(folder);
    const std::optional<ShotPaths> shots = ListFolderShots(folder);
    if (!names || !shots) {
        std::fprintf(stderr, "%s cannot be read\n", folder.c_str());
        RemoveFolder(made);
        return 1;
    }
    long withCompanions = 0;
    for (const auto &companions : shots->companions)
        withCompanions += companions && !companions->empty() ? 1 : 0;
    std::printf("folder: %s%s, %zu files, %zu entries once grouped (%ld with companions)\n",
                folder.c_str(), made.empty() ? "" : " (made for this run)", names->size(),
                shots->paths.size(), withCompanions);

    std::vector<double> listing, grouped, grouping;
    std::size_t sink = 0; // keeps the results in use
    for (int round = 0; round < rounds; ++round) {
        const auto listOnce = [&] {
            const auto start = Clock::now();
            sink += ListFolderPaths(folder)->size();
            listing.push_back(Ms(Clock::now() - start));
        };
        const auto groupOnce = [&] {
            const auto start = Clock::now();
            sink += ListFolderShots(folder)->paths.size();
            grouped.push_back(Ms(Clock::now() - start));
        };
        if (round % 2 == 0) {
            listOnce();
            groupOnce();
        } else {
            groupOnce();
            listOnce();
        }
        const auto start = Clock::now();
        sink += GroupShots(*names, TableShotFormats()).shots.size();
        grouping.push_back(Ms(Clock::now() - start));
    }
    const benchargs::RoundRatios ratios = benchargs::Ratios(grouped, listing);
    std::printf("%d rounds, medians:\n", rounds);
    std::printf("  listing (ListFolderPaths):                %8.2f ms\n", Median(listing));
    std::printf("  listing + grouping (ListFolderShots):     %8.2f ms\n", Median(grouped));
    std::printf("  ratio of the medians: %.3f; median per round %.3f (rounds %.3f .. %.3f; "
                "goal <= 1.05)\n",
                Median(listing) > 0 ? Median(grouped) / Median(listing) : 0, ratios.median,
                ratios.min, ratios.max);
    std::printf("  grouping alone (GroupShots on the names as read): %8.2f ms\n", Median(grouping));
    if (!made.empty())
        RemoveFolder(made);
    std::printf("load average at end: %s\n", benchargs::LoadAverage().c_str());
    return sink > 0 ? 0 : 1;
}
