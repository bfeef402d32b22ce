// GIF through giflib: the first image only, read record by record (never DGifSlurp, which
// would read every frame of an animation). Its lines are box-averaged as they come, so that
// only the picture shrunk towards atLeast is held: a huge logical screen with little data
// costs little.
#include "imagedecode.h"
#include "limits.h"
#include "pixelhelpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gif_lib.h>

namespace tavrelo {

namespace {

struct Reader
{
    ImageBytes bytes;
    std::size_t position = 0;
};

int Read(GifFileType *gif, GifByteType *buffer, int length)
{
    auto *r = static_cast<Reader *>(gif->UserData);
    if (length <= 0)
        return 0;
    const std::size_t n = std::min<std::size_t>(std::size_t(length), r->bytes.size - r->position);
    std::memcpy(buffer, r->bytes.data + r->position, n);
    r->position += n;
    return int(n);
}

struct GifCloser
{
    void operator()(GifFileType *gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The transparent index of the graphic control extension before the image, or -1.
int TransparentIndex(const GifByteType *extension)
{
    if (extension == nullptr || extension[0] < 4)
        return -1;
    return (extension[1] & 1) != 0 ? extension[4] : -1;
}

} // namespace

QImage DecodeGif(ImageBytes bytes, QSize atLeast, Missing *why)
{
    Reader reader{bytes, 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> file(DGifOpen(&reader, Read, &error));
    GifFileType *gif = file.get();
    if (gif == nullptr)
        return Fail(why,
                    error == D_GIF_ERR_NOT_ENOUGH_MEM ? Missing::DecoderFailure : Missing::Damaged);
    const QSize screen(gif->SWidth, gif->SHeight);
    if (screen.isEmpty())
        return Fail(why, Missing::Damaged);
    if (std::int64_t(screen.width()) * screen.height() > kMaxPixels)
        return Fail(why, Missing::TooLarge);
    int transparent = -1;
    GifRecordType record;
    // Extensions before the first image are few; a hostile file could hold endless ones.
    for (int records = 0; records < 100000; ++records) {
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return Fail(why, Missing::Damaged);
        if (record == TERMINATE_RECORD_TYPE)
            return Fail(why, Missing::Damaged);
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType *extension = nullptr;
            if (DGifGetExtension(gif, &code, &extension) == GIF_ERROR)
                return Fail(why, Missing::Damaged);
            if (code == GRAPHICS_EXT_FUNC_CODE)
                transparent = TransparentIndex(extension);
            while (extension != nullptr)
                if (DGifGetExtensionNext(gif, &extension) == GIF_ERROR)
                    return Fail(why, Missing::Damaged);
            continue;
        }
        if (record == IMAGE_DESC_RECORD_TYPE)
            break;
    }
    if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR)
        return Fail(why, Missing::Damaged);
    const GifImageDesc &desc = gif->Image;
    const ColorMapObject *map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr || desc.Width <= 0 || desc.Height <= 0)
        return Fail(why, Missing::Damaged);
    // The work is the frame's, which may be larger than the screen.
    if (std::int64_t(desc.Width) * desc.Height > kMaxPixels)
        return Fail(why, Missing::TooLarge);
    BoxShrinker shrinker(screen, ShrinkFactor(screen, atLeast));
    if (!shrinker.IsValid())
        return Fail(why, Missing::DecoderFailure);
    // Only the part of the frame on the screen shows.
    const int left = std::max(0, desc.Left),
              right = std::min(screen.width(), desc.Left + desc.Width);
    std::vector<GifPixelType> line(std::size_t(desc.Width));
    std::vector<unsigned char> rgba(std::size_t(std::max(0, right - left)) * 4);
    // Interlaced images store rows in four passes.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    int rowsRead = 0;
    bool complete = true;
    for (int pass = 0; pass < passes && complete; ++pass) {
        const int start = desc.Interlace ? kStart[pass] : 0,
                  step = desc.Interlace ? kStep[pass] : 1;
        for (int row = start; row < desc.Height; row += step) {
            if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
                complete = false;
                break;
            }
            ++rowsRead;
            const int y = desc.Top + row;
            if (!desc.Interlace && y >= screen.height())
                break; // the rest is off the screen
            if (y < 0 || y >= screen.height() || right <= left)
                continue;
            for (int x = left; x < right; ++x) {
                const int index = line[std::size_t(x - desc.Left)];
                unsigned char *p = &rgba[std::size_t(x - left) * 4];
                if (index == transparent || index >= map->ColorCount) {
                    p[0] = p[1] = p[2] = p[3] = 0;
                } else {
                    const GifColorType c = map->Colors[index];
                    p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue, p[3] = 255;
                }
            }
            shrinker.Add(left, y, right - left, rgba.data(), true);
        }
    }
    // A file cut short shows the rows it holds.
    if (rowsRead == 0)
        return Fail(why, Missing::Damaged);
    const QImage out = shrinker.Take();
    return out.isNull() ? Fail(why, Missing::DecoderFailure) : out;
}

} // namespace tavrelo
