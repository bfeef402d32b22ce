#include "renamefile.h"

#include "board/paths.h"
#include "folderlisting.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h> // renameat2 (glibc >= 2.28, _GNU_SOURCE)
#include <sys/stat.h>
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

int CheckThenRename(const std::string &from, const std::string &to)
{
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int LinkThenUnlink(const std::string &from, const std::string &to)
{
    if (::link(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        return LinkImpossible(err) ? CheckThenRename(from, to) : err;
    }
    if (::unlink(from.c_str()) == 0)
        return 0;
    const int err = errno;
    // Both names point at the file now; drop the new one so it stays where it was.
    ::unlink(to.c_str());
    return err;
}

} // namespace

int RenameNoReplace(const std::string &from, const std::string &to, RenameMethod method)
{
    switch (method) {
    case RenameMethod::Auto:
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (!FlagRefused(errno))
            return errno;
        return LinkThenUnlink(from, to);
    case RenameMethod::LinkUnlink:
        return LinkThenUnlink(from, to);
    case RenameMethod::CheckThenRename:
        return CheckThenRename(from, to);
    }
    return EINVAL;
}

std::optional<FileKey> ProbeFile(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileKey{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_nlink)};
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
