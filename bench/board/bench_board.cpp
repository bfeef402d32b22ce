// Board model costs at 10,000 and 100,000 entries.
#include "board/entrylist.h"
#include "board/geometry.h"
#include "board/history.h"
#include "board/selection.h"
#include "board/sorting.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace tavrelo;

namespace {
EntryList MakeBoard(long n)
{
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i)
        entries.push_back(
            Entry{"/home/user/Bilder/Urlaub 2026/IMG_" + std::to_string(100000 + i) + ".JPG",
                  ThumbId(i + 2)});
    EntryList list;
    list.InsertBlock(0, std::move(entries));
    return list;
}

void IndexAtPoint(benchmark::State &state)
{
    const long n = state.range(0);
    const BoardGeometry g(100, 75, 770);
    long long y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.IndexAtPoint(300, y % 200000, 0, 0, n));
        y += 37;
    }
}

void PositionOf(benchmark::State &state)
{
    const long n = state.range(0);
    const BoardGeometry g(100, 75, 770);
    long i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.PositionOf(i));
        i = (i + 7919) % n;
    }
}

// A left click: one full pass over every entry.
void ClickEntryPass(benchmark::State &state)
{
    EntryList list = MakeBoard(state.range(0));
    SelectionAnchor anchor;
    long i = 0;
    for (auto _ : state) {
        ClickEntry(list, anchor, i, SelectMode::Select, false);
        i = (i + 7919) % list.Size();
    }
}

// A drop of 1,000 files into the middle of the board.
void InsertBlockOf1000(benchmark::State &state)
{
    EntryList list = MakeBoard(state.range(0));
    std::vector<Entry> block(1000);
    for (std::size_t k = 0; k < block.size(); ++k)
        block[k].path = "/tmp/dropped_" + std::to_string(k) + ".png";
    EntryList copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = list; // the old copy is freed outside the timing
        std::vector<Entry> b = block;
        state.ResumeTiming();
        copy.InsertBlock(copy.Size() / 2, std::move(b));
        benchmark::DoNotOptimize(copy.CursorIndex());
    }
}

// Highlights 1,000 entries spread over the board.
void Highlight1000(EntryList &list)
{
    const long step = list.Size() / 1000;
    for (long i = 0; i < list.Size(); i += step)
        list[i].state = SelectionState::Selected;
}

// A move of 1,000 scattered highlighted entries to the gap a drop or Ctrl+Right gives,
// recorded in the history: the same function serves the drag and the keyboard.
void Move1000Highlighted(benchmark::State &state)
{
    EntryList list = MakeBoard(state.range(0));
    Highlight1000(list);
    const BoardGeometry g(100, 75, 770);
    EntryList copy;
    History history;
    for (auto _ : state) {
        state.PauseTiming();
        copy = list;
        state.ResumeTiming();
        const long gap = g.IndexAtPoint(400, 3000, 0, 0, copy.Size());
        history.Push(MoveHighlighted(copy, gap));
        benchmark::DoNotOptimize(g.InnerHeight(copy.Size()));
    }
}

// Undoing that move.
void Undo1000Moved(benchmark::State &state)
{
    EntryList list = MakeBoard(state.range(0));
    Highlight1000(list);
    EntryList copy;
    History history;
    for (auto _ : state) {
        state.PauseTiming();
        copy = list;
        history.Push(MoveHighlighted(copy, copy.Size() / 2));
        state.ResumeTiming();
        history.Undo(copy);
        benchmark::DoNotOptimize(copy.CursorIndex());
    }
}

// Memory of 100 single moves on the board (Ctrl+Right of one entry, 100 times), as the
// history counts it and as the heap grew.
void HistoryOf100Moves(benchmark::State &state)
{
    EntryList list = MakeBoard(state.range(0));
    double counted = 0;
    double heap = 0;
    for (auto _ : state) {
        History history;
        const std::size_t start = mallinfo2().uordblks;
        for (long k = 0; k < 100; ++k) {
            const long from = (k * 997) % (list.Size() - 2);
            list[from].state = SelectionState::Selected;
            history.Push(MoveHighlighted(list, from + 2));
            list[from + 1].state = SelectionState::None;
        }
        heap = double(mallinfo2().uordblks - start);
        counted = double(history.Bytes());
    }
    state.counters["history_bytes"] = counted;
    state.counters["heap_bytes"] = heap;
}

void CursorIndexAfterMoves(benchmark::State &state)
{
    EntryList list = MakeBoard(state.range(0));
    long i = 0;
    for (auto _ : state) {
        list.SelectAt(i);
        benchmark::DoNotOptimize(list.CursorIndex());
        i = (i + 7919) % list.Size();
    }
}
// A whole board sorted after a load, as the sort command does it: the reordering, then
// applying it. The board starts shuffled; names come from a camera (IMG_1234.JPG) and a
// few folders, times are the ones read during the load.
void SortWholeBoard(benchmark::State &state, SortKey key)
{
    EntryList list = MakeBoard(state.range(0));
    std::mt19937 random(15);
    for (Entry &entry : list) {
        entry.captureTime = std::int64_t(random() % 100000000) * 1000000000;
        entry.modifiedTime = entry.captureTime + 1;
    }
    std::shuffle(list.begin(), list.end(), random);
    EntryList copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = list;
        state.ResumeTiming();
        ApplyReordering(copy, SortReordering(copy, key));
        benchmark::DoNotOptimize(copy[0].image);
    }
}

void SortByName(benchmark::State &state)
{
    SortWholeBoard(state, SortKey::Name);
}

void SortByCaptureTime(benchmark::State &state)
{
    SortWholeBoard(state, SortKey::CaptureTime);
}
} // namespace

BENCHMARK(IndexAtPoint)->Arg(10000)->Arg(100000);
BENCHMARK(PositionOf)->Arg(10000)->Arg(100000);
BENCHMARK(ClickEntryPass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(InsertBlockOf1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Move1000Highlighted)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(Undo1000Moved)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(HistoryOf100Moves)->Arg(100000)->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(SortByName)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SortByCaptureTime)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorIndexAfterMoves)->Arg(10000)->Arg(100000);

BENCHMARK_MAIN();
