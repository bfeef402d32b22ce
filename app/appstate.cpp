/*
 * Sets up the shared board state and supplies its slower helpers: reading the built-in icons and
 * the system's memory figure, making the placeholder and handing renames of cache entries to a
 * background thread. The constructor ends by building the placeholder, so the thumbnail store has
 * one before the first entry is adopted.
 */
#include "appstate.h"

#include "thumbnails/thumbnail.h"

#include <QFile>

#include <cstdio>

namespace tavrelo {

// Times read by the pool go into board entries as they are.
static_assert(kUnknownFileTime == kNoTime);

namespace {
QByteArray ReadResource(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// cache is declared before pool in the class, so it is already filled when the pool is built from
// it; keep that order.
AppState::AppState(QRgb boardColour, std::size_t thumbBudget, ThumbnailCache thumbnailCache)
    : background(boardColour)
    , thumbs(thumbBudget)
    , cache(std::move(thumbnailCache))
    , pool(0, cache)
{
    m_cacheMoves.setMaxThreadCount(1);
    m_cacheMoves.setExpiryTimeout(-1);
    RebuildPlaceholder();
}

void AppState::MoveCacheEntries(std::vector<std::pair<std::string, std::string>> renamed)
{
    if (renamed.empty())
        return;
    // The task owns the list of names and its own copy of the cache object, so it does not read
    // this object while it runs.
    m_cacheMoves.start([moved = std::move(renamed), target = cache] { target.Move(moved); });
}

QByteArray AppState::PlaceholderIcon()
{
    return ReadResource(QStringLiteral(":/placeholder.ico"));
}

QByteArray AppState::WindowIcon()
{
    return ReadResource(QStringLiteral(":/tavrelo.ico"));
}

std::optional<std::size_t> ReadMemAvailable(const std::string &meminfo)
{
    std::FILE *file = std::fopen(meminfo.c_str(), "re");
    if (!file)
        return std::nullopt;
    std::optional<std::size_t> bytes;
    char line[256];
    unsigned long long kilobytes = 0;
    // Stops at the first match: "MemAvailable: 2048 kB" gives 2048 * 1024 = 2097152 bytes. Without
    // such a line the result stays nullopt.
    while (!bytes && std::fgets(line, sizeof line, file)) {
        if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1)
            bytes = std::size_t(kilobytes) * 1024;
    }
    std::fclose(file);
    return bytes;
}

QPixmap AppState::PlaceholderAt(QSize size) const
{
    const QByteArray icon = PlaceholderIcon();
    QImage image = DecodeThumbnail(reinterpret_cast<const unsigned char *>(icon.constData()),
                                   static_cast<std::size_t>(icon.size()), size, background);
    if (image.isNull()) {
        // Cannot happen with the built-in bytes; a blank cell keeps the board usable.
        image = QImage(size, QImage::Format_RGB32);
        image.fill(background);
    }
    return QPixmap::fromImage(std::move(image));
}

void AppState::RebuildPlaceholder()
{
    thumbs.SetPlaceholder(PlaceholderAt(thumbSize));
}

ThumbId AppState::Adopt(const QImage &image, QByteArray compact, bool standIn)
{
    return image.isNull() ? kPlaceholderThumb
                          : thumbs.Add(QPixmap::fromImage(image), std::move(compact), standIn);
}

} // namespace tavrelo
