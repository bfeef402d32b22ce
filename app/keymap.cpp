#include "keymap.h"

#include <algorithm>
#include <array>

namespace tavrelo {

namespace {
constexpr Qt::KeyboardModifiers kPlain = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

constexpr KeyContext kBoard = KeyContext::Board;
constexpr KeyContext kWindow = KeyContext::Window;
constexpr KeyContext kView = KeyContext::LargerView;

using C = KeyCommand;
using S = BoardStep;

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
};
} // namespace

std::span<const KeyBinding> KeyMap()
{
    return kKeyMap;
}

const KeyBinding *FindKey(KeyContext context, int key, Qt::KeyboardModifiers modifiers)
{
    modifiers &= ~Qt::KeypadModifier; // the arrows of the number block are arrows
    const auto it = std::find_if(kKeyMap.begin(), kKeyMap.end(), [&](const KeyBinding &row) {
        return row.context == context && row.key == key && row.modifiers == modifiers;
    });
    return it == kKeyMap.end() ? nullptr : &*it;
}

const KeyBinding *KeyFor(KeyContext context, KeyCommand command)
{
    const auto it = std::find_if(kKeyMap.begin(), kKeyMap.end(), [&](const KeyBinding &row) {
        return row.context == context && row.command == command;
    });
    return it == kKeyMap.end() ? nullptr : &*it;
}

} // namespace tavrelo
