/*
 * Turns clicks, key steps and drags into selection states on the entries. A plain click first
 * steps every entry down, so that highlighted ones become WasSelected, and then selects its
 * target; the drag functions read those leftovers to decide whether the earlier group comes along.
 * The anchor is the fixed end of shift ranges, and the focus is where key steps start. MoveGap
 * only computes an insertion index and changes nothing.
 */
#include "selection.h"

#include "base/paths.h"

#include <algorithm>

namespace tavrelo {

namespace {
// Select and Toggle both highlight an entry that is not highlighted; on a highlighted one, Toggle
// steps down just as Clear does.
SelectionState NextState(SelectionState state, SelectMode mode)
{
    if (!IsHighlighted(state))
        return mode == SelectMode::Clear ? SelectionState::None : SelectionState::Selected;
    return mode == SelectMode::Select ? SelectionState::Reselected : SelectionState::WasSelected;
}

// Within a click, after every entry stepped down, WasSelected means "highlighted before this
// click": a Select keeps that as Reselected, so that a drag from it carries the earlier group.
bool SelectByClick(EntryList &list, long index, SelectMode mode)
{
    if (index < 0 || index >= list.Size())
        return false;
    // Read first, because the next call overwrites the state.
    const bool before = list[index].state == SelectionState::WasSelected;
    SetEntrySelection(list, index, mode);
    if (before && mode == SelectMode::Select)
        list[index].state = SelectionState::Reselected;
    return true;
}

// The range anchor..index clipped to the list; false when the list is empty or index is
// none.
bool ClippedRange(const EntryList &list, long anchor, long index, long &from, long &to)
{
    const long last = list.Size() - 1;
    // Also keeps std::clamp valid, which needs its lower bound not above the upper one. With 5
    // entries, anchor 7 and index 2 give 2..4.
    if (last < 0 || index < 0)
        return false;
    from = std::clamp(std::min(anchor, index), 0L, last);
    to = std::clamp(std::max(anchor, index), 0L, last);
    return true;
}

bool IsForward(BoardStep step)
{
    return step == BoardStep::Right || step == BoardStep::Down || step == BoardStep::PageDown
           || step == BoardStep::End;
}

// Where step leads from the entries first..last (one entry: first == last) on a board of size
// entries: backward steps count from first, forward steps from last. Not clamped.
long StepFrom(BoardStep step, long first, long last, long size, BoardShape shape)
{
    switch (step) {
    case BoardStep::Left:
        return first - 1;
    case BoardStep::Right:
        return last + 1;
    case BoardStep::Up:
        return first - shape.columns;
    case BoardStep::Down:
        return last + shape.columns;
    case BoardStep::PageUp:
        return first - shape.page;
    case BoardStep::PageDown:
        return last + shape.page;
    case BoardStep::Home:
        return 0;
    case BoardStep::End:
        return size - 1;
    }
    return first;
}
} // namespace

void PressEntry(BoardSelection selection, long index, HeldKeys held)
{
    if (held.ctrl && held.shift) {
        AddRange(selection.list, selection.anchor, index);
    } else if (held.ctrl) {
        // A toggled entry becomes the anchor for the next shift range, even when the toggle took
        // its highlight away.
        if (SetEntrySelection(selection.list, index, SelectMode::Toggle))
            selection.anchor.index = index;
    } else {
        ClickEntry(selection.list, selection.anchor, index, SelectMode::Select, held.shift);
    }
    selection.focus = index;
}

// Unlike a press with ctrl, this leaves the anchor where it was.
void RightClickEntry(BoardSelection selection, long index)
{
    ToggleEntry(selection.list, index);
    selection.focus = index;
}

bool SetEntrySelection(EntryList &list, long index, SelectMode mode)
{
    // Index -1 stands for the list's current entry, so callers that mean "none" by it must check
    // first.
    Entry *entry = index == -1 ? list.Current() : list.SelectAt(index);
    if (!entry)
        return false;
    entry->state = NextState(entry->state, mode);
    return true;
}

void ClickEntry(EntryList &list, SelectionAnchor &anchor, long index, SelectMode mode, bool shift)
{
    // The cursor has to be read before EndPass below moves it to the last entry.
    if (index == -1)
        index = list.CursorIndex();
    // Runs even if the target turns out to be outside the list, so such a click still takes the
    // highlight off everything.
    for (Entry &entry : list)
        entry.state = NextState(entry.state, SelectMode::Clear);
    list.EndPass();

    long from = 0;
    long to = 0;
    // The anchor stays put here, so repeated shift clicks stretch or shrink the range around the
    // same entry.
    if (shift && anchor.index != -1) {
        if (!ClippedRange(list, anchor.index, index, from, to))
            return;
        for (long i = from; i <= to; ++i)
            SelectByClick(list, i, mode);
        list.SetCursor(to);
    } else if (SelectByClick(list, index, mode)) {
        anchor.index = index;
    }
}

// Entries outside the range keep their state, unlike with a shift click through ClickEntry.
void AddRange(EntryList &list, SelectionAnchor &anchor, long index)
{
    if (index < 0 || index >= list.Size())
        return;
    if (anchor.index == -1)
        anchor.index = index;
    long from = 0;
    long to = 0;
    if (!ClippedRange(list, anchor.index, index, from, to))
        return;
    // Selected, not Reselected: a drag from the pressed entry carries what is highlighted.
    for (long i = from; i <= to; ++i)
        list[i].state = SelectionState::Selected;
    list.SetCursor(to);
}

void ToggleEntry(EntryList &list, long index)
{
    SetEntrySelection(list, index, SelectMode::Toggle);
}

// Brings back the group highlighted before the click and drops what the click newly selected.
void RestoreDragSelection(EntryList &list)
{
    for (Entry &entry : list) {
        if (entry.state == SelectionState::WasSelected)
            entry.state = SelectionState::Reselected;
        else if (entry.state == SelectionState::Selected)
            entry.state = SelectionState::None;
    }
    list.EndPass();
}

// With A and C highlighted, pressing A makes it Reselected and C WasSelected; a drag from A then
// restores C and carries both. Pressing B instead makes B Selected, so A and C are cleared and B
// goes alone.
void PrepareDragSelection(EntryList &list, long pressed)
{
    if (pressed >= 0 && pressed < list.Size()
        && list[pressed].state == SelectionState::Reselected) {
        RestoreDragSelection(list);
        return;
    }
    for (Entry &entry : list) {
        if (entry.state == SelectionState::WasSelected)
            entry.state = SelectionState::None;
    }
    list.EndPass();
}

std::vector<std::string> CollectSelectedPaths(const EntryList &list, bool withCompanions)
{
    std::vector<std::string> paths;
    for (const Entry &entry : list) {
        if (!IsHighlighted(entry.state))
            continue;
        paths.push_back(entry.path);
        if (!withCompanions || !entry.companions)
            continue;
        // FolderPart keeps the trailing '/', so a companion's name can be appended directly.
        const std::string folder = FolderPart(entry.path);
        for (const Companion &companion : *entry.companions)
            paths.push_back(folder + companion.name);
    }
    return paths;
}

long CursorTarget(const EntryList &list, long focus, BoardStep step, BoardShape shape)
{
    const long size = list.Size();
    if (size == 0)
        return -1;
    // End is let through because its target does not depend on the focus.
    if (focus < 0 && step != BoardStep::End)
        return 0; // the first key press finds the cursor at the start
    // With 10 entries in 4 columns, Down from 7 gives 11, clamped to 9.
    return std::clamp(StepFrom(step, focus, focus, size, shape), 0L, size - 1);
}

bool StepFocus(BoardSelection selection, BoardStep step, bool extend, BoardShape shape)
{
    const long target = CursorTarget(selection.list, selection.focus, step, shape);
    if (target < 0)
        return false;
    // The target is never -1 here, so ClickEntry does not fall back to the cursor.
    ClickEntry(selection.list, selection.anchor, target, SelectMode::Select, extend);
    selection.focus = target;
    return true;
}

long MoveGap(const EntryList &list, BoardStep step, BoardShape shape)
{
    long first = 0;
    while (first < list.Size() && !IsHighlighted(list[first].state))
        ++first;
    if (first == list.Size())
        return -1;
    long last = list.Size() - 1;
    // Stops without a bounds check, since the loop above found a highlighted entry.
    while (!IsHighlighted(list[last].state))
        --last;
    // The block's end in the step's direction lands on the target; counted before the move,
    // a forward gap lies one further.
    const long target = StepFrom(step, first, last, list.Size(), shape);
    // With 10 entries and 2 and 4 highlighted, Right gives target 5 and gap 6; MoveHighlighted
    // then starts the block at 6 - 2 = 4, so its last entry lands on 5. Left gives gap 1, where
    // the block starts directly.
    return std::clamp(IsForward(step) ? target + 1 : target, 0L, list.Size());
}

bool ToggleFocus(BoardSelection selection)
{
    // Without this check, a focus of -1 would toggle the list's current entry.
    if (selection.focus < 0)
        return false;
    ToggleEntry(selection.list, selection.focus);
    return true;
}

void SelectAll(EntryList &list, bool select)
{
    // Sets the states directly instead of through NextState, so no WasSelected or Reselected is
    // left over from earlier clicks.
    for (Entry &entry : list)
        entry.state = select ? SelectionState::Selected : SelectionState::None;
}

} // namespace tavrelo
