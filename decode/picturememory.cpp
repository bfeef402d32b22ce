#include "picturememory.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace tavrelo {

namespace {

std::atomic<bool> g_inMemfds{false};

struct Memfd
{
    const uchar *start = nullptr;
    std::size_t size = 0;
    int fd = -1;
    bool taken = false; // its fd passes to TakeMemfd's caller once the mapping is gone
};

std::mutex g_mutex;
std::vector<Memfd> g_memfds;

void Release(void *info)
{
    const auto *start = static_cast<const uchar *>(info);
    std::lock_guard lock(g_mutex);
    const auto it = std::find_if(g_memfds.begin(), g_memfds.end(),
                                 [&](const Memfd &m) { return m.start == start; });
    if (it == g_memfds.end())
        return;
    ::munmap(const_cast<uchar *>(it->start), it->size);
    it->start = nullptr;
    if (!it->taken) {
        ::close(it->fd);
        g_memfds.erase(it);
    }
}

} // namespace

void MakeLargePicturesInMemfds()
{
    g_inMemfds = true;
}

QImage NewPicture(QSize size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const std::size_t bytes = std::size_t(std::max(0, size.width())) * std::max(0, size.height())
                              * std::size_t(depth / 8);
    if (!g_inMemfds || depth != 32 || bytes < kMappedBytes)
        return QImage(size, format);
    const int fd = ::memfd_create("tavrelo-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    void *map = MAP_FAILED;
    if (fd >= 0 && ::ftruncate(fd, off_t(bytes)) == 0)
        map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) {
        if (fd >= 0)
            ::close(fd);
        return QImage(size, format);
    }
    auto *start = static_cast<uchar *>(map);
    {
        std::lock_guard lock(g_mutex);
        g_memfds.push_back({start, bytes, fd, false});
    }
    return QImage(start, size.width(), size.height(), qsizetype(size.width()) * 4, format, &Release,
                  start);
}

int TakeMemfd(QImage &picture)
{
    // Only the sole holder may give the memory away: the image's data must go with it.
    if (picture.isNull() || !picture.isDetached())
        return -1;
    int fd = -1;
    {
        std::lock_guard lock(g_mutex);
        const auto it = std::find_if(g_memfds.begin(), g_memfds.end(), [&](const Memfd &m) {
            return m.start != nullptr && m.start == picture.constBits();
        });
        if (it == g_memfds.end() || std::size_t(picture.sizeInBytes()) != it->size)
            return -1;
        it->taken = true;
        fd = it->fd;
    }
    picture = QImage(); // its last holder: Release unmaps it
    std::lock_guard lock(g_mutex);
    std::erase_if(g_memfds, [&](const Memfd &m) { return m.fd == fd; });
    return fd;
}

} // namespace tavrelo
