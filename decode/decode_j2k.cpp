// JPEG 2000 through OpenJPEG, decoded at a reduced resolution level: raw code streams, and
// the JP2/JPX box containers around one.
#include "imagedecode.h"
#include "limits.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <openjpeg.h>

namespace tavrelo {

namespace {

// The source behind the three stream callbacks, which share position as their one cursor. It
// borrows the bytes, and since the library gets its address, it must outlive the stream that
// Decode builds on it.
struct MemoryStream
{
    ImageBytes bytes;
    OPJ_SIZE_T position = 0;
};

OPJ_SIZE_T Read(void *buffer, OPJ_SIZE_T size, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    // OpenJPEG takes -1, not 0, as the end of the stream.
    if (s->position >= s->bytes.size)
        return OPJ_SIZE_T(-1);
    // A request past the end gets the bytes that remain: with 100 bytes and position 90, asking
    // for 64 copies 10.
    const OPJ_SIZE_T n = std::min<OPJ_SIZE_T>(size, s->bytes.size - s->position);
    std::memcpy(buffer, s->bytes.data + s->position, n);
    s->position += n;
    return n;
}

// Moves the cursor forward or back, held within the data, and reports the distance really moved:
// from 10 in 100 bytes, a skip of 200 returns 90.
OPJ_OFF_T Skip(OPJ_OFF_T count, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    const auto position = OPJ_OFF_T(s->position);
    const OPJ_OFF_T target = std::clamp<OPJ_OFF_T>(position + count, 0, OPJ_OFF_T(s->bytes.size));
    s->position = OPJ_SIZE_T(target);
    return target - position;
}

OPJ_BOOL Seek(OPJ_OFF_T position, void *user)
{
    auto *s = static_cast<MemoryStream *>(user);
    // The position just past the last byte is allowed; the next Read there reports the end. A
    // refused seek leaves the cursor where it was.
    if (position < 0 || OPJ_SIZE_T(position) > s->bytes.size)
        return OPJ_FALSE;
    s->position = OPJ_SIZE_T(position);
    return OPJ_TRUE;
}

// Takes the library's info, warning and error messages and drops them; Decode learns of failures
// from return values alone.
void Quiet(const char *, void *) {}

// One component sample scaled to 0..255, or centred on 128 for signed data.
struct Channel
{
    // Borrowed from the decoded image, which must live as long as the channel.
    const opj_image_comp_t *comp = nullptr;
    int offset = 0;
    int shift = 0;
    std::int64_t maxValue = 255;

