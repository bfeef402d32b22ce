/*
 * Takes a file's modification time and identity from one open descriptor, and its capture time too
 * unless the caller hands over the bytes, so a path replaced meanwhile cannot mix two files.
 */
#include "filetimes.h"

#include "decode/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrelo {

FileTimes ReadFileTimes(const std::string &path, const unsigned char *data, std::size_t size)
{
    constexpr std::int64_t kNanosPerSecond = 1000000000;
    FileTimes times;
    // Non-blocking, so that a FIFO cannot hang us; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return times;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return times;
    }
    // Widened before multiplying; 5 s and 20 ns give 5000000020.
    times.modified = std::int64_t(st.st_mtim.tv_sec) * kNanosPerSecond + st.st_mtim.tv_nsec;
    times.file = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    const std::optional<std::int64_t> capture =
        data != nullptr ? ExifCaptureTime(data, size) : FileCaptureTime(fd, FileBuffer());
    ::close(fd);
    // Files without a capture time sort by their modification time.
    times.capture = capture.value_or(times.modified);
    return times;
}

} // namespace tavrelo
