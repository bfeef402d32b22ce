/*
 * Keeps pixmaps in slots indexed by ThumbId, and holds the decoded ones to a byte budget by
 * turning the longest unused into compressed bytes. Add() and Replace() go through Hold(), which
 * links the pixmap in as the newest and trims; Pixmap() does the same when it has to expand a
 * compact form. The ring through slot 0 contains just the own slots with a decoded pixmap, so
 * Link() and Unlink() also keep m_decodedBytes.
 */
#include "thumbstore.h"

#include "thumbnails/compactthumb.h"

#include <unistd.h>

#include <algorithm>

namespace tavrelo {

std::size_t ThumbStore::DefaultBudget()
{
    constexpr std::size_t kMax = std::size_t(512) << 20;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kMax;
    // With 4 GiB of memory this gives 256 MiB; from 8 GiB on the 512 MiB cap holds.
    return std::min(kMax, std::size_t(pages) * std::size_t(pageSize) / 16);
}

ThumbStore::ThumbStore(std::size_t budgetBytes)
    : m_slots(2)
    , m_budget(budgetBytes)
{}

std::size_t ThumbStore::BytesOf(const QPixmap &pixmap)
{
    return std::size_t(pixmap.width()) * std::size_t(pixmap.height()) * std::size_t(pixmap.depth())
           / 8;
}

bool ThumbStore::IsOwn(ThumbId id) const
{
    return id > kPlaceholderThumb && id < m_slots.size() && m_slots[id].own;
}

bool ThumbStore::IsDecoded(ThumbId id) const
{
    return IsOwn(id) && !m_slots[id].pixmap.isNull();
}

bool ThumbStore::IsCompact(ThumbId id) const
{
    return IsOwn(id) && m_slots[id].pixmap.isNull();
}

// Slot 0's older is the newest pixmap, so the new one goes between that and slot 0. The pixmap
// must already be in the slot, as its size is added here.
void ThumbStore::Link(ThumbId id)
{
    Slot &slot = m_slots[id];
    Slot &head = m_slots[kNoThumb];
    slot.older = head.older;
    slot.newer = kNoThumb;
    m_slots[head.older].newer = id;
    head.older = id;
    m_decodedBytes += BytesOf(slot.pixmap);
}

// Must run while the slot still has the pixmap it was linked with; otherwise the wrong number of
// bytes is taken off.
void ThumbStore::Unlink(ThumbId id)
{
    Slot &slot = m_slots[id];
    m_slots[slot.older].newer = slot.newer;
    m_slots[slot.newer].older = slot.older;
    slot.older = slot.newer = kNoThumb;
    m_decodedBytes -= BytesOf(slot.pixmap);
}

void ThumbStore::Trim(ThumbId keep)
{
    // Slot 0's newer is the least recently used decoded pixmap.
    ThumbId id = m_slots[kNoThumb].newer;
    while (m_decodedBytes > m_budget && id != kNoThumb) {
        Slot &slot = m_slots[id];
        // Read before Unlink(), which resets slot.newer to 0 and would end the walk early.
        const ThumbId next = slot.newer;
        if (id != keep) {
            MakeCompact(slot);
            // A picture that cannot be compacted stays decoded rather than be lost.
            if (!slot.compact.isEmpty()) {
                Unlink(id);
                slot.pixmap = QPixmap();
                // MakeCompact() returns early, without setting this, for a slot whose compact form
                // came with its picture.
                m_overBudget = true;
            }
        }
        id = next;
    }
}

void ThumbStore::MakeCompact(Slot &slot)
{
    if (!slot.compact.isEmpty())
        return;
    slot.compact = CompressThumb(slot.pixmap.toImage());
    m_compactBytes += std::size_t(slot.compact.size());
    m_overBudget = true;
}

void ThumbStore::Forget(Slot &slot)
{
    m_compactBytes -= std::size_t(slot.compact.size());
    slot.compact = QByteArray();
}

ThumbId ThumbStore::Add(QPixmap pixmap, QByteArray compact, bool standIn)
{
    if (pixmap.isNull())
        return kPlaceholderThumb;
    ThumbId id;
    if (!m_free.empty()) {
        id = m_free.back();
        m_free.pop_back();
    } else {
        id = static_cast<ThumbId>(m_slots.size());
        m_slots.emplace_back();
    }
    Slot &slot = m_slots[id];
    slot.own = true;
    slot.standIn = standIn ? m_nextStandIn++ : 0;
    ++m_count;
    Hold(id, std::move(pixmap), std::move(compact));
    return id;
}

std::uint64_t ThumbStore::StandIn(ThumbId id) const
{
    return IsOwn(id) ? m_slots[id].standIn : 0;
}

bool ThumbStore::Replace(ThumbId id, std::uint64_t mark, QPixmap pixmap, QByteArray compact)
{
    if (mark == 0 || StandIn(id) != mark || pixmap.isNull())
        return false;
    Slot &slot = m_slots[id];
    if (!slot.pixmap.isNull())
        Unlink(id);
    Forget(slot);
    slot.standIn = 0;
    Hold(id, std::move(pixmap), std::move(compact));
    return true;
}

void ThumbStore::Hold(ThumbId id, QPixmap pixmap, QByteArray compact)
{
    Slot &slot = m_slots[id];
    slot.pixmap = std::move(pixmap);
    if (!compact.isEmpty()) {
        m_compactBytes += std::size_t(compact.size());
        slot.compact = std::move(compact);
    } else if (m_overBudget) {
        MakeCompact(slot);
    }
    Link(id);
    Trim(id);
}

bool ThumbStore::WouldExceed(std::size_t count, QSize size) const
{
    // Taken at 4 bytes a pixel: 100 pictures of 256x256 need 26,214,400 bytes.
    const std::size_t bytes = count * std::size_t(size.width()) * std::size_t(size.height()) * 4;
    return m_decodedBytes + bytes > m_budget;
}

void ThumbStore::Release(ThumbId id)
{
    // A second release of the same id ends here, so m_free cannot hold an id twice and give it to
    // two pictures.
    if (!IsOwn(id))
        return;
    Slot &slot = m_slots[id];
    if (!slot.pixmap.isNull())
        Unlink(id);
    Forget(slot);
    slot.pixmap = QPixmap();
    slot.own = false;
    slot.standIn = 0;
    if (--m_count == 0)
        m_overBudget = false;
    m_free.push_back(id);
}

void ThumbStore::Release(const std::vector<Entry> &removed)
{
    for (const Entry &entry : removed)
        Release(entry.image);
}

QPixmap ThumbStore::Pixmap(ThumbId id)
{
    if (id == kPlaceholderThumb)
        return Placeholder();
    if (!IsOwn(id))
        return {};
    Slot &slot = m_slots[id];
    if (!slot.pixmap.isNull()) {
        if (m_slots[kNoThumb].older != id) {
            Unlink(id);
            Link(id);
        }
        return slot.pixmap;
    }
    QImage image = ExpandThumb(slot.compact);
    if (image.isNull())
        return Placeholder(); // cannot happen with our own compact forms
    // The compact form stays in the slot, so the next trim drops the pixmap without compressing
    // again.
    slot.pixmap = QPixmap::fromImage(std::move(image));
    Link(id);
    Trim(id);
    return slot.pixmap;
}

void ThumbStore::SetPlaceholder(QPixmap pixmap)
{
    m_slots[kPlaceholderThumb].pixmap = std::move(pixmap);
}

} // namespace tavrelo