    explicit Channel(const opj_image_comp_t *c)
        : comp(c)
    {
        // The clamp keeps every shift below within the range of an int.
        const int prec = std::clamp<int>(int(c->prec), 1, 31);
        offset = c->sgnd ? int(1u << (prec - 1)) : 0;
        shift = std::max(0, prec - 8);
        // The top value left after the shift. 12 bits give shift 4 and 255, so 4095 becomes 255; 4
        // bits give shift 0 and 15, which At then stretches so that 15 becomes 255.
        maxValue = (std::int64_t(1) << std::min(prec, 8)) - 1;
    }
    // Nearest sample for a picture position, without smoothing. A component 50 wide under a
    // picture 100 wide gives column 49 for x = 99. Needs x and y inside width and height, and a
    // component with data.
    int At(int x, int y, int width, int height) const
    {
        const int cx = std::min<int>(int(comp->w) - 1, int(std::int64_t(x) * comp->w / width));
        const int cy = std::min<int>(int(comp->h) - 1, int(std::int64_t(y) * comp->h / height));
        // The offset comes before the shift, so signed samples start at 0: for 8 bits, -128
        // becomes 0 and 0 becomes 128.
        std::int64_t v = std::int64_t(comp->data[std::size_t(cy) * comp->w + cx]) + offset;
        v >>= shift;
        v = std::clamp<std::int64_t>(v, 0, maxValue);
        return int(v * 255 / maxValue);
    }
};

// Divides by 2 to the power of shift, rounding up: 5 shifted by 1 gives 3. Resolution levels round
// their grid coordinates this way.
std::int64_t CeilShift(std::int64_t v, int shift)
{
    return (v + (std::int64_t(1) << shift) - 1) >> shift;
}

// Components may be subsampled; each is stretched over the reference grid.
QImage ToImage(const opj_image_t *image, int width, int height, int used)
{
    // At reads samples without checking, so a component lacking data or a side ends the conversion
    // here with a null image.
    for (int c = 0; c < used; ++c)
        if (image->comps[c].data == nullptr || image->comps[c].w == 0 || image->comps[c].h == 0)
            return {};
    // Raw code streams carry no colour space; subsampled chroma means YCbCr.
    const bool ycc = used >= 3
                     && (image->color_space == OPJ_CLRSPC_SYCC
                         || (image->comps[1].dx > image->comps[0].dx
                             || image->comps[1].dy > image->comps[0].dy));
    // With two or four components the last one is alpha; with one or three the picture is opaque.
    const bool alpha = used == 2 || used == 4;
    QImage out(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    // Components that do not exist fall back to the first, so that each Channel has something
    // valid to point at. The loop reads c1 and c2 only from three components on, and ca only with
    // alpha.
    const Channel c0(&image->comps[0]);
    const Channel c1(&image->comps[used > 1 ? 1 : 0]);
    const Channel c2(&image->comps[used > 2 ? 2 : 0]);
    const Channel ca(&image->comps[used - 1]);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int a = alpha ? ca.At(x, y, width, height) : 255;
            int r = c0.At(x, y, width, height), g = r, b = r;
            if (used >= 3) {
                g = c1.At(x, y, width, height);
                b = c2.At(x, y, width, height);
                if (ycc) {
                    // Chroma is centred on 128 whether it was stored signed or not, as Channel has
                    // already moved signed samples up. The clamps matter: luma 128 with cr at 255
                    // gives a red of 306, held to 255.
                    const double yy = r, cb = g - 128.0, cr = b - 128.0;
                    r = std::clamp(int(yy + 1.402 * cr + 0.5), 0, 255);
                    g = std::clamp(int(yy - 0.344136 * cb - 0.714136 * cr + 0.5), 0, 255);
                    b = std::clamp(int(yy + 1.772 * cb + 0.5), 0, 255);
                }
            }
            line[x] = qRgba(r, g, b, a);
        }
    }
    return out;
}

// Big-endian, as both the code stream markers and the box headers are. The caller makes sure that
// four bytes are there.
std::uint32_t Read32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// OpenJPEG sets up every tile and component while it reads the header, so a hostile SIZ
// marker costs memory before we see the picture's size; check it ourselves first. None when
// the marker is plausible, else why not.
Missing SizFault(ImageBytes bytes)
{
    // Covers the fixed fields read below, the last of which ends at byte 42.
    if (bytes.size < 4 + 2 + 38)
        return Missing::Damaged;
    const unsigned char *siz = bytes.data + 6; // after FF4F FF51 and Lsiz
    const std::uint32_t x1 = Read32(siz + 2), y1 = Read32(siz + 6);
    const std::uint32_t x0 = Read32(siz + 10), y0 = Read32(siz + 14);
    const std::uint32_t tileWidth = Read32(siz + 18), tileHeight = Read32(siz + 22);
    const std::uint32_t tileX0 = Read32(siz + 26), tileY0 = Read32(siz + 30);
    const unsigned components = unsigned(siz[34]) << 8 | siz[35];
    if (x1 <= x0 || y1 <= y0 || tileWidth == 0 || tileHeight == 0 || tileX0 > x0 || tileY0 > y0
        || components == 0)
        return Missing::Damaged;
    // The differences cannot wrap, since the test above has returned for x1 <= x0 and y1 <= y0.
    // The product is taken in 64 bits.
    if (std::uint64_t(x1 - x0) * (y1 - y0) > std::uint64_t(kMaxJ2kDeclaredPixels))
        return Missing::TooLarge;
    // Tiles are counted from the tile grid's origin, rounding up: a right edge of 1000 with tiles
    // 256 wide from 0 makes 4 columns.
    const std::uint64_t tiles = (std::uint64_t(x1 - tileX0) + tileWidth - 1) / tileWidth
                                * ((std::uint64_t(y1 - tileY0) + tileHeight - 1) / tileHeight);
    return tiles * components <= kMaxJ2kTileComponents ? Missing::None : Missing::TooLarge;
}

// The contiguous code stream box (jp2c) of a JP2/JPX file, found by walking its top-level
// boxes; empty when there is none.
ImageBytes CodeStreamOf(ImageBytes file)
{
    // Start of the current box. It never passes the file's end, because a box longer than the rest
    // stops the walk, so file.size - at cannot wrap.
    std::size_t at = 0;
    for (int boxes = 0; boxes < 1000 && file.size - at >= 8; ++boxes) {
        const unsigned char *box = file.data + at;
        std::uint64_t length = Read32(box);
        std::size_t header = 8;
        // Length 1 means that a 64-bit length follows the type, making the header 16 bytes; length
        // 0 means that the box runs to the end of the file.
        if (length == 1) {
            if (file.size - at < 16)
                break;
            length = std::uint64_t(Read32(box + 8)) << 32 | Read32(box + 12);
            header = 16;
        } else if (length == 0) {
            length = file.size - at;
        }
        // A length shorter than its own header would stall the walk or step into the header, so
        // the walk gives up and the search below takes over.
        if (length < header || length > file.size - at)
            break;
        if (std::memcmp(box + 4, "jp2c", 4) == 0)
            return {box + header, std::size_t(length - header)};
        at += std::size_t(length);
    }
    // Boxes of a wrong length before it, which OpenJPEG passes over: the code stream's own
    // start after its box type.
    static const unsigned char start[] = {'j', 'p', '2', 'c', 0xFF, 0x4F, 0xFF, 0x51};
    if (const void *found = memmem(file.data, file.size, start, sizeof start)) {
        // Steps over the four type bytes to FF4F, where SizFault expects the code stream to begin.
        // With no trusted length, the result runs to the end of the file.
        const auto *p = static_cast<const unsigned char *>(found) + 4;
        return {p, std::size_t(file.data + file.size - p)};
    }
    return {};
}

// Reads bytes, the whole file with its boxes if it has them; codeStream serves only for the check
// of the SIZ marker.
QImage Decode(ImageBytes bytes, ImageBytes codeStream, OPJ_CODEC_FORMAT codecFormat, QSize atLeast,
              Missing *why)
{
    // Comes before anything is allocated, so returning here leaves nothing to free.
    if (const Missing fault = SizFault(codeStream); fault != Missing::None)
        return Fail(why, fault);
    MemoryStream memory{bytes, 0};
    opj_stream_t *stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (stream == nullptr)
        return Fail(why, Missing::DecoderFailure);
    // No free function is given, because memory is a local that the library does not own.
    opj_stream_set_user_data(stream, &memory, nullptr);
    opj_stream_set_user_data_length(stream, bytes.size);
    opj_stream_set_read_function(stream, Read);
    opj_stream_set_skip_function(stream, Skip);
    opj_stream_set_seek_function(stream, Seek);

    opj_codec_t *codec = opj_create_decompress(codecFormat);
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);

