/*
 * Presents the board to Qt's accessibility layer as a table of one column whose cells are made on
 * request. A client's call reaches the board's object, which finds or makes the item for an index;
 * the item then reads its text, place and state from the entry list when asked. Items are held by
 * entry key with a remembered index that is checked before use. Repaints and focus changes start a
 * timer, and the Sync it runs finds the items again, drops those without an entry and reports what
 * differs from the last time.
 */
#include "boardaccessible.h"

#include "appstate.h"
#include "base/paths.h"
#include "boardview.h"
#include "entrydescription.h"
#include "progresswindow.h"
#include "qtbridge.h"

#include <QEvent>

#include <algorithm>
#include <climits>
#include <vector>

namespace tavrelo {

// One entry of the board. It knows its entry by key and remembers where it saw it last, so
// that finding it again is a look at one index unless the board changed.
class EntryAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    // Key and hint must be set before the body runs, since text and state look the entry up
    // through them. Taking the present values here means the first Sync reports only what changed
    // after the item was made.
    EntryAccessible(BoardAccessible *board, std::uint64_t key, long index)
        : m_board(board)
        , m_key(key)
        , m_hint(index)
    {
        m_name = text(QAccessible::Name);
        m_description = text(QAccessible::Description);
        m_selected = state().selected;
    }

    std::uint64_t Key() const { return m_key; }
    long Hint() const { return m_hint; }
    void SetHint(long index) const { m_hint = index; }
    long Index() const { return m_board->IndexOf(*this); }
    // The entry, or nullptr once it has left the board.
    const Entry *Current() const
    {
        const long index = Index();
        return index < 0 ? nullptr : &m_board->Board()->State().list[index];
    }

    // Valid as long as the board: an item whose entry left must still be reported gone.
    bool isValid() const override { return m_board->Board() != nullptr; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_board->window(); }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return m_board; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        const long index = Index();
        if (index < 0)
            return {};
        const EntryList &list = m_board->Board()->State().list;
        const Entry &entry = list[index];
        switch (t) {
        case QAccessible::Name:
            return DisplayText(FilePart(entry.path));
        case QAccessible::Description:
            return EntryDescription(entry, index, list.Size());
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        const long index = Index();
        if (index < 0)
            return {};
        const BoardView *board = m_board->Board();
        const QRect cell = board->ImageRect(index).united(board->CaptionRect(index));
        return QRect(board->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const long index = Index();
        // An item can outlive its entry until the next Sync; meanwhile it answers as invalid
        // rather than reading the list at -1.
        if (index < 0) {
            state.invalid = true;
            return state;
        }
        const BoardView *board = m_board->Board();
        state.selectable = true;
        state.focusable = true;
        state.selected = IsHighlighted(board->State().list[index].state);
        state.focused = board->hasFocus() && board->State().focus == index;
        // Only the picture counts here: an entry with just its caption in view is reported as
        // offscreen.
        state.offscreen = !board->viewport()->rect().intersects(board->ImageRect(index));
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        return nullptr;
    }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return static_cast<int>(std::min<long>(Index(), INT_MAX)); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return m_board; }

    // What a client was last told, to tell it what changed.
    QString m_name;
    QString m_description;
    bool m_selected = false;

private:
    BoardAccessible *m_board;
    std::uint64_t m_key;
    mutable long m_hint;
};

namespace {

// Runs Sync once the event loop is free after a repaint of the board or a change of its
// focus, so that nothing is told from inside a paint.
class BoardWatcher : public QObject
{
public:
    explicit BoardWatcher(BoardAccessible &accessible)
    {
        // Starting a running timer begins it anew, so a burst of paints and focus events ends in
        // one Sync.
        m_sync.setSingleShot(true);
        m_sync.setInterval(0);
        QObject::connect(&m_sync, &QTimer::timeout, this, [&accessible] { accessible.Sync(); });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint || type == QEvent::FocusIn || type == QEvent::FocusOut)
            m_sync.start();
        // The events are only watched; returning true would keep the board from painting or taking
        // the focus.
        return false;
    }

private:
    QTimer m_sync;
};

// Qt asks with the name of the object's class and then with those of its base classes. A null
// answer for another name leaves the choice to Qt's other factories.
QAccessibleInterface *Factory(const QString &className, QObject *object)
{
    if (className == QLatin1String(BoardView::staticMetaObject.className())) {
        auto *board = qobject_cast<BoardView *>(object);
        return board ? new BoardAccessible(board) : nullptr;
    }
    if (className == QLatin1String(ProgressWindow::staticMetaObject.className())) {
        auto *window = qobject_cast<ProgressWindow *>(object);
        return window ? new QAccessibleWidget(window, QAccessible::Dialog) : nullptr;
    }
    return nullptr;
}

