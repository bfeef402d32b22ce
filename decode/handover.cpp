/*
 * Hands pictures over as shared memory whose descriptor travels on a socket. PutImages lays one or
 * two pictures into a memfd and describes each in an ImageSlot; SendMessage and ReceiveMessage
 * carry a message of fixed size with at most one descriptor handed to the caller. TakeImage then
 * checks the slot against the memory and copies the pixels into an image of its own. The two ends
 * must agree on the packed layout: four bytes per pixel and no padding between rows.
 */
#include "handover.h"

#include "base/fileio.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrelo {

namespace {

// TakeImage also uses this to vet a format number it was given, before a QImage is made from it.
bool FourBytesPerPixel(std::uint32_t format)
{
    switch (QImage::Format(format)) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_RGBX8888:
        return true;
    default:
        return false;
    }
}

std::uint64_t PackedBytes(const ImageSlot &slot)
{
    // Widening the width first keeps the product in 64 bits: 40000x30000 pixels take 4,800,000,000
    // bytes, more than 32 bits hold.
    return std::uint64_t(slot.width) * slot.height * 4;
}

// Appends the rows at the descriptor's position; the slots lie one after the other.
bool WritePacked(int memory, const QImage &image)
{
    const std::size_t row = std::size_t(image.width()) * 4;
    const auto bytes = [](const uchar *data, std::size_t size) {
        return std::string_view(reinterpret_cast<const char *>(data), size);
    };
    // Rows without padding go out in one write; otherwise each is written alone, leaving its
    // padding out.
    if (image.bytesPerLine() == qsizetype(row))
        return WriteAll(memory, bytes(image.constBits(), row * std::size_t(image.height())));
    for (int y = 0; y < image.height(); ++y) {
        if (!WriteAll(memory, bytes(image.constScanLine(y), row)))
            return false;
    }
    return true;
}

// Must follow the last write, since the write seal makes later ones fail. F_SEAL_SEAL fixes the
// set of seals itself.
bool Seal(int memory)
{
    return ::fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL)
           == 0;
}

QImage Packable(const QImage &image)
{
    if (image.isNull() || FourBytesPerPixel(image.format()))
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                         : QImage::Format_RGB32);
}

} // namespace

// A negative fd sends the data alone. The receiver gets a duplicate of the descriptor, so the
// caller still owns its own.
bool SendMessage(int socket, const void *data, std::size_t size, int fd)
{
    iovec iov{const_cast<void *>(data), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = SOL_SOCKET;
        cmsg->cmsg_type = SCM_RIGHTS;
        cmsg->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(cmsg), &fd, sizeof fd);
    }
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE. Only an interrupted
        // call is repeated; a partial send counts as failure.
        const ssize_t sent = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
        if (sent == ssize_t(size))
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Gives size for a complete message, 0 when the peer has closed and -1 otherwise. A descriptor
// left in *fd belongs to the caller.
long ReceiveMessage(int socket, void *data, std::size_t size, int *fd)
{
    *fd = -1;
    iovec iov{data, size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Room for a few descriptors, so that extra ones are received (and closed) rather than
    // cutting the control data.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    for (cmsghdr *cmsg = CMSG_FIRSTHDR(&msg); got >= 0 && cmsg != nullptr;
         cmsg = CMSG_NXTHDR(&msg, cmsg)) {
        if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS)
            continue;
        // The payload length without the header, in descriptors: with a 16-byte header, a cmsg_len
        // of 24 means two.
        const std::size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(cmsg) + i * sizeof(int), sizeof received);
            if (*fd < 0)
                *fd = received;
            else
                ::close(received);
        }
    }
    const bool whole = got == ssize_t(size) && (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
    // A short or truncated message is dropped as a whole, so its descriptor is closed here rather
    // than leaked.
    if (got > 0 && !whole && *fd >= 0) {
        ::close(*fd);
        *fd = -1;
    }
    if (got == 0)
        return 0;
    return whole ? long(size) : -1;
}

