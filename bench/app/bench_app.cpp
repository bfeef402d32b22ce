// The board at scale, on the offscreen platform: relayout after a resize, one full repaint of
// the viewport, memory per entry, and loading a folder of photos through "Ordner laden".
//   tavrelo-bench-app [--photos DIR] [benchmark flags]
// The load benchmark uses the photos in DIR; when DIR is missing or empty it first fills it
// with 500 JPEG photos (1600 x 1200), so tavrelo-bench-thumbs can be run on the same folder.
// Without --photos they go to a temporary folder.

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
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstring>
#include <memory>
#include <string>

using namespace tavrelo;

namespace {

using benchargs::FolderDialogs;

struct Board
{
    // The fake entries share one picture: no budget, so none is compacted.
    explicit Board(long entries)
        : state(qRgb(239, 239, 239), SIZE_MAX)
        , window(state, &dialogs)
    {
        Fill(state, entries);
        window.resize(800, 600);
        window.show();
        QCoreApplication::processEvents();
        window.Controller().LayoutEntries();
    }

    // Fake entries sharing one thumbnail's pixels: the figures are about the board.
    static void Fill(AppState &state, long entries)
    {
        QImage image(state.thumbSize, QImage::Format_RGB32);
        image.fill(qRgb(40, 120, 200));
        const QPixmap pixmap = QPixmap::fromImage(image);
        std::vector<Entry> block;
        block.reserve(static_cast<std::size_t>(entries));
        for (long i = 0; i < entries; ++i) {
            block.push_back(
                Entry{"/home/user/Bilder/Urlaub 2024/IMG_" + std::to_string(100000 + i) + ".JPG",
                      state.thumbs.Add(pixmap),
                      i % 3 == 0 ? SelectionState::Selected : SelectionState::None});
        }
        state.list.InsertBlock(0, std::move(block));
    }

