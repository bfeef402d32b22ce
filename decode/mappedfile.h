#pragma once
// A received file mapped read-only, so that only the pages a decoder reads are fetched: a
// camera RAW's directories and preview are a few hundred kilobytes of tens of megabytes. A
// file cut short while mapped ends the reading process with SIGBUS, so only the decoder
// helpers (where that costs one file) and tests map files.

#include "formats.h"

#include <cstdint>

#include <sys/mman.h>

namespace tavrelo {

class MappedFile
{
public:
    MappedFile(int fd, std::uint64_t length)
    {
        if (fd < 0 || length == 0 || length > std::uint64_t(SIZE_MAX))
            return;
        void *map = ::mmap(nullptr, std::size_t(length), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED)
            m_bytes = {static_cast<const unsigned char *>(map), std::size_t(length)};
    }
    ~MappedFile()
    {
        if (m_bytes.data != nullptr)
            ::munmap(const_cast<unsigned char *>(m_bytes.data), m_bytes.size);
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    // Null data when the file could not be mapped.
    ImageBytes Bytes() const { return m_bytes; }

private:
    ImageBytes m_bytes{nullptr, 0};
};

} // namespace tavrelo
