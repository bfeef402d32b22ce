#pragma once
// The second phase of a load: the board first shows the stand-ins a load took (the camera's
// own small previews, ThumbnailJob::standIn), and this replaces each in place with its true
// thumbnail, decoded in the background through the pool's lane Later, so that it yields to
// everything the user does.
//
// Restart() takes every stand-in held now (those in view first, then the board in order,
// then those the history keeps) and requests their true thumbnails, dropping what an earlier
// round still had queued. Results are matched to the picture they replace by its ThumbStore
// id and stand-in mark, never by an index, so entries may move, be removed or come back by
// undo meanwhile; a result for a released picture, or for another file now under the path
// (by file identity), is dropped. A file that gives no picture keeps its stand-in. Stop()
// drops all outstanding work at once. Results are taken on a timer on the GUI thread.

#include "board/entrylist.h"
#include "thumbnails/thumbnailpool.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <unordered_map>

namespace tavrelo {

class AppState;
class BoardView;

class ThumbRefiner : public QObject
{
    Q_OBJECT
public:
    ThumbRefiner(AppState &state, BoardView &board, QObject *parent = nullptr);
    ~ThumbRefiner() override;

    void Restart();
    void Stop();
    // Whether true thumbnails are still awaited.
    bool Running() const { return !m_pending.empty(); }
    long Done() const { return m_done; }
    long Total() const { return m_total; }

signals:
    // After every change of the counts; done == total once the round is finished (or
    // stopped, then both 0).
    void Progress(long done, long total);

private:
    void TakeResults();

    struct Awaited
    {
        ThumbId id = kNoThumb;
        std::uint64_t mark = 0;
        FileIdentity file{};
    };

    AppState &m_state;
    BoardView &m_board;
    QTimer m_timer;
    std::unordered_map<Ticket, Awaited> m_pending;
    long m_done = 0;
    long m_total = 0;
};

} // namespace tavrelo
