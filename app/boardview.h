#pragma once
// The board: one painted, scrollable widget showing every entry as an image cell with its
// caption cell (thumbnail width x 20) below, at the positions of BoardGeometry. A thumbnail
// keeps its picture's proportions and is drawn centred in its image cell (PictureRect); the
// rest of the cell is the board's background.
//
// Only the visible rows are painted, so layout and repaint cost O(visible), not O(entries).
// The scroll bars follow the inner size: the inner width set by the main window (widened to
// one thumbnail when a thumbnail is wider), the inner height from the number of entries.
// A highlighted caption is white on pure red.
//
// The view paints, hit-tests and reports input; it changes no entry and no cursor. What input
// means is decided below it (board/selection.h) and applied by the controller.
//
// Keyboard: the board takes the focus by a click or Tab (FocusEntered); the keyboard cursor
// (AppState's focus) has a frame while the board has the focus: kFocusFrameWidth pixels in the
// palette's highlight colour around the image and caption cells, in the gap between cells,
// apart from the red of a highlighted caption. Keys go out through KeyPressed.
//
// Mouse: a left press on an image cell is a click (EntryPressed); a right button released
// over the image cell it was pressed on is a right click (EntryRightClicked); the second
// press of a double click is no click (EntryDoubleClicked only); captions and gaps take no
// clicks. Each reports the modifiers held at that moment, read from the modifier source.
// Moving strictly more than the drag distance with the left button held since a press on
// an image cell emits DragStartRequested once. A scroll is reported (Scrolled). File lists
// (text/uri-list) are accepted with the copy action and reported through DataDropped; what
// a drop means is the controller's business.
//
// Thumbnails held only in their compact form are decoded for the paint that shows them.
// While the event loop is idle after a paint, those of two screens above and below the view
// are decoded too, a few milliseconds at a time, so that scrolling finds them ready. This
// is skipped when the thumbnail budget could not hold them twice over.
//
// While a drag hovers over the board (ours or another program's), a pointer near an edge of
// the visible board scrolls it (EdgeScrollSpeed), driven by a timer, since no move events
// arrive while the pointer rests. The drop takes the scroll position at its moment.
// Meanwhile a bar in the highlight colour marks the gap the drop would land in: IndexAt of
// the pointer, the drop's own function.

#include "board/geometry.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPoint>
#include <QPointF>
#include <QTimer>

#include <functional>

class QMimeData;

namespace tavrelo {

class AppState;

class BoardView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit BoardView(AppState &state, QWidget *parent = nullptr);
    // What the board shows (for its accessibility, which Qt creates from the widget alone).
    AppState &State() const { return m_state; }

    // The width of the scrollable content (w - 30 of the main window).
    void SetInnerWidth(int width);
    int InnerWidth() const { return m_innerWidth; }
    BoardGeometry Geometry() const;
    // Scroll ranges from the current list and size, then a repaint. The cursor stays.
    void UpdateLayout();

    // Content position of the viewport's top-left corner (the scroll offsets).
    QPoint ScrollOffset() const;
    // The entry whose image cell holds a viewport point, or -1.
    long EntryAt(QPoint viewportPoint) const;
    // The insertion index for a drop at a viewport point.
    long IndexAt(QPoint viewportPoint) const;
    // Cells of entry i in viewport coordinates.
    QRect ImageRect(long i) const;
    QRect CaptionRect(long i) const;
    // Where entry i's thumbnail is drawn: centred in its image cell, at most the cell.
    QRect PictureRect(long i);
    // The focus frame around entry i, outer edge.
    QRect FocusFrameRect(long i) const;
    static constexpr int kFocusFrameWidth = 2;
    // The first entry whose image cell is at least partly in view, or -1.
    long FirstEntryInView() const;

    // Scrolls as little as needed to show entry index whole (as far as it fits).
    void EnsureVisible(long index);
    // Rows that fit the visible board, at least one.
    long VisibleRows() const;
    // The tooltip for a viewport point: the entry's file name and folder, and for an entry
    // without a picture of its own why (Entry::missing); empty elsewhere.
    QString ToolTipAt(QPoint viewportPoint) const;

    // Where the modifiers of a click are read, as they are at that moment;
    // QGuiApplication::queryKeyboardModifiers by default.
    void SetModifierSource(std::function<Qt::KeyboardModifiers()> source);

    QColor Background() const { return m_background; }
    // The insertion index a drop at the hovering drag's point would have; -1 without one.
    long DropMarker() const { return m_marker; }
    // The marker's bar in viewport coordinates; empty without a marker.
    QRect MarkerRect() const { return m_markerRect; }
    // Whether a hovering drag is scrolling the board now.
    bool AutoScrolling() const { return m_autoScroll.isActive(); }

signals:
    // A left press on the image cell of entry index, with the modifiers held.
    void EntryPressed(long index, Qt::KeyboardModifiers held);
    // The right button went down and up on the image cell of entry index.
    void EntryRightClicked(long index, Qt::KeyboardModifiers held);
    // The second press of a double click, on the image cell of entry index. It is no click.
    void EntryDoubleClicked(long index, Qt::KeyboardModifiers held);
    // The board scrolled, by the user or to show an entry.
    void Scrolled();
    // A file list was dropped at a viewport point. Emitted from within the drop event (data
    // lives only that long); receivers that do long work must defer it.
    void DataDropped(const QMimeData *data, QPoint viewportPoint);
    // The left button moved far enough since a press on entry index: start a drag.
    void DragStartRequested(long index);
    // A key while the board has the focus; a receiver accepts the event if it used the key.
    void KeyPressed(QKeyEvent *event);
    // The board got the keyboard focus.
    void FocusEntered();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Qt::KeyboardModifiers HeldModifiers() const;
    void UpdateScrollBars();
    // Decodes compact thumbnails around the view for a few milliseconds; runs again while
    // some are left.
    void PrepareAround();
    // A drag hovers at a viewport point: near an edge, the board starts scrolling.
    void HoverDrag(QPoint viewportPoint);
    // The drag left the board or was dropped.
    void EndDragHover();
    // The marker follows the drag's point (after a move or a scroll); -1 clears it.
    void SetMarker(long index);
    // The bar for gap index, drawn in the drag's row where that is ambiguous.
    QRect GapRect(long index) const;
    // One timer tick of scrolling, by the time passed since the last.
    void AutoScrollStep();

    AppState &m_state;
    QColor m_background;
    int m_innerWidth = 100;
    std::function<Qt::KeyboardModifiers()> m_modifiers;
    QTimer m_prepare; // PrepareAround when the event loop is idle

    // The last left press on an image cell, for the drag start.
    long m_pressEntry = -1;
    QPoint m_pressPos;
    bool m_dragArmed = false;
    // The image cell the right button went down on.
    long m_rightPressEntry = -1;

    // Scrolling while a drag hovers near an edge.
    QPoint m_dragPoint;
    QTimer m_autoScroll;
    QElapsedTimer m_autoScrollClock;
    QPointF m_scrollCarry; // parts of a pixel not scrolled yet
    long m_marker = -1;
    QRect m_markerRect; // where the bar is painted
};

} // namespace tavrelo
