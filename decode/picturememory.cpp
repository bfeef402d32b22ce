#include "picturememory.h"

#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tavrelo {

namespace {

std::atomic<bool> g_inMemfd{false};

// The kept memfd, mapped for writing. Pictures come one at a time; lent while one lives.
struct Kept
{
    int fd = -1;
    uchar *map = nullptr;
    std::size_t size = 0;
    bool lent = false;
};

std::mutex g_mutex;
Kept g_kept;

void GiveBack(void *)
{
    std::lock_guard lock(g_mutex);
    g_kept.lent = false;
}

// A new kept memfd of at least bytes in place of the old one; false when there is no memory.
bool Grow(std::size_t bytes)
{
    if (g_kept.map != nullptr)
        ::munmap(g_kept.map, g_kept.size);
    if (g_kept.fd >= 0)
        ::close(g_kept.fd);
    g_kept = {};
    // Rounded up, so that a view's pictures of slightly different sizes share one.
    const std::size_t size = (bytes + kKeptBytes - 1) / kKeptBytes * kKeptBytes;
    const int fd = ::memfd_create("tavrelo-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return false;
    void *map = MAP_FAILED;
    if (::ftruncate(fd, off_t(size)) == 0
        && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    g_kept = {fd, static_cast<uchar *>(map), size, false};
    return true;
}

} // namespace

void MakeLargePicturesInMemfds()
{
    g_inMemfd = true;
}

QImage NewPicture(QSize size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const std::size_t bytes = std::size_t(std::max(0, size.width())) * std::max(0, size.height())
                              * std::size_t(depth / 8);
    if (!g_inMemfd || depth != 32 || bytes < kKeptBytes)
        return QImage(size, format);
    std::lock_guard lock(g_mutex);
    if (g_kept.lent || (g_kept.size < bytes && !Grow(bytes)))
        return QImage(size, format);
    g_kept.lent = true;
    return QImage(g_kept.map, size.width(), size.height(), qsizetype(size.width()) * 4, format,
                  &GiveBack, nullptr);
}

int PictureMemfd(const QImage &picture)
{
    std::lock_guard lock(g_mutex);
    return g_kept.lent && !picture.isNull() && picture.constBits() == g_kept.map ? g_kept.fd : -1;
}

} // namespace tavrelo
