#pragma once
// The board's menu, opened by the Menu key or Shift+F10 (the key map's ContextMenu) at the
// keyboard cursor: take the highlighted entries off the board, move them to the start or to
// the end, show the keyboard cursor's entry in the larger view, and the sort commands. Each item
// shows its key, and does what its key does. The right mouse button does not open it: on the board
// a right click toggles an entry, as Ctrl+click does, and the menu's tooltip says so.

#include <QList>
#include <QMenu>

class QAction;

namespace tavrelo {

class BoardController;
class BoardView;

class BoardMenu : public QMenu
{
    Q_OBJECT
public:
    // sortActions: the window's sort commands, shared with its "Sortieren" menu.
    BoardMenu(BoardController &controller, BoardView &board, const QList<QAction *> &sortActions,
              QWidget *parent);

    // Opens at the keyboard cursor's entry when it is in view, else at the board's corner.
    // The entries' items are enabled only while something is highlighted.
    void Open();

    QAction *RemoveAction() const { return m_remove; }
    QAction *ToStartAction() const { return m_toStart; }
    QAction *ToEndAction() const { return m_toEnd; }
    QAction *ViewAction() const { return m_view; }

private:
    BoardView &m_board;
    QAction *m_remove;
    QAction *m_toStart;
    QAction *m_toEnd;
    QAction *m_view; // enabled while the keyboard cursor is on an entry
};

} // namespace tavrelo
