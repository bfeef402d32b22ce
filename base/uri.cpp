#include "uri.h"

#include "text.h"

namespace tavrelo {

namespace {
// What GLib leaves as it is in a file URI's path (its table escapes ';', though RFC 2396
// allows it).
bool IsPathChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
           || c == '.' || c == '_' || c == '~' || c == '/' || c == '!' || c == '*' || c == '\''
           || c == '(' || c == ')' || c == '$' || c == '&' || c == '+' || c == ',' || c == '='
           || c == ':' || c == '@';
}
} // namespace

std::string FileUri(std::string_view absolutePath)
{
    std::string out;
    out.reserve(absolutePath.size() + 16);
    out += "file://";
    AppendPercentEncoded(out, absolutePath, IsPathChar);
    return out;
}

} // namespace tavrelo
