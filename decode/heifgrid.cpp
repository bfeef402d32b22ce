/*
 * Finds the output size in a grid item's descriptor by walking the file's nested boxes by hand.
 * The walk starts at the top-level meta box, takes the item's type from iinf, then its place from
 * iloc, and last reads the descriptor itself, in the file or in idat. FindBox and FirstBox give
 * payload ranges checked to lie within the range searched, and a Reader over such a range takes
 * the fields out. A step that fails ends the search as Unreadable, which callers can tell from an
 * item that is simply no grid.
 */
#include "heifgrid.h"

#include <optional>

namespace tavrelo {

namespace {

// A bounded view of bytes; reading past its end fails.
class Reader
{
public:
    Reader(const unsigned char *data, std::size_t length)
        : m_data(data)
        , m_length(length)
    {}

    bool Read(int bytes, std::uint64_t *value)
    {
        // The subtraction cannot wrap, because m_at moves only after a check and so stays at or
        // below m_length. Zero bytes is a valid request and gives 0, which iloc needs for fields
        // it declares as absent; its widths of 9 to 15 fail here.
        if (bytes < 0 || bytes > 8 || m_length - m_at < std::size_t(bytes))
            return false;
        std::uint64_t v = 0;
        // Big-endian: the bytes 01 02 give 0x0102, which is 258.
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | m_data[m_at++];
        *value = v;
        return true;
    }

    bool Skip(std::size_t bytes)
    {
        if (m_length - m_at < bytes)
            return false;
        m_at += bytes;
        return true;
    }

