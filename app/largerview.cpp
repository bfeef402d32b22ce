/*
 * Lays a view over the whole window that shows one entry large, and lets keys and the wheel step
 * through or move entries from there. Open and each command that took effect end in Follow, which
 * takes the index from the shared focus and calls Schedule. Schedule asks the pool for the shown
 * picture and its neighbours; a timer runs Poll, which moves finished ones from m_pending to
 * m_held. Painting uses the held picture, or else the thumbnail or placeholder. List, focus and
 * selection are shared with the board, and Close hands the focus back to it.
 */
#include "largerview.h"

#include "appstate.h"
#include "base/paths.h"
#include "board/selection.h"
#include "boardcontroller.h"
#include "boardview.h"
#include "keymap.h"
#include "qtbridge.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tavrelo {

namespace {
// How often pending pictures are looked for: well within a frame, and while the photo shown
// is decoding, often enough that looking adds little to its decoding time.
constexpr int kPollMs = 5;
constexpr int kPollShownMs = 1;
// A resize asks for pictures of the new size once it has rested this long.
constexpr int kResizeSettleMs = 150;

// picture scaled to fit area, keeping its proportions, centred.
QRectF FitRect(QSizeF picture, const QRectF &area)
{
    // Also keeps the divisions below from a zero width or height.
    if (picture.isEmpty() || area.isEmpty())
        return {};
    // The smaller ratio wins: 3000 x 2000 in an area of 1200 x 600 gives min(0.4, 0.3), so 900 x
    // 600 with 150 free on either side. Small pictures are enlarged in the same way.
    const qreal scale = std::min(area.width() / picture.width(), area.height() / picture.height());
    const QSizeF size = picture * scale;
    return QRectF(area.left() + (area.width() - size.width()) / 2,
                  area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
}
} // namespace

LargerView::LargerView(AppState &state, BoardController &controller, BoardView &board,
                       QWidget &window)
    : QWidget(&window)
    , m_state(state)
    , m_controller(controller)
    , m_board(board)
    , m_window(window)
    , m_background(24, 24, 24)
{
    setObjectName(QStringLiteral("largerView"));
    // This promises Qt that paintEvent covers every pixel, which its first fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    hide();
    // Single shot, since Poll starts it again through PollLater only while requests are pending.
    m_poll.setSingleShot(true);
    m_poll.setTimerType(Qt::PreciseTimer);
    connect(&m_poll, &QTimer::timeout, this, &LargerView::Poll);
    m_resized.setSingleShot(true);
    m_resized.setInterval(kResizeSettleMs);
    connect(&m_resized, &QTimer::timeout, this, &LargerView::Schedule);
    // A child widget does not grow with its parent by itself; eventFilter makes it follow.
    window.installEventFilter(this);
    connect(&board, &BoardView::EntryDoubleClicked, this, [this](long index) { Open(index); });
    connect(&controller, &BoardController::ViewRequested, this, &LargerView::Open);
}

LargerView::~LargerView()
{
    // Gives open tickets back to the pool, so the state has to outlive the view.
    DropAll();
}

void LargerView::Open(long index)
{
    EntryList &list = m_state.list;
    if (index < 0 || index >= list.Size() || !m_window.isEnabled())
        return;
    m_index = index;
    HighlightShownAlone();
    m_state.focus = index;
    // Has to be set before Follow, because Schedule does nothing while the view is closed.
    m_open = true;
    m_direction = 1;
    m_wheel = 0;
    // The size has to be right before Follow too, since the pictures are requested to fit it.
    setGeometry(m_window.rect());
    raise();
    show();
    setFocus(Qt::OtherFocusReason);
    m_state.pool.SetStandby(true);
    Follow();
}

void LargerView::Close()
{
    // A second call ends here, so Closed is emitted once for each time the view was open.
    if (!m_open)
        return;
    m_open = false;
    hide();
    DropAll();
    m_state.pool.SetStandby(false);
    // The list may have shrunk: index 9 with 5 entries left becomes 4, and an empty list gives -1.
    const long last = std::min(m_index, m_state.list.Size() - 1);
    m_state.focus = last;
    m_board.EnsureVisible(last);
    m_board.setFocus(Qt::OtherFocusReason);
    m_board.viewport()->update();
    emit Closed(last);
}

void LargerView::HighlightShownAlone()
{
    const EntryList &list = m_state.list;
    long highlighted = 0;
    for (const Entry &entry : list)
        highlighted += IsHighlighted(entry.state) ? 1 : 0;
    // Pressing is skipped when the shown entry is already the only one highlighted, so the
    // selection is not touched without need.
    if (highlighted != 1 || !IsHighlighted(list[m_index].state))
        PressEntry(m_state.Selection(), m_index, {});
}

void LargerView::DropAll()
{
    m_poll.stop();
    m_resized.stop();
    // Each ticket has to be dropped before m_pending is cleared, since nothing else here remembers
    // it.
    for (const Pending &pending : m_pending)
        m_state.pool.Drop(pending.ticket);
    m_pending.clear();
    m_held.clear();
}

LargerView::Key LargerView::KeyOf(long index) const
{
    if (index < 0 || index >= m_state.list.Size())
        return {};
    const Entry &entry = m_state.list[index];
    // Path and file together identify a photo, not its index, so held and pending pictures are
    // still found after entries have moved.
    return {entry.path, entry.file};
}

bool LargerView::Decodable(long index) const
{
    // Neighbours past either end of the list come here too and give false, as do entries that show
    // only the placeholder.
    return index >= 0 && index < m_state.list.Size()
           && m_state.list[index].image > kPlaceholderThumb;
}

QRect LargerView::PictureArea() const
{
    // A window lower than the caption gives height 0 rather than a negative one.
    return QRect(0, 0, width(), std::max(0, height() - kCaptionHeight));
}

QSize LargerView::RequestSize() const
{
    // Requests are in device pixels: an area of 1000 x 700 at a ratio of 1.5 asks for 1500 x 1050.
    const qreal ratio = devicePixelRatioF();
    const QRect area = PictureArea();
    return QSize(int(std::lround(area.width() * ratio)), int(std::lround(area.height() * ratio)));
}

const LargerView::Held *LargerView::HeldFor(const Key &key) const
{
    const auto it = std::find_if(m_held.begin(), m_held.end(),
                                 [&](const Held &held) { return held.key == key; });
    return it == m_held.end() ? nullptr : &*it;
}

int LargerView::HeldPictures() const
{
    // A held item with a null image is a finished request that gave no picture, so it is not
    // counted.
    return int(std::count_if(m_held.begin(), m_held.end(),
                             [](const Held &held) { return !held.image.isNull(); }));
}

bool LargerView::ShowsFullPicture() const
{
    const Held *held = m_open ? HeldFor(KeyOf(m_index)) : nullptr;
    return held != nullptr && !held->image.isNull();
}

QString LargerView::FileCaption() const
{
    if (m_index < 0 || m_index >= m_state.list.Size())
        return {};
    return DisplayText(FilePart(m_state.list[m_index].path));
}

QString LargerView::PlaceCaption() const
{
    if (m_index < 0 || m_index >= m_state.list.Size())
        return {};
    return QStringLiteral("%1 / %2").arg(m_index + 1).arg(m_state.list.Size());
}

void LargerView::Follow()
{
    if (m_state.list.Empty()) {
        Close();
        return;
    }
    // Commands move the focus and the view follows it. The clamp needs a list with at least one
    // entry, which the test above ensures.
    m_index = std::clamp(m_state.focus, 0L, m_state.list.Size() - 1);
    m_state.focus = m_index;
    setAccessibleName(FileCaption() + QLatin1Char(' ') + PlaceCaption());
    Schedule();
    update();
}

// Brings m_held and m_pending into line with what is wanted now, at most three pictures at the
// current size: it lets go of the rest and requests only what is missing.
void LargerView::Schedule()
{
    if (!m_open)
        return;
    const QSize size = RequestSize();
    // The shown picture first, then the neighbour ahead, then the one behind.
    std::vector<std::pair<long, Key>> wanted;
    if (!size.isEmpty()) {
        // At index 5 with direction -1 the order is 5, 4, 6.
        for (const long i : {m_index, m_index + m_direction, m_index - m_direction}) {
            if (Decodable(i))
                wanted.emplace_back(i, KeyOf(i));
        }
    }
    // The size counts as well, so after a resize pictures of the old size are no longer wanted.
    const auto isWanted = [&](const Key &key, QSize at) {
        return at == size && std::any_of(wanted.begin(), wanted.end(), [&](const auto &want) {
                   return want.second == key;
               });
    };
    // Freed only once the requests are out and the new photo is painted: giving back
    // megabytes takes milliseconds.
    const auto unwanted =
        std::stable_partition(m_held.begin(), m_held.end(),
                              [&](const Held &held) { return isWanted(held.key, held.size); });
    if (unwanted != m_held.end()) {
        // The pictures are moved, not copied, and the lambda shares their ownership, so they
        // outlive the erase below until the event loop runs it.
        auto dropped = std::make_shared<std::vector<Held>>(std::make_move_iterator(unwanted),
                                                           std::make_move_iterator(m_held.end()));
        QTimer::singleShot(0, this, [dropped] { dropped->clear(); });
    }
    m_held.erase(unwanted, m_held.end());
    std::erase_if(m_pending, [&](const Pending &pending) {
        if (isWanted(pending.key, pending.size))
            return false;
        m_state.pool.Drop(pending.ticket);
        return true;
    });
    for (const auto &[i, key] : wanted) {
        // What is left in both lists has the current size, so the key alone decides. A null image
        // counts as held, which keeps a failed picture from being requested over and over.
        if (HeldFor(key) != nullptr)
            continue;
        const bool shown = i == m_index;
        const auto pending = std::find_if(m_pending.begin(), m_pending.end(),
                                          [&](const Pending &p) { return p.key == key; });
        if (pending != m_pending.end()) {
            // It may have been requested as a neighbour with less urgency before the user stepped
            // to it.
            if (shown)
                m_state.pool.Hurry(pending->ticket);
            continue;
        }
        const Ticket ticket = m_state.pool.Request({key.path, true}, size, m_background.rgb(),
                                                   shown ? Urgency::Now : Urgency::Soon);
        m_pending.push_back({key, size, ticket});
    }
    // A running timer is left alone; restarting it at every quick step would keep putting off the
    // next look.
    if (!m_poll.isActive())
        PollLater();
}

void LargerView::Poll()
{
    const Key shown = KeyOf(m_index);
    const qreal ratio = devicePixelRatioF();
    bool repaint = false;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        ThumbnailResult result = m_state.pool.Take(it->ticket, 0);
        if (result.status == ThumbnailResult::Status::NotReady) {
            ++it;
            continue;
        }
        // A file replaced under the same name since it was added is another photo.
        if (result.status != ThumbnailResult::Status::Exhausted) {
            // The null image is still stored below, so the view stays with the thumbnail and
            // Schedule does not ask again.
            if (!MayBeSameFile(result.times.file, it->key.file))
                result.image = QImage();
            // The image is measured in device pixels; with the ratio set, its size can be turned
            // into widget units.
            result.image.setDevicePixelRatio(ratio);
            m_held.push_back({it->key, it->size, std::move(result.image)});
            repaint = repaint || it->key == shown;
        }
        // An exhausted request is forgotten without a held item, so a later Schedule asks for it
        // again.
        it = m_pending.erase(it);
    }
    if (repaint)
        update();
    PollLater();
}

