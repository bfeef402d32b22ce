#pragma once
// What the program and its decoder helper (tavrelo-decoder) say to each other over a Unix
// seqpacket socket: one request per file, carrying the open file as a descriptor
// (SCM_RIGHTS), and one reply, carrying the pixels in a memfd: sealed, or for large pictures
// the one the helper keeps, which cannot shrink or grow. The helper never opens a path. The program
// trusts nothing in a reply: TakeImage checks every size, format and seal before a pixel is read,
// so that a helper taken over by a hostile file can at worst give a wrong picture.

#include "missing.h"
#include "picturememory.h"

#include <QImage>
#include <QSize>

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrelo {

inline constexpr std::uint32_t kRequestMagic = 0x54565251; // "TVRQ"
inline constexpr std::uint32_t kReplyMagic = 0x54565250;   // "TVRP"

// The helper's socket in the helper process.
inline constexpr int kHelperSocket = 3;

struct DecodeRequest
{
    std::uint32_t magic = kRequestMagic;
    std::uint32_t width = 0; // the thumbnail's size
    std::uint32_t height = 0;
    std::uint32_t background = 0; // QRgb
    // Besides the thumbnail, the picture shrunk to fit the first of these sides (ascending,
    // 0: unused) at which it still covers the thumbnail: a shared cache entry. All 0: none.
    std::array<std::uint32_t, 4> keepSides{};
    // Kept only when the picture cost the helper at least this much CPU time (microseconds),
    // per side: where decoding is cheap an entry is not worth writing (thumbnails/thumbcache.h).
    std::array<std::uint32_t, 4> keepFromMicros{};
    // 1: a plausible Exif thumbnail may stand in for the thumbnail (decode.h,
    // StandInDescriptor); then nothing is kept for the cache.
    std::uint32_t standIn = 0;
    // 1: for someone looking (the larger view's photo and the neighbours it may step to). A
    // helper runs at the priority it was started with until its first request without this
    // mark, then below it for good.
    std::uint32_t urgent = 0;
    // The niceness a helper goes to at its first request without that mark: the program's own
    // plus five.
    std::int32_t niceness = 5;
};

// Where one picture lies in the reply's memory: packed rows of 4 bytes per pixel.
struct ImageSlot
{
    std::uint32_t width = 0; // 0: no picture
    std::uint32_t height = 0;
    std::uint32_t format = 0; // a QImage::Format of 4 bytes per pixel
    std::uint64_t offset = 0;
};

struct DecodeReply
{
    std::uint32_t magic = kReplyMagic;
    std::uint8_t missing = 0; // Missing
    std::uint8_t hasCapture = 0;
    std::uint8_t standIn = 0; // 1: the thumbnail is a stand-in
    std::int64_t capture = 0; // nanoseconds since 1970 UTC, when hasCapture
    ImageSlot thumbnail;
    ImageSlot kept;
};

// One message with up to one descriptor (-1: none). False when the socket failed.
bool SendMessage(int socket, const void *data, std::size_t size, int fd);
// Receives one message of exactly size bytes and its descriptor (or -1) into *fd; any other
// descriptors that came along are closed. 0 at the end of the stream, -1 on an error or a
// message of another size, else size.
long ReceiveMessage(int socket, void *data, std::size_t size, int *fd);

// Packs the images into a new memfd, sealed against every change, and fills their slots;
// -1 when there was no memory; with no image at all, -1 and empty slots. A thumbnail alone
// that lies in the helper's kept memfd (decode/picturememory.h) is handed over in it: then
// *lent is set, and the memfd must not be closed.
int PutImages(const QImage &thumbnail, ImageSlot *thumbnailSlot, const QImage &kept,
              ImageSlot *keptSlot, bool *lent);

// The picture of slot in memory (a memfd from a helper), copied out with one read after
// checking that the memory cannot shrink or grow, is large enough, and that the picture is no
// larger than limit. Null otherwise.
QImage TakeImage(int memory, const ImageSlot &slot, QSize limit);

} // namespace tavrelo
