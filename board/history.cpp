/*
 * Keeps reversible changes of the entry list on two stacks. A function such as MoveHighlighted
 * edits the list at once and returns a step that can reverse the edit; Push stores it, and Undo
 * and Redo run the top step and shift it to the other stack. Steps record plain indices, which fit
 * the list only as it stood right before or after that change, so they must run in strict stack
 * order. Entries held by dropped steps go back to the caller, who owns their thumbnails.
 */
#include "history.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace tavrelo {

namespace {
// Range(3, 2) gives {3, 4}. The count must not be negative, as it is cast to an unsigned size.
std::vector<long> Range(long first, long count)
{
    std::vector<long> indices(static_cast<std::size_t>(count));
    std::iota(indices.begin(), indices.end(), first);
    return indices;
}

std::size_t IndexBytes(const std::vector<long> &indices)
{
    // Capacity rather than size, since spare room is allocated too.
    return indices.capacity() * sizeof(long);
}

// Entries moved from their old indices into one block starting at to.
class MoveStep : public HistoryStep
{
public:
    MoveStep(std::vector<long> from, long to)
        : m_from(std::move(from))
        , m_to(to)
    {}
    // With A B C D E, m_from {1, 3} and m_to 3, the board after the move reads A C E B D; undoing
    // takes indices 3 and 4 back to 1 and 3.
    void Undo(EntryList &list) override
    {
        list.MoveAt(Range(m_to, Count()), m_from);
        list.EndPass();
    }
    void Redo(EntryList &list) override
    {
        list.MoveAt(m_from, Range(m_to, Count()));
        list.EndPass();
    }
    std::size_t Bytes() const override { return sizeof(*this) + IndexBytes(m_from); }

private:
    long Count() const { return static_cast<long>(m_from.size()); }

    // Ascending; the k-th of these entries stands at m_to + k after the move.
    std::vector<long> m_from;
    // Where the block starts after the move, not the gap it was dropped into: the gap still counts
    // moved entries that stood before it.
    long m_to;
};

// A step that holds entries off the board, one per index.
class HoldingStep : public HistoryStep
{
public:
    HoldingStep(std::vector<long> indices, std::vector<Entry> held)
        : m_indices(std::move(indices))
        , m_held(std::move(held))
    {}
    void HeldEntries(const std::function<void(Entry &)> &visit) override
    {
        for (Entry &entry : m_held)
            visit(entry);
    }
    std::size_t Bytes() const override
    {
        std::size_t bytes = sizeof(*this) + IndexBytes(m_indices);
        for (const Entry &entry : m_held)
            bytes += sizeof(Entry) + entry.path.capacity();
        return bytes;
    }

protected:
    std::vector<long> m_indices;
    // Matches m_indices one to one when filled; a PresenceStep leaves it empty while its entries
    // are on the board.
    std::vector<Entry> m_held;
};

// Entries that came onto the board (added) or left it, at ascending indices. Whichever
// side they are on now, off the board they are held here.
class PresenceStep : public HoldingStep
{
public:
    PresenceStep(std::vector<long> indices, std::vector<Entry> held, bool added)
        : HoldingStep(std::move(indices), std::move(held))
        , m_added(added)
    {}
    // One flag serves both directions: undoing a removal puts the entries back, undoing an
    // addition takes them off.
    void Undo(EntryList &list) override { Flip(list, !m_added); }
    void Redo(EntryList &list) override { Flip(list, m_added); }

private:
    // onBoard: the entries come onto the board; otherwise they leave it.
    void Flip(EntryList &list, bool onBoard)
    {
        // The exchange leaves m_held empty, so HeldEntries reports nothing while the board has the
        // entries and no thumbnail is handed back for release too early.
        if (onBoard)
            list.PutAt(m_indices, std::exchange(m_held, {}));
        else
            m_held = list.TakeAt(m_indices);
        list.EndPass();
    }

    bool m_added;
};

// Entries whose contents changed in place; the other side of each is held here. An image
// kNoThumb held means the same thumbnail as the board's.
class ReplaceStep : public HoldingStep
{
public:
    ReplaceStep(std::vector<long> indices, std::vector<Entry> held)
        : HoldingStep(std::move(indices), std::move(held))
    {}
    // Undo and redo are the same swap, which is its own inverse as long as no index occurs twice.
    void Undo(EntryList &list) override { Swap(list); }
    void Redo(EntryList &list) override { Swap(list); }

