/*
 * Paints the entries of the shared application state as a scrollable grid and turns mouse,
 * keyboard and drag input into signals, leaving the list itself unchanged. Geometry() is rebuilt
 * from the current thumbnail size and inner width, and painting, hit tests and scroll ranges all
 * go through it, so they agree on where a cell lies. Content coordinates minus ScrollOffset() give
 * viewport coordinates. After the list, thumbnail size or inner width changes, UpdateLayout() must
 * run, or the scroll ranges and picture stay old. A hovering drag keeps its point in m_dragPoint,
 * from which the marker and the timed scrolling are worked out, while painting starts the idle
 * timer that decodes nearby thumbnails.
 */
#include "boardview.h"

#include "appstate.h"
#include "base/paths.h"
#include "failuretexts.h"
#include "qtbridge.h"
#include "shotlisting.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <utility>

namespace tavrelo {

namespace {
// Screens above and below the view whose thumbnails are decoded ahead, and the time one
// idle turn may spend on them.
constexpr long long kScreensAround = 2;
constexpr qint64 kPrepareSliceMs = 4;

// File lists are taken with the copy action, whatever the modifiers ask for.
bool TakeAsCopy(QDropEvent *event)
{
    // Ignoring the event tells the drag source that a drop is refused here; the false result tells
    // the handler not to treat it as a hover or a drop.
    const QMimeData *data = event->mimeData();
    if (!data || !data->hasFormat(UriListType()) || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    // The action is set before accept(), which keeps it. A source proposing a move, for instance
    // because of a held modifier, is thus told that a copy was made and has no reason to delete
    // its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

} // namespace

// The state is held by reference and must outlive the view. Its background colour is read once
// here, so a later change in the state does not reach m_background.
BoardView::BoardView(AppState &state, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_state(state)
    , m_background(QColor::fromRgb(state.background))
    , m_modifiers(&QGuiApplication::queryKeyboardModifiers)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt no longer clears the viewport before a paint, so paintEvent has to fill the whole dirty
    // rectangle itself before it draws cells.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // A single shot with interval 0 fires when the event loop has handled its pending events.
    // Starting it again while it waits still gives one call, so a burst of paints leads to one
    // PrepareAround.
    m_prepare.setSingleShot(true);
    m_prepare.setInterval(0);
    connect(&m_prepare, &QTimer::timeout, this, &BoardView::PrepareAround);
    UpdateScrollBars();
    m_autoScroll.setInterval(16);
    connect(&m_autoScroll, &QTimer::timeout, this, &BoardView::AutoScrollStep);
}

// Only stores the width. Geometry() uses it from the next call on, but the scroll ranges and the
// picture wait for UpdateLayout().
void BoardView::SetInnerWidth(int width)
{
    m_innerWidth = width;
}

BoardGeometry BoardView::Geometry() const
{
    return BoardGeometry(m_state.thumbSize.width(), m_state.thumbSize.height(), m_innerWidth);
}

// The scroll bars come first because IndexAt reads their values. During a drag the resting pointer
// may now lie over another gap, so the marker is worked out again from the last drag point.
void BoardView::UpdateLayout()
{
    UpdateScrollBars();
    if (m_marker >= 0)
        SetMarker(IndexAt(m_dragPoint));
    viewport()->update();
}

void BoardView::UpdateScrollBars()
{
    const BoardGeometry geometry = Geometry();
    const QSize visible = viewport()->size();
    const long long innerHeight = geometry.InnerHeight(m_state.list.Size());
    // A thumbnail wider than the inner width stands alone in its row; let it be scrolled to.
    const int contentWidth = std::max(m_innerWidth, geometry.ThumbWidth() + 2 * kBoardMargin);
    // The range is what does not fit: content 1000 wide in a viewport of 600 gives 0 to 400. If
    // everything fits the difference is negative, setRange keeps the maximum at 0, and the
    // as-needed policy hides the bar.
    horizontalScrollBar()->setRange(0, ClampToInt(contentWidth - visible.width()));
    horizontalScrollBar()->setPageStep(visible.width());
    horizontalScrollBar()->setSingleStep(20);
    // The inner height is a long long, since many rows can exceed what a scroll bar's int holds;
    // hence the clamp before the call.
    verticalScrollBar()->setRange(0, ClampToInt(innerHeight - visible.height()));
    verticalScrollBar()->setPageStep(visible.height());
    verticalScrollBar()->setSingleStep(20);
}

QPoint BoardView::ScrollOffset() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

long BoardView::EntryAt(QPoint viewportPoint) const
{
    const QPoint content = viewportPoint + ScrollOffset();
    return Geometry().EntryAtContentPoint(content.x(), content.y(), m_state.list.Size());
}

long BoardView::IndexAt(QPoint viewportPoint) const
{
    const QPoint scroll = ScrollOffset();
    return Geometry().IndexAtPoint(viewportPoint.x(), viewportPoint.y(), scroll.x(), scroll.y(),
                                   m_state.list.Size());
}

// The index is not checked against the list, and GapRect relies on that when it asks for the cell
// just after the last entry. The scroll offset is subtracted before narrowing to int, so cells
// near the view keep small numbers however far down they lie.
QRect BoardView::ImageRect(long i) const
{
    const CellPos pos = Geometry().PositionOf(i);
    const QPoint scroll = ScrollOffset();
    return QRect(static_cast<int>(pos.x - scroll.x()), static_cast<int>(pos.y - scroll.y()),
                 m_state.thumbSize.width(), m_state.thumbSize.height());
}

QRect BoardView::CaptionRect(long i) const
{
    const QRect image = ImageRect(i);
    // QRect::bottom() is top + height - 1, so one is added to start right below the image: top 10
    // and height 100 give bottom 109 and a caption from 110.
    return QRect(image.left(), image.bottom() + 1, image.width(), kCaptionHeight);
}

namespace {
// Each side is cut to the cell on its own, so an oversized picture can lose its proportions here;
// paintEvent detects that by comparing sizes. An odd remainder goes right or below: a 75 wide
// picture in a 100 wide cell has 12 pixels on its left and 13 on its right.
QRect Centred(QRect cell, QSize picture)
{
    const QSize size = picture.boundedTo(cell.size());
    return QRect(cell.left() + (cell.width() - size.width()) / 2,
                 cell.top() + (cell.height() - size.height()) / 2, size.width(), size.height());
}
} // namespace

QRect BoardView::PictureRect(long i)
{
    // An index outside the list gives an empty rectangle instead of reaching into the list.
    if (i < 0 || i >= m_state.list.Size())
        return {};
    return Centred(ImageRect(i), m_state.thumbs.Pixmap(m_state.list[i].image).size());
}

QRect BoardView::FocusFrameRect(long i) const
{
    // One pixel clear of the cells, inside the 5-pixel gaps and the margin.
    const int away = 1 + kFocusFrameWidth;
    // With the frame 2 pixels wide, away is 3. For a cell starting at x = 10 the outer edge is 7,
    // the frame covers 7 and 8, and 9 stays free.
    return ImageRect(i).adjusted(-away, -away, away, kCaptionHeight + away);
}

long BoardView::FirstEntryInView() const
{
    const long size = m_state.list.Size();
    if (size == 0)
        return -1;
    const BoardGeometry geometry = Geometry();
    const QPoint scroll = ScrollOffset();
    const long long row = std::max<long long>(0, geometry.RowAt(scroll.y()));
    // At scroll position 0 the numerator is negative because of the margin; the clamp keeps the
    // column within the row.
    const long long column = std::clamp<long long>((scroll.x() - kBoardMargin) / geometry.PitchX(),
                                                   0, geometry.Columns() - 1);
    // The last row may be short. With 10 entries in 4 columns, row 2 and column 3 give 11, which
    // is cut to 9, the last entry.
    return static_cast<long>(std::min<long long>(size - 1, row * geometry.Columns() + column));
}

// The cell is in viewport coordinates, so its distance from an edge is the distance to scroll.
// setValue limits the result to the bar's range, so the added margins need no check at either end.
void BoardView::EnsureVisible(long index)
{
    if (index < 0 || index >= m_state.list.Size())
        return;
    const QRect cell = ImageRect(index).adjusted(0, 0, 0, kCaptionHeight);
    const QRect visible = viewport()->rect();
    QScrollBar *vertical = verticalScrollBar();
    // A cell taller than the viewport cannot be shown whole, so it is handled like one sticking
    // out above: its top is brought into view.
    if (cell.top() < visible.top() || cell.height() > visible.height())
        vertical->setValue(vertical->value() + cell.top() - kBoardMargin);
    else if (cell.bottom() > visible.bottom())
        vertical->setValue(vertical->value() + cell.bottom() - visible.bottom() + kRowGap);
    // The vertical move above does not change the cell's left and right, so the rectangle is still
    // good here. A cell wider than the viewport whose left edge is in view stays where it is.
    QScrollBar *horizontal = horizontalScrollBar();
    if (cell.left() < visible.left())
        horizontal->setValue(horizontal->value() + cell.left() - kBoardMargin);
    else if (cell.right() > visible.right() && cell.width() <= visible.width())
        horizontal->setValue(horizontal->value() + cell.right() - visible.right() + kBoardMargin);
}

long BoardView::VisibleRows() const
{
    // Whole rows by integer division: a height of 650 with a pitch of 200 gives 3. A viewport
    // lower than one row still gives 1.
    return std::max(1, viewport()->height() / Geometry().PitchY());
}

QString BoardView::ToolTipAt(QPoint viewportPoint) const
{
    const long index = EntryAt(viewportPoint);
    if (index < 0)
        return {};
    const Entry &entry = m_state.list[index];
    QString text =
        DisplayText(FilePart(entry.path)) + QLatin1Char('\n') + DisplayText(FolderPart(entry.path));
    if (entry.companions)
        text += QLatin1Char('\n') + DisplayText(CompanionList(entry));
    // Both conditions are needed: the placeholder is what the entry shows, and a nonzero value
    // says that a reason was recorded. With 0 the line is left out.
    if (entry.image == kPlaceholderThumb && entry.missing != 0)
        text += QLatin1Char('\n') + MissingText(MissingOf(entry.missing));
    return text;
}

bool BoardView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // The position is relative to the whole widget including its frame, while hit tests expect
        // viewport coordinates.
        const QPoint point = viewport()->mapFrom(this, help->pos());
        const QString text = ToolTipAt(point);
        // A text that is not empty means EntryAt found an entry, so ImageRect gets a valid index.
        // Qt hides the tip when the pointer leaves the rectangle passed with it, so the next cell
        // can show its own.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), ImageRect(EntryAt(point)));
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void BoardView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The focus frame is painted only while the board has the focus, so gaining or losing it needs
    // a repaint.
    viewport()->update();
    emit FocusEntered();
}

void BoardView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void BoardView::keyPressEvent(QKeyEvent *event)
{
    // Ignored beforehand, so a key that no receiver accepts goes on to the parent widget. The base
    // class is not called, which keeps its own arrow and page scrolling out of the way. Receivers
    // must be connected directly, as the event lives only during this call.
    event->ignore();
    emit KeyPressed(event);
}

void BoardView::SetModifierSource(std::function<Qt::KeyboardModifiers()> source)
{
    m_modifiers = std::move(source);
}

Qt::KeyboardModifiers BoardView::HeldModifiers() const
{
    // An empty source counts as no modifiers, since calling an empty std::function would throw.
    return m_modifiers ? m_modifiers() : Qt::NoModifier;
}

// Works out from the dirty rectangle which rows and columns it touches and draws just those cells,
// then the marker on top. The fill comes first because the cells do not paint their own
// background.
void BoardView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    painter.fillRect(dirty, m_background);

