#pragma once
// The pictures behind the board's ThumbIds, within a pixel budget.
//
// Id 0 is no image and id 1 the shared placeholder; every other id is one entry's own
// thumbnail. The model never frees a thumbnail, so whoever removes entries (or drops an undo
// step) releases their ids here. Released ids are reused, so the store does not grow over a
// long session.
//
// Own thumbnails stay decoded while their pixels fit the budget. Beyond it, the ones least
// recently asked for keep only a compact form (see thumbnails/compactthumb.h), and Pixmap()
// decodes them again when they are painted. A store that never exceeded its budget holds
// every picture exactly as given. Once it has (until it is emptied), every picture added
// gets its compact form at once, so that painting only ever drops decoded copies and never
// compresses. A compact form can come along with a picture, made elsewhere beforehand (on
// the decode workers) when the pictures to come will not fit. The placeholder is shared and
// not counted.
// GUI thread only (QPixmap).

#include "board/entrylist.h"

#include <QByteArray>
#include <QPixmap>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrelo {

class ThumbStore
{
public:
    // The smaller of 512 MB and a sixteenth of the physical memory.
    static std::size_t DefaultBudget();

    // budgetBytes: decoded pixels kept before compact forms are used.
    explicit ThumbStore(std::size_t budgetBytes = DefaultBudget());

    // Stores an entry's own thumbnail and returns its id (never 0 or 1). compact: the
    // picture's CompressThumb form, when already made. standIn: the picture stands in for the
    // true thumbnail until Replace() brings it.
    ThumbId Add(QPixmap pixmap, QByteArray compact = {}, bool standIn = false);
    // Of a stand-in: a mark that tells this stand-in from any later one under a reused id;
    // 0 for every other id.
    std::uint64_t StandIn(ThumbId id) const;
    // Puts the true thumbnail in place of the stand-in marked mark, wherever its entries are
    // (the board, the history). False, changing nothing, when id no longer holds that
    // stand-in (it was released, or replaced already).
    bool Replace(ThumbId id, std::uint64_t mark, QPixmap pixmap, QByteArray compact = {});
    // Whether count more pictures of size would go beyond the budget: then it pays to make
    // their compact forms while decoding them.
    bool WouldExceed(std::size_t count, QSize size) const;
    // Frees an own id; 0, 1 and unknown ids are ignored.
    void Release(ThumbId id);
    // Releases the thumbnails of removed entries.
    void Release(const std::vector<Entry> &removed);

    // The picture for id, decoded, and marked as the most recently used; a null pixmap for 0
    // and unknown ids. May turn the least recently used pictures into compact forms.
    QPixmap Pixmap(ThumbId id);
    void SetPlaceholder(QPixmap pixmap);
    const QPixmap &Placeholder() const { return m_slots[kPlaceholderThumb].pixmap; }

    // Number of own thumbnails held.
    std::size_t Count() const { return m_count; }
    std::size_t Budget() const { return m_budget; }
    // Bytes of the own thumbnails held decoded, and of the compact forms held.
    std::size_t DecodedBytes() const { return m_decodedBytes; }
    std::size_t CompactBytes() const { return m_compactBytes; }
    // Whether id is an own thumbnail held decoded now, or held only in its compact form.
    bool IsDecoded(ThumbId id) const;
    bool IsCompact(ThumbId id) const;

private:
    struct Slot
    {
        QPixmap pixmap;     // null while only the compact form is held
        QByteArray compact; // made when the pixmap was first pushed out of the budget
        ThumbId older = 0;  // neighbours in the ring of decoded pixmaps, through slot 0
        ThumbId newer = 0;
        bool own = false;
        std::uint64_t standIn = 0; // its mark while a stand-in
    };

    bool IsOwn(ThumbId id) const;
    void Link(ThumbId id);
    void Unlink(ThumbId id);
    // Compacts the least recently used pixmaps, never keep, until the budget holds them.
    void Trim(ThumbId keep);
    void MakeCompact(Slot &slot);
    // Puts pixmap (and its compact form, made here when over budget and not given) into the
    // slot id, newest in the recency order.
    void Hold(ThumbId id, QPixmap pixmap, QByteArray compact);
    void Forget(Slot &slot);
    static std::size_t BytesOf(const QPixmap &pixmap);

    std::vector<Slot> m_slots; // index = id; slot 0 heads the ring of decoded pixmaps
    std::vector<ThumbId> m_free;
    std::size_t m_budget;
    std::size_t m_count = 0;
    std::size_t m_decodedBytes = 0;
    std::size_t m_compactBytes = 0;
    std::uint64_t m_nextStandIn = 1;
    bool m_overBudget = false; // a picture was compacted since the store was last empty
};

} // namespace tavrelo
