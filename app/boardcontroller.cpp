/*
 * Carries out what the user does to the board. Signals from the board view and calls from outside
 * end in commands that get a history step from the list functions, record it and lay the board out
 * again. Adding files and changing the thumbnail size first wait for the decode pool behind a
 * progress window and touch the list only afterwards. The refiner is stopped before files are
 * renamed or thumbnail ids exchanged, and restarted when that is done. A drag leaves a token and a
 * drop point in members, from which its end is judged.
 */
#include "boardcontroller.h"

#include <cstdio>

#include "appstate.h"
#include "base/paths.h"
#include "base/text.h"
#include "board/extensions.h"
#include "board/history.h"
#include "board/selection.h"
#include "boardview.h"
#include "dialogs.h"
#include "failuretexts.h"
#include "fs/folderlisting.h"
#include "fs/urilist.h"
#include "keymap.h"
#include "progresswindow.h"
#include "qtbridge.h"
#include "shotlisting.h"

#include <QCoreApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

namespace tavrelo {

BoardController::BoardController(AppState &state, BoardView &board, Dialogs &dialogs,
                                 QWidget &window)
    : QObject(&window)
    , m_state(state)
    , m_board(board)
    , m_dialogs(dialogs)
    , m_window(window)
    , m_rename(state, board, dialogs, window)
    , m_refiner(state, board)
{
    connect(&m_board, &BoardView::DataDropped, this, &BoardController::OnDataDropped);
    connect(&m_board, &BoardView::DragStartRequested, this, &BoardController::StartDrag);
    connect(&m_board, &BoardView::KeyPressed, this, &BoardController::HandleKey);
    connect(&m_board, &BoardView::FocusEntered, this, &BoardController::ShowFocus);
    connect(&m_board, &BoardView::EntryPressed, this,
            [this](long index, Qt::KeyboardModifiers held) {
                PressEntry(m_state.Selection(), index,
                           {held.testFlag(Qt::ShiftModifier), held.testFlag(Qt::ControlModifier)});
                m_board.viewport()->update();
            });
    connect(&m_board, &BoardView::EntryRightClicked, this, [this](long index) {
        RightClickEntry(m_state.Selection(), index);
        m_board.viewport()->update();
    });
    // A scroll is an event that matches no entry: the cursor goes to the last entry.
    connect(&m_board, &BoardView::Scrolled, this, [this] { m_state.list.EndPass(); });
}

BoardController::~BoardController() = default;

// Brings cursor and layout into line with a changed list. The focus is clamped to the last entry:
// 7 becomes 3 when four entries are left, and -1, meaning none, when the list is empty. ShowFocus
// comes last because it asks the board for the first entry in view, which needs the new layout.
void BoardController::LayoutEntries()
{
    m_state.list.EndPass();
    m_state.focus = std::min(m_state.focus, m_state.list.Size() - 1);
    m_board.UpdateLayout();
    ShowFocus();
}

// Gives the keyboard a starting entry, but never moves a cursor that is already set.
void BoardController::ShowFocus()
{
    if (m_state.focus >= 0 || !m_board.hasFocus() || m_state.list.Empty())
        return;
    m_state.focus = m_board.FirstEntryInView();
    m_board.viewport()->update();
}

// What Push returns goes to Release at once; a step pushed past this method would leave those
// thumbnails in the store.
void BoardController::Record(std::unique_ptr<HistoryStep> step)
{
    m_state.thumbs.Release(m_state.history.Push(std::move(step)));
}

void BoardController::Sort(SortKey key)
{
    Reorder(SortReordering(m_state.list, key));
}

void BoardController::Reverse()
{
    Reorder(ReverseReordering(m_state.list));
}

// Sorting and reversing meet here. A disabled window refuses them, and a null step means there is
// nothing to record. The focus index is not touched, so the cursor keeps its place on the board
// even if another entry now stands there.
void BoardController::Reorder(const Reordering &step)
{
    if (!m_window.isEnabled())
        return;
    std::unique_ptr<HistoryStep> done = ReorderStep(m_state.list, step);
    if (!done)
        return;
    Record(std::move(done));
    m_board.UpdateLayout();
}

std::unique_ptr<ProgressWindow> BoardController::OpenProgress(long maximum, const QString &title)
{
    return std::make_unique<ProgressWindow>(&m_window, m_state.progress, maximum, title);
}

void BoardController::LoadFolder()
{
    // The board is emptied only for a folder that was chosen and can be read: a Cancel must
    // not cost the user an arrangement. The clearing and the load are one step of the history.
    std::optional<ShotPaths> paths = ChosenFolderPaths();
    if (!paths)
        return;
    // AddBatch opens a group of its own within this one, so groups have to nest for one undo to
    // bring back the old board. With the focus at -1, the layout at the end of AddBatch picks a
    // new one if the board has the keyboard.
    m_state.history.OpenGroup();
    Record(RemoveHighlighted(m_state.list, true));
    m_state.focus = -1;
    m_board.UpdateLayout();
    AddBatch(std::move(*paths), m_state.list.CursorIndex() + 1, QStringLiteral("Ordner einfügen"));
    m_state.thumbs.Release(m_state.history.CloseGroup());
}

bool BoardController::AddFolder()
{
    std::optional<ShotPaths> paths = ChosenFolderPaths();
    if (!paths)
        return false;
    AddBatch(std::move(*paths), m_state.list.CursorIndex() + 1, QStringLiteral("Ordner einfügen"));
    return true;
}

// Both a cancelled dialog and an unreadable folder give nullopt; only the second has been told to
// the user by then.
std::optional<ShotPaths> BoardController::ChosenFolderPaths()
{
    const std::string folder = m_dialogs.ChooseFolder();
    if (folder.empty())
        return std::nullopt;
    int error = 0;
    std::optional<ShotPaths> paths = ListFolderShots(folder, &error);
    if (!paths)
        TellUnreadable({{folder, error}});
    return paths;
}

void BoardController::TellUnreadable(const std::vector<FolderFailure> &failures)
{
    if (failures.empty())
        return;
    QStringList lines;
    for (const FolderFailure &failure : failures)
        lines.push_back(FolderFailureText(failure.folder, failure.error));
    m_dialogs.ShowRefusal(lines.join(QLatin1Char('\n')));
}

void BoardController::AddChosenFiles()
{
    std::vector<std::string> paths = m_dialogs.ChooseFiles();
    if (!paths.empty())
        AddFiles(std::move(paths), std::nullopt);
}

void BoardController::AddFiles(std::vector<std::string> paths, std::optional<QPoint> viewportPoint)
{
    int folders = 0;
    std::vector<FolderFailure> failed;
    ShotPaths files = ExpandFolderShots(std::move(paths), &folders, &failed, &m_state.list);
    // A batch of joins alone has to go on too: its files belong to entries already on the board
    // and add none. Folders that could not be read are reported after the rest was added, so they
    // do not hold it up.
    if (!files.paths.empty() || !files.joins.empty()) {
        const long index =
            viewportPoint ? m_board.IndexAt(*viewportPoint) : m_state.list.CursorIndex() + 1;
        AddBatch(std::move(files), index,
                 folders > 0 ? QStringLiteral("Ordner einfügen")
                             : QStringLiteral("Dateien einfügen"));
    }
    TellUnreadable(failed);
}

// Runs from the event loop after a drop, when the window may have been disabled in the meantime;
// the files are then ignored.
void BoardController::DropFiles(std::vector<std::string> paths, QPoint viewportPoint)
{
    if (!m_window.isEnabled())
        return;
    AddFiles(std::move(paths), viewportPoint);
}

// Decodes the files first and changes the list afterwards. files.paths become new entries at
// index; files.joins alter entries that exist, either with a new main file, which needs decoding,
// or with new companions only. A cancel keeps what was decoded up to then and records that as the
// step.
void BoardController::AddBatch(ShotPaths files, long index, const QString &title)
{
    std::vector<std::string> &paths = files.paths;
    // Paths below fresh are new entries, those from fresh on are takeovers. With 3 new files and
    // three joins of which numbers 1 and 2 bring a path, takeovers is {1, 2}, paths grows to 5,
    // and result 4 belongs to takeovers[4 - 3], which is join 2.
    const std::size_t fresh = paths.size();
    // A file that takes over an entry as its main file is decoded after the new ones.
    std::vector<std::size_t> takeovers;
    for (std::size_t k = 0; k < files.joins.size(); ++k) {
        if (!files.joins[k].path.empty()) {
            takeovers.push_back(k);
            paths.push_back(files.joins[k].path);
        }
    }
    const long count = static_cast<long>(paths.size());
    // Picture companions that the listing left to the workers to look at.
    const auto unlooked = [](const Companion &c) { return !c.sidecar && !c.file.Known(); };
    std::vector<ThumbnailJob> jobs;
    jobs.reserve(paths.size());
    for (std::size_t at = 0; at < paths.size(); ++at) {
        const std::string &path = paths[at];
        jobs.push_back({path, HasImageExtension(path), m_state.twoPhase});
        if (at < fresh && files.companions[at]) {
            for (const Companion &c : *files.companions[at]) {
                if (unlooked(c))
                    jobs.back().companions.push_back(FolderPart(path) + c.name);
            }
        }
    }
    m_state.pool.Start(std::move(jobs), m_state.thumbSize, m_state.background,
                       m_state.thumbs.WouldExceed(paths.size(), m_state.thumbSize));

    // The list is changed once at the end, as one block: O(n + k) however large the board,
    // and a resize during the operation cannot move the insertion point.
    std::vector<Entry> block;
    block.reserve(fresh);
    // Joined entries: a new main file once it is decoded. Companions that join alone need no
    // decode and come after every file: a cancel leaves them out like the files it did not
    // reach.
    std::vector<Entry> joined(files.joins.size());
    std::vector<bool> ready(files.joins.size(), false);
    for (std::size_t k = 0; k < files.joins.size(); ++k) {
        const Joining &join = files.joins[k];
        Entry &e = joined[k];
        // A copy, so the list itself stays as it is while the decoding can still be cancelled.
        e = m_state.list[join.entry];
        e.image = kNoThumb; // the entry keeps its thumbnail
        e.companions = join.companions;
    }
    bool cancelled = false;
    {
        ProgressWindow progress(&m_window, m_state.progress, count, title);
        for (long i = 0; i < count; ++i) {
            const ThumbnailResult result = AwaitThumbnail(progress, i);
            cancelled = result.status == ThumbnailResult::Status::Cancelled;
            if (cancelled)
                break;
            // Results are matched to jobs by order alone: the i-th one taken belongs to paths[i].
            const auto at = static_cast<std::size_t>(i);
            if (at < fresh && files.companions[at]) {
                // In the order given to the job.
                std::size_t next = 0;
                // The same test as when the jobs were made picks the same companions in the same
                // order. For a sidecar followed by two unknown pictures, the sidecar is skipped
                // and the pictures get companionFiles[0] and [1]. A shorter result leaves the
                // remaining ones unknown.
                for (Companion &c : *files.companions[at]) {
                    if (unlooked(c) && next < result.companionFiles.size())
                        c.file = result.companionFiles[next++];
                }
            }
            Entry entry{
                std::move(paths[at]), m_state.Adopt(result.image, result.compact, result.standIn),
                SelectionState::None, MissingCode(result.missing),
                result.times.capture, result.times.modified,
                result.times.file,    at < fresh ? std::move(files.companions[at]) : nullptr};
            if (at < fresh) {
                block.push_back(std::move(entry));
            } else {
                const std::size_t k = takeovers[at - fresh];
                entry.companions = std::move(joined[k].companions);
                joined[k] = std::move(entry);
                ready[k] = true;
            }
            // The entry is stored before the step is reported, so a cancel noticed here still
            // keeps it.
            cancelled = !progress.Step(i + 1);
            if (cancelled)
                break;
        }
        m_state.pool.Cancel();
        progress.Close();
    }
    for (std::size_t k = 0; k < files.joins.size() && !cancelled; ++k)
        ready[k] = ready[k] || files.joins[k].path.empty();
    std::vector<long> indices;
    std::vector<Entry> replacements;
    for (std::size_t k = 0; k < joined.size(); ++k) {
        if (!ready[k])
            continue;
        indices.push_back(files.joins[k].entry);
        replacements.push_back(std::move(joined[k]));
    }
    // Replacing comes before inserting, because the join indices count the list without the block:
    // with 3 files inserted at 2, entry 5 would already stand at 8. The group makes both one step
    // for undo.
    m_state.history.OpenGroup();
    Record(ReplaceAt(m_state.list, std::move(indices), std::move(replacements)));
    Record(AddBlock(m_state.list, index, std::move(block)));
    m_state.thumbs.Release(m_state.history.CloseGroup());
    LayoutEntries();
    m_refiner.Restart();
}

// Waits for the next result in slices no longer than the time to the progress window's next
// refresh. In between, Step is given the unchanged count, which lets a cancel through without a
// result having arrived.
ThumbnailResult BoardController::AwaitThumbnail(ProgressWindow &progress, long done)
{
    for (;;) {
        ThumbnailResult result = m_state.pool.TakeWithin(progress.MsUntilRefresh());
        if (result.status != ThumbnailResult::Status::NotReady)
            return result;
        if (!progress.Step(done))
            return {ThumbnailResult::Status::Cancelled, {}, {}, {}, {}};
    }
}

BoardController::SizeOutcome BoardController::ApplyThumbSize(const std::string &text)
{
    // "w x h", split at the first lower-case 'x'; a third part is ignored.
    const std::size_t split = text.find('x');
    const std::string first = text.substr(0, split);
    std::string second;
    if (split != std::string::npos) {
        second = text.substr(split + 1);
        second = second.substr(0, second.find('x'));
    }
    const std::int64_t w = ParseInteger(first);
    const std::int64_t h = ParseInteger(second);
    // Zero is tested before the limits, so "0x5000" is ignored while "2000x75" and "-5x75" are
    // refused. The numbers are compared as 64-bit values and narrowed to int only once they are
    // within range.
    if (w == 0 || h == 0)
        return SizeOutcome::Ignored; // no size typed (yet)
    if (w < 0 || h < 0 || w > AppState::kMaxThumbSide || h > AppState::kMaxThumbSide) {
        m_dialogs.ShowRefusal(QStringLiteral("Miniaturen können 1x1 bis %1x%1 Pixel groß sein")
                                  .arg(AppState::kMaxThumbSide));
        return SizeOutcome::Refused;
    }
    const QSize size(static_cast<int>(w), static_cast<int>(h));
    if (size == m_state.thumbSize)
        return SizeOutcome::Ignored;

    return RebuildThumbs(size);
}

namespace {
// Bytes the thumbnails of count files at size need: decoded up to budget, compact beyond.
std::size_t ThumbBytes(std::size_t count, QSize size, std::size_t budget)
{
    // Compact forms (JPEG, full chroma) take a sixth to a tenth of the pixels'
    // bytes on photos, more on small dense thumbnails: a quarter stays above what they need.
    constexpr std::size_t kCompactRatio = 4;
    // 1000 thumbnails of 100 x 75 at 4 bytes a pixel take 30,000,000 bytes. With a budget of
    // 20,000,000 the remaining 10,000,000 count as 2,500,000, together 22,500,000.
    const std::size_t pixels = count * std::size_t(size.width()) * std::size_t(size.height()) * 4;
    return std::min(pixels, budget) + (pixels > budget ? (pixels - budget) / kCompactRatio : 0);
}
} // namespace

// Estimates the peak while both stores exist: the new one, what the old one holds, and the results
// that may wait in the pool. Those waiting are counted at full pixel size, which the unlimited
// budget brings about.
std::size_t BoardController::RebuildBytes(std::size_t count, QSize size) const
{
    const ThumbStore &old = m_state.thumbs;
    return ThumbBytes(count, size, old.Budget()) + old.DecodedBytes() + old.CompactBytes()
           + ThumbBytes(m_state.pool.LookAhead(), size, std::numeric_limits<std::size_t>::max());
}

// Decodes into a second store, which replaces the old one only if the run completes. jobOf leads
// from an old id to a job number, and ids and missing are read by the same number. Entries with
// ids 7, 9 and 7 need jobs 0 and 1, and both sevens get ids[0].
BoardController::SizeOutcome BoardController::RebuildThumbs(QSize size)
{
    // Each own thumbnail once, those on the board first, then those the history holds.
    std::unordered_map<ThumbId, std::size_t> jobOf;
    std::vector<ThumbnailJob> jobs;
    const auto collect = [&](Entry &entry) {
        // Entries showing the placeholder are left out and keep its id, which the new store serves
        // with its own placeholder.
        if (entry.image > kPlaceholderThumb && jobOf.emplace(entry.image, jobs.size()).second)
            jobs.push_back({entry.path, true, m_state.twoPhase});
    };
    for (Entry &entry : m_state.list)
        collect(entry);
    m_state.history.HeldEntries(collect);

    const std::optional<std::size_t> available = m_state.availableMemory();
    // At most half of the available memory may be claimed. Without a figure for it the check is
    // skipped.
    if (available && RebuildBytes(jobs.size(), size) > *available / 2) {
        m_dialogs.ShowRefusal(
            QStringLiteral("Für Miniaturen dieser Größe reicht der Arbeitsspeicher nicht"));
        return SizeOutcome::Refused;
    }
    std::vector<ThumbId> ids;
    std::vector<std::uint8_t> missing;
    // Results of the old size must not land in the new store, whose ids mean other pictures.
    m_refiner.Stop();
    std::optional<ThumbStore> fresh = DecodeAside(std::move(jobs), size, ids, missing);
    if (!fresh) {
        m_refiner.Restart();
        return SizeOutcome::Cancelled; // the old size and thumbnails stay
    }

    // Each entry may be exchanged only once: ids of the new store can equal old ones, and a second
    // lookup would then hit the wrong job.
    const auto swap = [&](Entry &entry) {
        if (const auto it = jobOf.find(entry.image); it != jobOf.end()) {
            entry.image = ids[it->second];
            entry.missing = missing[it->second];
        }
    };
    for (Entry &entry : m_state.list)
        swap(entry);
    m_state.history.HeldEntries(swap);
    // thumbSize still holds the old value here, so the size is passed on; RebuildPlaceholder would
    // use the old size and the old store.
    fresh->SetPlaceholder(m_state.PlaceholderAt(size));
    m_state.thumbs = std::move(*fresh);
    m_state.thumbSize = size;
    LayoutEntries();
    m_refiner.Restart();
    return SizeOutcome::Applied;
}

// Appends one id and one missing code per job, in job order, to the caller's vectors. A cancel,
// even at the last step, gives up the whole store, unlike AddBatch, which keeps its finished part.
std::optional<ThumbStore> BoardController::DecodeAside(std::vector<ThumbnailJob> jobs, QSize size,
                                                       std::vector<ThumbId> &ids,
                                                       std::vector<std::uint8_t> &missing)
{
    ThumbStore fresh(m_state.thumbs.Budget());
    const long count = static_cast<long>(jobs.size());
    if (count == 0)
        return fresh;
    m_state.pool.Start(std::move(jobs), size, m_state.background,
                       fresh.WouldExceed(std::size_t(count), size));
    ProgressWindow progress(&m_window, m_state.progress, count,
                            QStringLiteral("Miniaturen erstellen"));
    bool cancelled = false;
    for (long i = 0; i < count && !cancelled; ++i) {
        const ThumbnailResult result = AwaitThumbnail(progress, i);
        cancelled = result.status == ThumbnailResult::Status::Cancelled;
        if (!cancelled) {
            ids.push_back(result.image.isNull() ? kPlaceholderThumb
                                                : fresh.Add(QPixmap::fromImage(result.image),
                                                            result.compact, result.standIn));
            missing.push_back(MissingCode(result.missing));
            cancelled = !progress.Step(i + 1);
        }
    }
    m_state.pool.Cancel();
    progress.Close();
    if (cancelled)
        return std::nullopt;
    return fresh;
}

void BoardController::RenameAll()
{
    // The files move: requests by their old paths would find nothing.
    m_refiner.Stop();
    m_rename.RenameAll();
    m_refiner.Restart();
}

void BoardController::RecoverUnfinishedRenames()
{
    m_refiner.Stop();
    m_rename.RecoverUnfinished();
    m_refiner.Restart();
}

void BoardController::CheckDecoder(const std::string &program)
{
    const std::string problem = DecoderProgramProblem(program);
    if (problem.empty())
        return;
    std::fprintf(stderr, "tavrelo: %s\n", problem.c_str());
    m_dialogs.ShowRefusal(QStringLiteral("Das Hilfsprogramm, das die Bilder liest, kann nicht "
                                         "starten: %1 Alle Dateien erscheinen ohne Bild.")
                              .arg(QString::fromStdString(problem)));
}

// Selects, then collects: the paths come from the highlight that PrepareDragSelection has just
// settled. Null means there is nothing to drag, and the token and count of an earlier drag are
// then left alone.
std::unique_ptr<QMimeData> BoardController::BeginDrag(long index)
{
    EntryList &list = m_state.list;
    if (index < 0 || index >= list.Size())
        return nullptr;
    PrepareDragSelection(list, index);
    // Another program gets every file of each shot; the count shows entries.
    const std::vector<std::string> paths = CollectSelectedPaths(list, true);
    if (paths.empty())
        return nullptr;
    // Unique across this program's drags and across running copies of it.
    m_dragToken = QByteArray::number(QCoreApplication::applicationPid()) + ':'
                  + QByteArray::number(++m_dragSerial);
    // A drop point left from an earlier drag would make FinishDrag take a drop elsewhere for one
    // on this board.
    m_ownDrop.reset();
    m_dragCount = static_cast<long>(std::count_if(
        list.begin(), list.end(), [](const Entry &entry) { return IsHighlighted(entry.state); }));
    auto data = std::make_unique<QMimeData>();
    data->setData(UriListType(), QByteArray::fromStdString(EncodeUriList(paths)));
    data->setData(BoardDragType(), m_dragToken);
    return data;
}

void BoardController::StartDrag(long index)
{
    std::unique_ptr<QMimeData> data = BeginDrag(index);
    if (!data)
        return;
    auto *drag = new QDrag(&m_board);
    drag->setMimeData(data.release());
    const QPixmap picture = DragPicture(index);
    drag->setPixmap(picture);
    // Below and right of the pointer, so that it leaves the insertion marker in view.
    drag->setHotSpot(QPoint(-12, -12));
    // exec returns when the drag is over. A drop on this board reaches OnDataDropped before that,
    // so m_ownDrop is set by the time FinishDrag reads it.
    FinishDrag(drag->exec(Qt::CopyAction));
}

QPixmap BoardController::DragPicture(long index)
{
    QPixmap thumbnail;
    if (index >= 0 && index < m_state.list.Size())
        thumbnail = m_state.thumbs.Pixmap(m_state.list[index].image);
    if (thumbnail.isNull())
        thumbnail = m_state.thumbs.Placeholder();
    QPixmap picture;
    if (!thumbnail.isNull()) {
        const QSize bound = QSize(kDragPictureSide, kDragPictureSide).boundedTo(thumbnail.size());
        picture = thumbnail.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (m_dragCount <= 1)
        return picture;

    QFont font = m_board.font();
    font.setBold(true);
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    const QString count = QString::number(m_dragCount);
    const QSize badge(std::max(metrics.horizontalAdvance(count) + 8, 16), 16);
    // The badge covers at most the top-right quarter of the thumbnail; a small thumbnail gets
    // room beside it.
    QPixmap canvas(std::max(picture.width(), picture.width() / 2 + badge.width()),
                   std::max(picture.height(), picture.height() / 2 + badge.height()));
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // The picture sits at the bottom left, the badge at the top right. A 20 x 20 picture with a 16
    // x 16 badge gives a canvas of 26 x 26, the picture at (0, 6) and the badge at (10, 0), so
    // they share a corner of 10 x 10.
    painter.drawPixmap(0, canvas.height() - picture.height(), picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect corner(canvas.width() - badge.width(), 0, badge.width(), badge.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_board.palette().color(QPalette::Highlight));
    painter.drawRoundedRect(corner, 4, 4);
    painter.setPen(m_board.palette().color(QPalette::HighlightedText));
    painter.setFont(font);
    painter.drawText(corner, Qt::AlignCenter, count);
    return canvas;
}

void BoardController::OnDataDropped(const QMimeData *data, QPoint viewportPoint)
{
    // The token must not be empty: data without this format yields an empty array, which would
    // equal it. A drag from another running copy carries a different token and is taken as files.
    if (!m_dragToken.isEmpty() && data->data(BoardDragType()) == m_dragToken) {
        m_ownDrop = viewportPoint;
        return;
    }
    std::vector<std::string> paths = DecodeUriList(data->data(UriListType()).toStdString());
    if (paths.empty())
        return;
    // The source program waits for the drop to finish; add once the event has returned.
    QTimer::singleShot(0, this, [this, dropped = std::move(paths), viewportPoint] {
        DropFiles(dropped, viewportPoint);
    });
}

void BoardController::FinishDrag(Qt::DropAction result)
{
    m_dragToken.clear();
    m_dragCount = 0;
    const std::optional<QPoint> ownDrop = std::exchange(m_ownDrop, std::nullopt);
    if (result != Qt::CopyAction)
        return; // Escape, no target, or a target that refused
    if (!ownDrop) {
        RemoveSelected(); // another program took the files
        return;
    }
    MoveSelectedTo(m_board.IndexAt(*ownDrop));
    // The dragged entries come out plain; nothing else is highlighted after the drag began.
    SelectAll(m_state.list, false);
    m_board.viewport()->update();
}

void BoardController::MoveSelectedTo(long gap)
{
    long focus = m_state.focus;
    Record(MoveHighlighted(m_state.list, gap, &focus));
    m_state.focus = focus;
    LayoutEntries();
}

void BoardController::RemoveSelected()
{
    Record(RemoveHighlighted(m_state.list));
    LayoutEntries();
}

void BoardController::Undo()
{
    // Asked before the undo, while the rename is still the last step. Undoing it moves files, so
    // the refiner must not be working by their paths; for other steps it runs on. If
    // UndoLastRename returns false, the list is left as it is.
    const bool rename = m_rename.LastStepIsRename();
    if (rename)
        m_refiner.Stop();
    const bool undoable = m_rename.UndoLastRename();
    if (rename)
        m_refiner.Restart();
    if (!undoable)
        return;
    std::vector<Entry> dropped;
    if (m_state.history.Undo(m_state.list, &dropped)) {
        m_state.thumbs.Release(dropped);
        LayoutEntries();
    }
}

void BoardController::Redo()
{
    if (m_state.history.Redo(m_state.list))
        LayoutEntries();
}

void BoardController::HandleKey(QKeyEvent *event)
{
    const KeyBinding *binding = FindKey(KeyContext::Board, event->key(), event->modifiers());
    // An event left unaccepted goes on to the parent widget, so unbound keys and commands that did
    // nothing stay available there.
    event->setAccepted(binding && RunKey(*binding));
}

bool BoardController::RunKey(const KeyBinding &binding)
{
    const long columns = m_board.Geometry().Columns();
    const BoardShape shape{columns, columns * m_board.VisibleRows()};
    // False tells HandleKey that the key was not used. Bindings for moving entries or the cursor
    // must carry a step, as it is read unchecked.
    switch (binding.command) {
    case KeyCommand::MoveEntries: {
        const long gap = MoveGap(m_state.list, *binding.step, shape);
        if (gap < 0)
            return false;
        MoveSelectedTo(gap);
        break;
    }
    case KeyCommand::Cursor:
    case KeyCommand::ExtendCursor:
        if (!StepFocus(m_state.Selection(), *binding.step,
                       binding.command == KeyCommand::ExtendCursor, shape))
            return false;
        break;
    case KeyCommand::ToggleEntry:
        if (!ToggleFocus(m_state.Selection()))
            return false;
        break;
    case KeyCommand::SelectAll:
    case KeyCommand::SelectNone:
        SelectAll(m_state.list, binding.command == KeyCommand::SelectAll);
        break;
    case KeyCommand::Remove:
        RemoveSelected();
        break;
    case KeyCommand::Undo:
        Undo();
        break;
    case KeyCommand::Redo:
        Redo();
        break;
    case KeyCommand::OpenView:
        if (m_state.focus < 0 || m_state.focus >= m_state.list.Size())
            return false;
        emit ViewRequested(m_state.focus);
        return true;
    case KeyCommand::SortByName:
    case KeyCommand::SortByCaptureTime:
    case KeyCommand::SortByModifiedTime:
    case KeyCommand::Reverse:
    case KeyCommand::LoadFolder:
    case KeyCommand::AddFolder:
    case KeyCommand::AddFiles:
    case KeyCommand::Rename:
    case KeyCommand::CloseView:
        return false; // the window's shortcuts, the larger view's own
    case KeyCommand::ContextMenu:
        emit MenuRequested();
        return true;
    }
    // Commands with a step may have taken the cursor's entry out of view, so the board scrolls to
    // it; the others leave the view where it is.
    if (binding.step)
        m_board.EnsureVisible(m_state.focus);
    m_board.viewport()->update();
    return true;
}

} // namespace tavrelo
