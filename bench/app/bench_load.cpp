// Loading a folder through "Ordner hinzufügen" in the real window (offscreen), side by side:
//   1. without the desktop's thumbnail cache,
//   2. with an empty cache, which is written meanwhile (its cost against 1),
//   3. again with the cache now valid (how much faster than 1 and 2, and against a bare
//      libpng read of the same cache files in two threads),
//   4. a few files with one slow picture among them (a 100 MP RLE TGA),
//   5. a change of the thumbnail size on the board of 3.
// For each: seconds, and the longest gap between two ticks of a 10 ms timer on the GUI thread,
// which shows how long the window went without handling events; "own" is the longest gap
// less the time the GUI thread waited for a core meanwhile (other programs' load).
// Seconds are given as wall time and as CPU time of the whole process with its decoder
// helpers, which is steadier when other programs load the machine.
// Each also shows the peak resident memory and how far it rose over the start (a load starts
// with an empty board). RESIZE is the size of 5, twice WxH by default.
// With ROUNDS, loads 1 and 2 are run that often (2 with an empty cache each time), and the
// shortest times are shown, with the longest gap of all.
// Loads 1 to 5 are single-phase: every file decoded in full before the board shows.
//   tavrelo-bench-load DIR [WxH [ROUNDS [RESIZE]]]
// With --phases, only the two-phase load against that baseline, each without a cache and
// in ROUNDS rounds (the shortest times shown): phase one (until the board is complete and the
// progress window closed), phase two (until every stand-in is replaced, with the longest gap
// meanwhile), and how long the window's closing takes to stop phase two.
//   tavrelo-bench-load --phases DIR [WxH [ROUNDS]]
// DIR holds the photos (e.g. corpus/jpeg12mp of make_corpus.sh); every file is read once
// before the runs, so that all of them find the files in the page cache.

#include "../folderargs.h"
#include "../procstatus.h"
#include "app/appstate.h"
#include "app/boardcontroller.h"
#include "app/dialogs.h"
#include "app/mainwindow.h"
#include "folderdialogs.h"
#include "fs/folderlisting.h"
#include "tests/slowpicture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPalette>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace tavrelo;

