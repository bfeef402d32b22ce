/*
 * Opens a path, has DecodeDescriptor make the thumbnail from the descriptor, and turns a failed
 * open into a Missing reason.
 */
#include "thumbnail.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace tavrelo {

namespace {

Missing OpenFailure(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return Missing::Permission;
    // ENOTDIR counts as vanished too: a parent in the path is no longer a directory.
    case ENOENT:
    case ENOTDIR:
        return Missing::Vanished;
    default:
        return Missing::Unreadable;
    }
}

} // namespace

QImage LoadThumbnail(const std::string &path, QSize size, QRgb background, FileBuffer &buffer,
                     DecodedFile *decoded, Missing *why)
{
    // Checked before opening, so an empty size gives DecoderFailure even when the file is missing.
    if (size.isEmpty()) {
        if (why != nullptr)
            *why = Missing::DecoderFailure;
        return {};
    }
    // Non-blocking, so that a FIFO cannot hang us; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (why != nullptr)
            *why = OpenFailure(errno);
        return {};
    }
    QImage thumbnail = DecodeDescriptor(fd, size, background, buffer, decoded, why);
    ::close(fd);
    return thumbnail;
}

QImage LoadThumbnail(const std::string &path, QSize size, QRgb background)
{
    FileBuffer buffer;
    // No why is passed, so a failure shows only as a null image.
    return LoadThumbnail(path, size, background, buffer);
}

} // namespace tavrelo
