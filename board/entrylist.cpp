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

std::vector<Entry> EntryList::TakeAt(const std::vector<long> &indices)
{
    std::vector<Entry> taken;
    if (indices.empty())
        return taken;
    taken.reserve(indices.size());
    auto out = m_entries.begin() + indices.front();
    std::size_t next = 0;
    for (long i = indices.front(); i < Size(); ++i) {
        if (next < indices.size() && indices[next] == i) {
            taken.push_back(std::move((*this)[i]));
            ++next;
        } else {
            *out++ = std::move((*this)[i]);
        }
    }
    m_entries.erase(out, m_entries.end());
    return taken;
}

void EntryList::PutAt(const std::vector<long> &indices, std::vector<Entry> entries)
{
    if (indices.empty())
        return;
    long source = Size() - 1;
    m_entries.resize(m_entries.size() + indices.size());
    long next = static_cast<long>(indices.size()) - 1;
    // From the back, so that every entry moves once.
    for (long p = Size() - 1; p >= indices.front(); --p) {
        if (next >= 0 && indices[static_cast<std::size_t>(next)] == p)
            (*this)[p] = std::move(entries[static_cast<std::size_t>(next--)]);
        else
            (*this)[p] = std::move((*this)[source--]);
    }
}

void EntryList::MoveAt(const std::vector<long> &from, const std::vector<long> &to)
{
    // In place, with a buffer of the moved entries only: a span-sized buffer would cost
    // fresh pages on every move of a large board.
    PutAt(to, TakeAt(from));
}

} // namespace tavrelo
