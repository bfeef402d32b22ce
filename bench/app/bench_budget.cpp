// Thumbnails beyond the pixel budget, on the offscreen platform:
//   - one full repaint of an 800x600 board viewport whose thumbnails are all compact, at
//     100x75 and 256x192;
//   - scrolling a 100,000-entry board from top to bottom, a screen per 16 ms frame with the
//     event loop running between frames: the slowest frame, the frames over 16 ms and the
//     frames that found compact thumbnails to decode;
//   - with --load N: "Ordner laden" on a folder of N 640x480 JPEGs at 100x75 and at 200x150,
//     each in a fresh process with an empty thumbnail cache: peak RSS and seconds, beside
//     tavrelo-bench-thumbs on the same folder.
//   tavrelo-bench-budget [--load N] [--folder DIR] [benchmark flags]
// The folder holds 64 generated JPEGs and hard links to them under other names (every name
// is an entry of its own); it is made when it has fewer than N files, in a temporary folder
// without --folder.

#include "../procstatus.h"
#include "app/appstate.h"
#include "app/boardcontroller.h"
#include "app/boardview.h"
#include "app/dialogs.h"
#include "app/mainwindow.h"
#include "folderdialogs.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace tavrelo;

namespace {

using benchargs::FolderDialogs;

// A photo-like picture: a gradient, overlapping discs and grain.
QImage MakePhoto(QSize size, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv(random.bounded(360), 200, 220));
    gradient.setColorAt(1, QColor::fromHsv(random.bounded(360), 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 40; ++k) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), 180, 160 + random.bounded(90)));
        painter.drawEllipse(random.bounded(size.width()), random.bounded(size.height()),
                            size.width() / 30 + random.bounded(size.width() / 5),
                            size.width() / 30 + random.bounded(size.width() / 5));
    }
    painter.end();
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int grain = int(random.bounded(9)) - 4;
            row[x] = qRgb(std::clamp(qRed(row[x]) + grain, 0, 255),
                          std::clamp(qGreen(row[x]) + grain, 0, 255),
                          std::clamp(qBlue(row[x]) + grain, 0, 255));
        }
    }
    return image;
}

struct Board
{
    Board(QSize thumbSize, std::size_t budget)
        : state(qRgb(239, 239, 239), budget)
        , window(state, &dialogs)
    {
        state.thumbSize = thumbSize;
        state.RebuildPlaceholder();
        window.resize(800, 600);
        window.show();
        QCoreApplication::processEvents();
    }