    const long size = m_state.list.Size();
    if (size == 0) {
        // An empty board can be dropped on too, so the marker is painted before leaving. Without a
        // drag its rectangle is empty and nothing is drawn.
        painter.fillRect(m_markerRect, palette().color(QPalette::Highlight));
        return;
    }
    const BoardGeometry geometry = Geometry();
    const QPoint scroll = ScrollOffset();
    const long columns = geometry.Columns();
    // Division rounded up: 10 entries in 4 columns give 13 / 4 = 3 rows, the last one with 2
    // entries.
    const long long rows = (size + columns - 1) / columns;
    const long long firstRow = std::max<long long>(0, geometry.RowAt(scroll.y() + dirty.top()));
    const long long lastRow = std::min(rows - 1, geometry.RowAt(scroll.y() + dirty.bottom()));
    const long long pitchX = geometry.PitchX();
    const long long firstColumn =
        std::clamp<long long>((scroll.x() + dirty.left() - kBoardMargin) / pitchX, 0, columns - 1);
    const long long lastColumn =
        std::clamp<long long>((scroll.x() + dirty.right() - kBoardMargin) / pitchX, 0, columns - 1);

    const int w = m_state.thumbSize.width();
    const int h = m_state.thumbSize.height();
    const QFontMetrics metrics = fontMetrics();
    const QColor text = palette().color(QPalette::WindowText);
    for (long long row = firstRow; row <= lastRow; ++row) {
        for (long long column = firstColumn; column <= lastColumn; ++column) {
            const long i = static_cast<long>(row * columns + column);
            // Only the last row can run past the end, so leaving the column loop here ends the
            // painting of cells.
            if (i >= size)
                break;
            const Entry &entry = m_state.list[i];
            const CellPos pos = geometry.PositionOf(i);
            const int x = static_cast<int>(pos.x - scroll.x());
            const int y = static_cast<int>(pos.y - scroll.y());
            const QPixmap &pixmap = m_state.thumbs.Pixmap(entry.image);
            if (!pixmap.isNull()) {
                const QRect cell(x, y, w, h);
                const QRect picture = Centred(cell, pixmap.size());
                // An unchanged size means the pixmap fits and is drawn without scaling. A 320 x
                // 120 pixmap in a 160 x 120 cell would be cut to 160 x 120; the sizes differ, so
                // it is scaled to 160 x 60 and centred instead.
                if (picture.size() == pixmap.size())
                    painter.drawPixmap(picture.topLeft(), pixmap);
                else // larger than the cell (not made for it): shown whole, in proportion
                    painter.drawPixmap(
                        Centred(cell, pixmap.size().scaled(cell.size(), Qt::KeepAspectRatio)),
                        pixmap);
            }

            const QRect caption(x, y + h, w, kCaptionHeight);
            if (IsHighlighted(entry.state)) {
                painter.fillRect(caption, QColor(255, 0, 0));
                painter.setPen(QColor(255, 255, 255));
            } else {
                // The pen stays set from one cell to the next, so the plain case must set it too;
                // otherwise captions after a highlighted one would stay white.
                painter.setPen(text);
            }
            const QString label = DisplayText(FilePart(entry.path));
            // Cutting in the middle keeps both the start of a long name and its ending visible.
            painter.drawText(caption, Qt::AlignCenter,
                             metrics.elidedText(label, Qt::ElideMiddle, w));
            if (i == m_state.focus && hasFocus()) {
                const QRect outer = FocusFrameRect(i);
                const QRect inner = outer.adjusted(kFocusFrameWidth, kFocusFrameWidth,
                                                   -kFocusFrameWidth, -kFocusFrameWidth);
                const QColor colour = palette().color(QPalette::Highlight);
                // The frame is four filled strips: top and bottom over the full outer width, the
                // sides only between them, so the strips do not overlap at the corners.
                painter.fillRect(QRect(outer.topLeft(), QSize(outer.width(), kFocusFrameWidth)),
                                 colour);
                painter.fillRect(
                    QRect(outer.left(), inner.bottom() + 1, outer.width(), kFocusFrameWidth),
                    colour);
                painter.fillRect(QRect(outer.left(), inner.top(), kFocusFrameWidth, inner.height()),
                                 colour);
                painter.fillRect(
                    QRect(inner.right() + 1, inner.top(), kFocusFrameWidth, inner.height()),
                    colour);
            }
        }
    }
    painter.fillRect(m_markerRect, palette().color(QPalette::Highlight));
    // Started after the painting, so thumbnails in view are decoded first and the neighbours wait
    // until the event loop is idle.
    m_prepare.start();
}

// Walks outwards from the visible rows and asks the store for thumbnails that are still compact,
// stopping when the time slice is used up. It keeps no position between turns: a new turn starts
// at the nearest row again and passes over what is no longer compact.
void BoardView::PrepareAround()
{
    const long size = m_state.list.Size();
    const BoardGeometry geometry = Geometry();
    const long columns = geometry.Columns();
    const long long rows = (size + columns - 1) / columns;
    const long long top = verticalScrollBar()->value();
    const long long firstRow = std::max<long long>(0, geometry.RowAt(top));
    const long long lastRow =
        std::min(rows - 1, geometry.RowAt(top + std::max(1, viewport()->height()) - 1));
    // With an empty list rows is 0 and lastRow falls below firstRow, so there is nothing to decode
    // around.
    if (size == 0 || lastRow < firstRow)
        return;
    const long long screenRows = lastRow - firstRow + 1;
    const long long around = kScreensAround * screenRows;
    // Four bytes a pixel: thumbnails of 160 x 120 in 5 columns take 384,000 bytes a row. With 3
    // rows on screen, around is 6, so the check below counts 2 * (3 + 12) = 30 rows, or 11,520,000
    // bytes, against the budget.
    const std::size_t rowBytes = std::size_t(4) * std::size_t(m_state.thumbSize.width())
                                 * std::size_t(m_state.thumbSize.height()) * std::size_t(columns);
    // A small budget is kept for the view itself.
    if (2 * std::size_t(screenRows + 2 * around) * rowBytes > m_state.thumbs.Budget())
        return;
    QElapsedTimer clock;
    clock.start();
    // Nearest rows first, below before above.
    for (long long distance = 1; distance <= around; ++distance) {
        // With rows 4 to 6 in view the order is 7, 3, 8, 2 and so on. Rows outside the board are
        // skipped singly, because the other direction may still have some.
        for (const long long row : {lastRow + distance, firstRow - distance}) {
            if (row < 0 || row >= rows)
                continue;
            const long end = static_cast<long>(std::min<long long>(size, (row + 1) * columns));
            for (long i = static_cast<long>(row * columns); i < end; ++i) {
                const ThumbId id = m_state.list[i].image;
                if (!m_state.thumbs.IsCompact(id))
                    continue;
                // Called for its effect, the decoding; the returned pixmap is not needed here.
                m_state.thumbs.Pixmap(id);
                // The clock is read after a decode, so a turn gets at least one thumbnail done
                // even if that one takes longer than the slice.
                if (clock.elapsed() >= kPrepareSliceMs) {
                    m_prepare.start();
                    return;
                }
            }
        }
    }
}

void BoardView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new viewport size changes the ranges and page steps but not the columns, which depend on
    // the inner width.
    UpdateScrollBars();
}

