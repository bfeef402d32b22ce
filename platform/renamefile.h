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

namespace tavrelo {

enum class RenameResult { Done, TargetExists, Failed };

// Where RenameNoReplace starts. Auto is the normal chain; the others start further down it
// (and still fall further when their own method is refused), so each fallback can be driven
// on a file system that would otherwise never reach it.
enum class RenameMethod { Auto, LinkUnlink, CheckThenRename };

// Renames from to to; never replaces an existing file at to. On failure the file stays at
// from (link + unlink removes the new link again when it cannot drop the old one).
RenameResult RenameNoReplace(const std::string &from, const std::string &to,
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

} // namespace tavrelo
