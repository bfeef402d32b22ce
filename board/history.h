#pragma once
// The board's undo history: the changes of the entry list's order or content, undone and
// redone in order. Plain C++; it lasts as long as its owner.
//
// A step holds only what it changed, so memory follows the changes, not the board: a move
// keeps the old indices of its entries and where the block went; a removal keeps the
// removed entries themselves (path, thumbnail id, state) with their indices; an addition
// keeps the indices of its entries, and the entries only while it is undone.
//
// Thumbnails: an entry off the board but held by a step keeps its ThumbId alive. The owner
// of the thumbnails releases exactly the entries that Push hands back (those of steps that
// can no longer be reached), never an entry when it leaves the board.
//
// Adding a step kind (a sort, a rename, ...): derive from HistoryStep and implement
//   - Undo and Redo, each the exact inverse of the other on the list (the change is already
//     applied when the step is pushed);
//   - HeldEntries, the entries the step keeps off the board in its current state (so their
//     thumbnails stay alive and follow a change of thumbnail size);
//   - Bytes, an estimate of its memory;
//   - CanRedo false for a step that can be undone but not redone: undoing it also drops
//     every step on the redo side.
// Then apply the change and push the step: history.Push(std::make_unique<MyStep>(...)).
// Several steps pushed between OpenGroup and CloseGroup are undone and redone as one.

#include "entrylist.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace tavrelo {

class HistoryStep
{
public:
    virtual ~HistoryStep() = default;
    virtual void Undo(EntryList &list) = 0;
    virtual void Redo(EntryList &list) = 0;
    virtual bool CanRedo() const { return true; }
    // Visits the entries this step keeps off the board now.
    virtual void HeldEntries(const std::function<void(Entry &)> &visit) { (void)visit; }
    virtual std::size_t Bytes() const = 0;
};

class History
{
public:
    // Records a change already applied to the list (nullptr: nothing changed, nothing
    // recorded). Drops the redo side; returns the entries the dropped steps held, for the
    // caller to release their thumbnails.
    std::vector<Entry> Push(std::unique_ptr<HistoryStep> step);
    // Steps pushed until the matching CloseGroup become one step. Groups nest.
    void OpenGroup();
    std::vector<Entry> CloseGroup();

    bool CanUndo() const { return !m_undo.empty(); }
    // The step Undo would undo next, or nullptr; for steps whose undo needs the owner's help.
    HistoryStep *LastStep() { return m_undo.empty() ? nullptr : m_undo.back().get(); }
    bool CanRedo() const { return !m_redo.empty(); }
    // Undoes the last step; false when there is none. The returned entries are those of
    // steps dropped because the undone step cannot be redone.
    bool Undo(EntryList &list, std::vector<Entry> *dropped = nullptr);
    bool Redo(EntryList &list);

    // Every entry held off the board by any step.
    void HeldEntries(const std::function<void(Entry &)> &visit);
    std::size_t Bytes() const;
    std::size_t UndoCount() const { return m_undo.size(); }

private:
    std::vector<Entry> DropRedo();

    std::vector<std::unique_ptr<HistoryStep>> m_undo;
    std::vector<std::unique_ptr<HistoryStep>> m_redo;
    std::vector<std::vector<std::unique_ptr<HistoryStep>>> m_groups; // open groups
};

// The board changes that the commands make, each applied to the list at once and returned
// as its step (nullptr when the list did not change). The cursor ends as a full pass
// leaves it (on the last entry).

// Moves the highlighted entries into gap, an insertion index on the board as drawn (before
// they leave it), as one block in board order. States and thumbnails stay. One pass over the
// list (EntryList::MoveHighlightedTo). follow, when given and not negative: an index before
// the move, set to where that entry stands after it.
std::unique_ptr<HistoryStep> MoveHighlighted(EntryList &list, long gap, long *follow = nullptr);
// Takes the highlighted entries off the board (every entry with all); the step holds them.
std::unique_ptr<HistoryStep> RemoveHighlighted(EntryList &list, bool all = false);
// Takes the entries at indices (ascending, each inside the list) off the board; the step holds
// them. nullptr for none.
std::unique_ptr<HistoryStep> RemoveAt(EntryList &list, std::vector<long> indices);
// Inserts block at index (clamped), in order.
std::unique_ptr<HistoryStep> AddBlock(EntryList &list, long index, std::vector<Entry> block);
// Gives the entries at indices (inside the list) new contents: a file joined an entry's shot.
// Each entry keeps its place, state and key; replacements[k] gives the rest, its image
// kNoThumb to keep the entry's thumbnail (which the step then never holds). The step holds
// the side not on the board. nullptr for none.
std::unique_ptr<HistoryStep> ReplaceAt(EntryList &list, std::vector<long> indices,
                                       std::vector<Entry> replacements);

// Where entry i stands after a move of the entries at from (ascending) into gap (inside the
// list); all indices as before the move. O(log k).
long IndexAfterMove(const std::vector<long> &from, long gap, long i);

} // namespace tavrelo
