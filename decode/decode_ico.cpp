// ICO and CUR: a directory of entries, each a PNG or a BMP without its file header. The
// largest readable entry is the picture.
#include "imagedecode.h"
#include "lebytes.h"
#include "limits.h"

#include <algorithm>
#include <vector>

namespace tavrelo {

QImage DecodeIco(ImageBytes bytes, Missing *why)
{
    const LeBytes b{bytes.data, bytes.size};
    const unsigned type = b.U16(2);
    const unsigned count = b.U16(4);
    if (b.size < 6 || b.U16(0) != 0 || (type != 1 && type != 2) || count == 0)
        return Fail(why, Missing::Damaged);
    struct Entry
    {
        int pixels;
        unsigned bpp;
        std::size_t offset, size;
    };
    std::vector<Entry> entries;
    for (unsigned i = 0; i < count && b.Has(6 + 16 * std::size_t(i), 16); ++i) {
        const std::size_t e = 6 + 16 * std::size_t(i);
        const int w = b.U8(e) ? int(b.U8(e)) : 256;
        const int h = b.U8(e + 1) ? int(b.U8(e + 1)) : 256;
        const std::size_t offset = b.U32(e + 12);
        if (offset >= b.size || std::int32_t(b.U32(e + 8)) < 0)
            continue;
        const std::size_t size = std::min<std::size_t>(b.U32(e + 8), b.size - offset);
        entries.push_back({w * h, type == 1 ? b.U16(e + 6) : 0u, offset, size});
    }
    // The largest entry first, the deepest among equals; the next one when it is unreadable.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &l, const Entry &r) {
        return l.pixels != r.pixels ? l.pixels > r.pixels : l.bpp > r.bpp;
    });
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (entries.size() > std::size_t(kMaxIcoTries))
        entries.resize(std::size_t(kMaxIcoTries));
    for (const Entry &e : entries) {
        const ImageBytes inner{bytes.data + e.offset, e.size};
        QImage image = inner.size >= 8 && std::equal(png, png + 8, inner.data)
                           ? DecodePng(inner, why)
                           : DecodeDib(inner, true, why);
        if (!image.isNull())
            return image;
    }
    return Fail(why, Missing::Damaged);
}

} // namespace tavrelo
