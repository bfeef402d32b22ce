#pragma once
// Whole reads and writes on descriptors that go on after EINTR and short transfers, and
// making a chain of folders.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tavrelo {

// Writes all of bytes; false (errno set) on an error.
bool WriteAll(int fd, std::string_view bytes);
// Reads up to size bytes at offset (pread), fewer only at the end of the file; -1 (errno
// set) on an error.
ssize_t ReadAt(int fd, void *buffer, std::size_t size, std::int64_t offset);
// Reads up to size bytes from the current position, fewer only at the end; -1 on an error.
ssize_t ReadFull(int fd, void *buffer, std::size_t size);
// The whole file from offset 0, or nullopt on an error.
std::optional<std::string> ReadWholeFile(int fd);
// Makes every missing folder of the chain up to folder (which ends with '/'), with mode;
// false (errno set) when one cannot be made.
bool MakeFolders(const std::string &folder, unsigned mode);

} // namespace tavrelo
