#pragma once
// Path parts. Paths are byte strings and are never re-encoded; only '/' separates path parts,
// a backslash is an ordinary byte of a name.

#include <string>
#include <string_view>

namespace tavrelo {

// Up to and including the last '/'; empty when there is none.
std::string FolderPart(std::string_view path);
// After the last '/'; the whole text when there is none.
std::string FilePart(std::string_view path);
// FilePart without a copy: a view into path.
std::string_view FilePartView(std::string_view path);
// After the last '.' of the last path component, without the dot, in its own case;
// empty when that component has no dot or ends with one.
std::string ExtensionPart(std::string_view path);

} // namespace tavrelo
