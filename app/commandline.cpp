/*
 * Turns command-line arguments into flags and paths, builds the help and version texts, and checks
 * the paths against the file system. ParseCommandLine only sorts the arguments; ExaminePaths makes
 * paths absolute through AbsolutePath and keeps those that exist. Nothing is printed here: texts
 * and messages go back to the caller.
 */
#include "commandline.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace tavrelo {

// Expects the arguments without the program name, which would otherwise be taken for a path.
// Unknown options are collected rather than ending the loop, and empty arguments are dropped.
CommandLine ParseCommandLine(const std::vector<std::string> &args)
{
    CommandLine line;
    bool options = true;
    for (const std::string &arg : args) {
        if (options && arg == "--") {
            // Only the first "--" is a separator: "-- -x --" gives the paths "-x" and "--".
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            line.help = true;
        } else if (options && arg == "--version") {
            line.version = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            line.unknownOptions.push_back(arg);
        } else if (!arg.empty()) {
            line.paths.push_back(arg); // a lone "-" is a file of that name
        }
    }
    return line;
}

std::string HelpText(std::string_view program)
{
    std::string text = "Aufruf: ";
    text += program;
    text += " [OPTION]... [ORDNER|DATEI]...\n"
            "Bringt Fotos von Hand in eine Reihenfolge und benennt sie in dieser Reihenfolge "
            "um.\n"
            "\n"
            "Die genannten Ordner und Dateien kommen beim Start in dieser Reihenfolge auf die "
            "Tafel:\n"
            "ein Ordner mit seinen Dateien wie \"Ordner hinzufügen\", eine Datei wie "
            "\"Datei(en) hinzufügen\".\n"
            "\n"
            "  -h, --help     diese Hilfe zeigen und beenden\n"
            "      --version  die Version zeigen und beenden\n"
            "      --         alles Folgende sind Pfade, auch wenn sie mit '-' beginnen\n";
    return text;
}

std::string VersionText(std::string_view version)
{
    std::string text = "Tavrelo ";
    text += version;
    text += '\n';
    return text;
}

// Works on the text alone; cwd should be absolute. "./a//b/" in "/home" becomes "/home/a/b". A
// ".." is kept, because dropping it with the part before it could name another place when that
// part is a symbolic link.
std::string AbsolutePath(std::string_view path, std::string_view cwd)
{
    std::string joined;
    if (path.empty() || path[0] != '/') {
        joined = cwd;
        joined += '/';
    }
    joined += path;

    std::string clean = "/";
    std::size_t start = 0;
    while (start < joined.size()) {
        std::size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        const std::string_view part(joined.data() + start, end - start);
        if (!part.empty() && part != ".") {
            // Only the bare root has length 1 and already ends in a slash.
            if (clean.size() > 1)
                clean += '/';
            clean += part;
        }
        start = end + 1;
    }
    return clean;
}

// Keeps the given order and duplicates. Messages are appended, so earlier text in the string
// stays.
std::vector<std::string> ExaminePaths(const std::vector<std::string> &paths, std::string_view cwd,
                                      std::string &messages)
{
    std::vector<std::string> found;
    for (const std::string &given : paths) {
        std::string path = AbsolutePath(given, cwd);
        struct stat status;
        // stat follows symbolic links: a link to a folder counts as a folder, and a broken link is
        // skipped with a message.
        if (stat(path.c_str(), &status) != 0) {
            // Saved at once, since building the message may change errno.
            const int error = errno;
            messages += "tavrelo: " + given + ": " + std::strerror(error) + " (übersprungen)\n";
            continue;
        }
        // A trailing slash marks folders in the result. AbsolutePath leaves one only on the root,
        // which must not get a second.
        if (S_ISDIR(status.st_mode) && path.back() != '/')
            path += '/';
        found.push_back(std::move(path));
    }
    return found;
}

} // namespace tavrelo