namespace {

using benchargs::FolderDialogs;

// Reads and decodes every PNG of folder (a cache bucket) with libpng's own API, in two threads
// taking every other file: wall and CPU seconds; 0 files: none there.
struct BareRead
{
    std::size_t files = 0;
    double seconds = 0, cpuSeconds = 0;
};

BareRead ReadPngsBare(const std::string &folder)
{
    BareRead read;
    std::vector<std::string> paths;
    for (const std::string &name : ListFolderFiles(folder).value_or(std::vector<std::string>{}))
        if (name.ends_with(".png"))
            paths.push_back(folder + name);
    read.files = paths.size();
    const auto readEvery = [&paths](std::size_t first) {
        std::vector<unsigned char> pixels;
        for (std::size_t i = first; i < paths.size(); i += 2) {
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            if (!png_image_begin_read_from_file(&image, paths[i].c_str()))
                continue;
            image.format = PNG_FORMAT_BGRA;
            pixels.resize(PNG_IMAGE_SIZE(image));
            png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        }
    };
    QElapsedTimer clock;
    clock.start();
    const double cpu = benchargs::CpuSeconds();
    std::thread other(readEvery, 1);
    readEvery(0);
    other.join();
    read.seconds = double(clock.nsecsElapsed()) / 1e9;
    read.cpuSeconds = benchargs::CpuSeconds() - cpu;
    return read;
}

struct Run
{
    double seconds = 0;
    double cpuSeconds = 0; // of every thread of the process
    double longestGapMs = 0;
    double gapEndsAt = 0; // seconds after the start
    // The longest gap less the time the GUI thread spent waiting for a core meanwhile: what
    // the program itself kept the thread from events, whatever else loads the machine.
    double longestOwnGapMs = 0;
    double ownRunningMs = 0; // of that, on a core; the rest it slept or was blocked
    double startRssMb = 0;   // resident memory at the start
    double peakRssMb = 0;    // the most resident memory meanwhile
    long entries = 0;
};

// Starts VmHWM again from the resident memory now.
void ResetPeakRss()
{
    if (std::FILE *file = std::fopen("/proc/self/clear_refs", "we")) {
        std::fputs("5", file);
        std::fclose(file);
    }
}

// Nanoseconds the calling thread has run on a core, and waited, runnable, for one (Linux
// schedstat).
struct SchedStat
{
    qint64 running = 0;
    qint64 waiting = 0;
};

SchedStat ReadSchedStat()
{
    std::FILE *file = std::fopen("/proc/thread-self/schedstat", "re");
    if (!file)
        return {};
    unsigned long long running = 0, waiting = 0;
    const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
    std::fclose(file);
    return read == 2 ? SchedStat{qint64(running), qint64(waiting)} : SchedStat{};
}

// Times operation while a 10 ms timer records the longest gap between its ticks.
Run Measure(const std::function<void()> &operation)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 longestEnd = 0;
    qint64 longestOwn = 0;
    qint64 longestOwnRunning = 0;
    SchedStat lastStat = ReadSchedStat();
    const auto tick = [&] {
        const qint64 now = clock.nsecsElapsed();
        const SchedStat stat = ReadSchedStat();
        if (now - last > longest) {
            longest = now - last;
            longestEnd = now;
        }
        const qint64 own = now - last - (stat.waiting - lastStat.waiting);
        if (own > longestOwn) {
            longestOwn = own;
            longestOwnRunning = stat.running - lastStat.running;
        }
        last = now;
        lastStat = stat;
    };
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, tick);
    ticker.start();
    ResetPeakRss();
    Run run;
    run.startRssMb = benchargs::StatusMb("VmRSS:");
    const double cpuBefore = benchargs::CpuSecondsWithLiveChildren();
    clock.start();
    operation();
    tick();
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.cpuSeconds = benchargs::CpuSecondsWithLiveChildren() - cpuBefore;
    run.longestGapMs = double(longest) / 1e6;
    run.gapEndsAt = double(longestEnd) / 1e9;
    run.longestOwnGapMs = double(longestOwn) / 1e6;
    run.ownRunningMs = double(longestOwnRunning) / 1e6;
    run.peakRssMb = benchargs::PeakRssMb();
    return run;
}

// A fresh window (empty board, empty thumbnail store) that loads folder in one phase.
Run LoadInWindow(const std::string &folder, const std::string &cacheRoot, QSize size,
                 const std::string &resizeTo = {}, Run *resize = nullptr)
{
    FolderDialogs dialogs;
    dialogs.folder = folder;
    AppState state(QApplication::palette().color(QPalette::Window).rgb(),
                   ThumbStore::DefaultBudget(), ThumbnailCache(cacheRoot));
    state.twoPhase = false;
    MainWindow window(state, &dialogs);
    window.show();
    QCoreApplication::processEvents();
    if (size != state.thumbSize)
        window.Controller().ApplyThumbSize(std::to_string(size.width()) + 'x'
                                           + std::to_string(size.height()));
    Run run = Measure([&] { window.Controller().AddFolder(); });
    run.entries = state.list.Size();
    if (resize)
        *resize = Measure([&] { window.Controller().ApplyThumbSize(resizeTo); });
    if (resize)
        resize->entries = state.list.Size();
    return run;
}

// The shorter times and the longer gap of two runs of the same.
Run Best(const Run &a, const Run &b)
{
    Run best = a;
    best.seconds = std::min(a.seconds, b.seconds);
    best.cpuSeconds = std::min(a.cpuSeconds, b.cpuSeconds);
    if (b.longestGapMs > a.longestGapMs) {
        best.longestGapMs = b.longestGapMs;
        best.gapEndsAt = b.gapEndsAt;
    }
    if (b.longestOwnGapMs > a.longestOwnGapMs) {
        best.longestOwnGapMs = b.longestOwnGapMs;
        best.ownRunningMs = b.ownRunningMs;
    }
    return best;
}