    QImage result;
    opj_image_t *image = nullptr;
    if (opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &image)
        && image != nullptr && image->x1 > image->x0 && image->y1 > image->y0
        && image->numcomps >= 1) {
        // Grey, grey + alpha, RGB, RGBA; of more components the first three are colour.
        const int used = image->numcomps <= 4 ? int(image->numcomps) : 3;
        // Number of resolutions that all the used components share, counting the full one, so
        // reduce must stay below it. Without tile information it stays 1 and the picture is
        // decoded in full.
        int levels = 1;
        if (opj_codestream_info_v2_t *info = opj_get_cstr_info(codec)) {
            if (info->m_default_tile_info.tccp_info != nullptr) {
                levels = int(info->m_default_tile_info.tccp_info[0].numresolutions);
                for (OPJ_UINT32 c = 1; c < info->nbcomps && int(c) < used; ++c)
                    levels = std::min<int>(
                        levels, int(info->m_default_tile_info.tccp_info[c].numresolutions));
            }
            opj_destroy_cstr_info(&info);
        }
        // Both edges are rounded before subtracting, as the library does. From 1 to 4 at one
        // reduction the edges become 1 and 2, so the width is 1, not 2.
        auto gridWidth = [&](int r) { return CeilShift(image->x1, r) - CeilShift(image->x0, r); };
        auto gridHeight = [&](int r) { return CeilShift(image->y1, r) - CeilShift(image->y0, r); };
        // The largest reduction that still covers the thumbnail fitted into atLeast.
        const QSize need = FittedSize(QSize(int(std::min<std::int64_t>(gridWidth(0), INT_MAX)),
                                            int(std::min<std::int64_t>(gridHeight(0), INT_MAX))),
                                      atLeast);
        // A subsampled component must keep a sample across and down, or the library fails.
        auto componentsKept = [&](int r) {
            // Edges go to the component's own grid first, then to the reduced level. With dx 2 and
            // a picture from 2 to 4, the component spans 1 to 2; one reduction puts both edges at
            // 1 and nothing is left, though the picture itself is still 1 wide.
            for (int c = 0; c < used; ++c) {
                const std::int64_t dx = std::max<OPJ_UINT32>(1, image->comps[c].dx);
                const std::int64_t dy = std::max<OPJ_UINT32>(1, image->comps[c].dy);
                if (CeilShift((image->x1 + dx - 1) / dx, r)
                        <= CeilShift((image->x0 + dx - 1) / dx, r)
                    || CeilShift((image->y1 + dy - 1) / dy, r)
                           <= CeilShift((image->y0 + dy - 1) / dy, r))
                    return false;
            }
            return true;
        };
        // For 4000 x 3000, a need of 256 x 192 and 6 levels, this stops at 3, giving 500 x 375,
        // because 4 would give a width of 250. An empty need keeps the full size.
        int reduce = 0;
        while (!need.isEmpty() && reduce + 1 < levels && reduce < 30
               && gridWidth(reduce + 1) >= need.width() && gridHeight(reduce + 1) >= need.height()
               && componentsKept(reduce + 1))
            ++reduce;
        const std::int64_t width = gridWidth(reduce), height = gridHeight(reduce);
        // The library keeps 32 bits per sample, often twice over, besides our picture.
        std::int64_t samples = 0;
        // The + 1 allows for components whose size rounds up. Three components without subsampling
        // count about three times the picture's pixels.
        for (int c = 0; c < used; ++c)
            samples += (width / std::max<OPJ_UINT32>(1, image->comps[c].dx) + 1)
                       * (height / std::max<OPJ_UINT32>(1, image->comps[c].dy) + 1);
        static const OPJ_UINT32 firstThree[] = {0, 1, 2};
        const bool fits = width * height <= kMaxJ2kDecodedPixels && samples <= kMaxJ2kDecodedPixels;
        // Records the reason without returning, so that the image, codec and stream are still
        // destroyed below.
        if (!fits)
            Fail(why, Missing::TooLarge);
        // The component choice and the reduction need the header already read and must be set
        // before opj_decode. The count is tested again after decoding, because ToImage indexes the
        // components up to used.
        if (width > 0 && height > 0 && fits
            && (used == int(image->numcomps)
                || opj_set_decoded_components(codec, 3, firstThree, OPJ_FALSE))
            && opj_set_decoded_resolution_factor(codec, OPJ_UINT32(reduce))
            && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream)
            && int(image->numcomps) >= used)
            result = ToImage(image, int(width), int(height), used);
    }
    // The header may have created an image even when a later step failed. The result holds its own
    // pixels, so it outlives this.
    if (image != nullptr)
        opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    return result;
}

} // namespace

QImage DecodeJ2k(ImageBytes bytes, QSize atLeast, Missing *why)
{
    // A raw code stream has no container, so the same bytes serve for the check and for decoding.
    return Decode(bytes, bytes, OPJ_CODEC_J2K, atLeast, why);
}

QImage DecodeJp2(ImageBytes bytes, QSize atLeast, Missing *why)
{
    const ImageBytes codeStream = CodeStreamOf(bytes);
    if (codeStream.data == nullptr)
        return Fail(why, Missing::Damaged);
    // The library gets the whole file, since it parses the boxes itself, including the colour
    // space that ToImage looks at.
    return Decode(bytes, codeStream, OPJ_CODEC_JP2, atLeast, why);
}

} // namespace tavrelo