    std::size_t At() const { return m_at; }

private:
    const unsigned char *m_data;
    std::size_t m_length;
    std::size_t m_at = 0;
};

struct Box
{
    std::uint32_t type = 0;
    std::size_t body = 0; // offset of the payload from the start of the searched range
    std::size_t size = 0; // payload length
};

// Takes a four-letter literal with its terminator, so one of another length does not compile. The
// casts through uint8_t keep a char above 127 from sign-extending over the other letters.
constexpr std::uint32_t Fourcc(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16
           | std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// The box at the start of data[0, length), which must hold it whole.
std::optional<Box> FirstBox(const unsigned char *data, std::size_t length)
{
    Reader r(data, length);
    std::uint64_t size = 0, fourcc = 0;
    if (!r.Read(4, &size) || !r.Read(4, &fourcc))
        return std::nullopt;
    // A size of 1 means that the real size follows the type as 64 bits, which makes the header 16
    // bytes instead of 8.
    if (size == 1 && !r.Read(8, &size))
        return std::nullopt;
    if (size == 0)
        size = length; // to the end
    const std::size_t header = r.At();
    // The stored size includes the header, so a smaller one, such as 4 with a header of 8, would
    // wrap the subtraction below. Refusing it also means that a box takes at least 8 bytes, so the
    // loops stepping from box to box come to an end.
    if (size < header || size > length)
        return std::nullopt;
    return Box{std::uint32_t(fourcc), header, std::size_t(size) - header};
}

// The first box of type among the boxes that fill data[0, length).
std::optional<Box> FindBox(const unsigned char *data, std::size_t length, std::uint32_t type)
{
    std::size_t at = 0;
    while (at < length) {
        auto box = FirstBox(data + at, length - at);
        if (!box)
            return std::nullopt;
        if (box->type == type) {
            // FirstBox counts from the box's own start; this makes the offset count from data. A
            // box at 24 with an 8-byte header gets body 32.
            box->body += at;
            return box;
        }
        at += box->body + box->size;
    }
    return std::nullopt;
}

// The item's type from iinf: infe version 2 (16-bit IDs) and 3 (32-bit IDs). An item
// described twice has no type here: a reader taking the other entry could see a grid.
std::optional<std::uint32_t> ItemType(const unsigned char *iinf, std::size_t length,
                                      std::uint32_t item)
{
    std::optional<std::uint32_t> found;
    Reader r(iinf, length);
    std::uint64_t versionFlags = 0, count = 0;
    // The count is 16 bits wide in version 0 and 32 bits after that. It is read just to get past
    // it: the loop below goes by the bytes of the payload instead.
    if (!r.Read(4, &versionFlags) || !r.Read(versionFlags >> 24 == 0 ? 2 : 4, &count))
        return std::nullopt;
    std::size_t at = r.At();
    while (at < length) {
        const auto box = FirstBox(iinf + at, length - at);
        if (!box)
            return std::nullopt;
        Reader e(iinf + at + box->body, box->size);
        std::uint64_t version = 0, id = 0, protection = 0, type = 0;
        // Entries of an older version, or too short for these fields, are passed over, while a
        // broken box header above ends the whole search.
        if (box->type == Fourcc("infe") && e.Read(4, &version) && version >> 24 >= 2
            && e.Read(version >> 24 == 2 ? 2 : 4, &id) && e.Read(2, &protection) && e.Read(4, &type)
            && id == item) {
            if (found)
                return std::nullopt;
            found = std::uint32_t(type);
        }
        at += box->body + box->size;
    }
    return found;
}

// With method 0, start counts from the beginning of the file; with method 1, from the beginning of
// idat's payload.
struct Location
{
    int method = 0;          // 0: in the file, 1: in idat
    std::uint64_t start = 0; // of the first extent
    std::uint64_t length = 0;
};

std::optional<Location> ItemLocation(const unsigned char *iloc, std::size_t length,
                                     std::uint32_t item)
{
    Reader r(iloc, length);
    std::uint64_t versionFlags = 0, sizes = 0, sizes2 = 0, count = 0;
    if (!r.Read(4, &versionFlags) || !r.Read(1, &sizes) || !r.Read(1, &sizes2))
        return std::nullopt;
    const int version = int(versionFlags >> 24);
    // Two widths in bytes share one byte: 0x44 means 4-byte offsets and 4-byte lengths. Version 0
    // has no extent index, so its width is then taken as 0 whatever the low bits hold.
    const int offsetSize = int(sizes >> 4), lengthSize = int(sizes & 15);
    const int baseSize = int(sizes2 >> 4), indexSize = version >= 1 ? int(sizes2 & 15) : 0;
    if (version > 2 || !r.Read(version < 2 ? 2 : 4, &count))
        return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t id = 0, method = 0, reference = 0, base = 0, extents = 0;
        // Entries vary in length with their extents, so those before the wanted item must be read
        // through too. Version 0 stores no method, which leaves it 0, the file.
        if (!r.Read(version < 2 ? 2 : 4, &id) || (version >= 1 && !r.Read(2, &method))
            || !r.Read(2, &reference) || !r.Read(baseSize, &base) || !r.Read(2, &extents))
            return std::nullopt;
        Location location{int(method & 15), 0, 0};
        for (std::uint64_t e = 0; e < extents; ++e) {
            std::uint64_t index = 0, offset = 0, size = 0;
            // The last test keeps base + offset from wrapping round to a small, plausible start.
            if (!r.Read(indexSize, &index) || !r.Read(offsetSize, &offset)
                || !r.Read(lengthSize, &size) || offset > UINT64_MAX - base)
                return std::nullopt;
            if (e == 0) {
                location.start = base + offset;
                location.length = size;
            }
        }
        if (id == item) {
            // The descriptor is 8 or 12 bytes: one extent in this file or its idat.
            if (reference != 0 || extents != 1 || location.method > 1)
                return std::nullopt;
            return location;
        }
    }
    return std::nullopt;
}

} // namespace

GridCanvas HeifGridCanvas(const unsigned char *file, std::size_t length, std::uint32_t item)
{
    const GridCanvas unreadable;
    const auto meta = FindBox(file, length, Fourcc("meta"));
    if (!meta || meta->size < 4)
        return unreadable;
    const unsigned char *boxes = file + meta->body + 4; // after version and flags
    const std::size_t boxesLength = meta->size - 4;
    const auto iinf = FindBox(boxes, boxesLength, Fourcc("iinf"));
    if (!iinf)
        return unreadable;
    const auto type = ItemType(boxes + iinf->body, iinf->size, item);
    if (!type)
        return unreadable;
    // Decided before iloc is looked at, so an ordinary image stored in several extents is still
    // NotGrid and not Unreadable.
    if (*type != Fourcc("grid"))
        return {GridCanvas::Kind::NotGrid, 0, 0};
    const auto iloc = FindBox(boxes, boxesLength, Fourcc("iloc"));
    if (!iloc)
        return unreadable;
    const auto location = ItemLocation(boxes + iloc->body, iloc->size, item);
    if (!location)
        return unreadable;
    const unsigned char *data = file;
    std::size_t dataLength = length;
    if (location->method == 1) {
        const auto idat = FindBox(boxes, boxesLength, Fourcc("idat"));
        if (!idat)
            return unreadable;
        data = boxes + idat->body;
        dataLength = idat->size;
    }
    // Compared by subtraction, since start + length could wrap. With 100 bytes, start 90 and
    // length 20 fail, as 20 is more than the 10 left.
    if (location->start > dataLength || location->length > dataLength - location->start)
        return unreadable;
    Reader r(data + location->start, std::size_t(location->length));
    std::uint64_t version = 0, flags = 0, rows = 0, columns = 0, width = 0, height = 0;
    // Rows and columns are read to reach the size behind them.
    if (!r.Read(1, &version) || version != 0 || !r.Read(1, &flags) || !r.Read(1, &rows)
        || !r.Read(1, &columns))
        return unreadable;
    // Bit 0 of the flags widens both sides from 16 to 32 bits, making the descriptor 12 bytes
    // instead of 8.
    const int field = (flags & 1) ? 4 : 2;
    if (!r.Read(field, &width) || !r.Read(field, &height))
        return unreadable;
    return {GridCanvas::Kind::Grid, std::uint32_t(width), std::uint32_t(height)};
}

} // namespace tavrelo