void BoardView::scrollContentsBy(int dx, int dy)
{
    // The scroll bars already hold their new values when Qt calls this, so a receiver reading
    // ScrollOffset() gets the new position, although the pixels are moved below.
    emit Scrolled();
    // Without this shift SetMarker would later repaint the place where the bar used to be and
    // leave the moved bar standing.
    m_markerRect.translate(dx, dy); // the bar's pixels move along
    viewport()->scroll(dx, dy);
}

void BoardView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    const long index = EntryAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        m_dragArmed = false;
        if (index < 0)
            return;
        // The drag is armed only after the signal. If a receiver runs an event loop of its own,
        // moves arriving there find m_dragArmed false and start no drag.
        emit EntryPressed(index, HeldModifiers());
        m_pressEntry = index;
        m_pressPos = event->position().toPoint();
        m_dragArmed = true;
    } else if (event->button() == Qt::RightButton) {
        // A press outside the image cells stores -1, which the release never reports.
        m_rightPressEntry = index;
    }
}

void BoardView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragArmed = false;
    } else if (event->button() == Qt::RightButton) {
        const long index = EntryAt(event->position().toPoint());
        // Read and cleared in one step, so one press gives at most one right click. Pressed on
        // entry 5 and released over 6, nothing is reported.
        const long pressed = std::exchange(m_rightPressEntry, -1);
        if (index >= 0 && index == pressed)
            emit EntryRightClicked(index, HeldModifiers());
    }
}