void Print(const char *name, const Run &run)
{
    std::printf("%-30s %7.3f s %7.3f s CPU %5ld entries  longest event gap %6.1f ms (to %.2f s), "
                "own %5.1f ms (%.1f running)  peak RSS %6.1f MB (%+.1f)\n",
                name, run.seconds, run.cpuSeconds, run.entries, run.longestGapMs, run.gapEndsAt,
                run.longestOwnGapMs, run.ownRunningMs, run.peakRssMb,
                run.peakRssMb - run.startRssMb);
}

struct Phases
{
    Run one, two;
    long standIns = 0;
    double stopMs = 0; // from the close request until no true thumbnail is awaited
};

// A fresh window that loads folder in two phases, without a cache.
Phases PhasesInWindow(const std::string &folder, QSize size)
{
    FolderDialogs dialogs;
    dialogs.folder = folder;
    AppState state(QApplication::palette().color(QPalette::Window).rgb());
    MainWindow window(state, &dialogs);
    window.show();
    QCoreApplication::processEvents();
    if (size != state.thumbSize)
        window.Controller().ApplyThumbSize(std::to_string(size.width()) + 'x'
                                           + std::to_string(size.height()));
    Phases phases;
    ThumbRefiner &refiner = window.Controller().Refiner();
    phases.one = Measure([&] { window.Controller().AddFolder(); });
    phases.one.entries = state.list.Size();
    phases.standIns = refiner.Total();
    phases.two = Measure([&] {
        QEventLoop loop;
        QObject::connect(&refiner, &ThumbRefiner::Progress, &loop, [&] {
            if (!refiner.Running())
                loop.quit();
        });
        if (refiner.Running())
            loop.exec();
    });
    phases.two.entries = phases.standIns;
    // A second round, to time how soon a close stops it.
    window.Controller().Refiner().Restart();
    QElapsedTimer clock;
    clock.start();
    window.close();
    while (state.pool.LaterPending() > 0)
        QThread::usleep(100);
    phases.stopMs = double(clock.nsecsElapsed()) / 1e6;
    return phases;
}

