#include "renamefile.h"

#include <cerrno>
#include <dirent.h>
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

RenameResult CheckThenRename(const std::string &from, const std::string &to)
{
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0)
        return RenameResult::TargetExists;
    if (errno != ENOENT)
        return RenameResult::Failed;
    return ::rename(from.c_str(), to.c_str()) == 0 ? RenameResult::Done : RenameResult::Failed;
}

RenameResult LinkThenUnlink(const std::string &from, const std::string &to)
{
    if (::link(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        if (err == EEXIST)
            return RenameResult::TargetExists;
        if (LinkImpossible(err))
            return CheckThenRename(from, to);
        return RenameResult::Failed;
    }
    if (::unlink(from.c_str()) == 0)
        return RenameResult::Done;
    // Both names point at the file now; drop the new one so it stays where it was.
    ::unlink(to.c_str());
    return RenameResult::Failed;
}

} // namespace

RenameResult RenameNoReplace(const std::string &from, const std::string &to, RenameMethod method)
{
    switch (method) {
    case RenameMethod::Auto:
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return RenameResult::Done;
        if (errno == EEXIST)
            return RenameResult::TargetExists;
        if (!FlagRefused(errno))
            return RenameResult::Failed;
        return LinkThenUnlink(from, to);
    case RenameMethod::LinkUnlink:
        return LinkThenUnlink(from, to);
    case RenameMethod::CheckThenRename:
        return CheckThenRename(from, to);
    }
    return RenameResult::Failed;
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
    DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return f;
    while (const dirent *e = ::readdir(dir))
        f.names.emplace(e->d_name);
    ::closedir(dir);
    f.listed = true;

    // Ask for one listed name with every ASCII letter in the other case.
    for (const std::string &name : f.names) {
        std::string flipped = name;
        bool letters = false;
        for (char &c : flipped) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                c = static_cast<char>(c ^ 0x20);
                letters = true;
            }
        }
        if (!letters)
            continue;
        if (f.names.find(flipped) != f.names.end()) {
            f.foldsCase = false; // both spellings are there: they are two files
        } else {
            struct stat st;
            f.foldsCase = ::lstat((folder + flipped).c_str(), &st) == 0 || errno != ENOENT;
        }
        break;
    }
    return f;
}

std::optional<FileKey> FolderProbe::operator()(const std::string &path)
{
    const auto slash = path.rfind('/');
    const std::size_t split = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view folder(path.data(), split);
    if (!m_last || folder != m_lastFolder) {
        m_lastFolder.assign(folder);
        m_last = &Listing(m_lastFolder);
    }
    if (m_last->listed && !m_last->foldsCase
        && m_last->names.find(std::string_view(path).substr(split)) == m_last->names.end())
        return std::nullopt;
    return ProbeFile(path);
}

} // namespace tavrelo
