#pragma once
// The larger view: one photo of the board at a time, filling the main window over the board
// and the button row, with a caption along its bottom edge (the file name, and "17 / 300").
// It fills the window rather than opening one of its own: the program keeps one window, the
// view has the window's full size at once, and focus and stacking never depend on a window
// manager.
//
// It shows the keyboard cursor's entry (AppState::focus), highlighted alone as a click there
// leaves it. Its keys are the key map's LargerView rows, carried out by the board's own
// commands (BoardController::RunKey): a step is the board's cursor step, Ctrl+arrow the
// board's move of the highlighted entries (one undo step), so that a burst can be ordered
// while looking at it. Escape, Return or a double click go back to the board with the cursor
// on the photo last shown; the wheel steps like Left and Right.
//
// Pictures: the entry's thumbnail at once, scaled to fit; then the full picture, decoded
// at the picture area's size in device pixels through the pool's urgent lane (never on this
// thread), fitted into it by the decoder and drawn centred in its own proportions, pixel
// for pixel. A timer polls the tickets without waiting. The neighbour ahead in the direction
// of travel and the one behind are requested after the shown one, so that a step finds its
// picture ready. At most three full pictures are held (the shown one and its neighbours);
// results are matched to entries by path and file identity, so that a result for an entry
// removed or replaced meanwhile is dropped. While the view is open the pool keeps a helper
// on standby.

#include "board/entrylist.h"
#include "thumbnails/thumbnailpool.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

namespace tavrelo {

class AppState;
class BoardController;
class BoardView;
struct KeyBinding;

class LargerView : public QWidget
{
    Q_OBJECT
public:
    // A hidden child of window; it fills window while open. Opens on a double click on the
    // board and on the controller's ViewRequested.
    LargerView(AppState &state, BoardController &controller, BoardView &board, QWidget &window);
    ~LargerView() override;

    // Shows entry index; an index outside the board does nothing.
    void Open(long index);
    // Back to the board: the keyboard cursor on the photo last shown, the board focused.
    void Close();
    bool IsOpen() const { return m_open; }
    // The entry shown, -1 when closed.
    long Shown() const { return m_open ? m_index : -1; }

    // The caption's two parts: the file name, and the place on the board ("17 / 300").
    QString FileCaption() const;
    QString PlaceCaption() const;
    // Full pictures held now, at most three.
    int HeldPictures() const;
    // Whether the shown entry's full picture is in (else its thumbnail is drawn).
    bool ShowsFullPicture() const;
    // Where the shown picture is drawn, in the view's coordinates.
    QRectF PictureRect() const;
    // The size the full pictures are decoded at: the picture area in device pixels.
    QSize RequestSize() const;
    QColor Background() const { return m_background; }

    static constexpr int kCaptionHeight = 24;

signals:
    void Closed(long index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Which picture: the entry's path and the file it was added from.
    struct Key
    {
        std::string path;
        FileIdentity file;
        bool operator==(const Key &) const = default;
    };
    struct Held
    {
        Key key;
        QSize size;   // requested at
        QImage image; // null: the file gave none; its thumbnail stays
    };
    struct Pending
    {
        Key key;
        QSize size;
        Ticket ticket = 0;
    };

    Key KeyOf(long index) const;
    // Whether entry index has a picture of its own to decode.
    bool Decodable(long index) const;
    QRect PictureArea() const;
    // The shown photo is what a move moves: it stands highlighted alone, as after a click.
    void HighlightShownAlone();
    const Held *HeldFor(const Key &key) const;
    // Runs a row of the key map for the shown photo, then follows the keyboard cursor.
    void Run(const KeyBinding &binding);
    // The cursor's entry becomes the shown one; pictures are asked for.
    void Follow();
    // Asks for the shown picture and its neighbours, drops what is no longer wanted.
    void Schedule();
    // Takes the results that are ready, without waiting.
    void Poll();
    // Looks again for pending pictures, soon while the one shown is among them.
    void PollLater();
    void DropAll();

    AppState &m_state;
    BoardController &m_controller;
    BoardView &m_board;
    QWidget &m_window;
    QColor m_background;
    bool m_open = false;
    long m_index = -1;
    int m_direction = 1; // of the last step, for which neighbour comes first
    int m_wheel = 0;     // angle not stepped yet
    std::vector<Held> m_held;
    std::vector<Pending> m_pending;
    QTimer m_poll;
    QTimer m_resized; // asks again once a resize has settled
};

} // namespace tavrelo