int PutImages(const QImage &thumbnail, ImageSlot *thumbnailSlot, const QImage &kept,
              ImageSlot *keptSlot, bool *lent)
{
    *thumbnailSlot = {};
    *keptSlot = {};
    *lent = false;
    // A thumbnail that already lies in a memfd is lent without copying, provided no second picture
    // has to share the memory. *lent lets the caller tell this descriptor from one created below.
    if (const int memory = PictureMemfd(thumbnail);
        memory >= 0 && kept.isNull() && FourBytesPerPixel(std::uint32_t(thumbnail.format()))) {
        *thumbnailSlot = {std::uint32_t(thumbnail.width()), std::uint32_t(thumbnail.height()),
                          std::uint32_t(thumbnail.format()), 0};
        *lent = true;
        return memory;
    }
    const QImage images[2] = {Packable(thumbnail), Packable(kept)};
    ImageSlot *places[2] = {thumbnailSlot, keptSlot};
    std::uint64_t total = 0;
    for (int i = 0; i < 2; ++i) {
        if (images[i].isNull())
            continue;
        *places[i] = {std::uint32_t(images[i].width()), std::uint32_t(images[i].height()),
                      std::uint32_t(images[i].format()), total};
        // Each offset is the sum of the sizes before it: after a 256x256 thumbnail the kept
        // picture starts at 262144. The write loop must keep this order, as WritePacked only
        // appends.
        total += PackedBytes(*places[i]);
    }
    if (total == 0)
        return -1;
    const int memory = ::memfd_create("tavrelo-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // ftruncate sets the length but not the position, so writing still starts at 0.
    bool written = memory >= 0 && ::ftruncate(memory, off_t(total)) == 0;
    for (int i = 0; i < 2 && written; ++i) {
        if (!images[i].isNull())
            written = WritePacked(memory, images[i]);
    }
    written = written && Seal(memory);
    if (!written) {
        if (memory >= 0)
            ::close(memory);
        *thumbnailSlot = {};
        *keptSlot = {};
        return -1;
    }
    return memory;
}

QImage TakeImage(int memory, const ImageSlot &slot, QSize limit)
{
    // The sides are held to limit before anything is allocated for them.
    if (memory < 0 || slot.width == 0 || slot.height == 0 || !FourBytesPerPixel(slot.format)
        || slot.width > std::uint32_t(limit.width()) || slot.height > std::uint32_t(limit.height()))
        return {};
    // Memory a helper keeps may still change (it is copied out, once); sealed memory cannot.
    constexpr int kFixedSize = F_SEAL_SHRINK | F_SEAL_GROW;
    // The shrink and grow seals are required so that the length fstat reports still holds during
    // the read.
    const int seals = ::fcntl(memory, F_GET_SEALS);
    struct stat st;
    // The offset is checked before it is subtracted, so the difference cannot wrap. With 1000
    // bytes and offset 900, a 5x5 picture of 100 bytes fits and a 6x5 one of 120 does not.
    if (seals < 0 || (seals & kFixedSize) != kFixedSize || ::fstat(memory, &st) != 0
        || !S_ISREG(st.st_mode) || slot.offset > std::uint64_t(st.st_size)
        || PackedBytes(slot) > std::uint64_t(st.st_size) - slot.offset)
        return {};
    const std::size_t bytes = PackedBytes(slot);
    QImage image(int(slot.width), int(slot.height), QImage::Format(slot.format));
    // The pixels arrive in one read, which is right only if the new image has no row padding
    // either. Reading at an explicit offset ignores the file position, which the writer left at
    // the end.
    if (image.isNull() || image.bytesPerLine() != qsizetype(slot.width) * 4
        || ReadAt(memory, image.bits(), bytes, std::int64_t(slot.offset)) != ssize_t(bytes))
        return {};
    return image;
}

} // namespace tavrelo
