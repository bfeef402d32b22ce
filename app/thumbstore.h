#pragma once
// The pixmaps behind the board's ThumbIds.
//
// Id 0 is no image and id 1 the shared placeholder; every other id is one entry's own
// thumbnail. The model never frees a thumbnail, so whoever removes entries releases their
// ids here. Released ids are reused, so the store does not grow over a long session.
// GUI thread only (QPixmap).

#include "board/entrylist.h"

#include <QPixmap>

#include <cstddef>
#include <vector>

namespace tavrelo {

class ThumbStore
{
public:
    ThumbStore();

    // Stores an entry's own thumbnail and returns its id (never 0 or 1).
    ThumbId Add(QPixmap pixmap);
    // Gives an existing own id a new picture (a change of size).
    void Replace(ThumbId id, QPixmap pixmap);
    // Frees an own id; 0, 1 and unknown ids are ignored.
    void Release(ThumbId id);
    // Releases the thumbnails of removed entries.
    void Release(const std::vector<Entry> &removed);

    // The picture for id; a null pixmap for 0 and unknown ids.
    const QPixmap &Pixmap(ThumbId id) const;
    void SetPlaceholder(QPixmap pixmap);
    const QPixmap &Placeholder() const { return m_pixmaps[kPlaceholderThumb]; }

    // Number of own thumbnails held.
    std::size_t Count() const { return m_pixmaps.size() - 2 - m_free.size(); }

private:
    bool IsOwn(ThumbId id) const;

    std::vector<QPixmap> m_pixmaps; // index = id
    std::vector<ThumbId> m_free;
};

} // namespace tavrelo