void Tell(QAccessibleInterface *iface, QAccessible::Event type)
{
    QAccessibleEvent event(iface, type);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void InstallAccessibility()
{
    QAccessible::installFactory(&Factory);
}

// m_size starts at the present size, so entries already on the board are not reported as a change
// by the first Sync. The viewport is a widget of its own, and a filter on the board alone would
// miss its events.
BoardAccessible::BoardAccessible(BoardView *board)
    : QAccessibleWidget(board, QAccessible::List)
    , m_watcher(std::make_unique<BoardWatcher>(*this))
    , m_size(board->State().list.Size())
{
    board->installEventFilter(m_watcher.get());
    board->viewport()->installEventFilter(m_watcher.get());
}

// The items belong to Qt's cache once registered, and each points back to this object, so they
// have to go with it.
BoardAccessible::~BoardAccessible()
{
    for (const auto &[key, id] : m_items)
        QAccessible::deleteAccessibleInterface(id);
}

// Null once the widget is gone. Callers either check for that or go through IndexOf, which then
// gives -1, before they touch the state.
BoardView *BoardAccessible::Board() const
{
    return static_cast<BoardView *>(widget());
}

void *BoardAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State BoardAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.multiSelectable = true;
    return state;
}

QString BoardAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && Board() && Board()->accessibleName().isEmpty())
        return QStringLiteral("Vorschaubilder");
    return QAccessibleWidget::text(t);
}

int BoardAccessible::childCount() const
{
    const BoardView *board = Board();
    return board ? static_cast<int>(std::min<long>(board->State().list.Size(), INT_MAX)) : 0;
}

// Finds the item by the entry's key, or makes and registers one. An item that exists gets the new
// index as its hint, which saves IndexOf a search after a move. An index outside the list gives
// null, which focusChild relies on when the cursor is -1.
QAccessibleInterface *BoardAccessible::child(int index) const
{
    const BoardView *board = Board();
    if (!board || index < 0 || index >= board->State().list.Size())
        return nullptr;
    const std::uint64_t key = board->State().list[index].key;
    if (const auto found = m_items.find(key); found != m_items.end()) {
        auto *item =
            static_cast<EntryAccessible *>(QAccessible::accessibleInterface(found->second));
        item->SetHint(index);
        return item;
    }
    auto *item = new EntryAccessible(const_cast<BoardAccessible *>(this), key, index);
    m_items.emplace(key, QAccessible::registerAccessibleInterface(item));
    return item;
}

QAccessible::Id BoardAccessible::ItemId(long index) const
{
    const BoardView *board = Board();
    if (!board || index < 0 || index >= board->State().list.Size())
        return 0;
    const auto found = m_items.find(board->State().list[index].key);
    return found == m_items.end() ? 0 : found->second;
}

// Tries the remembered index first and searches the whole list only when that fails. Say an item
// with hint 5 belongs to an entry now at 2: the key at 5 differs, the search finds 2 and stores
// it, and the next call needs one comparison. A gone entry leaves -1 and is searched for again on
// each call, so it is found if it returns before the next Sync.
long BoardAccessible::IndexOf(const EntryAccessible &item) const
{
    const BoardView *board = Board();
    if (!board)
        return -1;
    const EntryList &list = board->State().list;
    const long hint = item.Hint();
    if (hint >= 0 && hint < list.Size() && list[hint].key == item.Key())
        return hint;
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const Entry &entry) { return entry.key == item.Key(); });
    item.SetHint(found == list.end() ? -1 : static_cast<long>(found - list.begin()));
    return item.Hint();
}

int BoardAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *item = dynamic_cast<const EntryAccessible *>(child);
    if (!item || item->parent() != this)
        return -1;
    return static_cast<int>(std::min<long>(IndexOf(*item), INT_MAX));
}

QAccessibleInterface *BoardAccessible::childAt(int x, int y) const
{
    const BoardView *board = Board();
    if (!board)
        return nullptr;
    const long index = board->EntryAt(board->viewport()->mapFromGlobal(QPoint(x, y)));
    return index < 0 ? nullptr : child(static_cast<int>(index));
}

QAccessibleInterface *BoardAccessible::focusChild() const
{
    const BoardView *board = Board();
    if (board && board->hasFocus()) {
        if (QAccessibleInterface *item = child(static_cast<int>(board->State().focus)))
            return item;
    }
    return QAccessibleWidget::focusChild();
}

QAccessibleInterface *BoardAccessible::cellAt(int row, int column) const
{
    return column == 0 ? child(row) : nullptr;
}

