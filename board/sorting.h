#pragma once
// Sorting the board: the highlighted entries among the places they already occupy, or every
// entry when none is highlighted. The others keep their places.
//
// A sort is computed as a Reordering, a pure description that the caller applies (and can
// keep to undo it), so the entries themselves, with their thumbnails, only move. Every sort
// is stable: entries with equal keys keep their current order.

#include "entrylist.h"

#include <vector>

namespace tavrelo {

enum class SortKey {
    Name,         // the file name in natural order, then the whole path
    CaptureTime,  // Entry::captureTime; entries without one go last
    ModifiedTime, // Entry::modifiedTime; entries without one go last
};

// After the step, the entry at positions[k] is the one that was at sources[k]. sources is a
// permutation of positions; both have one element per entry the step concerns, so a step
// costs memory in proportion to what it reorders, not to the board.
struct Reordering
{
    std::vector<long> positions; // ascending
    std::vector<long> sources;
};

// The indices a sort works on: the highlighted entries, or every entry when none is.
std::vector<long> SortPositions(const EntryList &list);

// The stable sort of the entries at SortPositions(list) by key. O(k log k) comparisons.
Reordering SortReordering(const EntryList &list, SortKey key);
// The entries at SortPositions(list) in reverse order.
Reordering ReverseReordering(const EntryList &list);

// Moves the entries as step says. The cursor stays at its index. O(k). A step that does not
// fit the list (an index outside it) changes nothing and gives false.
bool ApplyReordering(EntryList &list, const Reordering &step);
// The step that takes the board back to where it was before step.
Reordering InvertReordering(const Reordering &step);

} // namespace tavrelo
