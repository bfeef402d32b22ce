#include "urilist.h"

#include "board/paths.h"

namespace tavrelo {

namespace {
bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
           || c == '.' || c == '_' || c == '~' || c == '/';
}

// What GLib leaves as it is in a file URI's path (its table escapes ';', though RFC 2396
// allows it).
bool IsPathChar(unsigned char c)
{
    return IsUnreserved(c) || c == '!' || c == '*' || c == '\'' || c == '(' || c == ')' || c == '$'
           || c == '&' || c == '+' || c == ',' || c == '=' || c == ':' || c == '@';
}

void AppendEscaped(std::string &out, std::string_view path, bool (*keep)(unsigned char))
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "file://";
    for (const char ch : path) {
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

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
} // namespace

std::string EncodeUriList(const std::vector<std::string> &paths)
{
    std::string out;
    for (const std::string &path : paths) {
        AppendEscaped(out, path, IsUnreserved);
        out += "\r\n";
    }
    return out;
}

std::string FileUri(std::string_view absolutePath)
{
    std::string out;
    out.reserve(absolutePath.size() + 16);
    AppendEscaped(out, absolutePath, IsPathChar);
    return out;
}

std::vector<std::string> DecodeUriList(std::string_view uriList)
{
    std::vector<std::string> paths;
    while (!uriList.empty()) {
        const std::size_t eol = uriList.find('\n');
        std::string_view line = uriList.substr(0, eol);
        uriList.remove_prefix(eol == std::string_view::npos ? uriList.size() : eol + 1);
        // CR of CRLF and surrounding blanks; URIs hold no raw white space
        while (!line.empty() && IsBlank(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && IsBlank(line.back()))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#' || !line.starts_with("file:"))
            continue;
        std::string_view rest = line.substr(5);
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            const std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos)
                continue;
            const std::string_view host = rest.substr(0, slash);
            if (!host.empty() && host != "localhost")
                continue;
            rest.remove_prefix(slash);
        }
        if (!rest.starts_with('/'))
            continue;
        std::string path;
        path.reserve(rest.size());
        bool valid = true;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            char c = rest[i];
            if (c == '#' || c == '?')
                break; // fragment or query: not part of the path
            if (c == '%') {
                const int hi = i + 2 < rest.size() ? HexDigitValue(rest[i + 1]) : -1;
                const int lo = hi >= 0 ? HexDigitValue(rest[i + 2]) : -1;
                if (lo < 0) {
                    valid = false;
                    break;
                }
                c = static_cast<char>(hi * 16 + lo);
                i += 2;
            }
            if (c == '\0') {
                valid = false;
                break;
            }
            path += c;
        }
        if (valid)
            paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace tavrelo
