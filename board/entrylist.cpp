#include "entrylist.h"

#include <algorithm>
#include <iterator>

namespace tavrelo {

Entry *EntryList::SelectAt(long i)
{
    m_cursor = InRange(i) ? i : kNone;
    return Current();
}

void EntryList::SetCursor(long index)
{
    m_cursor = InRange(index) ? index : kNone;
}

Entry *EntryList::Current()
{
    return m_cursor == kNone ? nullptr : &(*this)[m_cursor];
}

std::vector<Entry> EntryList::RemoveEntries(bool all)
{
    std::vector<Entry> removed;
    if (all) {
        removed.swap(m_entries);
    } else {
        auto keep = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if ((it->state & 1) != 0) // highlighted
                removed.push_back(std::move(*it));
            else if (keep++ != it)
                *std::prev(keep) = std::move(*it);
        }
        m_entries.erase(keep, m_entries.end());
    }
    EndPass();
    return removed;
}

void EntryList::InsertBlock(long index, std::vector<Entry> block)
{
    if (block.empty())
        return;
    index = std::clamp(index, 0L, Size());
    m_entries.insert(m_entries.begin() + index, std::make_move_iterator(block.begin()),
                     std::make_move_iterator(block.end()));
    m_cursor = index + static_cast<long>(block.size()) - 1;
}

} // namespace tavrelo