    // entries with their own thumbnails, drawn from 64 distinct pictures.
    void Fill(long entries)
    {
        std::vector<QImage> pictures;
        for (quint32 k = 0; k < 64; ++k) {
            pictures.push_back(
                MakePhoto(QSize(640, 480), k)
                    .scaled(state.thumbSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
        std::vector<Entry> block;
        block.reserve(std::size_t(entries));
        for (long i = 0; i < entries; ++i) {
            block.push_back(Entry{"/home/user/Bilder/IMG_" + std::to_string(100000 + i) + ".JPG",
                                  state.Adopt(pictures[std::size_t(i) % pictures.size()])});
        }
        state.list.InsertBlock(0, std::move(block));
        window.Controller().LayoutEntries();
        // The board's viewport, not the window, is 800 x 600.
        for (int round = 0; round < 3; ++round) { // scroll bars come and go with the size
            const QSize viewport = window.Board()->viewport()->size();
            window.resize(window.size() + QSize(800, 600) - viewport);
            QCoreApplication::processEvents();
        }
    }

    // Entries in the rows the view shows now that are held only in their compact form.
    long CompactInView() const
    {
        const BoardView *view = window.Board();
        const BoardGeometry geometry = view->Geometry();
        const long long top = view->ScrollOffset().y();
        const long first = long(geometry.RowAt(top) * geometry.Columns());
        const long end = std::min(
            state.list.Size(),
            long((geometry.RowAt(top + view->viewport()->height() - 1) + 1) * geometry.Columns()));
        long compact = 0;
        for (long i = std::max(0L, first); i < end; ++i)
            compact += state.thumbs.IsCompact(state.list[i].image);
        return compact;
    }

    FolderDialogs dialogs;
    AppState state;
    MainWindow window;
};

// A budget of one byte keeps only the last picture asked for decoded: every repaint decodes
// every visible thumbnail from its compact form.
void BM_PaintCompact(benchmark::State &bench)
{
    Board board(QSize(int(bench.range(0)), int(bench.range(1))), 1);
    board.Fill(2000);
    BoardView *view = board.window.Board();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    for (auto _ : bench)
        view->viewport()->repaint();
    bench.counters["compact_bytes_per_entry"] =
        double(board.state.thumbs.CompactBytes()) / double(board.state.thumbs.Count());
    bench.counters["viewport_w"] = view->viewport()->width();
    bench.counters["viewport_h"] = view->viewport()->height();
}
BENCHMARK(BM_PaintCompact)->Args({100, 75})->Args({256, 192})->Unit(benchmark::kMillisecond);

// This thread's CPU time: frame figures that other load on the machine does not inflate.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The real budget, 100,000 entries: the top of the board is compact after filling. One
// iteration scrolls from top to bottom a screen per frame. Each frame is painted at once,
// then the event loop runs for the rest of its 16 ms, as it would between frames.
void BM_ScrollWholeBoard(benchmark::State &bench)
{
    Board board(QSize(int(bench.range(0)), int(bench.range(1))), ThumbStore::DefaultBudget());
    QElapsedTimer fill;
    fill.start();
    board.Fill(100000);
    const double fillSeconds = fill.nsecsElapsed() / 1e9;
    BoardView *view = board.window.Board();
    QScrollBar *bar = view->verticalScrollBar();
    double slowest = 0;
    double slowestCpu = 0;
    long frames = 0;
    long late = 0;
    long lateCpu = 0;
    long decoding = 0;
    for (auto _ : bench) {
        bar->setValue(0);
        QCoreApplication::processEvents();
        for (int value = 0;; value += bar->pageStep()) {
            QElapsedTimer frame;
            frame.start();
            const double cpuBefore = ThreadCpuMs();
            bar->setValue(value);
            decoding += board.CompactInView() > 0;
            view->viewport()->repaint();
            const double ms = frame.nsecsElapsed() / 1e6;
            const double cpuMs = ThreadCpuMs() - cpuBefore;
            slowest = std::max(slowest, ms);
            slowestCpu = std::max(slowestCpu, cpuMs);
            late += ms > 16.0;
            lateCpu += cpuMs > 16.0;
            ++frames;
            if (value >= bar->maximum())
                break;
            QCoreApplication::processEvents(QEventLoop::AllEvents,
                                            std::max(1, 16 - int(frame.elapsed())));
        }
    }
    bench.counters["frames"] = double(frames);
    bench.counters["slowest_ms"] = slowest;
    bench.counters["over_16ms"] = double(late);
    bench.counters["slowest_cpu_ms"] = slowestCpu;
    bench.counters["over_16ms_cpu"] = double(lateCpu);
    bench.counters["frames_decoding"] = double(decoding);
    bench.counters["fill_s"] = fillSeconds;
    bench.counters["decoded_MB"] = double(board.state.thumbs.DecodedBytes()) / 1e6;
    bench.counters["compact_MB"] = double(board.state.thumbs.CompactBytes()) / 1e6;
}
BENCHMARK(BM_ScrollWholeBoard)
    ->Args({100, 75})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// --- Loading a folder, each load in a process of its own --------------------------------

// The child: "Ordner laden" at size in a window, then one line of figures.
int LoadChild(const QString &folder, const QString &size)
{
    FolderDialogs dialogs;
    // With the desktop's cache, as a user has it (empty: RunChild gives each child its own).
    AppState state(qRgb(239, 239, 239), ThumbStore::DefaultBudget(),
                   ThumbnailCache(ThumbnailCache::DefaultRoot()));
    MainWindow window(state, &dialogs);
    window.resize(800, 600);
    window.show();
    QCoreApplication::processEvents();
    window.Controller().ApplyThumbSize(size.toStdString());
    dialogs.folder = QFile::encodeName(folder).toStdString() + '/';
    QElapsedTimer clock;
    clock.start();
    window.Controller().LoadFolder();
    window.Board()->viewport()->repaint();
    std::printf("%ld entries, %.1f s, peak RSS %.0f MB, decoded %.0f MB, compact %.0f MB\n",
                state.list.Size(), clock.nsecsElapsed() / 1e9, benchargs::PeakRssMb(),
                state.thumbs.DecodedBytes() / 1048576.0, state.thumbs.CompactBytes() / 1048576.0);
    return 0;
}

void MakeFolder(const QString &folder, long files)
{
    QDir().mkpath(folder);
    const long have = long(QDir(folder).entryList(QDir::Files).size());
    if (have >= files)
        return;
    std::vector<QByteArray> originals;
    for (int k = 0; k < 64; ++k) {
        const QString path = QStringLiteral("%1/IMG_%2.JPG").arg(folder).arg(k, 6, 10, QChar('0'));
        if (!QFile::exists(path))
            MakePhoto(QSize(640, 480), quint32(1000 + k)).save(path, "JPG", 90);
        originals.push_back(QFile::encodeName(path));
    }
    for (long i = 64; i < files; ++i) {
        const QByteArray link = QFile::encodeName(
            QStringLiteral("%1/IMG_%2.JPG").arg(folder).arg(i, 6, 10, QChar('0')));
        if (::link(originals[std::size_t(i % 64)].constData(), link.constData()) != 0
            && errno != EEXIST) {
            std::perror("link");
            return;
        }
    }
}

// CPU seconds of the children waited for so far.
double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The child's output and the CPU time it took (which other load on the machine inflates
// less than the seconds).
QString RunChild(const QString &program, const QStringList &arguments)
{
    const double cpuBefore = ChildrenCpuSeconds();
    QTemporaryDir cache;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.waitForFinished(-1);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed()
           + QStringLiteral("\n    CPU %1 s").arg(ChildrenCpuSeconds() - cpuBefore, 0, 'f', 1);
}

void LoadFigures(long files, QString folder)
{
    std::unique_ptr<QTemporaryDir> made;
    if (folder.isEmpty()) {
        made = std::make_unique<QTemporaryDir>();
        folder = made->path();
    }
    MakeFolder(folder, files);
    const QString self = QCoreApplication::applicationFilePath();
    const QString thumbs =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../thumbs/tavrelo-bench-thumbs");
    for (const char *size : {"100x75", "200x150"}) {
        std::printf("load %s window: %s\n", size,
                    qPrintable(RunChild(self, {"--load-child", folder, size})));
        if (QFile::exists(thumbs)) {
            std::printf("load %s thumbs bench: %s\n", size,
                        qPrintable(RunChild(thumbs, {folder, size})));
        }
        std::fflush(stdout);
    }
}

// Takes "--name value" out of argv.
QString TakeOption(int &argc, char **argv, const char *name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            const QString value = QString::fromLocal8Bit(argv[i + 1]);
            for (int k = i; k + 2 <= argc; ++k)
                argv[k] = argv[k + 2];
            argc -= 2;
            return value;
        }
    }
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchargs::UseBuildDecoder();
    if (argc == 4 && std::strcmp(argv[1], "--load-child") == 0) {
        QApplication application(argc, argv);
        return LoadChild(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]));
    }
    const long files = TakeOption(argc, argv, "--load").toLong();
    const QString folder = TakeOption(argc, argv, "--folder");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (files > 0)
        LoadFigures(files, folder);
    return 0;
}
