/*
 * Splits a path at its last '/', so that FolderPart() and FilePart() joined give the path back:
 * "a/b.txt" becomes "a/" and "b.txt".
 */
#include "paths.h"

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

std::string_view FilePartView(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ExtensionPart(std::string_view path)
{
    // Cut to the last component first, so that a dot in a folder name does not count: "a.b/c" has
    // no extension, while ".x" has "x".
    const std::string_view name = [&] {
        const auto slash = path.rfind('/');
        return slash == std::string_view::npos ? path : path.substr(slash + 1);
    }();
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return std::string(name.substr(dot + 1));
}

} // namespace tavrelo