int RunPhases(const std::string &folder, QSize size, int rounds)
{
    Run baseline;
    Phases best;
    for (int round = 0; round < rounds; ++round) {
        const Run single = LoadInWindow(folder, {}, size);
        const Phases two = PhasesInWindow(folder, size);
        baseline = round == 0 ? single : Best(baseline, single);
        if (round == 0) {
            best = two;
        } else {
            best.one = Best(best.one, two.one);
            best.two = Best(best.two, two.two);
            best.stopMs = std::max(best.stopMs, two.stopMs);
        }
    }
    std::printf("%ld files at %dx%d, %d decode threads, %ld stand-ins\n", baseline.entries,
                size.width(), size.height(), QThread::idealThreadCount(), best.standIns);
    Print("single-phase load (baseline)", baseline);
    Print("phase one (board complete)", best.one);
    Print("phase two (stand-ins replaced)", best.two);
    std::printf("phase one / baseline             %7.3f x (CPU %.3f x)  (goal <= 0.10 x)\n",
                best.one.seconds / baseline.seconds, best.one.cpuSeconds / baseline.cpuSeconds);
    std::printf("both phases / baseline           %7.3f x (CPU %.3f x)  (goal <= 1.05 x)\n",
                (best.one.seconds + best.two.seconds) / baseline.seconds,
                (best.one.cpuSeconds + best.two.cpuSeconds) / baseline.cpuSeconds);
    std::printf("phase two stopped after close    %7.1f ms\n", best.stopMs);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchargs::UseBuildDecoder();
    QApplication application(argc, argv);
    const bool phases = argc > 1 && std::strcmp(argv[1], "--phases") == 0;
    if (phases) {
        --argc;
        ++argv;
    }
    const std::optional<benchargs::FolderAndSize> args =
        benchargs::Parse(argc, argv, "[--phases] DIR [WxH [ROUNDS [RESIZE]]]");
    if (!args)
        return 2;
    const std::string &folder = args->folder;
    const QSize size = args->size;
    const auto names = ListFolderFiles(folder);
    if (!names || names->empty()) {
        std::fprintf(stderr, "no files in %s\n", folder.c_str());
        return 1;
    }
    for (const std::string &name : *names) { // into the page cache
        QFile file(QFile::decodeName((folder + name).c_str()));
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) {
            }
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    if (phases)
        return RunPhases(folder, size, rounds);
    std::unique_ptr<QTemporaryDir> cacheHome;
    std::string cacheRoot;
    Run plain;
    Run writing;
    for (int round = 0; round < rounds; ++round) {
        cacheHome = std::make_unique<QTemporaryDir>(); // the cache empty again
        cacheRoot = QFile::encodeName(cacheHome->filePath("thumbnails")).toStdString();
        plain = round == 0 ? LoadInWindow(folder, {}, size)
                           : Best(plain, LoadInWindow(folder, {}, size));
        writing = round == 0 ? LoadInWindow(folder, cacheRoot, size)
                             : Best(writing, LoadInWindow(folder, cacheRoot, size));
    }
    Run resize;
    const std::string larger =
        argc > 4 ? std::string(argv[4])
                 : std::to_string(size.width() * 2) + 'x' + std::to_string(size.height() * 2);
    const Run cached = LoadInWindow(folder, cacheRoot, size, larger, &resize);
    BareRead bare;
    for (int round = 0; round < rounds; ++round) {
        const BareRead one = ReadPngsBare(cacheRoot + "/normal/");
        bare = round == 0 || one.seconds < bare.seconds ? one : bare;
    }

    QTemporaryDir slowFolder;
    QFile slowFile(slowFolder.filePath("a-slow.tga"));
    if (!slowFile.open(QIODevice::WriteOnly) || slowFile.write(slowpicture::Bytes()) <= 0)
        qFatal("cannot write %s", qPrintable(slowFile.fileName()));
    slowFile.close();
    for (std::size_t i = 0; i < std::min<std::size_t>(names->size(), 10); ++i)
        QFile::link(QFile::decodeName((folder + (*names)[i]).c_str()),
                    slowFolder.filePath(QFile::decodeName((*names)[i].c_str())));
    const Run slow =
        LoadInWindow(QFile::encodeName(slowFolder.path()).toStdString() + '/', {}, size);

    std::printf("%zu files at %dx%d, %d decode threads\n", names->size(), size.width(),
                size.height(), QThread::idealThreadCount());
    Print("load, no cache", plain);
    Print("load, writing the cache", writing);
    Print("load, cache valid", cached);
    Print("load, 10 files and a slow one", slow);
    Print(("size change to " + larger).c_str(), resize);
    std::printf("cost of writing the cache        %+7.1f %% (CPU %+.1f %%)  (goal <= 10 %%)\n",
                100.0 * (writing.seconds / plain.seconds - 1),
                100.0 * (writing.cpuSeconds / plain.cpuSeconds - 1));
    std::printf("valid cache faster than no cache %7.1f x (CPU %.1f x)  (goal >= 15 x)\n",
                plain.seconds / cached.seconds, plain.cpuSeconds / cached.cpuSeconds);
    std::printf("valid cache faster than writing  %7.1f x (CPU %.1f x)\n",
                writing.seconds / cached.seconds, writing.cpuSeconds / cached.cpuSeconds);
    if (bare.files > 0)
        std::printf(
            "bare libpng read of the %zu entries of the 128-pixel bucket, 2 threads: %.3f s "
            "(%.3f s CPU); valid cache against it %.1f x (CPU %.1f x)  (goal <= 1.5 x)\n",
            bare.files, bare.seconds, bare.cpuSeconds, cached.seconds / bare.seconds,
            cached.cpuSeconds / bare.cpuSeconds);
    std::printf("longest event gap                %7.1f ms, own %.1f ms  (goal <= 100 ms)\n",
                std::max({plain.longestGapMs, writing.longestGapMs, cached.longestGapMs,
                          slow.longestGapMs, resize.longestGapMs}),
                std::max({plain.longestOwnGapMs, writing.longestOwnGapMs, cached.longestOwnGapMs,
                          slow.longestOwnGapMs, resize.longestOwnGapMs}));
    return 0;
}
