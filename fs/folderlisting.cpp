/*
 * Lists folders in layers: one reader hands raw entries to a callback, and the functions above it
 * drop subfolders, sort the names, prefix the folder and finally expand a mixed list of paths.
 * Failure travels up as an empty optional, with the errno passed through an optional pointer. An
 * empty folder is a success with no names.
 */
#include "folderlisting.h"

#include "base/naturalorder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace tavrelo {

// Opening "." anew gives an independent read position; a dup of dirFd would share its position.
bool ReadFolder(int dirFd, const std::function<void(const char *name, unsigned char type)> &visit)
{
    // fdopendir takes the descriptor and its read position: read through a copy from the start.
    const int own = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return false;
    DIR *dir = ::fdopendir(own);
    // fdopendir owns the descriptor only on success, so a failure leaves it to be closed here.
    if (!dir) {
        ::close(own);
        return false;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            visit(entry->d_name, entry->d_type);
    }
    ::closedir(dir);
    return true;
}

std::optional<std::vector<std::string>> ReadFolderFiles(const std::string &folder, int *error)
{
    const int dirFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    std::vector<std::string> names;
    const bool read = ReadFolder(dirFd, [&](const char *name, unsigned char type) {
        bool isFolder = type == DT_DIR;
        // The entry type alone can't settle these two. fstatat with flags 0 follows links, and
        // when it fails the entry counts as a file, which keeps dangling links.
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat st;
            isFolder = ::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isFolder)
            names.emplace_back(name);
    });
    // Saved first, since close may overwrite errno.
    const int readError = errno;
    ::close(dirFd);
    if (!read) {
        if (error)
            *error = readError;
        return std::nullopt;
    }
    return names;
}

std::optional<std::vector<std::string>> ListFolderFiles(const std::string &folder, int *error)
{
    std::optional<std::vector<std::string>> names = ReadFolderFiles(folder, error);
    // The file system's own order is a hash order on most Linux file systems.
    if (names)
        SortNatural(*names);
    return names;
}

void PrefixFolder(std::vector<std::string> &names, std::string folder)
{
    // "/a" becomes "/a/", "/" stays, and an empty folder adds nothing, so its names stay relative
    // to the current directory.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    for (std::string &name : names)
        name.insert(0, folder);
}

std::optional<std::vector<std::string>> ListFolderPaths(std::string folder, int *error)
{
    std::optional<std::vector<std::string>> names = ListFolderFiles(folder, error);
    if (names)
        PrefixFolder(*names, std::move(folder));
    return names;
}

std::vector<std::string> ExpandFolders(std::vector<std::string> paths, int *folders,
                                       std::vector<FolderFailure> *failed)
{
    std::vector<std::string> expanded;
    expanded.reserve(paths.size());
    int count = 0;
    for (std::string &path : paths) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            expanded.push_back(std::move(path));
            continue;
        }
        // Counted before listing, so unreadable folders count too.
        ++count;
        int error = 0;
        // path is copied, not moved, because the failure entry below still needs it.
        if (std::optional<std::vector<std::string>> files = ListFolderPaths(path, &error))
            expanded.insert(expanded.end(), std::make_move_iterator(files->begin()),
                            std::make_move_iterator(files->end()));
        else if (failed)
            failed->push_back({path, error});
    }
    if (folders)
        *folders = count;
    return expanded;
}

} // namespace tavrelo