    FolderDialogs dialogs;
    AppState state;
    MainWindow window;
};

void BM_Relayout(benchmark::State &bench)
{
    Board board(bench.range(0));
    BoardView *view = board.window.Board();
    int flip = 0;
    for (auto _ : bench) {
        // The board's part of OnResize: a new size and inner width (7 <-> 6 per row).
        const int w = (flip ^= 1) ? 800 : 700;
        view->setGeometry(5, 5, w - 10, 565);
        view->SetInnerWidth(w - 30);
        board.window.Controller().LayoutEntries();
    }
    bench.counters["entries"] = double(board.state.list.Size());
}
BENCHMARK(BM_Relayout)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ResizeWindow(benchmark::State &bench)
{
    // The whole window: controls moved, board relaid out and repainted.
    Board board(bench.range(0));
    int flip = 0;
    for (auto _ : bench) {
        board.window.resize((flip ^= 1) ? 800 : 700, 600);
        QCoreApplication::processEvents();
        board.window.repaint();
    }
}
BENCHMARK(BM_ResizeWindow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_Repaint(benchmark::State &bench)
{
    Board board(bench.range(0));
    BoardView *view = board.window.Board();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    for (auto _ : bench)
        view->viewport()->repaint();
    bench.counters["cells"] = double(7 * (565 / 103 + 2));
}
BENCHMARK(BM_Repaint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A drag of 1,000 selected entries dropped on the board: the model and layout work after
// the drag call returns. Nothing is decoded: the entries keep their thumbnails.
void BM_DragMove1000(benchmark::State &bench)
{
    Board board(bench.range(0));
    BoardView *view = board.window.Board();
    const long step = board.state.list.Size() / 1000;
    for (auto _ : bench) {
        bench.PauseTiming();
        for (long i = 0; i < board.state.list.Size(); ++i)
            board.state.list[i].state =
                i % step == 0 ? SelectionState::Selected : SelectionState::None;
        bench.ResumeTiming();
        board.window.Controller().MoveSelectedTo(view->IndexAt(view->ImageRect(2).center()));
    }
    bench.counters["pixmaps"] = double(board.state.thumbs.Count());
}
BENCHMARK(BM_DragMove1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Highlights 1,000 entries spread over the board, nothing else.
void Highlight1000(AppState &state)
{
    const long step = state.list.Size() / 1000;
    for (long i = 0; i < state.list.Size(); ++i)
        state.list[i].state = i % step == 0 ? SelectionState::Selected : SelectionState::None;
}

void PressKey(Board &board, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    board.window.Controller().HandleKey(&event);
}

// Ctrl+Home with 1,000 entries highlighted all over the board: the whole key press, from the
// event to the laid out board, moving nearly every entry. Nothing is decoded.
void BM_KeyMove1000(benchmark::State &bench)
{
    Board board(bench.range(0));
    for (auto _ : bench) {
        bench.PauseTiming();
        Highlight1000(board.state);
        bench.ResumeTiming();
        PressKey(board, Qt::Key_Home, Qt::ControlModifier);
    }
    bench.counters["pixmaps"] = double(board.state.thumbs.Count());
}
BENCHMARK(BM_KeyMove1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Ctrl+Z of that move.
void BM_KeyUndoMove1000(benchmark::State &bench)
{
    Board board(bench.range(0));
    for (auto _ : bench) {
        bench.PauseTiming();
        Highlight1000(board.state);
        PressKey(board, Qt::Key_Home, Qt::ControlModifier);
        bench.ResumeTiming();
        PressKey(board, Qt::Key_Z, Qt::ControlModifier);
    }
}
BENCHMARK(BM_KeyUndoMove1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_MemoryPerEntry(benchmark::State &bench)
{
    const long entries = bench.range(0);
    double perEntry = 0;
    for (auto _ : bench) {
        AppState state(qRgb(239, 239, 239), SIZE_MAX);
        const std::size_t before = mallinfo2().uordblks;
        Board::Fill(state, entries);
        const std::size_t after = mallinfo2().uordblks;
        perEntry = double(after - before) / double(entries);
    }
    // Everything an entry costs except its thumbnail's pixels (shared here): the entry, its
    // path, its slot in the thumbnail store.
    bench.counters["bytes_per_entry"] = perEntry;
}
BENCHMARK(BM_MemoryPerEntry)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void MakePhotos(const QString &folder, int count)
{
    QRandomGenerator random(42);
    for (int i = 0; i < count; ++i) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 1600, 1200);
        gradient.setColorAt(0, QColor::fromHsv(random.bounded(360), 200, 220));
        gradient.setColorAt(1, QColor::fromHsv(random.bounded(360), 200, 90));
        painter.fillRect(image.rect(), gradient);
        for (int k = 0; k < 40; ++k) {
            painter.setBrush(QColor::fromHsv(random.bounded(360), 180, 160 + random.bounded(90)));
            painter.drawEllipse(random.bounded(1600), random.bounded(1200),
                                50 + random.bounded(300), 50 + random.bounded(300));
        }
        painter.end();
        image.save(QStringLiteral("%1/IMG_%2.JPG").arg(folder).arg(i, 4, 10, QLatin1Char('0')),
                   "JPG", 90);
    }
}

void BM_LoadFolder(benchmark::State &bench, QString folder)
{
    std::unique_ptr<QTemporaryDir> made;
    if (folder.isEmpty()) {
        made = std::make_unique<QTemporaryDir>();
        folder = made->path();
    }
    if (QDir(folder).isEmpty(QDir::Files)) {
        QDir().mkpath(folder);
        MakePhotos(folder, 500);
    }
    Board board(0);
    board.dialogs.folder = QFile::encodeName(folder).toStdString() + '/';
    long files = 0;
    for (auto _ : bench) {
        board.window.Controller().LoadFolder();
        files = board.state.list.Size();
    }
    bench.counters["files"] = double(files);
    bench.counters["thumbnails_per_s"] =
        benchmark::Counter(double(files), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchargs::UseBuildDecoder();
    QString photos;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--photos") == 0) {
            photos = QString::fromLocal8Bit(argv[i + 1]);
            for (int k = i; k + 2 <= argc; ++k)
                argv[k] = argv[k + 2];
            argc -= 2;
            break;
        }
    }
    QApplication application(argc, argv);
    benchmark::RegisterBenchmark("BM_LoadFolder", BM_LoadFolder, photos)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
