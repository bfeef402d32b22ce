#include "thumbstore.h"

namespace tavrelo {

ThumbStore::ThumbStore()
    : m_pixmaps(2)
{}

bool ThumbStore::IsOwn(ThumbId id) const
{
    return id > kPlaceholderThumb && id < m_pixmaps.size() && !m_pixmaps[id].isNull();
}

ThumbId ThumbStore::Add(QPixmap pixmap)
{
    if (pixmap.isNull())
        return kPlaceholderThumb;
    if (!m_free.empty()) {
        const ThumbId id = m_free.back();
        m_free.pop_back();
        m_pixmaps[id] = std::move(pixmap);
        return id;
    }
    m_pixmaps.push_back(std::move(pixmap));
    return static_cast<ThumbId>(m_pixmaps.size() - 1);
}

void ThumbStore::Replace(ThumbId id, QPixmap pixmap)
{
    if (IsOwn(id) && !pixmap.isNull())
        m_pixmaps[id] = std::move(pixmap);
}

void ThumbStore::Release(ThumbId id)
{
    if (!IsOwn(id))
        return;
    m_pixmaps[id] = QPixmap();
    m_free.push_back(id);
}

void ThumbStore::Release(const std::vector<Entry> &removed)
{
    for (const Entry &entry : removed)
        Release(entry.image);
}

const QPixmap &ThumbStore::Pixmap(ThumbId id) const
{
    return id < m_pixmaps.size() ? m_pixmaps[id] : m_pixmaps[kNoThumb];
}

void ThumbStore::SetPlaceholder(QPixmap pixmap)
{
    m_pixmaps[kPlaceholderThumb] = std::move(pixmap);
}

} // namespace tavrelo