void LargerView::PollLater()
{
    // Polling ends here until Schedule has made new requests.
    if (m_pending.empty())
        return;
    const Key shown = KeyOf(m_index);
    const bool waiting = std::any_of(m_pending.begin(), m_pending.end(),
                                     [&](const Pending &p) { return p.key == shown; });
    m_poll.start(waiting ? kPollShownMs : kPollMs);
}

QRectF LargerView::PictureRect() const
{
    if (m_index < 0 || m_index >= m_state.list.Size())
        return {};
    const QRect area = PictureArea();
    if (const Held *held = HeldFor(KeyOf(m_index)); held && !held->image.isNull()) {
        const QImage &image = held->image;
        const qreal ratio = image.devicePixelRatio();
        const QSize device = RequestSize();
        if (image.width() > device.width() || image.height() > device.height())
            return FitRect(QSizeF(image.size()) / ratio, area); // until the new size comes
        // Pixel for pixel, on whole device pixels.
        const int x = (device.width() - image.width()) / 2;
        const int y = (device.height() - image.height()) / 2;
        // Whole device pixels are divided by the ratio only now: 7 free pixels give x = 3, at
        // ratio 2 that is 1.5, which is device pixel 3 again and needs no smoothing.
        return QRectF(QPointF(x / ratio, y / ratio), QSizeF(image.size()) / ratio);
    }
    const ThumbId id = m_state.list[m_index].image;
    if (id > kPlaceholderThumb) {
        const QPixmap pixmap = m_state.thumbs.Pixmap(id);
        // The thumbnail is stretched to the area, to fill in until the full picture arrives.
        return FitRect(pixmap.deviceIndependentSize(), area);
    }
    // The placeholder at its own size.
    const QSizeF own = m_state.thumbs.Placeholder().deviceIndependentSize();
    return QRectF(area.center().x() - own.width() / 2, area.center().y() - own.height() / 2,
                  own.width(), own.height());
}

void LargerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    if (m_index < 0 || m_index >= m_state.list.Size())
        return;
    const QRectF target = PictureRect();
    // The choice between held picture and thumbnail has to match the one in PictureRect, or the
    // target would not fit what is drawn.
    if (const Held *held = HeldFor(KeyOf(m_index)); held && !held->image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, held->image);
    } else {
        const ThumbId id = m_state.list[m_index].image;
        const QPixmap pixmap =
            id > kPlaceholderThumb ? m_state.thumbs.Pixmap(id) : m_state.thumbs.Placeholder();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    }

    const QRect caption(0, height() - kCaptionHeight, width(), kCaptionHeight);
    painter.setPen(QColor(224, 224, 224));
    const QString place = PlaceCaption();
    const QFontMetrics metrics = fontMetrics();
    const int placeWidth = metrics.horizontalAdvance(place);
    // The name gives way to the place: of the 24 on the right, 8 are the place's own margin and 16
    // the gap between the two.
    const QRect nameRect = caption.adjusted(8, 0, -placeWidth - 24, 0);
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(FileCaption(), Qt::ElideMiddle, nameRect.width()));
    painter.drawText(caption.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter, place);
}

void LargerView::Run(const KeyBinding &binding)
{
    if (binding.command == KeyCommand::CloseView) {
        Close();
        return;
    }
    // The direction decides which neighbour Schedule requests first. A binding without a step,
    // such as Undo, leaves it as it was.
    if (binding.step == BoardStep::Left || binding.step == BoardStep::Home)
        m_direction = -1;
    else if (binding.step)
        m_direction = 1;
    // Taken before the command runs, since afterwards m_index may stand for another entry.
    const Key before = KeyOf(m_index);
    m_state.focus = m_index;
    if (binding.command == KeyCommand::MoveEntries)
        HighlightShownAlone(); // the history may have brought back another selection
    if (!m_controller.RunKey(binding))
        return;
    if (binding.command == KeyCommand::Undo || binding.command == KeyCommand::Redo) {
        // The photo stays in view wherever the history put it, while it is on the board.
        const EntryList &list = m_state.list;
        // If the photo is no longer on the board, the focus stays where the command left it and
        // Follow clamps it.
        for (long i = 0; i < list.Size(); ++i) {
            if (KeyOf(i) == before) {
                m_state.focus = i;
                break;
            }
        }
    }
    Follow();
}

