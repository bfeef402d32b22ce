#pragma once
// The selection state of one entry.
//
// Two facts in one value: whether the entry is highlighted now (shown, and acted on by
// remove, move, sort and drag), and whether it was highlighted before the last click. The
// second lets a press on a member of a group still start a drag of the whole group (see
// selection.h). The values are the bits the states were first written as, so that tables
// and logs read them as numbers: bit 0 is "now", bit 4 "before".

#include <cstdint>

namespace tavrelo {

enum class SelectionState : std::uint8_t {
    None = 0,         // not highlighted, and not before the last click
    Selected = 1,     // highlighted now
    WasSelected = 16, // highlighted before the last click, not now
    Reselected = 17,  // highlighted before the last click, and now again
};

constexpr bool IsHighlighted(SelectionState state)
{
    return state == SelectionState::Selected || state == SelectionState::Reselected;
}

} // namespace tavrelo
