#pragma once
// Listing a folder the way "Ordner laden" adds it.

#include <optional>
#include <string>
#include <vector>

namespace tavrelo {

// The names of every entry of folder that is not a folder, in natural name order (as file
// managers list them; see NaturalCompare), byte-exact. Hidden files are included; a symlink counts
// as what it points to (a dangling one as a file). nullopt when the folder cannot be opened.
std::optional<std::vector<std::string>> ListFolderFiles(const std::string &folder);

} // namespace tavrelo