void BoardView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click is no click and arms no drag.
    m_dragArmed = false;
    const long index = EntryAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0)
        emit EntryDoubleClicked(index, HeldModifiers());
}

void BoardView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragArmed || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint moved = event->position().toPoint() - m_pressPos;
    const int distance = QApplication::startDragDistance();
    // Each axis is compared by itself, not their sum. With a drag distance of 10, a move by (10,
    // 10) starts nothing and one by (11, 0) does.
    if (std::abs(moved.x()) > distance || std::abs(moved.y()) > distance) {
        // Disarmed before the signal, because a drag started by the receiver may process events
        // before it returns, and further moves must not ask for a second one.
        m_dragArmed = false;
        emit DragStartRequested(m_pressEntry);
    }
}

void BoardView::dragEnterEvent(QDragEnterEvent *event)
{
    if (TakeAsCopy(event))
        HoverDrag(event->position().toPoint());
}

void BoardView::dragMoveEvent(QDragMoveEvent *event)
{
    if (TakeAsCopy(event))
        HoverDrag(event->position().toPoint());
    else
        EndDragHover();
}

void BoardView::dragLeaveEvent(QDragLeaveEvent *)
{
    EndDragHover();
}

void BoardView::HoverDrag(QPoint viewportPoint)
{
    // Stored before SetMarker, because GapRect reads the drag's row from it; the scroll timer uses
    // it too.
    m_dragPoint = viewportPoint;
    SetMarker(IndexAt(viewportPoint));
    // Only along an axis that can scroll.
    const bool nearEdge = (verticalScrollBar()->maximum() > 0
                           && EdgeScrollSpeed(viewportPoint.y(), viewport()->height()) != 0)
                          || (horizontalScrollBar()->maximum() > 0
                              && EdgeScrollSpeed(viewportPoint.x(), viewport()->width()) != 0);
    if (!nearEdge) {
        m_autoScroll.stop();
    } else if (!m_autoScroll.isActive()) {
        // The carry and the clock are reset only when scrolling starts. While it runs, a move just
        // changes m_dragPoint, which sets the speed of the next tick, and the time already passed
        // is not lost.
        m_scrollCarry = {};
        m_autoScrollClock.start();
        m_autoScroll.start();
    }
}

