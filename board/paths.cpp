#include "paths.h"

#include <algorithm>
#include <array>
#include <limits>

namespace tavrelo {

std::string FolderPart(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string FilePart(std::string_view path)
{
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtensionPart(std::string_view path)
{
    const std::string_view name = [&] {
        const auto slash = path.rfind('/');
        return slash == std::string_view::npos ? path : path.substr(slash + 1);
    }();
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return std::string(name.substr(dot + 1));
}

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
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        return v < base ? v : -1;
    };
    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i]);
        if (d < 0)
            break;
        value = value > (limit - d) / base ? limit : value * base + d;
    }
    return negative ? -value : value;
}

std::string PadLeft(std::string_view text, std::size_t n, char fill)
{
    const std::size_t kept = std::min(text.size(), n);
    std::string result(n - kept, fill);
    result.append(text.substr(0, kept));
    return result;
}

bool HasImageExtension(std::string_view path)
{
    std::string ext = ExtensionPart(path);
    for (char &c : ext) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 0x20);
    }
    static constexpr std::array<std::string_view, 6> kImageExtensions{"JPG", "JPEG", "TGA",
                                                                      "PNG", "BMP",  "TIFF"};
    return std::find(kImageExtensions.begin(), kImageExtensions.end(), ext)
           != kImageExtensions.end();
}

} // namespace tavrelo
