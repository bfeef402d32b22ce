#pragma once
// The German texts of the rename: how a failure that rename/ reports as data is put to the
// user.

#include "rename/runner.h"

#include <QString>

namespace tavrelo {

inline constexpr char kRenameErrorTitle[] = "Fehler!";

// The text of the "Fehler!" question for a failed entry. File names are shown with invalid
// bytes as U+FFFD.
QString RenameErrorQuestion(const RenameFailure &failure);

} // namespace tavrelo
