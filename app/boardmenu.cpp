/*
 * Builds the board's popup menu, whose own items run rows of the key map through the controller,
 * so an item and its key share one path. The constructor creates the items once; Open() then sets
 * their enabled state from the board's current entries and focus, and places the menu. Show it
 * through Open(), since a plain popup() would keep the enabled states of the last opening.
 */
#include "boardmenu.h"

#include "appstate.h"
#include "boardcontroller.h"
#include "boardview.h"
#include "keymap.h"

#include <QAction>

#include <algorithm>

namespace tavrelo {

namespace {
// An item that runs the board's key row for command (with step), showing that key. The key
// itself is the board's; here it only works while the menu is open.
QAction *AddBoardItem(QMenu *menu, BoardController &controller, const char *name,
                      const QString &text, KeyCommand command,
                      std::optional<BoardStep> step = std::nullopt)
{
    const KeyBinding *binding = KeyFor(KeyContext::Board, command, step);
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    // Without a key row the item still appears, but has no shortcut and does nothing. The lambda
    // keeps the pointer, so the row must outlive the menu.
    if (binding) {
        action->setShortcut(QKeySequence(QKeyCombination(binding->modifiers, binding->key)));
        action->setShortcutContext(Qt::WidgetShortcut);
        QObject::connect(action, &QAction::triggered, &controller,
                         [&controller, binding] { controller.RunKey(*binding); });
    }
    return action;
}
} // namespace

BoardMenu::BoardMenu(BoardController &controller, BoardView &board,
                     const QList<QAction *> &sortActions, QWidget *parent)
    : QMenu(parent)
    , m_board(board)
{
    setObjectName(QStringLiteral("boardMenu"));
    setTitle(QStringLiteral("Vorschaubilder"));
    setToolTip(QStringLiteral("Ein Bild markieren oder nicht mehr markieren: Strg+Klick oder "
                              "Rechtsklick"));
    m_remove = AddBoardItem(this, controller, "removeEntries",
                            QStringLiteral("Aus der Liste nehmen"), KeyCommand::Remove);
    m_toStart = AddBoardItem(this, controller, "moveToStart", QStringLiteral("An den Anfang"),
                             KeyCommand::MoveEntries, BoardStep::Home);
    m_toEnd = AddBoardItem(this, controller, "moveToEnd", QStringLiteral("Ans Ende"),
                           KeyCommand::MoveEntries, BoardStep::End);
    addSeparator();
    m_view = AddBoardItem(this, controller, "openView", QStringLiteral("Größer anzeigen"),
                          KeyCommand::OpenView);
    addSeparator();
    // addActions() takes no ownership: the sort actions must be kept alive by their owner.
    addActions(sortActions);
}

void BoardMenu::Open()
{
    const EntryList &list = m_board.State().list;
    const bool any = std::any_of(list.begin(), list.end(),
                                 [](const Entry &entry) { return IsHighlighted(entry.state); });
    for (QAction *action : {m_remove, m_toStart, m_toEnd})
        action->setEnabled(any);
    const long focus = m_board.State().focus;
    m_view->setEnabled(focus >= 0 && focus < list.Size());
    const QRect visible = m_board.viewport()->rect();
    // Fallback near the viewport's corner. The range check comes before ImageRect(), as focus may
    // be negative or past the end. Centring on the visible part keeps the point in view: an image
    // from y -60 to 39 gives 19, not -10.
    QPoint at(5, 5);
    if (focus >= 0 && focus < list.Size() && visible.intersects(m_board.ImageRect(focus)))
        at = m_board.ImageRect(focus).intersected(visible).center();
    // popup() returns at once; a chosen item runs later, through its triggered signal.
    popup(m_board.viewport()->mapToGlobal(at));
}

} // namespace tavrelo
