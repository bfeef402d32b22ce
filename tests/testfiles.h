#pragma once
// Real files for file-system tests: write, read and list by exact bytes.

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <map>
#include <string>
#include <unistd.h>

namespace testfiles {

// A temporary folder that is removed by exact bytes: QTemporaryDir leaves behind names that
// are not UTF-8.
class TempFolder
{
public:
    TempFolder()
        : path(QFile::encodeName(m_dir.path()).toStdString() + "/")
    {}
    ~TempFolder() { ::nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

private:
    static int RemoveOne(const char *entry, const struct stat *, int, FTW *)
    {
        std::remove(entry);
        return 0;
    }
    QTemporaryDir m_dir;

public:
    const std::string path; // ends with '/'
};

// Creates path (never replacing) with content.
inline void WriteFile(const std::string &path, const std::string &content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY2(fd >= 0, path.c_str());
    QCOMPARE(::write(fd, content.data(), content.size()), ssize_t(content.size()));
    ::close(fd);
}

// The content, or "<missing>".
inline std::string ReadFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    std::string content;
    char buffer[512];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return content;
}

inline QByteArray Hash(const std::string &content)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Sha1)
        .toHex();
}

// Every entry of folder (which ends with '/'): name -> hash of its content, by exact bytes.
inline std::map<std::string, QByteArray> Contents(const std::string &folder)
{
    std::map<std::string, QByteArray> result;
    DIR *d = ::opendir(folder.c_str());
    if (!d)
        return result;
    while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            result[name] = Hash(ReadFile(folder + name));
    }
    ::closedir(d);
    return result;
}

} // namespace testfiles
