#pragma once
// Renaming one file without ever replacing another.

#include <string>

namespace tavrelo {

enum class RenameResult { Done, TargetExists, Failed };

// Renames from to to; never replaces an existing file at to.
RenameResult RenameNoReplace(const std::string &from, const std::string &to);

} // namespace tavrelo
