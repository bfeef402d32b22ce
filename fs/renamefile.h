#pragma once
// Renaming one file without ever replacing another, and knowing a file by its identity.
//
// Everything works relative to a folder descriptor opened once (OpenFolder), on names inside
// that folder, so a symlinked folder switched meanwhile cannot redirect anything. RenameAt
// tries renameat2(RENAME_NOREPLACE) first. A file system that refuses the flag gets link +
// unlink; one that cannot link either (FAT, exFAT, many FUSE file systems) gets a claim: the
// target is created with O_CREAT|O_EXCL, checked to be still our untouched placeholder, and
// then the file is renamed over it. A program that replaces or writes into the placeholder
// before the check keeps its file; only one that replaces it between the check and the rename
// (two system calls apart) loses it. Names are exact bytes; nothing is re-encoded.

#include "fileidentity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tavrelo {

// An owned file descriptor; -1 when none.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {}
    Fd(Fd &&o) noexcept
        : m_fd(o.m_fd)
    {
        o.m_fd = -1;
    }
    Fd &operator=(Fd &&o) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd();
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The folder at path (following symlinks, as loading did), opened O_DIRECTORY; invalid when it
// cannot be opened.
Fd OpenFolder(const std::string &path);

// What a directory entry is, enough to tell two spellings of the same file apart from two
// files: device, inode and link count (an inode with one link has one name). The birth time,
// where the file system keeps one, tells a file from a later one that reuses its inode. Size
// and modification time identify a file where inode numbers do not survive a remount.
struct FileKey
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t birthNs = 0; // 0: unknown
    // ContentFingerprint, taken where size and time alone may not tell files apart; 0: none.
    std::uint64_t fingerprint = 0;
    bool isFolder = false;
    FileIdentity Identity() const { return {device, inode}; }
    bool operator==(const FileKey &o) const
    {
        return Identity() == o.Identity()
               && (birthNs == 0 || o.birthNs == 0 || birthNs == o.birthNs);
    }
};

// statx(AT_SYMLINK_NOFOLLOW) of name in dirFd, or of the folder itself when name is empty.
// nullopt when nothing is there.
std::optional<FileKey> StatAt(int dirFd, const std::string &name);
// lstat of path.
std::optional<FileKey> ProbeFile(const std::string &path);
// Whether inode numbers in this folder's file system survive a remount (not vfat, exFAT,
// FUSE). TAVRELO_UNSTABLE_IDENTITY=1 in the environment says no everywhere, so that the
// fallbacks can be tested on any file system.
bool StableIdentity(int dirFd);

// The content's fingerprint where inode numbers do not last: a 64-bit hash of the size and the
// first and last 64 KiB of the regular file name in dirFd. Never 0; 0 when it cannot be read.
std::uint64_t ContentFingerprint(int dirFd, const std::string &name);

// Where RenameAt starts. Auto is the normal chain; the others start further down it (and still
// fall further when their own method is refused), so each fallback can be driven on a file
// system that would otherwise never reach it.
enum class RenameMethod { Auto, LinkUnlink, Claim };

// Seams and hooks of one RenameAt. All may be empty.
struct RenameHooks
{
    // Before the placeholder is created (the journal records it here): its name.
    std::function<void(const std::string &name)> beforeClaim;
    // Test seams around the placeholder's check: after it is created, and after it was found
    // still ours, just before the file is renamed over it. Their name.
    std::function<void(const std::string &name)> afterClaim;
    std::function<void(const std::string &name)> beforeRenameOverClaim;
    // unlinkat stand-in, so a test can make the clean-up of link + unlink fail.
    std::function<int(int dirFd, const char *name)> unlinkAt;
};

struct RenameResult
{
    int error = 0;          // 0 when done, else the errno (EEXIST: the name is taken)
    bool extraLink = false; // link + unlink left the file under to as well as from
    // The move went through a placeholder: the file system refused a rename that never
    // replaces, and a hard link. Another move in that folder may go there at once.
    bool claimed = false;
};

// Renames from to to inside dirFd; never replaces an existing entry at to. On failure the
// file stays at from (link + unlink removes the new link again, and says so when it cannot;
// a claim removes its placeholder).
RenameResult RenameAt(int dirFd, const std::string &from, const std::string &to,
                      RenameMethod method = RenameMethod::Auto, const RenameHooks &hooks = {});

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