void BoardView::EndDragHover()
{
    m_autoScroll.stop();
    SetMarker(-1);
}

void BoardView::SetMarker(long index)
{
    const QRect bar = index >= 0 ? GapRect(index) : QRect();
    // The index alone is not enough: the same gap can be drawn at the end of one row or the start
    // of the next, and a scroll moves it too.
    if (index == m_marker && bar == m_markerRect)
        return;
    // Both the old and the new place need a repaint. update() only queues it, so paintEvent sees
    // the members set below.
    viewport()->update(m_markerRect);
    viewport()->update(bar);
    m_marker = index;
    m_markerRect = bar;
}

// For an index equal to the list size ImageRect gives the next free cell, so the bar lands after
// the last entry without a special case, except where that cell would begin a new row.
QRect BoardView::GapRect(long index) const
{
    constexpr int kThickness = 3;
    const BoardGeometry geometry = Geometry();
    const long columns = geometry.Columns();
    if (columns == 1) {
        // One entry a row: the gap is the space between two rows.
        const QRect cell = ImageRect(index);
        return QRect(cell.left(), cell.top() - (kRowGap + kThickness) / 2 - 1, cell.width(),
                     kThickness);
    }
    // A gap at a row's start is also the end of the row above: the drag's row decides where
    // it is drawn, and after the last entry it is drawn beside it.
    const long long dragRow = geometry.RowAt(m_dragPoint.y() + ScrollOffset().y());
    // With 4 columns, index 4 is drawn right of entry 3 while the pointer is in row 0 and left of
    // entry 4 when it is in row 1. If the list has just 4 entries there is no entry 4, so it stays
    // beside entry 3.
    const bool rowEnd = index > 0 && index % columns == 0
                        && (index == m_state.list.Size() || dragRow < index / columns);
    // For a gap of 5 this is (5 - 3 + 1) / 2 = 1: one pixel free, three for the bar, one free.
    const int offset = (kColumnGap - kThickness + 1) / 2; // centred in the gap
    const QRect cell = ImageRect(rowEnd ? index - 1 : index);
    const int x = rowEnd ? cell.right() + 1 + offset : cell.left() - kColumnGap + offset;
    return QRect(x, cell.top(), kThickness, cell.height() + kCaptionHeight);
}

