// The larger view on large JPEGs, in the real window (offscreen unless a platform is set):
//   tavrelo-bench-largerview [JPEG_DIR [FILES [WIDTHxHEIGHT]]]
// - open: from Open() to the painted thumbnail, scaled up (goal: within a 16 ms frame);
// - full picture: from Open() (a helper to start) and from a jump to a photo not decoded
//   ahead (helper on standby) until the full picture is in, against a bare libjpeg-turbo
//   decode of the same file at the same DCT scale in this process (goal: 1.2x);
// - step: Right to a neighbour decoded ahead, to the painted full picture (goal: 16 ms).
// Medians over the files; ratios are medians of each file's own ratio. Defaults:
// /work/bench-corpus/corpus/jpeg12mp, 12 files, a window of 1600 x 1000.
#include "../procstatus.h"
#include "app/appstate.h"
#include "app/boardcontroller.h"
#include "app/largerview.h"
#include "app/mainwindow.h"
#include "fs/folderlisting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <ctime>
#include <vector>

#include <unistd.h>

using namespace tavrelo;

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Ms(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// CPU time of this thread in ms: on a busy machine the wall time of a paint says more about
// the other processes than about the paint.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct BareError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Decodes path at the smallest DCT scale (1/8, 1/4, 1/2, 1) that still covers the picture
// fitted into area, as the program's decoder picks it; the wall time in ms, or -1.
double BareDecode(const std::string &path, QSize area, QSize *decoded)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return -1;
    std::vector<unsigned char> bytes;
    unsigned char chunk[1 << 16];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);

    QElapsedTimer clock;
    clock.start();
    jpeg_decompress_struct info{};
    BareError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<BareError *>(common->err)->jump, 1);
    };
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return -1;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const QSize fitted =
        QSize(int(info.image_width), int(info.image_height)).scaled(area, Qt::KeepAspectRatio);
    info.out_color_space = JCS_EXT_BGRX;
    info.scale_num = 1;
    info.scale_denom = 1;
    for (unsigned denom : {8u, 4u, 2u}) {
        if ((long(info.image_width) + denom - 1) / denom >= fitted.width()
            && (long(info.image_height) + denom - 1) / denom >= fitted.height()) {
            info.scale_denom = denom;
            break;
        }
    }
    jpeg_start_decompress(&info);
    std::vector<unsigned char> pixels(std::size_t(info.output_width) * info.output_height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + std::size_t(info.output_scanline) * info.output_width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    *decoded = QSize(int(info.output_width), int(info.output_height));
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Ms(clock);
}

// Runs the event loop until done() or limitMs pass; the time it took in ms, -1 on a timeout.
template <typename Done> double Until(Done done, int limitMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return Ms(clock);
}

void Key(LargerView *view, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchargs::UseBuildDecoder();
    QApplication application(argc, argv);
    std::string folder = argc > 1 ? argv[1] : "/work/bench-corpus/corpus/jpeg12mp";
    if (folder.back() != '/')
        folder += '/';
    const int wanted = argc > 2 ? std::max(3, std::atoi(argv[2])) : 12;
    QSize window(1600, 1000);
    if (argc > 3)
        std::sscanf(argv[3], "%dx%d", &window.rwidth(), &window.rheight());

    std::vector<std::string> paths;
    for (const std::string &name : ListFolderFiles(folder).value_or(std::vector<std::string>{})) {
        if (int(paths.size()) < wanted && name.size() > 4
            && (name.ends_with(".jpg") || name.ends_with(".JPG")))
            paths.push_back(folder + name);
    }
    if (paths.size() < 3) {
        std::fprintf(stderr, "need at least 3 JPEGs in %s\n", folder.c_str());
        return 1;
    }

    AppState state(qRgb(240, 240, 240));
    MainWindow main(state);
    main.resize(window);
    main.show();
    main.Controller().AddFiles(paths, std::nullopt);
    auto *view = main.findChild<LargerView *>();
    const long count = state.list.Size();

    std::vector<double> open, openCpu, fullCold, fullWarm, bareCold, bareWarm, step, stepCpu;
    QSize request, decoded;
    for (long i = 1; i + 1 < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        double cpu = ThreadCpuMs();
        view->Open(i);
        view->repaint();
        open.push_back(Ms(clock));
        openCpu.push_back(ThreadCpuMs() - cpu);
        const double full = Until([&] { return view->ShowsFullPicture(); });
        fullCold.push_back(full < 0 ? full : full + open.back());
        request = view->RequestSize();
        bareCold.push_back(BareDecode(state.list[i].path, request, &decoded));

        // The neighbours decoded ahead, a step is a paint.
        Until([&] { return view->HeldPictures() == 3; });
        clock.restart();
        cpu = ThreadCpuMs();
        Key(view, Qt::Key_Right);
        view->repaint();
        step.push_back(view->ShowsFullPicture() ? Ms(clock) : -1);
        stepCpu.push_back(ThreadCpuMs() - cpu);

        // A jump far away, with the helper on standby.
        Until([&] { return view->HeldPictures() == 3; });
        const bool home = i > count / 2;
        clock.restart();
        Key(view, home ? Qt::Key_Home : Qt::Key_End);
        const double warm = Until([&] { return view->ShowsFullPicture(); });
        fullWarm.push_back(warm);
        bareWarm.push_back(BareDecode(state.list[home ? 0 : count - 1].path, request, &decoded));
        view->Close();
        Until([&] { return state.pool.HelperPids().empty(); });
    }

    // Each full picture against the bare decode of the same file, right after it: the median
    // of these ratios is what load and the two jump targets (first and last file) shake least.
    const auto ratios = [](const std::vector<double> &ours, const std::vector<double> &bare) {
        std::vector<double> each;
        for (std::size_t k = 0; k < ours.size() && k < bare.size(); ++k)
            if (ours[k] > 0 && bare[k] > 0)
                each.push_back(ours[k] / bare[k]);
        return Median(each);
    };
    const double bare = Median(bareCold);
    std::printf(
        "larger view of %zu JPEGs from %s, window %dx%d, picture area %dx%d, bare decode at "
        "%dx%d\n",
        open.size(), folder.c_str(), window.width(), window.height(), request.width(),
        request.height(), decoded.width(), decoded.height());
    std::printf("open, thumbnail painted        %6.2f ms (median; max %.2f; CPU %.2f; goal 16)\n",
                Median(open), *std::max_element(open.begin(), open.end()), Median(openCpu));
    std::printf("full picture, helper to start  %6.1f ms (median), bare libjpeg-turbo %.1f ms: "
                "%.2fx\n",
                Median(fullCold), bare, ratios(fullCold, bareCold));
    std::printf("full picture, helper standing  %6.1f ms (median), bare libjpeg-turbo %.1f ms: "
                "%.2fx (goal 1.2x)\n",
                Median(fullWarm), Median(bareWarm), ratios(fullWarm, bareWarm));
    std::printf("step to a neighbour ahead      %6.2f ms (median; max %.2f; CPU %.2f; goal 16)\n",
                Median(step), *std::max_element(step.begin(), step.end()), Median(stepCpu));
    return 0;
}
