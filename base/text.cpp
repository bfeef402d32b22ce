/*
 * Parses integers and converts letter case and percent escapes byte by byte, for ASCII alone and
 * without regard to the locale; HexDigitValue() supplies the digits for both parsing and decoding.
 */
#include "text.h"

#include <limits>

namespace tavrelo {

std::int64_t ParseInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i < text.size() && text[i] == '%') {
        base = 2;
        ++i;
    }
    // A digit too large for the base ends the number like any other byte: "12AB" gives 12, "$12AB"
    // gives 4779.
    const auto digitValue = [base](char c) -> int {
        const int v = HexDigitValue(c);
        return v < base ? v : -1;
    };
    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i]);
        if (d < 0)
            break;
        // Compared before multiplying, so that the product cannot overflow; once at limit, value
        // stays there. In base 10, 922337203685477580 can still take a 7, but an 8 saturates.
        value = value > (limit - d) / base ? limit : value * base + d;
    }
    return negative ? -value : value;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

void AppendPercentEncoded(std::string &out, std::string_view bytes, bool (*keep)(unsigned char))
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : bytes) {
        // As a plain char, a byte from 0x80 up may be negative, and c >> 4 would then index before
        // kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

std::optional<std::string> PercentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie within text: "%2F" gives '/', while "%2" or "%G1" fails the whole
        // text.
        const int hi = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int lo = hi >= 0 ? HexDigitValue(text[i + 2]) : -1;
        if (lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

} // namespace tavrelo