void BoardView::AutoScrollStep()
{
    // By the time really passed, so that a late tick does not slow the scrolling; a stall is
    // not made up for at once.
    const double seconds = std::min<qint64>(m_autoScrollClock.restart(), 100) / 1000.0;
    const auto scroll = [seconds](QScrollBar *bar, int point, int extent, double &carry) {
        // Speed is in pixels a second. At 300 and 16 ms a tick adds 4.8: it scrolls 4 and carries
        // 0.8, and the next has 5.6 and scrolls 5. Without the carry, slow speeds would never move
        // the board.
        carry += EdgeScrollSpeed(point, extent) * seconds;
        const int step = static_cast<int>(carry); // towards zero; the rest is carried
        carry -= step;
        if (step != 0)
            bar->setValue(bar->value() + step);
    };
    scroll(horizontalScrollBar(), m_dragPoint.x(), viewport()->width(), m_scrollCarry.rx());
    scroll(verticalScrollBar(), m_dragPoint.y(), viewport()->height(), m_scrollCarry.ry());
    // The pointer rests but the content moved beneath it, so the gap it points at may be another
    // one now.
    SetMarker(IndexAt(m_dragPoint));
}

void BoardView::dropEvent(QDropEvent *event)
{
    // First of all, so that a refused drop clears the marker too and receivers of DataDropped that
    // change the list find no marker left to redraw.
    EndDragHover();
    if (!TakeAsCopy(event))
        return;
    emit DataDropped(event->mimeData(), event->position().toPoint());
}

} // namespace tavrelo
