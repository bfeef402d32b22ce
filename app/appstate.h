#pragma once
// Everything the board commands share: the entry list with its cursor, the selection
// anchor and keyboard cursor, the undo history, the thumbnail size, the pictures behind the entries
// and the decode pool.
//
// One object, created after QApplication and before the main window, passed by reference
// to whoever needs it. Nothing here is global.

#include "board/entrylist.h"
#include "board/history.h"
#include "board/selection.h"
#include "thumbnails/thumbnailpool.h"
#include "thumbstore.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QSize>
#include <QThreadPool>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrelo {

class ProgressWindow;

// MemAvailable from a meminfo file in bytes; nullopt when it cannot be read.
std::optional<std::size_t> ReadMemAvailable(const std::string &meminfo = "/proc/meminfo");

// The progress window's throttle, kept across operations, and the window open now.
struct ProgressClock
{
    ProgressClock() { clock.start(); }
    QElapsedTimer clock;
    qint64 nextUpdate = 0; // ms on clock
    int interval = 50;     // ms between updates
    ProgressWindow *open = nullptr;
};

class AppState
{
public:
    static constexpr QSize kDefaultThumbSize{100, 75};
    // Width or height beyond this is refused as a thumbnail size.
    static constexpr int kMaxThumbSide = 1024;

    // boardColour: the board's background, onto which transparent pictures are flattened.
    // thumbBudget: bytes of thumbnail pixels kept decoded (see ThumbStore).
    // thumbnailCache: the desktop's thumbnail cache (at ThumbnailCache::DefaultRoot()); by
    // default none.
    explicit AppState(QRgb boardColour, std::size_t thumbBudget = ThumbStore::DefaultBudget(),
                      ThumbnailCache thumbnailCache = ThumbnailCache({}));

    EntryList list;
    SelectionAnchor anchor;
    // The keyboard cursor (the entry with the focus frame); -1 for none.
    long focus = -1;
    // The three above, as the selection rules take them.
    BoardSelection Selection() { return {list, anchor, focus}; }
    // Entries off the board but held here keep their thumbnails.
    History history;
    QSize thumbSize = kDefaultThumbSize;
    QRgb background;
    ThumbStore thumbs;
    ThumbnailCache cache;
    ThumbnailPool pool;
    ProgressClock progress;
    // Loads show the camera's own previews first where plausible and refine them in the
    // background (ThumbRefiner); false decodes every file in full at once (the single-phase
    // load, kept as the benchmarks' baseline).
    bool twoPhase = true;
    // Bytes of memory available now (ReadMemAvailable); a test answers for the system.
    std::function<std::optional<std::size_t>()> availableMemory = [] { return ReadMemAvailable(); };

    // The placeholder from the built-in icon at size.
    QPixmap PlaceholderAt(QSize size) const;
    // Makes the placeholder again, at thumbSize.
    void RebuildPlaceholder();
    // An id for a decoded thumbnail: the placeholder for a null image. compact: its compact
    // form, when the decode pool made it.
    // standIn: the picture is a stand-in (ThumbStore::Add).
    ThumbId Adopt(const QImage &image, QByteArray compact = {}, bool standIn = false);

    // Moves the desktop's cache entries of renamed files (old path, new path) to their new
    // names on a thread of its own, one batch after the other in the order asked: a rename of
    // thousands would otherwise hold up the window for seconds. Finished before the state goes.
    void MoveCacheEntries(std::vector<std::pair<std::string, std::string>> renamed);
    void WaitForCacheMoves() { m_cacheMoves.waitForDone(); }

    // The built-in icons (file bytes).
    static QByteArray PlaceholderIcon();
    static QByteArray WindowIcon();

private:
    QThreadPool m_cacheMoves; // one thread, so that moves keep their order
};

} // namespace tavrelo
