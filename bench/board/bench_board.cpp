// Board model costs at 10,000 and 100,000 entries.
#include "board/entrylist.h"
#include "board/geometry.h"
#include "board/selection.h"
#include "board/sorting.h"

#include <benchmark/benchmark.h>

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
                  ThumbId(i + 2), 0});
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

// An internal move: remove 1,000 scattered selected entries, insert them as one block.
void Move1000Selected(benchmark::State &state)
{
    EntryList list = MakeBoard(state.range(0));
    const BoardGeometry g(100, 75, 770);
    EntryList copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = list;
        const long step = copy.Size() / 1000;
        for (long i = 0; i < copy.Size(); i += step)
            copy[i].state = 1;
        state.ResumeTiming();
        const long gap = g.IndexAtPoint(400, 3000, 0, 0, copy.Size());
        long before = 0;
        for (long i = 0; i < gap; ++i)
            before += copy[i].state != 0;
        std::vector<Entry> moved = copy.RemoveEntries(false);
        for (Entry &e : moved)
            e.state = 0;
        copy.InsertBlock(gap - before, std::move(moved));
        benchmark::DoNotOptimize(g.InnerHeight(copy.Size()));
    }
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
BENCHMARK(Move1000Selected)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SortByName)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SortByCaptureTime)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorIndexAfterMoves)->Arg(10000)->Arg(100000);

BENCHMARK_MAIN();
