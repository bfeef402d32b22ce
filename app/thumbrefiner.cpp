#include "thumbrefiner.h"

#include "appstate.h"
#include "boardview.h"

#include <QPixmap>

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace tavrelo {

namespace {
// Often enough that pictures appear as they come, rarely enough to cost the GUI thread
// nothing noticeable.
constexpr int kTakeIntervalMs = 40;
} // namespace

ThumbRefiner::ThumbRefiner(AppState &state, BoardView &board, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_board(board)
{
    m_timer.setInterval(kTakeIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ThumbRefiner::TakeResults);
}

ThumbRefiner::~ThumbRefiner()
{
    m_state.pool.DropLater();
}

void ThumbRefiner::Stop()
{
    // Taken before the counts are cleared: a finished round has nothing pending but still a total,
    // and its listeners need the reset to 0, 0 as well.
    const bool wasRunning = Running() || m_total > 0;
    m_state.pool.DropLater();
    m_pending.clear();
    m_timer.stop();
    m_done = m_total = 0;
    if (wasRunning)
        emit Progress(0, 0);
}

void ThumbRefiner::Restart()
{
    Stop();
    std::vector<const Entry *> order;
    // The entries in view come up again in the walk over the whole list; seen lets each ThumbId
    // through once, at its earliest place.
    std::unordered_set<ThumbId> seen;
    const auto take = [&](const Entry &entry) {
        if (m_state.thumbs.StandIn(entry.image) != 0 && seen.insert(entry.image).second)
            order.push_back(&entry);
    };
    EntryList &list = m_state.list;
    const long first = std::max(0L, m_board.FirstEntryInView());
    // One row more than VisibleRows(): with 5 columns and 3 rows, 20 entries go first.
    const long inView = m_board.Geometry().Columns() * (m_board.VisibleRows() + 1);
    for (long i = first; i < std::min(list.Size(), first + inView); ++i)
        take(list[i]);
    for (const Entry &entry : list)
        take(entry);
    m_state.history.HeldEntries([&](Entry &entry) { take(entry); });
    for (const Entry *entry : order) {
        const Ticket ticket = m_state.pool.Request({entry->path, true, false}, m_state.thumbSize,
                                                   m_state.background, Urgency::Later);
        m_pending.emplace(ticket,
                          Awaited{entry->image, m_state.thumbs.StandIn(entry->image), entry->file});
    }
    m_total = long(order.size());
    if (m_total == 0)
        return;
    m_timer.start();
    emit Progress(0, m_total);
}

void ThumbRefiner::TakeResults()
{
    bool replaced = false;
    long taken = 0;
    for (auto &[ticket, result] : m_state.pool.TakeLater()) {
        const auto it = m_pending.find(ticket);
        if (it == m_pending.end())
            continue;
        const Awaited awaited = it->second;
        m_pending.erase(it);
        // Counted whatever the outcome, so that failed or outdated results still bring m_done up
        // to m_total.
        ++taken;
        const bool sameFile = !awaited.file.Known() || !result.times.file.Known()
                              || awaited.file == result.times.file;
        // Replace() stands left of || so that it runs even after an earlier result has set
        // replaced.
        if (result.status == ThumbnailResult::Status::Picture && sameFile)
            replaced =
                m_state.thumbs.Replace(awaited.id, awaited.mark, QPixmap::fromImage(result.image))
                || replaced;
    }
    if (replaced)
        m_board.viewport()->update();
    if (taken == 0)
        return;
    m_done += taken;
    if (m_pending.empty())
        m_timer.stop();
    emit Progress(m_done, m_total);
}

} // namespace tavrelo
