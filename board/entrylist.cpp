#include "entrylist.h"

#include <algorithm>
#include <iterator>

namespace tavrelo {

Entry *EntryList::Next()
{
    if (m_cursor == kNone) {
        if (m_entries.empty())
            return nullptr;
        m_cursor = 0;
        return &m_entries.front();
    }
    if (m_cursor + 1 >= Size())
        return nullptr;
    ++m_cursor;
    return &(*this)[m_cursor];
}

Entry *EntryList::SelectAt(long i)
{
    m_cursor = InRange(i) ? i : kNone;
    return Current();
}

Entry *EntryList::First()
{
    return SelectAt(0);
}

Entry &EntryList::AddAfter()
{
    return InsertAt(m_cursor + 1); // none (-1) gives the front
}

Entry &EntryList::InsertBefore()
{
    return InsertAt(m_cursor == kNone ? 0 : m_cursor);
}

Entry &EntryList::InsertAt(long n)
{
    n = std::clamp(n, 0L, Size());
    m_entries.insert(m_entries.begin() + n, Entry{});
    m_cursor = n;
    return (*this)[n];
}

void EntryList::DeleteCurrent()
{
    if (m_cursor == kNone)
        return;
    m_entries.erase(m_entries.begin() + m_cursor);
    --m_cursor; // the first entry's predecessor is none (-1)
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
            if (it->state != 0)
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
