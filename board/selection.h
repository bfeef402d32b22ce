#pragma once
// Selection states of the entries and the mouse rules that change them.
//
// Bit 0 of a state means "selected now" and is shown (highlighted caption); bit 4 means
// "selected before the last click", so that a press on a highlighted entry can still start a
// drag of the whole group. What travels with a drag is settled by PrepareDragSelection,
// which leaves exactly the travelling entries highlighted.

#include "entrylist.h"

#include <string>
#include <vector>

namespace tavrelo {

namespace SelectionState {
inline constexpr std::int32_t kNone = 0;
inline constexpr std::int32_t kSelected = 1;
inline constexpr std::int32_t kWasSelected = 16;
inline constexpr std::int32_t kReselected = 17;
} // namespace SelectionState

inline bool IsHighlighted(std::int32_t state)
{
    return (state & 1) != 0;
}

// The index of the entry last clicked without extending a range; -1 for none. Adding or
// removing entries does not move it, so it may point past the end of the list.
struct SelectionAnchor
{
    long index = -1;
};

enum class SelectMode { Clear = 0, Select = 1, Toggle = -1 };

// Applies mode to one entry. index -1 means the cursor's entry; any other index first moves
// the cursor there. Returns false (and changes nothing) when there is no such entry.
//   before 0/16: Clear -> 0, Select -> 1, Toggle -> 1
//   before 1/17: Clear -> 16, Select -> 17, Toggle -> 16
bool SetEntrySelection(EntryList &list, long index, SelectMode mode);

// A left click on entry index (-1: the cursor's entry). shift is the Shift key's state at
// the time of the click, read by the caller. Every entry steps down (1/17 -> 16, 16 -> 0);
// then with shift and an anchor the range anchor..index (clipped to the list) gets mode,
// otherwise the clicked entry gets mode and becomes the anchor. A Select on an entry that
// was highlighted before the click gives 17, on any other 1. The cursor ends on the
// clicked entry, or on the larger end of the range.
void ClickEntry(EntryList &list, SelectionAnchor &anchor, long index, SelectMode mode, bool shift);

// A right click on entry index: toggles that entry alone; the cursor stands on it.
void ToggleEntry(EntryList &list, long index);

// At the start of a drag from an entry in state 17: 16 -> 17, 1 -> 0, so that the drag
// carries what was selected before the press. Full pass.
void RestoreDragSelection(EntryList &list);

// At the start of a drag from entry pressed, whose press was already applied as a click.
// A press on an entry highlighted before it (state 17) carries every entry highlighted
// before the press (RestoreDragSelection); any other press carries what is highlighted now,
// so entries that lost their highlight earlier (16) become plain. Afterwards exactly the
// travelling entries are highlighted. Full pass.
void PrepareDragSelection(EntryList &list, long pressed);

// The paths of the highlighted entries, in list order. The cursor is unchanged.
std::vector<std::string> CollectSelectedPaths(const EntryList &list);

} // namespace tavrelo
