#pragma once
// Renaming one file without ever replacing another, and probing what a path names.
//
// RenameNoReplace tries renameat2(RENAME_NOREPLACE) first. A file system that refuses the
// flag gets link + unlink; one that cannot link either (FAT) gets an lstat check + rename,
// which leaves a short race window against other programs but never replaces within ours.
// Paths are exact bytes; nothing is re-encoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tavrelo {

// Where RenameNoReplace starts. Auto is the normal chain; the others start further down it
// (and still fall further when their own method is refused), so each fallback can be driven
// on a file system that would otherwise never reach it.
enum class RenameMethod { Auto, LinkUnlink, CheckThenRename };

// Renames from to to; never replaces an existing file at to. 0 when done, else the errno of
// the failure (EEXIST: the name is taken). On failure the file stays at from (link + unlink
// removes the new link again when it cannot drop the old one).
int RenameNoReplace(const std::string &from, const std::string &to,
                    RenameMethod method = RenameMethod::Auto);

// What a directory entry is, enough to tell two spellings of the same file apart from two
// files: device, inode and link count (an inode with one link has one name).
struct FileKey
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    bool operator==(const FileKey &o) const { return device == o.device && inode == o.inode; }
};

// lstat of path: the key, or nullopt when nothing is there (or it cannot be looked at).
std::optional<FileKey> ProbeFile(const std::string &path);

// ProbeFile for many paths in few folders, as planning a batch asks: each folder is listed
// once, and a name that is not in the listing is looked up only where the folder may ignore
// letter case (found by asking for one listed name in the other case). A name that is listed
// gets a real lstat. The listing is kept, so it shows the folder as it was when first asked.
class FolderProbe
{
public:
    std::optional<FileKey> operator()(const std::string &path);

private:
    struct NameHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const
        {
            return std::hash<std::string_view>()(s);
        }
    };
    struct Folder
    {
        std::unordered_set<std::string, NameHash, std::equal_to<>> names;
        bool listed = false;   // false: the folder could not be read, every path is looked up
        bool foldsCase = true; // a name missing from the listing may still exist in other case
    };
    const Folder &Listing(const std::string &folder);

    std::unordered_map<std::string, Folder> m_folders;
    std::string m_lastFolder; // most batches live in one folder
    const Folder *m_last = nullptr;
};

} // namespace tavrelo