    // Puts other's contents into on, and on's into other; place, state and key stay.
    static void Exchange(Entry &on, Entry &other)
    {
        // Lending the board's image to the other side first lets the whole-entry swap below hand
        // it straight back.
        const bool sameImage = other.image == kNoThumb;
        if (sameImage) {
            other.image = on.image;
            other.missing = on.missing;
        }
        // State and key are swapped here and again with the whole entry, so they end where they
        // began.
        std::swap(other.state, on.state);
        std::swap(other.key, on.key);
        std::swap(on, other);
        // Restores the marker, so the next swap keeps the board's thumbnail too and the step never
        // hands back an id the board still shows.
        if (sameImage)
            other.image = kNoThumb;
    }

private:
    void Swap(EntryList &list)
    {
        for (std::size_t k = 0; k < m_indices.size(); ++k)
            Exchange(list[m_indices[k]], m_held[k]);
        list.EndPass();
    }
};

// Steps made one: undone last to first.
class GroupStep : public HistoryStep
{
public:
    explicit GroupStep(std::vector<std::unique_ptr<HistoryStep>> steps)
        : m_steps(std::move(steps))
    {}
    void Undo(EntryList &list) override
    {
        // A later step's indices assume the earlier steps are in place, so it has to be reversed
        // before them.
        for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it)
            (*it)->Undo(list);
    }
    void Redo(EntryList &list) override
    {
        for (auto &step : m_steps)
            step->Redo(list);
    }
    bool CanRedo() const override
    {
        // One step that cannot be redone blocks the whole group, as a partial redo would leave the
        // later steps with wrong indices.
        return std::all_of(m_steps.begin(), m_steps.end(),
                           [](const auto &step) { return step->CanRedo(); });
    }
    void HeldEntries(const std::function<void(Entry &)> &visit) override
    {
        for (auto &step : m_steps)
            step->HeldEntries(visit);
    }
    std::size_t Bytes() const override
    {
        std::size_t bytes = sizeof(*this);
        for (const auto &step : m_steps)
            bytes += step->Bytes();
        return bytes;
    }

private:
    std::vector<std::unique_ptr<HistoryStep>> m_steps;
};

// Moves the held entries out and then destroys the steps, which are left with moved-from entries
// and must not run again. Takes the vector by reference, so the caller's own stack is emptied.
std::vector<Entry> HeldBy(std::vector<std::unique_ptr<HistoryStep>> &steps)
{
    std::vector<Entry> held;
    for (auto &step : steps)
        step->HeldEntries([&held](Entry &entry) { held.push_back(std::move(entry)); });
    steps.clear();
    return held;
}
} // namespace

std::vector<Entry> History::Push(std::unique_ptr<HistoryStep> step)
{
    if (!step)
        return {};
    // An open group collects the step without touching the redo side; that is dropped when the
    // outermost group closes with something in it.
    if (!m_groups.empty()) {
        m_groups.back().push_back(std::move(step));
        return {};
    }
    std::vector<Entry> dropped = DropRedo();
    m_undo.push_back(std::move(step));
    return dropped;
}

void History::OpenGroup()
{
    m_groups.emplace_back();
}

std::vector<Entry> History::CloseGroup()
{
    if (m_groups.empty())
        return {};
    // The group is popped before Push is called, so the result lands in the enclosing group, or on
    // the undo stack if there is none.
    std::vector<std::unique_ptr<HistoryStep>> steps = std::move(m_groups.back());
    m_groups.pop_back();
    if (steps.empty())
        return {};
    // A single step needs no wrapper.
    if (steps.size() == 1)
        return Push(std::move(steps.front()));
    return Push(std::make_unique<GroupStep>(std::move(steps)));
}

bool History::Undo(EntryList &list, std::vector<Entry> *dropped)
{
    if (m_undo.empty())
        return false;
    std::unique_ptr<HistoryStep> step = std::move(m_undo.back());
    m_undo.pop_back();
    step->Undo(list);
    // Asked after the undo, when the step holds what has just left the board; those entries must
    // be among the ones handed back.
    if (step->CanRedo()) {
        m_redo.push_back(std::move(step));
    } else {
        // Nothing after it can be redone without it.
        std::vector<Entry> held = DropRedo();
        std::vector<std::unique_ptr<HistoryStep>> gone;
        gone.push_back(std::move(step));
        std::vector<Entry> own = HeldBy(gone);
        held.insert(held.end(), std::make_move_iterator(own.begin()),
                    std::make_move_iterator(own.end()));
        if (dropped)
            *dropped = std::move(held);
    }
    return true;
}

