#pragma once
// Text helpers on bytes: numbers, hex digits, ASCII case and percent escaping. Nothing here
// depends on a locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrelo {

// Skips leading blanks and tabs, takes one optional '-' or '+', then reads digits up to
// the first non-digit: hexadecimal after '$', binary after '%', decimal otherwise.
// No digit gives 0. Saturates at the limits of int64_t instead of overflowing.
std::int64_t ParseInteger(std::string_view text);

// The value of a hexadecimal digit in either case, or -1.
int HexDigitValue(char c);
// ASCII letters in the other case; every other byte as it is.
char AsciiLower(char c);
char AsciiUpper(char c);

// Appends bytes to out, each byte that keep refuses as %XX (upper-case hex digits).
void AppendPercentEncoded(std::string &out, std::string_view bytes, bool (*keep)(unsigned char));
// The bytes of percent-encoded text; nullopt when a '%' is not followed by two hex digits.
std::optional<std::string> PercentDecoded(std::string_view text);

} // namespace tavrelo
