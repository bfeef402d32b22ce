#pragma once
// Path and text helpers. Paths are byte strings and are never re-encoded; only '/'
// separates path parts, a backslash is an ordinary byte of a name.

#include <array>
#include <cstdint>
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

// Skips leading blanks and tabs, takes one optional '-' or '+', then reads digits up to
// the first non-digit: hexadecimal after '$', binary after '%', decimal otherwise.
// No digit gives 0. Saturates at the limits of int64_t instead of overflowing.
std::int64_t ParseInteger(std::string_view text);

// The value of a hexadecimal digit in either case, or -1.
int HexDigitValue(char c);
// ASCII letters in the other case; every other byte as it is.
char AsciiLower(char c);
char AsciiUpper(char c);

// The picture extensions, in lower case: the rule for attempting a decode and the file
// dialog's picture filter both read this one list.
// Each names a format the decoders read (JPEG, PNG, BMP, TGA, TIFF, JPEG 2000 code streams,
// Windows icons) under the names files of that format commonly carry.
inline constexpr std::array<std::string_view, 14> kImageExtensions{
    "jpg", "jpeg", "jpe",  "jfif", "png", "bmp", "dib",
    "tga", "tif",  "tiff", "j2k",  "j2c", "jpc", "ico"};

// One of kImageExtensions in any letter case: a thumbnail is worth trying. Only decides
// whether decoding is attempted; the content decides the format.
bool HasImageExtension(std::string_view path);

} // namespace tavrelo
