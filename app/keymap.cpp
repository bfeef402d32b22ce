/*
 * Holds the key table and searches it in both directions: from a pressed key to its row, and from
 * a command to a row whose key can be shown. Both searches run from the top and stop at the first
 * match, so the order of the rows counts where one command has several keys. The table is constant
 * and lives as long as the program, so the pointers and the span handed out stay valid. KeyText
 * then spells a row's key, and WithKeyText adds it to a label.
 */
#include "keymap.h"

#include <algorithm>
#include <array>

namespace tavrelo {

namespace {
// These are whole sets of modifiers, compared for equality: a plain row does not answer when Ctrl
// is held as well.
constexpr Qt::KeyboardModifiers kPlain = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

constexpr KeyContext kBoard = KeyContext::Board;
constexpr KeyContext kWindow = KeyContext::Window;
constexpr KeyContext kView = KeyContext::LargerView;

using C = KeyCommand;
using S = BoardStep;

// The array takes its size from the rows, and a row without a fifth value has no step. Qt has
// separate codes for Return and the number block's Enter, so each needs its own row. For Redo,
// Ctrl+Shift+Z stands before Ctrl+Y, which makes it the key that KeyFor finds.
constexpr std::array kKeyMap = {
    KeyBinding{kBoard, Qt::Key_Left, kPlain, C::Cursor, S::Left},
    KeyBinding{kBoard, Qt::Key_Right, kPlain, C::Cursor, S::Right},
    KeyBinding{kBoard, Qt::Key_Up, kPlain, C::Cursor, S::Up},
    KeyBinding{kBoard, Qt::Key_Down, kPlain, C::Cursor, S::Down},
    KeyBinding{kBoard, Qt::Key_PageUp, kPlain, C::Cursor, S::PageUp},
    KeyBinding{kBoard, Qt::Key_PageDown, kPlain, C::Cursor, S::PageDown},
    KeyBinding{kBoard, Qt::Key_Home, kPlain, C::Cursor, S::Home},
    KeyBinding{kBoard, Qt::Key_End, kPlain, C::Cursor, S::End},
    KeyBinding{kBoard, Qt::Key_Left, kShift, C::ExtendCursor, S::Left},
    KeyBinding{kBoard, Qt::Key_Right, kShift, C::ExtendCursor, S::Right},
    KeyBinding{kBoard, Qt::Key_Up, kShift, C::ExtendCursor, S::Up},
    KeyBinding{kBoard, Qt::Key_Down, kShift, C::ExtendCursor, S::Down},
    KeyBinding{kBoard, Qt::Key_PageUp, kShift, C::ExtendCursor, S::PageUp},
    KeyBinding{kBoard, Qt::Key_PageDown, kShift, C::ExtendCursor, S::PageDown},
    KeyBinding{kBoard, Qt::Key_Home, kShift, C::ExtendCursor, S::Home},
    KeyBinding{kBoard, Qt::Key_End, kShift, C::ExtendCursor, S::End},
    KeyBinding{kBoard, Qt::Key_Left, kCtrl, C::MoveEntries, S::Left},
    KeyBinding{kBoard, Qt::Key_Right, kCtrl, C::MoveEntries, S::Right},
    KeyBinding{kBoard, Qt::Key_Up, kCtrl, C::MoveEntries, S::Up},
    KeyBinding{kBoard, Qt::Key_Down, kCtrl, C::MoveEntries, S::Down},
    KeyBinding{kBoard, Qt::Key_Home, kCtrl, C::MoveEntries, S::Home},
    KeyBinding{kBoard, Qt::Key_End, kCtrl, C::MoveEntries, S::End},
    KeyBinding{kBoard, Qt::Key_Space, kPlain, C::ToggleEntry},
    KeyBinding{kBoard, Qt::Key_A, kCtrl, C::SelectAll},
    KeyBinding{kBoard, Qt::Key_Escape, kPlain, C::SelectNone},
    KeyBinding{kBoard, Qt::Key_Delete, kPlain, C::Remove},
    KeyBinding{kBoard, Qt::Key_Z, kCtrl, C::Undo},
    KeyBinding{kBoard, Qt::Key_Z, kCtrlShift, C::Redo},
    KeyBinding{kBoard, Qt::Key_Y, kCtrl, C::Redo},
    KeyBinding{kBoard, Qt::Key_Return, kPlain, C::OpenView},
    KeyBinding{kBoard, Qt::Key_Enter, kPlain, C::OpenView},
    KeyBinding{kView, Qt::Key_Left, kPlain, C::Cursor, S::Left},
    KeyBinding{kView, Qt::Key_Right, kPlain, C::Cursor, S::Right},
    KeyBinding{kView, Qt::Key_Home, kPlain, C::Cursor, S::Home},
    KeyBinding{kView, Qt::Key_End, kPlain, C::Cursor, S::End},
    KeyBinding{kView, Qt::Key_Left, kCtrl, C::MoveEntries, S::Left},
    KeyBinding{kView, Qt::Key_Right, kCtrl, C::MoveEntries, S::Right},
    KeyBinding{kView, Qt::Key_Home, kCtrl, C::MoveEntries, S::Home},
    KeyBinding{kView, Qt::Key_End, kCtrl, C::MoveEntries, S::End},
    KeyBinding{kView, Qt::Key_Z, kCtrl, C::Undo},
    KeyBinding{kView, Qt::Key_Z, kCtrlShift, C::Redo},
    KeyBinding{kView, Qt::Key_Y, kCtrl, C::Redo},
    KeyBinding{kView, Qt::Key_Escape, kPlain, C::CloseView},
    KeyBinding{kView, Qt::Key_Return, kPlain, C::CloseView},
    KeyBinding{kView, Qt::Key_Enter, kPlain, C::CloseView},
    KeyBinding{kWindow, Qt::Key_N, kCtrlShift, C::SortByName},
    KeyBinding{kWindow, Qt::Key_T, kCtrlShift, C::SortByCaptureTime},
    KeyBinding{kWindow, Qt::Key_M, kCtrlShift, C::SortByModifiedTime},
    KeyBinding{kWindow, Qt::Key_R, kCtrlShift, C::Reverse},
    KeyBinding{kWindow, Qt::Key_O, kCtrl, C::LoadFolder},
    KeyBinding{kWindow, Qt::Key_O, kCtrlShift, C::AddFolder},
    KeyBinding{kWindow, Qt::Key_I, kCtrl, C::AddFiles},
    KeyBinding{kWindow, Qt::Key_F2, kPlain, C::Rename},
    KeyBinding{kBoard, Qt::Key_Menu, kPlain, C::ContextMenu},
    KeyBinding{kBoard, Qt::Key_F10, kShift, C::ContextMenu},
};
} // namespace

std::span<const KeyBinding> KeyMap()
{
    return kKeyMap;
}

const KeyBinding *FindKey(KeyContext context, int key, Qt::KeyboardModifiers modifiers)
{
    // Enter on the number block carries this flag too and would otherwise miss its plain row.
    modifiers &= ~Qt::KeypadModifier; // the arrows of the number block are arrows
    // The context has to match exactly: a search in Board does not fall back to the Window rows.
    const auto it = std::find_if(kKeyMap.begin(), kKeyMap.end(), [&](const KeyBinding &row) {
        return row.context == context && row.key == key && row.modifiers == modifiers;
    });
    return it == kKeyMap.end() ? nullptr : &*it;
}

const KeyBinding *KeyFor(KeyContext context, KeyCommand command, std::optional<BoardStep> step)
{
    // Without a step the first row of the command fits, so Cursor on the board gives the Left key;
    // with Home it gives Pos1. A step asked for with a command whose rows have none finds nothing,
    // since an empty optional never equals a set one.
    const auto it = std::find_if(kKeyMap.begin(), kKeyMap.end(), [&](const KeyBinding &row) {
        return row.context == context && row.command == command && (!step || row.step == step);
    });
    return it == kKeyMap.end() ? nullptr : &*it;
}

QString KeyText(const KeyBinding &binding)
{
    // The modifiers are added in a fixed order, whatever order the row names them in, and each
    // named key below returns with this prefix.
    QString text;
    if (binding.modifiers & Qt::ControlModifier)
        text += QStringLiteral("Strg+");
    if (binding.modifiers & Qt::AltModifier)
        text += QStringLiteral("Alt+");
    if (binding.modifiers & Qt::ShiftModifier)
        text += QStringLiteral("Umschalt+");
    switch (binding.key) {
    case Qt::Key_Left:
        return text + QStringLiteral("Links");
    case Qt::Key_Right:
        return text + QStringLiteral("Rechts");
    case Qt::Key_Up:
        return text + QStringLiteral("Hoch");
    case Qt::Key_Down:
        return text + QStringLiteral("Runter");
    case Qt::Key_PageUp:
        return text + QStringLiteral("Bild auf");
    case Qt::Key_PageDown:
        return text + QStringLiteral("Bild ab");
    case Qt::Key_Home:
        return text + QStringLiteral("Pos1");
    case Qt::Key_End:
        return text + QStringLiteral("Ende");
    case Qt::Key_Delete:
        return text + QStringLiteral("Entf");
    case Qt::Key_Escape:
        return text + QStringLiteral("Esc");
    case Qt::Key_Space:
        return text + QStringLiteral("Leertaste");
    case Qt::Key_Menu:
        return text + QStringLiteral("Menü");
    default:
        break;
    }
    // The codes of the F keys are consecutive: Key_F2 - Key_F1 + 1 is 2, which gives "F2". This
    // test has to come before the cast below, since these codes do not fit in 16 bits and would be
    // cut to an unrelated character.
    if (binding.key >= Qt::Key_F1 && binding.key <= Qt::Key_F35)
        return text + QStringLiteral("F%1").arg(binding.key - Qt::Key_F1 + 1);
    // Letters and digits are their own names.
    return text + QChar(static_cast<char16_t>(binding.key));
}

QString WithKeyText(const QString &text, const KeyBinding *binding)
{
    // A null binding is allowed, so the result of KeyFor can be passed straight in. The
    // two-argument arg() replaces both places in one pass, so a "%2" inside text is not mistaken
    // for the key's place.
    return binding ? QStringLiteral("%1 (%2)").arg(text, KeyText(*binding)) : text;
}

} // namespace tavrelo
