// Loads a folder the way "Ordner laden" does and prints how fast the thumbnails come.
//   tavrelo-bench-thumbs DIR [WxH] [--list] [--any-extension] [--in-process]
// Prints files, images, placeholders, seconds, thumbnails per second, the CPU seconds of this
// process and its decoder helpers, and peak RSS; with --list also one line per file: its name
// and the thumbnail size, or "placeholder". --any-extension decodes every file, not only the
// app's image extensions, to measure formats such as .tif, .j2k and .ico on their own.
// --in-process decodes in the pool's threads instead of the confined helpers, to measure what
// the helpers cost. The helper is $TAVRELO_DECODER, else the one of this build tree.
#include "../procstatus.h"
#include "base/paths.h"
#include "board/extensions.h"
#include "fs/folderlisting.h"
#include "thumbnails/thumbnailpool.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

int main(int argc, char **argv)
{
    std::string folder;
    QSize size(100, 75);
    bool list = false;
    bool anyExtension = false;
    bool inProcess = false;
    for (int i = 1; i < argc; ++i) {
        int w = 0, h = 0;
        char rest = 0;
        if (std::strcmp(argv[i], "--list") == 0)
            list = true;
        else if (std::strcmp(argv[i], "--any-extension") == 0)
            anyExtension = true;
        else if (std::strcmp(argv[i], "--in-process") == 0)
            inProcess = true;
        else if (!folder.empty() && std::sscanf(argv[i], "%dx%d%c", &w, &h, &rest) == 2 && w > 0
                 && h > 0)
            size = QSize(w, h);
        else if (folder.empty())
            folder = argv[i];
        else {
            std::fprintf(stderr, "usage: %s DIR [WxH] [--list] [--any-extension] [--in-process]\n",
                         argv[0]);
            return 2;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: %s DIR [WxH] [--list] [--any-extension] [--in-process]\n",
                     argv[0]);
        return 2;
    }
    if (folder.back() != '/')
        folder += '/';

    QElapsedTimer clock;
    clock.start();
    const auto names = tavrelo::ListFolderFiles(folder);
    if (!names) {
        std::fprintf(stderr, "cannot list %s\n", folder.c_str());
        return 1;
    }
    std::vector<tavrelo::ThumbnailJob> jobs;
    for (const std::string &name : *names) {
        const std::string path = folder + name;
        jobs.push_back({path, anyExtension || tavrelo::HasImageExtension(path)});
    }
    tavrelo::DecoderSettings decoder;
    decoder.program = benchargs::DecoderPath();
    decoder.inProcess = inProcess;
    std::optional<tavrelo::ThumbnailPool> pool(std::in_place, 0, tavrelo::ThumbnailCache({}),
                                               decoder);
    pool->Start(jobs, size, qRgb(240, 240, 240));
    std::size_t images = 0;
    double peakWithHelpers = 0;
    std::size_t taken = 0;
    for (const tavrelo::ThumbnailJob &job : jobs) {
        if ((taken++ & 255) == 0)
            peakWithHelpers = std::max(peakWithHelpers, benchargs::RssWithChildrenMb());
        tavrelo::ThumbnailResult result = pool->TakeWithin(1000);
        while (result.status == tavrelo::ThumbnailResult::Status::NotReady)
            result = pool->TakeWithin(1000);
        const QImage &image = result.image;
        if (!image.isNull())
            ++images;
        if (list) {
            if (image.isNull())
                std::printf("%s\tplaceholder\n", tavrelo::FilePart(job.path).c_str());
            else
                std::printf("%s\t%dx%d\n", tavrelo::FilePart(job.path).c_str(), image.width(),
                            image.height());
        }
    }
    pool.reset(); // its helpers end and are reaped, so that their CPU time counts
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("files         %zu\n", jobs.size());
    std::printf("images        %zu\n", images);
    std::printf("placeholders  %zu\n", jobs.size() - images);
    std::printf("seconds       %.3f\n", seconds);
    std::printf("thumbnails/s  %.1f\n", seconds > 0 ? double(jobs.size()) / seconds : 0.0);
    std::printf("CPU seconds   %.3f (%s)\n", benchargs::CpuSeconds(),
                inProcess ? "in process" : "with the decoder helpers");
    std::printf("peak RSS      %.1f MB (this process)\n", benchargs::PeakRssMb());
    if (!inProcess)
        std::printf("peak RSS      %.1f MB (with the helpers, sampled every 256 files)\n",
                    peakWithHelpers);
    std::printf("size          %dx%d, %d threads\n", size.width(), size.height(),
                QThread::idealThreadCount());
    return 0;
}
