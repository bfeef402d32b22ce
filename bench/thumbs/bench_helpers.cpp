// What the confined decoder helpers cost besides decoding:
//   tavrelo-bench-helpers [PHOTO_DIR]
// - start-up: a new helper's first answer minus a warm helper's answer, for a tiny picture;
// - hand-over: one tiny picture's round trip through a warm helper against decoding the same
//   descriptor in this process (wall and CPU per file, helper CPU included);
// - ending helpers after a cancel, with both helpers in the middle of a file;
// - with PHOTO_DIR: the same folder through the pool with helpers and in process, CPU seconds.
// The helper is $TAVRELO_DECODER, else the one of this build tree.
#include "../procstatus.h"
#include "fs/folderlisting.h"
#include "thumbnails/thumbnailpool.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace tavrelo;

namespace {

// Takes its own copy to sort, so the caller's samples keep their order. With an even count it
// returns the upper of the two middle values: of 20 samples, the one at index 10.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Linux lists children under the thread that started them, so every thread's list is read and the
// counts are added up; helpers started by pool threads would be missed in the main thread's list
// alone.
std::size_t Children()
{
    std::size_t count = 0;
    for (const QString &task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream list(("/proc/self/task/" + task + "/children").toStdString());
        // Extraction stops at the end of the list, and at once if the file could not be opened, as
        // when a thread ends during the walk; such a thread adds nothing.
        for (pid_t pid; list >> pid;)
            ++count;
    }
    return count;
}

DecodeRequest Request(QSize size)
{
    DecodeRequest request;
    request.width = std::uint32_t(size.width());
    request.height = std::uint32_t(size.height());
    return request;
}

DecoderSettings Settings()
{
    DecoderSettings settings;
    settings.program = benchargs::DecoderPath();
    return settings;
}

// Returns the CPU seconds one pass over the folder costs. An unlistable folder becomes an empty
// job list, so the result is then only the cost of setting up and ending the pool.
double FolderCpu(const std::string &folder, bool inProcess, QSize size)
{
    const auto names = ListFolderFiles(folder);
    std::vector<ThumbnailJob> jobs;
    for (const std::string &name : names.value_or(std::vector<std::string>{}))
        jobs.push_back({folder + name, true});
    // The inner scope destroys the pool before the second reading, because a helper's CPU time
    // counts only once it has ended and been reaped.
    const double before = benchargs::CpuSeconds();
    {
        DecoderSettings settings = Settings();
        settings.inProcess = inProcess;
        ThumbnailPool pool(0, ThumbnailCache({}), settings);
        pool.Start(jobs, size, 0);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            // Takes exactly one result per job; a wait that runs out yields NotReady and is
            // repeated, so a slow file is not mistaken for a finished one.
            while (pool.TakeWithin(1000).status == ThumbnailResult::Status::NotReady) {
            }
        }
    }
    return benchargs::CpuSeconds() - before;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    const QString tiny = dir.filePath(QStringLiteral("tiny.png"));
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.save(tiny, "PNG");
    // One open descriptor serves both the start-up and the hand-over measurement, so opening the
    // file is in none of the figures.
    const int fd = ::open(QFile::encodeName(tiny).constData(), O_RDONLY | O_CLOEXEC);
    const QSize size(100, 75);

    std::vector<double> startUp;
    for (int i = 0; i < 20; ++i) {
        DecoderProcess helper(Settings());
        QElapsedTimer clock;
        clock.start();
        // The first answer includes starting the helper, the second only a warm round trip. Their
        // difference is the start-up: 5300 us and then 300 us would give 5000 us.
        helper.Decode(fd, Request(size), -1);
        const double first = double(clock.nsecsElapsed()) / 1e3;
        clock.restart();
        helper.Decode(fd, Request(size), -1);
        startUp.push_back(first - double(clock.nsecsElapsed()) / 1e3);
    }
    std::printf("helper start-up      %.0f us (median of 20)\n", Median(startUp));

    constexpr int kFiles = 2000;
    {
        DecoderProcess helper(Settings());
        // Decoded once before the clock starts, so that the helper's start-up stays out of the
        // wall time.
        helper.Decode(fd, Request(size), -1);
        const double cpu = benchargs::CpuSeconds();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < kFiles; ++i)
            helper.Decode(fd, Request(size), -1);
        // Read before End(), so that waiting for the helper to end is not spread over the files.
        const double wall = double(clock.nsecsElapsed()) / 1e3 / kFiles;
        helper.End(); // reaped: its CPU time counts
        const double helperCpu = (benchargs::CpuSeconds() - cpu) * 1e6 / kFiles;
        // Declared outside the loop, so the same buffer is reused for all files.
        FileBuffer buffer;
        const double cpuHere = benchargs::CpuSeconds();
        clock.restart();
        for (int i = 0; i < kFiles; ++i) {
            DecodeDescriptor(fd, size, 0, buffer);
            FileCaptureTime(fd, buffer);
        }
        const double wallHere = double(clock.nsecsElapsed()) / 1e3 / kFiles;
        const double cpuHereUs = (benchargs::CpuSeconds() - cpuHere) * 1e6 / kFiles;
        // The hand-over is the round trip minus the same work done here: 400 us against 300 us
        // prints 100 us.
        std::printf("hand-over            %.0f us wall, %.0f us CPU per file "
                    "(round trip %.0f us / %.0f us CPU; in process %.0f us / %.0f us CPU)\n",
                    wall - wallHere, helperCpu - cpuHereUs, wall, helperCpu, wallHere, cpuHereUs);
    }

    {
        ::setenv("TAVRELO_DECODER_TEST_HOOKS", "1", 1);
        // Four jobs for two helpers: each gets a file to be stuck in, and further jobs are still
        // queued when the cancel comes.
        std::vector<ThumbnailJob> jobs;
        for (int i = 0; i < 4; ++i) {
            const QString path = dir.filePath(QStringLiteral("sleep%1").arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("TAVRELO-HOOK:sleep");
            file.close();
            jobs.push_back({QFile::encodeName(path).toStdString(), true});
        }
        std::vector<double> ends;
        for (int round = 0; round < 10; ++round) {
            ThumbnailPool pool(2, ThumbnailCache({}), Settings());
            pool.Start(jobs, size, 0);
            // Children() counts all of this process's children, so helpers of earlier measurements
            // and rounds must be gone, or this wait would end before both new ones exist.
            while (Children() < 2)
                ::usleep(1000);
            ::usleep(50'000);
            QElapsedTimer clock;
            clock.start();
            pool.Cancel();
            // Polls every 100 us, which limits how finely the end can be timed.
            while (Children() > 0)
                ::usleep(100);
            ends.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::printf("end after a cancel   %.2f ms until no helper is left (median of 10, two "
                    "helpers mid-file)\n",
                    Median(ends));
    }
    ::close(fd);

    if (argc > 1) {
        std::string folder = argv[1];
        // FolderCpu appends file names directly to the folder, so it has to end in a slash.
        if (folder.back() != '/')
            folder += '/';
        const double helpers = FolderCpu(folder, false, size);
        const double here = FolderCpu(folder, true, size);
        std::printf("folder CPU           %.2f s with helpers, %.2f s in process: %.3fx\n", helpers,
                    here, here > 0 ? helpers / here : 0);
    }
    return 0;
}
