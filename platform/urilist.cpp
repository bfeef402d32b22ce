/*
 * Converts between path bytes and file URIs, one per line. Encoding escapes byte by byte without
 * assuming a character set; decoding splits on line feeds, strips the scheme and an optional host,
 * then unescapes the rest. A rejected line is dropped on its own, and the remaining lines are
 * still read.
 */
#include "urilist.h"

#include <QList>

namespace tavrelo {

namespace {
bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
           || c == '.' || c == '_' || c == '~' || c == '/';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

QByteArray EncodeUriList(const std::vector<std::string> &paths)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const std::string &path : paths) {
        out += "file://";
        for (const char ch : path) {
            // A plain char may be negative, which would make the shift below index outside kHex.
            // As unsigned, byte 0xE9 gives indices 14 and 9, so %E9.
            const auto c = static_cast<unsigned char>(ch);
            if (IsUnreserved(c)) {
                out += ch;
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> DecodeUriList(const QByteArray &uriList)
{
    std::vector<std::string> paths;
    for (QByteArray line : uriList.split('\n')) {
        line = line.trimmed(); // CR of CRLF; URIs hold no raw white space
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (!line.startsWith("file:"))
            continue;
        QByteArray rest = line.mid(5);
        if (rest.startsWith("//")) {
            rest = rest.mid(2);
            const qsizetype slash = rest.indexOf('/');
            if (slash < 0)
                continue;
            const QByteArray host = rest.left(slash);
            if (!host.isEmpty() && host != "localhost")
                continue;
            rest = rest.mid(slash);
        }
        if (!rest.startsWith('/'))
            continue;
        std::string path;
        path.reserve(static_cast<std::size_t>(rest.size()));
        bool valid = true;
        for (qsizetype i = 0; i < rest.size(); ++i) {
            char c = rest[i];
            // Tested before unescaping, so an encoded %23 or %3F stays in the path as a literal
            // character.
            if (c == '#' || c == '?')
                break; // fragment or query: not part of the path
            if (c == '%') {
                // Both digits must lie inside rest: in /a%4 the % is at 2 and the size is 4, so 4
                // < 4 fails and the URI is rejected. A bad hi leaves lo at -1, so one test covers
                // both.
                const int hi = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
                const int lo = hi >= 0 ? HexValue(rest[i + 2]) : -1;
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
