/*
 * Wraps the POSIX read, write and mkdir calls so that callers see a finished transfer or a
 * failure. Both reading functions hand a small call to ReadLoop(), which repeats it until the
 * buffer is full or the file ends; ReadWholeFile() builds on ReadAt() and so leaves the
 * descriptor's position alone.
 */
#include "fileio.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrelo {

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

namespace {

// Calls read(buffer + done, size - done, done) until size bytes came, the end, or an error.
template <typename Read> ssize_t ReadLoop(void *buffer, std::size_t size, Read read)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(static_cast<char *>(buffer) + done, size - done, done);
        if (got < 0 && errno == EINTR)
            continue;
        // Bytes read before the error are in buffer but are not reported.
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

ssize_t ReadAt(int fd, void *buffer, std::size_t size, std::int64_t offset)
{
    return ReadLoop(buffer, size, [&](char *to, std::size_t want, std::size_t done) {
        return ::pread(fd, to, want, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

ssize_t ReadFull(int fd, void *buffer, std::size_t size)
{
    return ReadLoop(buffer, size,
                    [&](char *to, std::size_t want, std::size_t) { return ::read(fd, to, want); });
}

std::optional<std::string> ReadWholeFile(int fd)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got =
            ReadAt(fd, buffer, sizeof buffer, static_cast<std::int64_t>(text.size()));
        if (got < 0)
            return std::nullopt;
        text.append(buffer, static_cast<std::size_t>(got));
        // ReadAt() comes back short only at the end of the file; a file of exactly 65536 bytes
        // takes a second round, which reads 0.
        if (static_cast<std::size_t>(got) < sizeof buffer)
            return text;
    }
}

bool MakeFolders(const std::string &folder, unsigned mode)
{
    // Starts at 1 to skip the root slash: "/a/b/" makes "/a", then "/a/b". A last part without a
    // slash after it is not made.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        if (::mkdir(folder.substr(0, slash).c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

} // namespace tavrelo
