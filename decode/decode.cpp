/*
 * Turns a file, given as memory or as a descriptor, into a thumbnail on a background colour, and
 * reads its capture time. DecodeDescriptor checks the file, probes its first bytes and either lets
 * the decoder read the descriptor or loads the file into a FileBuffer and follows the same path as
 * DecodeThumbnail. Reasons for failure gather in a local value that SettleReason passes on at the
 * end. The caller keeps the FileBuffer across calls, which saves allocations and lets
 * FileCaptureTime reuse bytes already read.
 */
#include "decode.h"

#include "base/fileio.h"

#include "capturetime.h"
#include "formats.h"
#include "limits.h"
#include "mappedfile.h"
#include "scaler.h"
#include "standin.h"

#include <algorithm>
#include <new>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrelo {

namespace {

// Streaming is used only when the caller does not ask for the full picture. The picture is stored
// before scaling, so it remains available even if the thumbnail then fails.
QImage ThumbnailOf(const FormatRow &row, const DecodeInput &in, QSize size, QRgb background,
                   QImage *picture, Missing *why)
{
    if (picture != nullptr) {
        // Streaming keeps no picture: take the decoded one, then scale it down.
        *picture = row.decode(in, why);
        if (picture->isNull())
            return {};
        const QImage thumbnail = FlattenAndFit(*picture, size, background);
        return thumbnail.isNull() ? Fail(why, Missing::DecoderFailure) : thumbnail;
    }
    QImage thumbnail;
    // A failed stream is not final: the picture is then decoded whole and scaled.
    if (row.stream != nullptr && row.stream(in, {size, background}, &thumbnail, why))
        return thumbnail;
    const QImage full = row.decode(in, why);
    if (full.isNull())
        return {};
    thumbnail = FlattenAndFit(full, size, background);
    return thumbnail.isNull() ? Fail(why, Missing::DecoderFailure) : thumbnail;
}

QImage ThumbnailOfDescriptor(int fd, QSize size, QRgb background, FileBuffer &buffer,
                             DecodedFile *decoded, Missing *why)
{
    struct stat st;
    // Pipes, devices and directories are turned away, since the size limits and reads below rely
    // on a regular file's st_size.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return Fail(why, Missing::Unreadable);
    if (st.st_size <= 0)
        return Fail(why, Missing::Damaged); // empty: nothing of the picture arrived
    if (st.st_size > kMaxFileBytes)
        return Fail(why, Missing::TooLarge);
    QImage *picture = nullptr;
    // Time and size are recorded before decoding, so the caller has them even when the picture
    // turns out to be damaged.
    if (decoded != nullptr) {
        *decoded = {QImage(), st.st_mtime, st.st_size};
        picture = &decoded->picture;
    }
    unsigned char head[kProbeBytes];
    // pread leaves the file offset alone. A file shorter than the probe length is probed with what
    // it has.
    const ssize_t headSize = ::pread(fd, head, sizeof head, 0);
    const FormatRow *row =
        headSize > 0 ? ProbeFormat({{head, std::size_t(headSize)}, fd, std::uint64_t(st.st_size)})
                     : nullptr;
    // Such a decoder gets no bytes, only the descriptor and the file size, so the file is not
    // loaded into buffer.
    if (row != nullptr && row->readsDescriptor)
        return ThumbnailOf(*row, {{}, fd, std::uint64_t(st.st_size), size}, size, background,
                           picture, why);
    const std::size_t have = buffer.Fill(fd, std::size_t(st.st_size));
    QImage thumbnail;
    // The null test comes first because a failed allocation also leaves have at 0, and the two
    // cases give different reasons.
    if (buffer.Data() == nullptr)
        Fail(why, Missing::DecoderFailure);
    else if (have == 0)
        Fail(why, Missing::Unreadable);
    else
        thumbnail = DecodeThumbnail(buffer.Data(), have, size, background, picture, why);
    buffer.Trim();
    return thumbnail;
}

} // namespace

QImage DecodeThumbnail(const unsigned char *data, std::size_t length, QSize size, QRgb background,
                       QImage *picture, Missing *why)
{
    Missing reason = Missing::None;
    QImage thumbnail;
    const ImageBytes bytes{data, length};
    // Missing data is reported ahead of an empty target size when both apply.
    if (data == nullptr || size.isEmpty())
        reason = data == nullptr ? Missing::Unreadable : Missing::DecoderFailure;
    else if (const FormatRow *row = ProbeFormat(bytes))
        thumbnail = ThumbnailOf(*row, {bytes, -1, 0, size}, size, background, picture, &reason);
    else
        reason = Missing::Unsupported;
    SettleReason(thumbnail, reason, why);
    return thumbnail;
}

QImage DecodeDescriptor(int fd, QSize size, QRgb background, FileBuffer &buffer,
                        DecodedFile *decoded, Missing *why)
{
    Missing reason = Missing::None;
    QImage thumbnail;
    if (size.isEmpty())
        reason = Missing::DecoderFailure;
    else
        thumbnail = ThumbnailOfDescriptor(fd, size, background, buffer, decoded, &reason);
    SettleReason(thumbnail, reason, why);
    return thumbnail;
}

QImage StandInDescriptor(int fd, QSize size, QRgb background, FileBuffer &buffer)
{
    // The Exif block lies in the first 64 KB segment after the start of the file.
    constexpr std::size_t kHeadBytes = 128 * 1024;
    struct stat st;
    if (size.isEmpty() || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0
        || st.st_size > kMaxFileBytes)
        return {};
    const std::size_t have = buffer.Fill(fd, std::min(std::size_t(st.st_size), kHeadBytes));
    if (buffer.Data() == nullptr || have == 0)
        return {};
    return JpegStandIn({buffer.Data(), have}, size, background);
}

std::size_t FileBuffer::Fill(int fd, std::size_t length)
{
    // The buffer grows but does not shrink here, and growing discards the old contents. If the
    // allocation fails, capacity becomes 0, the read below asks for 0 bytes and Data() is left
    // null.
    if (length > capacity) {
        bytes.reset(new (std::nothrow) unsigned char[length]);
        capacity = bytes ? length : 0;
    }
    // A file that shrank meanwhile is read as it is now.
    const ssize_t have = ReadAt(fd, bytes.get(), std::min(length, capacity), 0);
    // A failed read counts as nothing held, so bytes from an earlier file are not taken for this
    // one.
    held = have < 0 ? 0 : std::size_t(have);
    return held;
}

void FileBuffer::Trim()
{
    // One huge file should not tie up its memory for as long as the buffer lives; up to 64 MB is
    // kept for the next file.
    constexpr std::size_t kKeptBytes = 64 * 1024 * 1024;
    if (capacity > kKeptBytes) {
        bytes.reset();
        capacity = 0;
        held = 0;
    }
}

std::optional<std::int64_t> FileCaptureTime(int fd, const FileBuffer &buffer)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0
        || st.st_size > kMaxFileBytes)
        return std::nullopt;
    // The bytes are reused only when they cover the whole file. After StandInDescriptor, a file
    // above 128 KB has just its head here and is mapped instead. The buffer has to have been
    // filled from this same fd, as only the lengths are compared.
    if (buffer.Data() != nullptr && buffer.Held() == std::size_t(st.st_size))
        return ExifCaptureTime(buffer.Data(), buffer.Held());
    const MappedFile file(fd, std::uint64_t(st.st_size));
    if (file.Bytes().data == nullptr)
        return std::nullopt;
    return ExifCaptureTime(file.Bytes().data, file.Bytes().size);
}

} // namespace tavrelo
