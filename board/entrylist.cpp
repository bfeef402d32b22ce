#include "entrylist.h"

#include <algorithm>
#include <iterator>

namespace tavrelo {

Entry *EntryList::SelectAt(long i)
{
    m_cursor = InRange(i) ? i : kNone;
    return Current();
}

void EntryList::GiveKey(Entry &entry)
{
    if (entry.key == 0)
        entry.key = ++m_lastKey;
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
            if (IsHighlighted(it->state))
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
    for (Entry &entry : block)
        GiveKey(entry);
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
    for (Entry &entry : entries)
        GiveKey(entry);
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

std::vector<long> EntryList::MoveHighlightedTo(long gap)
{
    gap = std::clamp(gap, 0L, Size());
    // Before the gap the others close up towards the front, after it towards the back; the
    // highlighted ones wait in two buffers, then fill the hole the others left at the gap.
    std::vector<long> from;
    std::vector<Entry> front;
    long write = 0;
    for (long i = 0; i < gap; ++i) {
        Entry &entry = (*this)[i];
        if (IsHighlighted(entry.state)) {
            from.push_back(i);
            front.push_back(std::move(entry));
        } else if (write++ != i) {
            (*this)[write - 1] = std::move(entry);
        }
    }
    const long to = write;
    std::vector<long> after;
    std::vector<Entry> back; // in reverse order
    write = Size() - 1;
    for (long i = Size() - 1; i >= gap; --i) {
        Entry &entry = (*this)[i];
        if (IsHighlighted(entry.state)) {
            after.push_back(i);
            back.push_back(std::move(entry));
        } else if (write-- != i) {
            (*this)[write + 1] = std::move(entry);
        }
    }
    long at = to;
    for (Entry &entry : front)
        (*this)[at++] = std::move(entry);
    for (auto it = back.rbegin(); it != back.rend(); ++it)
        (*this)[at++] = std::move(*it);
    from.insert(from.end(), after.rbegin(), after.rend());
    return from;
}

void EntryList::MoveAt(const std::vector<long> &from, const std::vector<long> &to)
{
    if (from.empty())
        return;
    // Only the span between the first and the last place involved changes, and each entry in
    // it moves once: the moved ones through a buffer, the others straight to their places,
    // in walks that never overwrite an entry that has yet to move.
    const long k = static_cast<long>(from.size());
    std::vector<Entry> moved;
    moved.reserve(from.size());
    for (long i : from)
        moved.push_back(std::move((*this)[i]));
    const auto at = [](const std::vector<long> &v, long j) {
        return v[static_cast<std::size_t>(j)];
    };
    if (to.back() - to.front() + 1 == k) {
        // Into a run: the others close up towards it from both sides.
        const long run = to.front();
        long src = from.front();
        long dest = src;
        for (long f = 0; dest < run; ++dest, ++src) {
            for (; f < k && at(from, f) == src; ++f)
                ++src;
            (*this)[dest] = std::move((*this)[src]);
        }
        src = from.back();
        dest = src;
        for (long f = k - 1; dest >= run + k; --dest, --src) {
            for (; f >= 0 && at(from, f) == src; --f)
                --src;
            (*this)[dest] = std::move((*this)[src]);
        }
        for (long j = 0; j < k; ++j)
            (*this)[run + j] = std::move(moved[static_cast<std::size_t>(j)]);
        return;
    }
    // Out of a run: the others before it open up the places before it, back to front; those
    // after it close up, front to back.
    const long run = from.front();
    // The places the entries before the run end among: those up to the one their last takes,
    // run - 1 + before, where before counts the moved entries that go before it. to[j] - j
    // grows with j, so they are the first ones with to[j] - j < run.
    long before = 0;
    while (before < k && at(to, before) - before < run)
        ++before;
    long src = run - 1;
    for (long t = before - 1, dest = run + before - 1; t >= 0; --dest) {
        if (at(to, t) == dest)
            (*this)[dest] = std::move(moved[static_cast<std::size_t>(t--)]);
        else
            (*this)[dest] = std::move((*this)[src--]);
    }
    src = run + k;
    for (long t = before, dest = run + before; t < k; ++dest) {
        if (at(to, t) == dest)
            (*this)[dest] = std::move(moved[static_cast<std::size_t>(t++)]);
        else
            (*this)[dest] = std::move((*this)[src++]);
    }
}

} // namespace tavrelo