int BoardAccessible::selectedCellCount() const
{
    const BoardView *board = Board();
    if (!board)
        return 0;
    const EntryList &list = board->State().list;
    const auto count = std::count_if(list.begin(), list.end(),
                                     [](const Entry &entry) { return IsHighlighted(entry.state); });
    return static_cast<int>(std::min<long>(count, INT_MAX));
}

QList<int> BoardAccessible::selectedRows() const
{
    QList<int> rows;
    const BoardView *board = Board();
    if (!board)
        return rows;
    const EntryList &list = board->State().list;
    for (long i = 0; i < std::min<long>(list.Size(), INT_MAX); ++i) {
        if (IsHighlighted(list[i].state))
            rows.push_back(static_cast<int>(i));
    }
    return rows;
}

QList<QAccessibleInterface *> BoardAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    for (const int row : selectedRows())
        cells.push_back(child(row));
    return cells;
}

bool BoardAccessible::isRowSelected(int row) const
{
    const BoardView *board = Board();
    return board && row >= 0 && row < board->State().list.Size()
           && IsHighlighted(board->State().list[row].state);
}

// Works in a fixed order: find where each item's entry is now, remove the items without one,
// report a changed table, then names, descriptions, selection and focus. The later steps use the
// hints and the map as the earlier ones leave them.
void BoardAccessible::Sync()
{
    BoardView *board = Board();
    if (!board)
        return;
    const AppState &state = board->State();
    const EntryList &list = state.list;

    // A copy of the map's contents, since items are erased from the map further down while this
    // list is walked.
    std::vector<std::pair<EntryAccessible *, QAccessible::Id>> items;
    items.reserve(m_items.size());
    bool moved = false;
    for (const auto &[key, id] : m_items) {
        auto *item = static_cast<EntryAccessible *>(QAccessible::accessibleInterface(id));
        const long hint = item->Hint();
        // One stale hint is enough to look all items up again. Entries appended at the end move no
        // item, which is why the size is compared as well.
        moved = moved || hint < 0 || hint >= list.Size() || list[hint].key != key;
        items.emplace_back(item, id);
    }
    const bool changed = moved || list.Size() != m_size;
    m_size = list.Size();
    if (moved) {
        // One pass finds every item again, however many there are.
        std::unordered_map<std::uint64_t, long> where;
        where.reserve(items.size());
        // Keys start at -1 and keep it if the pass over the list does not meet them, which marks
        // the item as gone. With items for keys 8 and 9 and a list holding 9 at index 0, where
        // ends as 8: -1 and 9: 0.
        for (const auto &[item, id] : items)
            where.emplace(item->Key(), -1);
        for (long i = 0; i < list.Size(); ++i) {
            if (const auto found = where.find(list[i].key); found != where.end())
                found->second = i;
        }
        for (const auto &[item, id] : items)
            item->SetHint(where.at(item->Key()));
    }

    for (const auto &[item, id] : items) {
        if (item->Hint() >= 0)
            continue;
        // The client is told while the item still exists, and the map entry is erased before the
        // item is deleted because the key is read from the item.
        Tell(item, QAccessible::ObjectDestroyed);
        m_items.erase(item->Key());
        QAccessible::deleteAccessibleInterface(id);
    }
    if (changed) {
        QAccessibleTableModelChangeEvent event(board, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
    for (const auto &[key, id] : m_items) {
        auto *item = static_cast<EntryAccessible *>(QAccessible::accessibleInterface(id));
        if (QString name = item->text(QAccessible::Name); name != item->m_name) {
            item->m_name = std::move(name);
            Tell(item, QAccessible::NameChanged);
        }
        // The description includes the position and the total, so adding an entry changes it even
        // for items that stay in place.
        if (QString description = item->text(QAccessible::Description);
            description != item->m_description) {
            item->m_description = std::move(description);
            Tell(item, QAccessible::DescriptionChanged);
        }
        if (const bool selected = item->state().selected; selected != item->m_selected) {
            item->m_selected = selected;
            Tell(item, selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
        }
    }

    const long focus = state.focus;
    const bool focused = board->hasFocus() && focus >= 0 && focus < list.Size();
    // A key is remembered rather than an index, so an entry that moves along with the cursor is
    // not announced again. Losing the focus sets the value back to 0, and coming back to the same
    // entry is then told anew.
    const std::uint64_t focusKey = focused ? list[focus].key : 0;
    if (focusKey != m_focusKey) {
        m_focusKey = focusKey;
        if (focused)
            Tell(child(static_cast<int>(focus)), QAccessible::Focus);
    }
}

} // namespace tavrelo
