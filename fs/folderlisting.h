#pragma once
// Reading folders: the one directory reader, and listing a folder the way "Ordner laden"
// adds it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavrelo {

// Calls visit(name, type) for every entry of the open folder dirFd but "." and "..", in the
// file system's order; type is readdir's d_type (DT_UNKNOWN where the file system does not
// say). dirFd stays open and is not moved. false when the folder cannot be read.
bool ReadFolder(int dirFd, const std::function<void(const char *name, unsigned char type)> &visit);

// The names of every entry of folder that is not a folder, in the file system's order,
// byte-exact. Hidden files are included; a symlink counts as what it points to (a dangling one
// as a file). nullopt when the folder cannot be opened or read, with *error (when given) set
// to the errno that said why.
std::optional<std::vector<std::string>> ReadFolderFiles(const std::string &folder,
                                                        int *error = nullptr);

// ReadFolderFiles in natural name order (as file managers list them; see NaturalCompare).
std::optional<std::vector<std::string>> ListFolderFiles(const std::string &folder,
                                                        int *error = nullptr);

// Each name becomes folder (with or without its final '/') followed by the name.
void PrefixFolder(std::vector<std::string> &names, std::string folder);

// ListFolderFiles as full paths (PrefixFolder).
std::optional<std::vector<std::string>> ListFolderPaths(std::string folder, int *error = nullptr);

// A folder that gave no files, and the errno that said why.
struct FolderFailure
{
    std::string folder;
    int error = 0;
};

// paths in order, each folder among them (a symlink counts as what it points to) replaced by
// ListFolderPaths of it: not recursive, the same rules and order as adding that folder. A
// folder that cannot be read gives nothing and, with failed, an entry there; every other
// path, even a missing one, stays. folders: how many folders were replaced, when not nullptr.
std::vector<std::string> ExpandFolders(std::vector<std::string> paths, int *folders = nullptr,
                                       std::vector<FolderFailure> *failed = nullptr);

} // namespace tavrelo
