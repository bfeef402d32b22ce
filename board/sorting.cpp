/*
 * Computes rearrangements of the board as lists of indices, then applies, inverts or records them.
 * A sort or reversal first picks the positions it may touch and orders a copy of those indices by
 * the entries behind them, so the list is only read until ApplyReordering moves entries.
 * ReorderStep applies a step at once and pairs it with its inverse for the history. Indices refer
 * to the list as it stood when the step was computed, so the step has to be applied before the
 * list changes in another way.
 */
#include "sorting.h"

#include "base/naturalorder.h"
#include "base/paths.h"
#include "selection.h"

#include <algorithm>
#include <string_view>

namespace tavrelo {

namespace {

// Unknown times compare greater than every known time.
bool EarlierTime(std::int64_t a, std::int64_t b)
{
    // Two unknown times give false both ways and so count as equal, which keeps this a strict weak
    // order, as std::stable_sort requires.
    if (a == kNoTime || b == kNoTime)
        return a != kNoTime && b == kNoTime;
    return a < b;
}

// The file name in natural order, then the whole path. Keys are made once per entry, in one
// buffer; the full comparison only runs where two keys are equal.
void SortByName(const EntryList &list, std::vector<long> &indices)
{
    struct Item
    {
        std::size_t offset;
        std::size_t length;
        long index;
    };
    std::string keys;
    std::vector<Item> items;
    items.reserve(indices.size());
    for (const long i : indices) {
        const std::size_t offset = keys.size();
        AppendNaturalSortKey(keys, FilePartView(list[i].path));
        items.push_back({offset, keys.size() - offset, i});
    }
    // Taken after the last append, because growing keys may move its characters. Items hold
    // offsets rather than views for the same reason.
    const std::string_view all(keys);
    std::stable_sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
        if (const int c = all.substr(a.offset, a.length).compare(all.substr(b.offset, b.length)))
            return c < 0;
        const std::string &pa = list[a.index].path;
        const std::string &pb = list[b.index].path;
        if (const int c = NaturalCompare(FilePartView(pa), FilePartView(pb)))
            return c < 0;
        return NaturalCompare(pa, pb) < 0;
    });
    for (std::size_t k = 0; k < items.size(); ++k)
        indices[k] = items[k].index;
}

} // namespace

std::vector<long> SortPositions(const EntryList &list)
{
    std::vector<long> positions;
    for (long i = 0; i < list.Size(); ++i) {
        if (IsHighlighted(list[i].state))
            positions.push_back(i);
    }
    if (positions.empty()) {
        positions.resize(static_cast<std::size_t>(list.Size()));
        for (long i = 0; i < list.Size(); ++i)
            positions[static_cast<std::size_t>(i)] = i;
    }
    return positions;
}

Reordering SortReordering(const EntryList &list, SortKey key)
{
    Reordering step;
    step.positions = SortPositions(list);
    step.sources = step.positions;
    std::vector<long> &s = step.sources;
    switch (key) {
    case SortKey::Name:
        SortByName(list, s);
        break;
    case SortKey::CaptureTime:
        std::stable_sort(s.begin(), s.end(), [&list](long a, long b) {
            return EarlierTime(list[a].captureTime, list[b].captureTime);
        });
        break;
    case SortKey::ModifiedTime:
        std::stable_sort(s.begin(), s.end(), [&list](long a, long b) {
            return EarlierTime(list[a].modifiedTime, list[b].modifiedTime);
        });
        break;
    }
    return step;
}

Reordering ReverseReordering(const EntryList &list)
{
    Reordering step;
    step.positions = SortPositions(list);
    step.sources.assign(step.positions.rbegin(), step.positions.rend());
    return step;
}

bool ApplyReordering(EntryList &list, const Reordering &step)
{
    // Ranges and lengths are checked before the first move. That sources permutes positions is
    // left to the caller.
    const auto inList = [&list](long i) { return i >= 0 && i < list.Size(); };
    if (step.positions.size() != step.sources.size()
        || !std::all_of(step.positions.begin(), step.positions.end(), inList)
        || !std::all_of(step.sources.begin(), step.sources.end(), inList))
        return false;
    // Every moving entry leaves the list before one is put back, since a direct write could
    // overwrite an entry still to be moved. With positions 0 1 2 and sources 2 0 1, moving holds
    // the old entries 2, 0, 1, which then land at 0, 1, 2.
    std::vector<Entry> moving;
    moving.reserve(step.sources.size());
    for (const long from : step.sources)
        moving.push_back(std::move(list[from]));
    for (std::size_t k = 0; k < moving.size(); ++k)
        list[step.positions[k]] = std::move(moving[k]);
    return true;
}

Reordering InvertReordering(const Reordering &step)
{
    // Entry from sources[k] went to positions[k]; back, the entry at positions[k] returns to
    // sources[k]. Keep positions ascending.
    std::vector<std::size_t> byTarget(step.sources.size());
    for (std::size_t k = 0; k < byTarget.size(); ++k)
        byTarget[k] = k;
    // With positions 1 4 6 and sources 6 1 4, byTarget becomes 1 2 0, so back gets positions 1 4 6
    // and sources 4 6 1.
    std::sort(byTarget.begin(), byTarget.end(),
              [&step](std::size_t a, std::size_t b) { return step.sources[a] < step.sources[b]; });
    Reordering back;
    back.positions.reserve(byTarget.size());
    back.sources.reserve(byTarget.size());
    for (const std::size_t k : byTarget) {
        back.positions.push_back(step.sources[k]);
        back.sources.push_back(step.positions[k]);
    }
    return back;
}

namespace {
class ReorderHistoryStep : public HistoryStep
{
public:
    explicit ReorderHistoryStep(Reordering step)
        : m_back(InvertReordering(step))
        , m_step(std::move(step))
    {}
    void Undo(EntryList &list) override { ApplyReordering(list, m_back); }
    void Redo(EntryList &list) override { ApplyReordering(list, m_step); }
    std::size_t Bytes() const override
    {
        // The factor 2 accounts for m_back, whose vectors have as many elements as those of
        // m_step.
        return sizeof(*this)
               + 2 * sizeof(long) * (m_step.positions.capacity() + m_step.sources.capacity());
    }

private:
    // Declared before m_step so that it is initialised first: the constructor inverts step and
    // only then moves its vectors away.
    Reordering m_back;
    Reordering m_step;
};
} // namespace

std::unique_ptr<HistoryStep> ReorderStep(EntryList &list, Reordering step)
{
    // Equal lists mean that no entry would move, so nothing is applied and no history step arises.
    // A step that does not fit gives nullptr too.
    if (step.positions == step.sources || !ApplyReordering(list, step))
        return nullptr;
    return std::make_unique<ReorderHistoryStep>(std::move(step));
}

} // namespace tavrelo
