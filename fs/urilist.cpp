#include "urilist.h"

#include "base/text.h"
#include "base/uri.h"

namespace tavrelo {

namespace {
bool IsUnreserved(unsigned char c)
{
    // The slash stays literal to keep directory separators; bytes above 127 never match, so they
    // get escaped.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
           || c == '.' || c == '_' || c == '~' || c == '/';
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
        out += "file://";
        AppendPercentEncoded(out, path, IsUnreserved);
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> DecodeUriList(std::string_view uriList)
{
    std::vector<std::string> paths;
    while (!uriList.empty()) {
        const std::size_t eol = uriList.find('\n');
        std::string_view line = uriList.substr(0, eol);
        // Without a final line feed eol is npos: the line is all that remains, and emptying the
        // view ends the loop.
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
        // A fragment or query is not part of the path.
        auto path = PercentDecoded(rest.substr(0, rest.find_first_of("#?")));
        // An escaped NUL (%00) shows up only after decoding, so it is checked here.
        if (path && path->find('\0') == std::string::npos)
            paths.push_back(std::move(*path));
    }
    return paths;
}

} // namespace tavrelo
