/*
 * Cuts paths at the last '/' and reads small text values, working byte by byte without any locale.
 * HasImageExtension builds on ExtensionPart and AsciiLower, ParseInteger on HexDigitValue.
 */
#include "paths.h"

#include <algorithm>
#include <limits>

namespace tavrelo {

std::string FolderPart(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string FilePart(std::string_view path)
{
    return std::string(FilePartView(path));
}

// The result points into path's bytes and must not outlive them.
std::string_view FilePartView(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ExtensionPart(std::string_view path)
{
    // The dot is sought in the last component only, so "a.b/c" has no extension, while ".png" has
    // "png".
    const std::string_view name = [&] {
        const auto slash = path.rfind('/');
        return slash == std::string_view::npos ? path : path.substr(slash + 1);
    }();
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return std::string(name.substr(dot + 1));
}

// The order is fixed: blanks, sign, base mark, digits. "-$1F" gives -31, but "$-1F" gives 0, as
// the '-' after the mark is no digit.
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
    const auto digitValue = [base](char c) -> int {
        const int v = HexDigitValue(c);
        // A digit too large for the base ends the number like any other character: "12A" is 12 in
        // decimal.
        return v < base ? v : -1;
    };
    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i]);
        if (d < 0)
            break;
        // Testing by division avoids the overflow itself. Once at the limit, the value stays there
        // for all further digits.
        value = value > (limit - d) / base ? limit : value * base + d;
    }
    // Negating cannot overflow, since value is at most the positive limit.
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

bool HasImageExtension(std::string_view path)
{
    std::string ext = ExtensionPart(path);
    for (char &c : ext)
        c = AsciiLower(c);
    return std::find(kImageExtensions.begin(), kImageExtensions.end(), ext)
           != kImageExtensions.end();
}

} // namespace tavrelo
