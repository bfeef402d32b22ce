#pragma once
// The selection rules: what a press, a right click or a key does to the entries' states
// (selectionstate.h), the anchor of Shift ranges and the keyboard cursor. The board view
// only reports input (an entry index and the modifiers held); this is the one place that
// decides, so that the mouse and the keys follow the same rules.
//
// A click first steps every entry down (highlighted -> WasSelected, WasSelected -> None),
// so that a press on a member of a group can still start a drag of the whole group. What
// travels with a drag is settled by PrepareDragSelection, which leaves exactly the
// travelling entries highlighted.

#include "entrylist.h"

#include <string>
#include <vector>

namespace tavrelo {

// The index of the entry last clicked without extending a range; -1 for none. Adding or
// removing entries does not move it, so it may point past the end of the list.
struct SelectionAnchor
{
    long index = -1;
};

// What the input rules change together: the entries (and the list cursor), the anchor, and
// the keyboard cursor (the entry with the focus frame; -1 for none).
struct BoardSelection
{
    EntryList &list;
    SelectionAnchor &anchor;
    long &focus;
};

// The modifiers held at a press, read by the caller at that moment.
struct HeldKeys
{
    bool shift = false;
    bool ctrl = false;
};

enum class SelectMode { Clear = 0, Select = 1, Toggle = -1 };

// A left press on the image cell of entry index, the board's click:
//   plain       ClickEntry: the entry alone, which becomes the anchor
//   Shift       ClickEntry with shift: the range from the anchor; everything else cleared
//   Ctrl        toggles the entry alone as a right click does; it becomes the anchor
//   Ctrl+Shift  AddRange: the range from the anchor is added; nothing is cleared
// The keyboard cursor goes to the entry. Ctrl and Ctrl+Shift are the desktop's conventions;
// a Ctrl press never leaves the pressed entry Reselected, so a drag from it carries what
// is highlighted.
void PressEntry(BoardSelection selection, long index, HeldKeys held);
// A right click on entry index: ToggleEntry; the keyboard cursor goes to it.
void RightClickEntry(BoardSelection selection, long index);

// Applies mode to one entry. index -1 means the cursor's entry; any other index first moves
// the cursor there. Returns false (and changes nothing) when there is no such entry.
//   before None/WasSelected:     Clear -> None, Select -> Selected, Toggle -> Selected
//   before Selected/Reselected:  Clear -> WasSelected, Select -> Reselected,
//                                Toggle -> WasSelected
bool SetEntrySelection(EntryList &list, long index, SelectMode mode);

// A left click on entry index (-1: the cursor's entry). shift is the Shift key's state at
// the time of the click, read by the caller. Every entry steps down; then with shift and an
// anchor the range anchor..index (clipped to the list) gets mode, otherwise the clicked
// entry gets mode and becomes the anchor. A Select on an entry that was highlighted before
// the click gives Reselected, on any other Selected. The cursor ends on the clicked entry,
// or on the larger end of the range.
void ClickEntry(EntryList &list, SelectionAnchor &anchor, long index, SelectMode mode, bool shift);

// The range anchor..index (clipped to the list) becomes Selected; nothing else changes.
// Without an anchor only index, which becomes the anchor. The cursor ends on the larger end.
void AddRange(EntryList &list, SelectionAnchor &anchor, long index);

// A right click on entry index: toggles that entry alone; the cursor stands on it.
void ToggleEntry(EntryList &list, long index);

// At the start of a drag from a Reselected entry: WasSelected -> Reselected,
// Selected -> None, so that the drag carries what was selected before the press. Full pass.
void RestoreDragSelection(EntryList &list);

// At the start of a drag from entry pressed, whose press was already applied as a click.
// A press on an entry highlighted before it (Reselected) carries every entry highlighted
// before the press (RestoreDragSelection); any other press carries what is highlighted now,
// so entries that lost their highlight earlier (WasSelected) become None. Afterwards exactly
// the travelling entries are highlighted. Full pass.
void PrepareDragSelection(EntryList &list, long pressed);

// The paths of the highlighted entries, in list order. The cursor is unchanged. A drag carries
// whole shots: withCompanions puts each entry's companions (in its folder) right after it.
std::vector<std::string> CollectSelectedPaths(const EntryList &list, bool withCompanions = false);

// Keys. A step of the keyboard cursor, or of a keyboard move of the highlighted entries.
enum class BoardStep { Left, Right, Up, Down, PageUp, PageDown, Home, End };

// The board as the keys see it: entries per row, and per visible page.
struct BoardShape
{
    long columns = 1;
    long page = 1;
};

// Where step takes the keyboard cursor from focus, clamped to the list; without a cursor
// (-1) every step but End finds the start. -1 on an empty board.
long CursorTarget(const EntryList &list, long focus, BoardStep step, BoardShape shape);
// Moves the keyboard cursor by step as a click there would (extend: a Shift click). False,
// and nothing changes, on an empty board.
bool StepFocus(BoardSelection selection, BoardStep step, bool extend, BoardShape shape);
// The gap (an insertion index as the list stands before the move) a move of the
// highlighted entries by step goes to: backwards from the first of them, forwards from the
// last. -1 when nothing is highlighted. Found from either end: no pass over the whole board.
long MoveGap(const EntryList &list, BoardStep step, BoardShape shape);
// Toggles the keyboard cursor's entry; false without one.
bool ToggleFocus(BoardSelection selection);
// Every entry Selected, or every entry None.
void SelectAll(EntryList &list, bool select);

} // namespace tavrelo
