#pragma once
// The board for assistive technology (a screen reader, through AT-SPI): a list with one item
// per entry. An item is named by its file name and described by EntryDescription ("17 von
// 300", "hervorgehoben", its note); its states are selectable, selected (highlighted),
// focusable and focused (the keyboard cursor, while the board has the focus). The board is
// also a one-column table, so that a client knows not to walk all its items.
//
// Items are made when asked for (child) and kept per entry, not per index: an item stays with
// its entry wherever it moves, and is deleted (QAccessible::deleteAccessibleInterface) once
// its entry has left the board. A board of 100,000 entries costs nothing until a client asks,
// and then only the items it asked for.
//
// The board has no model signals; changes are told after each repaint of the board, since
// anything a screen reader should hear is also something the board shows anew: the keyboard
// cursor's item gets a Focus event while the board has the focus, an item whose highlight
// changed a selection event, one whose name or place changed a name or description event; a
// change of order or content is a model change (ModelReset), and an item whose entry left
// gets ObjectDestroyed before it is deleted.

#include <QAccessibleWidget>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace tavrelo {

class BoardView;
class EntryAccessible;

// Installs the factory that gives every BoardView its BoardAccessible, and the progress window
// the role of a dialog (a plain QWidget would be a nameless client area), so that a screen
// reader announces it when it opens. Repeating it is harmless.
void InstallAccessibility();

class BoardAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit BoardAccessible(BoardView *board);
    ~BoardAccessible() override;

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    // Every entry, as many as an int holds.
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return selectedCellCount(); }
    int columnCount() const override { return 1; }
    int rowCount() const override { return childCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    // The highlight follows the board's own rules only; a client cannot set it.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

    // Tells what changed since the last call (see above); runs after each repaint.
    void Sync();
    // The items made so far.
    std::size_t ItemCount() const { return m_items.size(); }
    // The id of the item of the entry at index, if one was made; 0 otherwise.
    QAccessible::Id ItemId(long index) const;

    BoardView *Board() const;
    // The index of item's entry now; -1 once it has left the board.
    long IndexOf(const EntryAccessible &item) const;

private:
    // key -> the item's id in Qt's cache
    mutable std::unordered_map<std::uint64_t, QAccessible::Id> m_items;
    std::unique_ptr<QObject> m_watcher; // repaints and focus changes start Sync
    std::uint64_t m_focusKey = 0;       // the item last told to have the focus
    long m_size = 0;
};

} // namespace tavrelo
