#include "renamefile.h"

#include "base/fileio.h"
#include "base/paths.h"
#include "base/text.h"
#include "folderlisting.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdio.h> // renameat2 (glibc >= 2.28, _GNU_SOURCE)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace tavrelo {

namespace {

// The file system does not know RENAME_NOREPLACE.
bool FlagRefused(int err)
{
    return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// Hard links are impossible here (FAT and friends, or a directory).
bool LinkImpossible(int err)
{
    return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK;
}

std::int64_t Nanoseconds(const struct statx_timestamp &t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileKey KeyOf(const struct statx &st)
{
    return FileKey{makedev(st.stx_dev_major, st.stx_dev_minor),
                   st.stx_ino,
                   st.stx_nlink,
                   static_cast<std::int64_t>(st.stx_size),
                   Nanoseconds(st.stx_mtime),
                   (st.stx_mask & STATX_BTIME) != 0 ? Nanoseconds(st.stx_btime) : 0,
                   0,
                   S_ISDIR(st.stx_mode)};
}

// The name still holds our placeholder as it was created: the same inode (the open
// descriptor keeps its number from being reused), still empty, with the times it was created
// with. The times catch a program that wrote into the placeholder, even one that emptied it
// again.
bool StillOurClaim(int dirFd, const std::string &name, const struct stat &created)
{
    struct stat now;
    const auto same = [](const struct timespec &a, const struct timespec &b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0
           && now.st_dev == created.st_dev && now.st_ino == created.st_ino && S_ISREG(now.st_mode)
           && now.st_size == 0 && same(now.st_mtim, created.st_mtim)
           && same(now.st_ctim, created.st_ctim);
}

// Creates to as an empty placeholder, then renames from over it once it is checked to be still
// ours. A placeholder another program took over (replaced or wrote into) is left with its
// bytes, and so is from: EEXIST, as for any taken name. The check and renameat are two calls;
// a program that replaces the placeholder between them still loses its file (the window is a
// few microseconds on a local file system, under a millisecond through FUSE; see the rename
// benchmark).
RenameResult ClaimThenRename(int dirFd, const std::string &from, const std::string &to,
                             const RenameHooks &hooks)
{
    const auto claimed = [](int error) {
        RenameResult result{error};
        result.claimed = true;
        return result;
    };
    if (hooks.beforeClaim)
        hooks.beforeClaim(to);
    Fd claim(
        ::openat(dirFd, to.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!claim.Valid())
        return claimed(errno);
    struct stat created;
    if (::fstat(claim.Get(), &created) != 0)
        return claimed(EEXIST); // cannot tell it from a file saved there later: leave it
    if (hooks.afterClaim)
        hooks.afterClaim(to);
    if (!StillOurClaim(dirFd, to, created))
        return claimed(EEXIST);
    // Closed once checked (while open, its inode could be no other file's): a file renamed over
    // while open is first hidden under another name and deleted on close by FUSE file systems
    // (and NFS), two more requests that each search the folder.
    claim = Fd();
    if (hooks.beforeRenameOverClaim)
        hooks.beforeRenameOverClaim(to);
    if (::renameat(dirFd, from.c_str(), dirFd, to.c_str()) == 0)
        return claimed(0);
    const int err = errno;
    // Closed, its inode number may be reused, but only by a file made within the same tick
    // that is still empty.
    if (StillOurClaim(dirFd, to, created))
        ::unlinkat(dirFd, to.c_str(), 0);
    return claimed(err);
}

RenameResult LinkThenUnlink(int dirFd, const std::string &from, const std::string &to,
                            const RenameHooks &hooks)
{
    if (::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) {
        const int err = errno;
        return LinkImpossible(err) ? ClaimThenRename(dirFd, from, to, hooks) : RenameResult{err};
    }
    const auto unlinkAt = [&](const std::string &name) {
        return hooks.unlinkAt ? hooks.unlinkAt(dirFd, name.c_str())
                              : ::unlinkat(dirFd, name.c_str(), 0);
    };
    if (unlinkAt(from) == 0)
        return {};
    const int err = errno;
    // Both names point at the file now; drop the new one so it stays where it was.
    return {err, unlinkAt(to) != 0};
}

} // namespace

Fd &Fd::operator=(Fd &&o) noexcept
{
    if (this != &o) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = o.m_fd;
        o.m_fd = -1;
    }
    return *this;
}

Fd::~Fd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Fd OpenFolder(const std::string &path)
{
    return Fd(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::optional<FileKey> StatAt(int dirFd, const std::string &name)
{
    struct statx st;
    const int flags =
        AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT | (name.empty() ? AT_EMPTY_PATH : 0);
    if (::statx(dirFd, name.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::nullopt;
    return KeyOf(st);
}

std::optional<FileKey> ProbeFile(const std::string &path)
{
    return StatAt(AT_FDCWD, path);
}

bool StableIdentity(int dirFd)
{
    if (const char *forced = std::getenv("TAVRELO_UNSTABLE_IDENTITY"); forced && forced[0] == '1')
        return false;
    constexpr long kMsdos = 0x4d44, kExfat = 0x2011BAB0, kFuse = 0x65735546;
    struct statfs fs;
    if (::fstatfs(dirFd, &fs) != 0)
        return false;
    const long type = static_cast<long>(fs.f_type);
    return type != kMsdos && type != kExfat && type != kFuse;
}

std::uint64_t ContentFingerprint(int dirFd, const std::string &name)
{
    constexpr std::size_t kPart = 64 * 1024;
    const Fd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, 2 * kPart)), '\0');
    const std::size_t head = std::min(bytes.size(), kPart);
    const ssize_t got = ReadAt(fd.Get(), bytes.data(), head, 0);
    const ssize_t tail = ReadAt(fd.Get(), bytes.data() + head, bytes.size() - head,
                                static_cast<std::int64_t>(size - (bytes.size() - head)));
    if (got != static_cast<ssize_t>(head) || tail != static_cast<ssize_t>(bytes.size() - head))
        return 0;
    // FNV-1a, 64 bits, over the size and the bytes.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto mix = [&](unsigned char c) { hash = (hash ^ c) * 0x100000001b3ull; };
    for (int i = 0; i < 8; ++i)
        mix(static_cast<unsigned char>(size >> (8 * i)));
    for (const char c : bytes)
        mix(static_cast<unsigned char>(c));
    return hash == 0 ? 1 : hash;
}

RenameResult RenameAt(int dirFd, const std::string &from, const std::string &to,
                      RenameMethod method, const RenameHooks &hooks)
{
    switch (method) {
    case RenameMethod::Auto:
        if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        if (!FlagRefused(errno))
            return {errno};
        return LinkThenUnlink(dirFd, from, to, hooks);
    case RenameMethod::LinkUnlink:
        return LinkThenUnlink(dirFd, from, to, hooks);
    case RenameMethod::Claim:
        return ClaimThenRename(dirFd, from, to, hooks);
    }
    return {EINVAL};
}

const FolderProbe::Folder &FolderProbe::Listing(const std::string &folder)
{
    const auto [it, fresh] = m_folders.try_emplace(folder);
    Folder &f = it->second;
    if (!fresh)
        return f;
    const int dirFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return f;
    f.listed = ReadFolder(dirFd, [&](const char *name, unsigned char) { f.names.emplace(name); });

    // Ask for one listed name with every ASCII letter in the other case.
    for (const std::string &name : f.names) {
        std::string flipped = name;
        for (char &c : flipped)
            c = AsciiLower(c) != c ? AsciiLower(c) : AsciiUpper(c);
        if (flipped == name)
            continue;
        if (f.names.find(flipped) != f.names.end()) {
            f.foldsCase = false; // both spellings are there: they are two files
        } else {
            struct stat st;
            f.foldsCase =
                ::fstatat(dirFd, flipped.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
        }
        break;
    }
    ::close(dirFd);
    return f;
}

std::optional<FileKey> FolderProbe::operator()(const std::string &path)
{
    const std::string folder = FolderPart(path);
    if (!m_last || folder != m_lastFolder) {
        m_lastFolder = folder;
        m_last = &Listing(m_lastFolder);
    }
    if (m_last->listed && !m_last->foldsCase
        && m_last->names.find(std::string_view(path).substr(folder.size())) == m_last->names.end())
        return std::nullopt;
    return ProbeFile(path);
}

} // namespace tavrelo
