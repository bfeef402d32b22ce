#pragma once
// Every key the program answers, as one table of data: where it applies (the context), the
// key with its exact modifiers (the keypad flag is ignored), and the command it gives. The
// board's key handling, the window's shortcuts and the tests read it; a key with no row is
// left to the widget that has the focus.
//
// Contexts: Board while the board or the window outside the size field has the focus;
// Window anywhere in the main window (the buttons' and menus' shortcuts). A Window key is
// taken before the board sees it, so the two share no key. LargerView while the larger view is
// open: its steps and moves are the board's commands for the photo it shows. Later: the
// dialogs.

#include "board/selection.h"

#include <QString>
#include <Qt>

#include <optional>
#include <span>

namespace tavrelo {

enum class KeyContext { Board, Window, LargerView };

enum class KeyCommand {
    Cursor,       // the keyboard cursor by a step, as a click there
    ExtendCursor, // the same as a Shift click: the range from the anchor
    MoveEntries,  // the highlighted entries by a step, as one block
    ToggleEntry,  // the keyboard cursor's entry
    SelectAll,
    SelectNone,
    Remove, // the highlighted entries off the board
    Undo,
    Redo,
    SortByName,
    SortByCaptureTime,
    SortByModifiedTime,
    Reverse,
    LoadFolder, // the buttons of the row
    AddFolder,
    AddFiles,
    Rename,
    ContextMenu, // the board's menu, at the keyboard cursor
    OpenView,    // the keyboard cursor's entry in the larger view
    CloseView,   // back to the board
};

struct KeyBinding
{
    KeyContext context;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    KeyCommand command;
    // Set exactly for Cursor, ExtendCursor and MoveEntries.
    std::optional<BoardStep> step = std::nullopt;
};

// The whole table, in no particular order.
std::span<const KeyBinding> KeyMap();
// The row for key with modifiers in context; nullptr when there is none.
const KeyBinding *FindKey(KeyContext context, int key, Qt::KeyboardModifiers modifiers);
// The first row of context that gives command (with step, where given); nullptr when there
// is none.
const KeyBinding *KeyFor(KeyContext context, KeyCommand command,
                         std::optional<BoardStep> step = std::nullopt);
// The row's key as the interface writes it, with German key names: "Strg+Umschalt+O", "F2",
// "Strg+Pos1".
QString KeyText(const KeyBinding &binding);
// "text (key)" for a tooltip; text alone without a binding.
QString WithKeyText(const QString &text, const KeyBinding *binding);

} // namespace tavrelo
