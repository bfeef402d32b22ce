#include "selection.h"

#include <algorithm>

namespace tavrelo {

namespace {
std::int32_t NextState(std::int32_t state, SelectMode mode)
{
    if (!IsHighlighted(state))
        return mode == SelectMode::Clear ? 0 : SelectionState::kSelected;
    return mode == SelectMode::Select ? SelectionState::kReselected : SelectionState::kWasSelected;
}

// Within a click, after every entry stepped down, 16 means "highlighted before this click":
// a Select keeps that as 17, so that a drag from it carries the earlier group.
bool SelectByClick(EntryList &list, long index, SelectMode mode)
{
    if (index < 0 || index >= list.Size())
        return false;
    const bool before = list[index].state == SelectionState::kWasSelected;
    SetEntrySelection(list, index, mode);
    if (before && mode == SelectMode::Select)
        list[index].state = SelectionState::kReselected;
    return true;
}
} // namespace

bool SetEntrySelection(EntryList &list, long index, SelectMode mode)
{
    Entry *entry = index == -1 ? list.Current() : list.SelectAt(index);
    if (!entry)
        return false;
    entry->state = NextState(entry->state, mode);
    return true;
}

void ClickEntry(EntryList &list, SelectionAnchor &anchor, long index, SelectMode mode, bool shift)
{
    if (index == -1)
        index = list.CursorIndex();
    for (Entry &entry : list)
        entry.state = NextState(entry.state, SelectMode::Clear);
    list.EndPass();

    if (shift && anchor.index != -1) {
        const long last = list.Size() - 1;
        if (last < 0 || index < 0)
            return;
        const long from = std::clamp(std::min(anchor.index, index), 0L, last);
        const long to = std::clamp(std::max(anchor.index, index), 0L, last);
        for (long i = from; i <= to; ++i)
            SelectByClick(list, i, mode);
        list.SetCursor(to);
    } else if (SelectByClick(list, index, mode)) {
        anchor.index = index;
    }
}

void ToggleEntry(EntryList &list, long index)
{
    SetEntrySelection(list, index, SelectMode::Toggle);
}

void RestoreDragSelection(EntryList &list)
{
    for (Entry &entry : list) {
        if (entry.state == SelectionState::kWasSelected)
            entry.state = SelectionState::kReselected;
        else if (entry.state == SelectionState::kSelected)
            entry.state = SelectionState::kNone;
    }
    list.EndPass();
}

void PrepareDragSelection(EntryList &list, long pressed)
{
    if (pressed >= 0 && pressed < list.Size()
        && list[pressed].state == SelectionState::kReselected) {
        RestoreDragSelection(list);
        return;
    }
    for (Entry &entry : list) {
        if (entry.state == SelectionState::kWasSelected)
            entry.state = SelectionState::kNone;
    }
    list.EndPass();
}

std::vector<std::string> CollectSelectedPaths(const EntryList &list)
{
    std::vector<std::string> paths;
    for (const Entry &entry : list) {
        if (IsHighlighted(entry.state))
            paths.push_back(entry.path);
    }
    return paths;
}

} // namespace tavrelo
