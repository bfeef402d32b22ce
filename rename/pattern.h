#pragma once
// The rename pattern: how one entry's new file name is built.
//
// A run of n dollar signs stands for the entry's 0-based board index in decimal, padded on
// the left with '0' to at least n digits. The number is never cut: a shorter run would give
// several entries the same name. A run longer than 30 is taken in pieces of 30 from the
// left, the rest by the rule for its length. "%END%" in any letter case stands for the
// extension of the path (ExtensionPart: no dot, its own case). Digits and extensions are
// inserted as they are; nothing inserted is expanded again.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrelo {

inline constexpr std::string_view kDefaultPattern = "image_$$$.%END%";
inline constexpr std::size_t kMaxDollarRun = 30;
inline constexpr std::size_t kMaxNameBytes = 255;

// The new file name (not a path) for the entry at index whose current path is path.
std::string ExpandPattern(std::string_view pattern, std::uint64_t index, std::string_view path);

// A name the file system must never see: empty, ".", "..", containing '/' or NUL, or
// longer than 255 bytes. Such a name could leave the folder or hit another file.
bool IsValidName(std::string_view name);

} // namespace tavrelo