// Needs no CanRedo check, since Undo puts only redoable steps on this stack.
bool History::Redo(EntryList &list)
{
    if (m_redo.empty())
        return false;
    std::unique_ptr<HistoryStep> step = std::move(m_redo.back());
    m_redo.pop_back();
    step->Redo(list);
    m_undo.push_back(std::move(step));
    return true;
}

std::vector<Entry> History::DropRedo()
{
    return HeldBy(m_redo);
}

void History::HeldEntries(const std::function<void(Entry &)> &visit)
{
    for (auto *side : {&m_undo, &m_redo})
        for (auto &step : *side)
            step->HeldEntries(visit);
}

std::size_t History::Bytes() const
{
    std::size_t bytes = sizeof(*this);
    for (const auto *side : {&m_undo, &m_redo})
        for (const auto &step : *side)
            bytes += sizeof(step) + step->Bytes();
    return bytes;
}

std::unique_ptr<HistoryStep> MoveHighlighted(EntryList &list, long gap, long *follow)
{
    // Size() itself is a valid gap, the one behind the last entry.
    gap = std::clamp(gap, 0L, list.Size());
    std::vector<long> from = list.MoveHighlightedTo(gap);
    list.EndPass();
    // Must happen before from is moved into the step below.
    if (follow && *follow >= 0)
        *follow = IndexAfterMove(from, gap, *follow);
    const long count = static_cast<long>(from.size());
    // Lifting out the moved entries that stood before the gap shifts it left by their number: from
    // {1, 3} with gap 5 gives 5 - 2 = 3.
    const long to = gap - (std::lower_bound(from.begin(), from.end(), gap) - from.begin());
    // The indices ascend without repeats, so the first and last prove the block: from {2, 3} with
    // gap 3 gives to 2, and 2 and 3 match.
    if (from.empty() || (from.front() == to && from.back() == to + count - 1))
        return nullptr; // they were there already, in one block: nothing changed
    return std::make_unique<MoveStep>(std::move(from), to);
}

std::unique_ptr<HistoryStep> RemoveHighlighted(EntryList &list, bool all)
{
    std::vector<long> indices;
    for (long i = 0; i < list.Size(); ++i) {
        if (all || IsHighlighted(list[i].state))
            indices.push_back(i);
    }
    return RemoveAt(list, std::move(indices));
}

std::unique_ptr<HistoryStep> RemoveAt(EntryList &list, std::vector<long> indices)
{
    if (indices.empty()) {
        list.EndPass();
        return nullptr;
    }
    std::vector<Entry> held = list.TakeAt(indices);
    list.EndPass();
    return std::make_unique<PresenceStep>(std::move(indices), std::move(held), false);
}

std::unique_ptr<HistoryStep> AddBlock(EntryList &list, long index, std::vector<Entry> block)
{
    if (block.empty())
        return nullptr;
    index = std::clamp(index, 0L, list.Size());
    // Read before the block is moved away.
    const long count = static_cast<long>(block.size());
    list.InsertBlock(index, std::move(block));
    list.EndPass();
    // Starts with nothing held, as the entries are on the board; the first undo fills it.
    return std::make_unique<PresenceStep>(Range(index, count), std::vector<Entry>{}, true);
}

// With from {1, 3} and gap 5, to is 3: entry 3 is the second moved one and lands on 4, while entry
// 4 has two moved ones before it, so it is 2 among the others and stays at 2.
long IndexAfterMove(const std::vector<long> &from, long gap, long i)
{
    const long count = static_cast<long>(from.size());
    const long to = gap - (std::lower_bound(from.begin(), from.end(), gap) - from.begin());
    const auto at = std::lower_bound(from.begin(), from.end(), i);
    const long beforeI = at - from.begin();
    if (at != from.end() && *at == i)
        return to + beforeI;
    const long others = i - beforeI; // place among the entries that stay
    // Staying entries at or behind the block's start are pushed on by its length.
    return others < to ? others : others + count;
}

std::unique_ptr<HistoryStep> ReplaceAt(EntryList &list, std::vector<long> indices,
                                       std::vector<Entry> replacements)
{
    list.EndPass();
    if (indices.empty())
        return nullptr;
    // Afterwards replacements holds the old contents, which is just what the step needs for
    // undoing. It must have an element for each index.
    for (std::size_t k = 0; k < indices.size(); ++k)
        ReplaceStep::Exchange(list[indices[k]], replacements[k]);
    return std::make_unique<ReplaceStep>(std::move(indices), std::move(replacements));
}

} // namespace tavrelo