void LargerView::keyPressEvent(QKeyEvent *event)
{
    // Every key stays here: the board under the view must not act on one unseen.
    event->accept();
    if (const KeyBinding *binding =
            FindKey(KeyContext::LargerView, event->key(), event->modifiers()))
        Run(*binding);
}

void LargerView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    const QPoint delta = event->angleDelta();
    // Horizontal movement counts only when there is no vertical one.
    m_wheel += delta.y() != 0 ? delta.y() : delta.x();
    // One step per notch; a touchpad's small deltas add up to one.
    constexpr int kNotch = 120;
    // A sum of 300 gives two steps and leaves 60 for the next event. m_open is tested in each
    // round because Run may close the view.
    while (std::abs(m_wheel) >= kNotch && m_open) {
        const bool back = m_wheel > 0;
        m_wheel -= back ? kNotch : -kNotch;
        if (const KeyBinding *binding = FindKey(
                KeyContext::LargerView, back ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier))
            Run(*binding);
    }
}

void LargerView::mousePressEvent(QMouseEvent *event)
{
    event->accept(); // nothing reaches the board below
}

void LargerView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        Close();
}

void LargerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Each resize event starts the wait afresh, so dragging the window's edge does not request a
    // picture for every size on the way.
    if (m_open)
        m_resized.start();
}

bool LargerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_window && event->type() == QEvent::Resize && m_open)
        setGeometry(m_window.rect());
    return QWidget::eventFilter(watched, event);
}

bool LargerView::focusNextPrevChild(bool)
{
    return false; // Tab would reach the hidden controls below
}

} // namespace tavrelo
