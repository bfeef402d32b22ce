// What reading the capture time adds to loading a folder of photos.
//   tavrelo-bench-capturetime DIR [WxH]
// For every file, one thread: the thumbnail (LoadThumbnail) and the times (ReadFileTimes, from
// the file as the decode workers read them), each timed by the thread's CPU clock after a
// warm-up pass, so that other load on the machine hardly counts. Prints both totals, the cost
// of the times as a share of the thumbnails, and how many files had an EXIF capture time.
#include "../folderargs.h"
#include "fs/folderlisting.h"
#include "thumbnails/filetimes.h"
#include "thumbnails/thumbnail.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace {
double ThreadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
} // namespace

int main(int argc, char **argv)
{
    const std::optional<benchargs::FolderAndSize> args = benchargs::Parse(argc, argv, "DIR [WxH]");
    if (!args)
        return 2;
    const std::string &folder = args->folder;
    const QSize size = args->size;
    const auto names = tavrelo::ListFolderFiles(folder);
    if (!names) {
        std::fprintf(stderr, "cannot list %s\n", folder.c_str());
        return 1;
    }
    tavrelo::InitCaptureTimeReading();
    for (const std::string &name : *names) // warm-up: the files in the page cache
        tavrelo::ReadFileTimes(folder + name);
    double thumbs = 0, times = 0;
    long withExif = 0;
    for (const std::string &name : *names) {
        const std::string path = folder + name;
        double start = ThreadSeconds();
        const QImage image = tavrelo::LoadThumbnail(path, size, qRgb(255, 255, 255));
        thumbs += ThreadSeconds() - start;
        start = ThreadSeconds();
        const tavrelo::FileTimes t = tavrelo::ReadFileTimes(path);
        times += ThreadSeconds() - start;
        withExif += t.capture != t.modified;
    }
    std::printf("files %zu  with capture time %ld\n", names->size(), withExif);
    std::printf("thumbnails %.3f s (%.2f ms/file)  times %.4f s (%.3f ms/file)  share %.2f %%\n",
                thumbs, 1e3 * thumbs / double(names->size()), times,
                1e3 * times / double(names->size()), 100 * times / thumbs);
    return 0;
}
