// HEIF/HEIC and AVIF through libheif. libheif applies the image's own irot/imir/clap, so the
// Exif orientation these files also carry is never read.
//
// Everything decodes on the calling thread: the context gets no tile threads, and both codecs go
// to our own plugins below: HEVC to libde265 without the worker thread libheif's plugin starts,
// AV1 to libaom on one thread (libheif's dav1d starts a thread pool). Each plugin checks the
// picture size its stream declares before the decoder allocates for it.
#include "av1seq.h"
#include "heifgrid.h"
#include "hevcsps.h"
#include "imagedecode.h"
#include "limits.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include <aom/aom_decoder.h>
#include <aom/aomdx.h>
#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

namespace tavrelo {

namespace {

// The stream's colour description (H.273 codes), for libheif's conversion to RGB.
void SetColourProfile(heif_image *image, int primaries, int transfer, int matrix, bool fullRange)
{
    // When the allocation fails, the image simply goes on without a profile.
    if (heif_color_profile_nclx *nclx = heif_nclx_color_profile_alloc()) {
        heif_nclx_color_profile_set_color_primaries(nclx, std::uint16_t(primaries));
        heif_nclx_color_profile_set_transfer_characteristics(nclx, std::uint16_t(transfer));
        heif_nclx_color_profile_set_matrix_coefficients(nclx, std::uint16_t(matrix));
        nclx->full_range_flag = fullRange;
        heif_image_set_nclx_color_profile(image, nclx);
        heif_nclx_color_profile_free(nclx);
    }
}

// --- HEVC through libde265 on the calling thread

constexpr int kHevcPriority = 200; // above libheif's own libde265 plugin (100)
// A heif_error carries a bare pointer to its message, so the text must outlive the call that
// returns it.
const char kNoMessage[] = "";

heif_error Ok()
{
    return {heif_error_Ok, heif_suberror_Unspecified, kNoMessage};
}

// ReasonOf later turns the subcode into the reported reason: the security limit becomes TooLarge,
// any other subcode Damaged.
heif_error PluginError(heif_suberror_code sub = heif_suberror_Unspecified)
{
    return {heif_error_Decoder_plugin_error, sub, kNoMessage};
}

// State of one decoder instance: HevcNew creates it, HevcPush feeds it, HevcDecode takes the
// picture out and HevcFree ends it.
struct Hevc
{
    de265_decoder_context *context = nullptr;
    bool tooLarge = false; // a parameter set declared a picture over the pixel limit
};

const char *HevcName()
{
    return "tavrelo libde265 (calling thread)";
}
void HevcInit()
{
    de265_init();
}
void HevcDeinit()
{
    de265_free();
}
int HevcSupports(heif_compression_format format)
{
    // libheif takes the plugin with the highest number for a format; 0 means not supported.
    return format == heif_compression_HEVC ? kHevcPriority : 0;
}

heif_error HevcNew(void **decoder)
{
    // The caller is a C interface, so running out of memory must come back as an error and not as
    // an exception.
    auto *d = new (std::nothrow) Hevc;
    if (d == nullptr)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, kNoMessage};
    d->context = de265_new_decoder();
    if (d->context == nullptr) {
        delete d;
        return PluginError();
    }
    // No de265_start_worker_threads: de265_decode then works on the calling thread.
    *decoder = d;
    return Ok();
}

void HevcFree(void *decoder)
{
    auto *d = static_cast<Hevc *>(decoder);
    de265_free_decoder(d->context);
    delete d;
}

// hvcC parameter sets and the image data, each NAL unit after a 4-byte length.
heif_error HevcPush(void *decoder, const void *data, size_t size)
{
    auto *d = static_cast<Hevc *>(decoder);
    const auto *p = static_cast<const unsigned char *>(data);
    std::size_t at = 0;
    while (at < size) {
        // A remainder too short for a length field means the data is cut. Comparing against size -
        // at, here and below, avoids a sum that could wrap.
        if (size - at < 4)
            return PluginError(heif_suberror_End_of_data);
        // The length is big-endian and does not count its own four bytes: 00 00 00 05 announces
        // five bytes after it.
        const std::uint32_t length =
            std::uint32_t(p[at]) << 24 | p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3];
        at += 4;
        if (length > size - at)
            return PluginError(heif_suberror_End_of_data);
        // libde265 would allocate whatever size a parameter set declares; the item's ispe,
        // checked before, does not bind the stream.
        if (const auto declared = HevcSpsSize(p + at, length);
            declared
            && (declared->width > kMaxHeifSide || declared->height > kMaxHeifSide
                || std::int64_t(declared->width) * declared->height > kMaxPixels)) {
            // Remembered as well as returned, so that HevcDecode refuses too. The unit is not
            // pushed, so libde265 does not get to see the oversized parameter set.
            d->tooLarge = true;
            return PluginError(heif_suberror_Security_limit_exceeded);
        }
        de265_push_NAL(d->context, p + at, int(length), 0, nullptr);
        at += length;
    }
    return Ok();
}

// Copies a decoded picture into a new heif_image, which the caller owns. *out is set only on
// success; each failure after the image is created releases it first.
heif_error ToHeifImage(const de265_image *picture, heif_image **out)
{
    // The cast to heif_chroma below relies on both libraries numbering monochrome, 4:2:0, 4:2:2
    // and 4:4:4 from 0 to 3.
    const de265_chroma chroma = de265_get_chroma_format(picture);
    const bool mono = chroma == de265_chroma_mono;
    const int bits = de265_get_bits_per_pixel(picture, 0);
    heif_image *image = nullptr;
    heif_error error = heif_image_create(
        de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
        mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr, heif_chroma(chroma), &image);
    if (error.code != heif_error_Ok)
        return error;
    static const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        const int width = de265_get_image_width(picture, c);
        const int height = de265_get_image_height(picture, c);
        // All planes must share the luma's depth, because the copy below works out its row length
        // from bits alone.
        if (de265_get_bits_per_pixel(picture, c) != bits || width <= 0 || height <= 0) {
            heif_image_release(image);
            return PluginError(heif_suberror_Invalid_image_size);
        }
        error = heif_image_add_plane(image, channels[c], width, height, bits);
        if (error.code != heif_error_Ok) {
            heif_image_release(image);
            return error;
        }
        int from = 0, to = 0;
        const uint8_t *source = de265_get_image_plane(picture, c, &from);
        uint8_t *target = heif_image_get_plane(image, channels[c], &to);
        // Samples over 8 bits take two bytes: 10 bits give (10 + 7) / 8 = 2. The two strides may
        // differ, so rows are copied one at a time.
        const std::size_t bytes = std::size_t(width) * std::size_t((bits + 7) / 8);
        for (int y = 0; y < height; ++y)
            std::memcpy(target + std::size_t(y) * to, source + std::size_t(y) * from, bytes);
    }
    SetColourProfile(image, de265_get_image_colour_primaries(picture),
                     de265_get_image_transfer_characteristics(picture),
                     de265_get_image_matrix_coefficients(picture),
                     de265_get_image_full_range_flag(picture) != 0);
    *out = image;
    return Ok();
}

heif_error HevcDecode(void *decoder, heif_image **out)
{
    auto *d = static_cast<Hevc *>(decoder);
    *out = nullptr;
    if (d->tooLarge)
        return PluginError(heif_suberror_Security_limit_exceeded);
    // Tells libde265 that no more data follows, so that it finishes the picture instead of waiting
    // for further input.
    de265_flush_data(d->context);
    int more = 0;
    // One call may do only part of the work, so the loop runs until a picture appears, decoding
    // fails or nothing is left; the last two end in the error below.
    do {
        more = 0;
        if (de265_decode(d->context, &more) != DE265_OK)
            break;
        // The first picture is the image; a hostile stream may hold more.
        if (const de265_image *picture = de265_get_next_picture(d->context)) {
            // The picture belongs to libde265, so it must be copied before it is released.
            const heif_error error = ToHeifImage(picture, out);
            de265_release_next_picture(d->context);
            return error;
        }
    } while (more);
    return PluginError();
}

// Takes the place of the plugin's strict-decoding setter; the setting changes nothing here.
void IgnoreStrict(void *, int) {}

// libheif keeps a pointer to the plugin, so it has to live as long as the program. The entries
// follow the order of heif_decoder_plugin.
const heif_decoder_plugin kHevcPlugin{
    3,        HevcName, HevcInit,   HevcDeinit,   HevcSupports,       HevcNew,
    HevcFree, HevcPush, HevcDecode, IgnoreStrict, "tavrelo-libde265",
};

// --- AV1 through libaom on the calling thread

constexpr int kAv1Priority = 200; // above libheif's dav1d and libaom plugins
// Shared by the plugin and DecodeHandle, which asks for the decoder by this name; the two must
// stay the same.
const char kAv1Id[] = "tavrelo-aom";

// The ispe size of the image being decoded on this thread (0: unknown). libheif hands a
// plugin the stream alone; the image's tiles and alpha plane are no larger than the image.
thread_local std::int64_t t_ispeWidth = 0, t_ispeHeight = 0;

// State of one AV1 decoder. Decoding happens in Av1Push, and the finished frame waits inside codec
// until Av1Decode fetches it.
struct Av1
{
    aom_codec_ctx_t codec{};
    bool tooLarge = false;
};

const char *Av1Name()
{
    return "tavrelo libaom (one thread)";
}
void Av1Init() {}
void Av1Deinit() {}
int Av1Supports(heif_compression_format format)
{
    return format == heif_compression_AV1 ? kAv1Priority : 0;
}

heif_error Av1New(void **decoder)
{
    auto *d = new (std::nothrow) Av1;
    if (d == nullptr)
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, kNoMessage};
    aom_codec_dec_cfg_t config{};
    config.threads = 1;
    // Lets libaom keep 8-bit pictures in single bytes; ToHeifImage copes with either layout.
    config.allow_lowbitdepth = 1;
    if (aom_codec_dec_init(&d->codec, aom_codec_av1_dx(), &config, 0) != AOM_CODEC_OK) {
        // The codec was not set up, so only the struct is freed, without aom_codec_destroy.
        delete d;
        return PluginError();
    }
    *decoder = d;
    return Ok();
}

void Av1Free(void *decoder)
{
    auto *d = static_cast<Av1 *>(decoder);
    aom_codec_destroy(&d->codec);
    delete d;
}

// libaom sizes its frames from the largest size a sequence header declares: refused over our
// limits, or beyond the image's ispe, which a frame of an AVIF image never exceeds.
bool Av1TooLarge(const unsigned char *data, std::size_t size)
{
    // Steps from one OBU to the next by its length; a length of 0 ends the walk, which also rules
    // out an endless loop.
    for (std::size_t at = 0, length = 0; at < size; at += length) {
        length = Av1ObuLength(data + at, size - at);
        if (length == 0)
            return false; // libaom stops here too
        const auto declared = Av1SequenceSize(data + at, length);
        // Over the general limits in any case, over the ispe size only when DecodeHandle has set
        // one. With an ispe of 512 x 512, a sequence header declaring 4096 x 4096 is refused even
        // though the pixel limit may allow it.
        if (declared
            && (declared->width > kMaxHeifSide || declared->height > kMaxHeifSide
                || std::int64_t(declared->width) * declared->height > kMaxPixels
                || (t_ispeWidth > 0 && declared->width > t_ispeWidth)
                || (t_ispeHeight > 0 && declared->height > t_ispeHeight)))
            return true;
    }
    return false;
}

// av1C's configOBUs, then the image data: each a whole chunk of OBUs, decoded as it comes.
heif_error Av1Push(void *decoder, const void *data, size_t size)
{
    auto *d = static_cast<Av1 *>(decoder);
    const auto *p = static_cast<const unsigned char *>(data);
    // Must come before aom_codec_decode, which allocates the frames. Once one chunk was refused,
    // later ones are refused without a look.
    if (d->tooLarge || Av1TooLarge(p, size)) {
        d->tooLarge = true;
        return PluginError(heif_suberror_Security_limit_exceeded);
    }
    if (aom_codec_decode(&d->codec, p, size, nullptr) != AOM_CODEC_OK)
        return PluginError();
    return Ok();
}

// The libaom counterpart of the function above, with the same ownership: *out is set only on
// success, and the new image is released on failure.
heif_error ToHeifImage(const aom_image_t *picture, heif_image **out)
{
    heif_chroma chroma = heif_chroma_monochrome;
    // The high-bit-depth flag is masked out so that each layout needs one case; wide below carries
    // the flag.
    switch (picture->fmt & ~AOM_IMG_FMT_HIGHBITDEPTH) {
    case AOM_IMG_FMT_I420:
        chroma = heif_chroma_420;
        break;
    case AOM_IMG_FMT_I422:
        chroma = heif_chroma_422;
        break;
    case AOM_IMG_FMT_I444:
        chroma = heif_chroma_444;
        break;
    default:
        return PluginError(heif_suberror_Unsupported_color_conversion);
    }
    // libaom gives monochrome pictures a chroma layout too, so this flag decides, not the format;
    // only the luma plane is then copied.
    const bool mono = picture->monochrome != 0;
    const bool wide = (picture->fmt & AOM_IMG_FMT_HIGHBITDEPTH) != 0;
    const int bits = int(picture->bit_depth);
    heif_image *image = nullptr;
    heif_error error = heif_image_create(int(picture->d_w), int(picture->d_h),
                                         mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                         mono ? heif_chroma_monochrome : chroma, &image);
    if (error.code != heif_error_Ok)
        return error;
    static const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int c = 0; c < (mono ? 1 : 3); ++c) {
        const unsigned xShift = c == 0 ? 0 : picture->x_chroma_shift;
        const unsigned yShift = c == 0 ? 0 : picture->y_chroma_shift;
        // Halved chroma sides round up: a width of 5 with shift 1 gives (5 + 1) >> 1 = 3, so the
        // last odd column keeps its colour.
        const int width = int((picture->d_w + xShift) >> xShift);
        const int height = int((picture->d_h + yShift) >> yShift);
        error = heif_image_add_plane(image, channels[c], width, height, bits);
        if (error.code != heif_error_Ok) {
            heif_image_release(image);
            return error;
        }
        int to = 0;
        uint8_t *target = heif_image_get_plane(image, channels[c], &to);
        for (int y = 0; y < height; ++y) {
            const unsigned char *source =
                picture->planes[c] + std::ptrdiff_t(y) * picture->stride[c];
            uint8_t *row = target + std::size_t(y) * to;
            // Here both sides use the same sample size, one byte or two. The remaining case, 8
            // bits held in 16, must be narrowed because the target plane has one byte per sample.
            if (!wide || bits > 8) {
                std::memcpy(row, source, std::size_t(width) * (wide ? 2 : 1));
            } else { // 8-bit samples in 16-bit lanes
                for (int x = 0; x < width; ++x) {
                    std::uint16_t sample = 0;
                    // memcpy reads the two bytes without assuming that the source is aligned for a
                    // 16-bit type.
                    std::memcpy(&sample, source + 2 * x, 2);
                    row[x] = uint8_t(sample);
                }
            }
        }
    }
    SetColourProfile(image, int(picture->cp), int(picture->tc), int(picture->mc),
                     picture->range == AOM_CR_FULL_RANGE);
    *out = image;
    return Ok();
}

heif_error Av1Decode(void *decoder, heif_image **out)
{
    auto *d = static_cast<Av1 *>(decoder);
    *out = nullptr;
    if (d->tooLarge)
        return PluginError(heif_suberror_Security_limit_exceeded);
    aom_codec_iter_t iterator = nullptr;
    // The frame stays the codec's property, so ToHeifImage copies it. Only the first one is taken.
    const aom_image_t *picture = aom_codec_get_frame(&d->codec, &iterator);
    return picture != nullptr ? ToHeifImage(picture, out) : PluginError();
}

const heif_decoder_plugin kAv1Plugin{
    3,       Av1Name, Av1Init,   Av1Deinit,    Av1Supports, Av1New,
    Av1Free, Av1Push, Av1Decode, IgnoreStrict, kAv1Id,
};

// --- Reading

struct ContextDeleter
{
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HandleDeleter
{
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct ImageDeleter
{
    void operator()(heif_image *i) const { heif_image_release(i); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

// Decides whether DecodeHandle names our AV1 plugin. Brands stand at the front of the file, so
// looking at the first megabyte is enough and keeps the length within an int.
bool IsAv1(ImageBytes bytes)
{
    return heif_has_compatible_brand(bytes.data, int(std::min<std::size_t>(bytes.size, 1 << 20)),
                                     "avif")
           || heif_has_compatible_brand(bytes.data, int(std::min<std::size_t>(bytes.size, 1 << 20)),
                                        "avis");
}

Missing ReasonOf(const heif_error &error)
{
    switch (error.code) {
    case heif_error_Ok:
        return Missing::None;
    case heif_error_Memory_allocation_error:
        // Running into a size limit can be reported as a failed allocation; the subcode tells that
        // apart from a real lack of memory.
        return error.subcode == heif_suberror_Security_limit_exceeded ? Missing::TooLarge
                                                                      : Missing::DecoderFailure;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
        return Missing::Unsupported;
    default:
        // The refusals of our own plugins arrive here, as plugin errors with the security subcode.
        return error.subcode == heif_suberror_Security_limit_exceeded ? Missing::TooLarge
                                                                      : Missing::Damaged;
    }
}

// The stored size before irot, as width x height.
bool WithinPixelLimit(const heif_image_handle *handle)
{
    // 64-bit so that the product of two int sides cannot overflow. A size of 0 or less is refused
    // as well.
    const std::int64_t w = heif_image_handle_get_ispe_width(handle);
    const std::int64_t h = heif_image_handle_get_ispe_height(handle);
    return w > 0 && h > 0 && w * h <= kMaxPixels;
}

// Compares the size after rotation and cropping, the one the viewer sees, unlike WithinPixelLimit.
bool Covers(const heif_image_handle *handle, QSize atLeast)
{
    return heif_image_handle_get_width(handle) >= atLeast.width()
           && heif_image_handle_get_height(handle) >= atLeast.height();
}

// The smallest thumbnail item that covers atLeast, or with preview the largest of all.
struct Item
{
    Handle handle;
    // Kept beside the handle because GridFault looks the item up in the file by its id.
    heif_item_id id = 0;
};

// For atLeast 128 x 128 and thumbnails of 64, 160 and 320 pixels square, this picks 160, or 320
// with preview. An empty Item means that none fits.
Item ThumbnailItem(const heif_image_handle *primary, QSize atLeast, bool preview)
{
    // A file may list any number of thumbnails; only the first 16 are looked at.
    const int count = std::min(heif_image_handle_get_number_of_thumbnails(primary), 16);
    if (count <= 0)
        return {};
    std::vector<heif_item_id> ids(std::size_t(count), 0);
    heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    Item best;
    for (const heif_item_id id : ids) {
        heif_image_handle *raw = nullptr;
        if (heif_image_handle_get_thumbnail(primary, id, &raw).code != heif_error_Ok)
            continue;
        // Ownership is taken before the checks, so a skipped thumbnail is released by the
        // continue.
        Handle item(raw);
        // The pixel limit holds in both modes; covering atLeast is asked only without preview.
        if (!WithinPixelLimit(item.get()) || (!preview && !Covers(item.get(), atLeast)))
            continue;
        const auto area = [](const Handle &h) {
            return std::int64_t(heif_image_handle_get_width(h.get()))
                   * heif_image_handle_get_height(h.get());
        };
        if (!best.handle
            || (preview ? area(item) > area(best.handle) : area(item) < area(best.handle)))
            best = {std::move(item), id};
    }
    return best;
}

// Copies libheif's interleaved bytes, which are R, G, B and perhaps A, into Qt's 32-bit pixels.
// alpha must match the chroma that DecodeHandle asked for, since it sets the step of 3 or 4 bytes.
QImage ToQImage(const heif_image *image, bool alpha)
{
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (pixels == nullptr || width <= 0 || height <= 0)
        return {};
    QImage out(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        const uint8_t *p = pixels + std::size_t(y) * std::size_t(stride);
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < width; ++x, p += alpha ? 4 : 3)
            line[x] = qRgba(p[0], p[1], p[2], alpha ? p[3] : 255);
    }
    return out;
}

// A grid's canvas is allocated at its descriptor's size: it must not exceed the ispe size
// checked above. An item whose type or descriptor we cannot read is not handed on.
Missing GridFault(ImageBytes file, heif_item_id id, const heif_image_handle *handle)
{
    const GridCanvas grid = HeifGridCanvas(file.data, file.size, id);
    switch (grid.kind) {
    case GridCanvas::Kind::NotGrid:
        return Missing::None;
    case GridCanvas::Kind::Grid:
        // Each side is compared by itself: a 4000 x 100 canvas under an ispe of 1000 x 1000 has
        // fewer pixels but is still refused.
        return std::int64_t(grid.width) > heif_image_handle_get_ispe_width(handle)
                       || std::int64_t(grid.height) > heif_image_handle_get_ispe_height(handle)
                   ? Missing::TooLarge
                   : Missing::None;
    case GridCanvas::Kind::Unreadable:
        break;
    }
    return Missing::Damaged;
}

// Decodes one item, the primary image or a thumbnail. The size and grid checks come first because
// heif_decode_image allocates from those very sizes.
QImage DecodeHandle(ImageBytes file, heif_item_id id, const heif_image_handle *handle, bool av1,
                    Missing *why)
{
    if (!WithinPixelLimit(handle))
        return Fail(why, Missing::TooLarge);
    if (const Missing fault = GridFault(file, id, handle); fault != Missing::None)
        return Fail(why, fault);
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    heif_decoding_options *options = heif_decoding_options_alloc();
    if (options == nullptr)
        return Fail(why, Missing::DecoderFailure);
    // ToQImage reads one byte per channel, so deeper pictures must be brought down to 8 bits.
    options->convert_hdr_to_8bit = 1;
    // AV1 asks for our plugin by name; for the rest a null id leaves the choice to libheif, where
    // our HEVC plugin wins by priority.
    options->decoder_id = av1 ? kAv1Id : nullptr;
    heif_image *raw = nullptr;
    // Av1TooLarge reads these during the decode. They have to be set right before it and cleared
    // right after it, or a later decode on this thread would be measured against the wrong image.
    t_ispeWidth = heif_image_handle_get_ispe_width(handle);
    t_ispeHeight = heif_image_handle_get_ispe_height(handle);
    const heif_error error = heif_decode_image(
        handle, &raw, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options);
    t_ispeWidth = t_ispeHeight = 0;
    heif_decoding_options_free(options);
    // Takes ownership before the error check, so whatever was returned is released on both paths.
    Image image(raw);
    if (error.code != heif_error_Ok || !image)
        return Fail(why, ReasonOf(error));
    const QImage out = ToQImage(image.get(), alpha);
    return out.isNull() ? Fail(why, Missing::DecoderFailure) : out;
}

// Shared by DecodeHeif and HeifPreview: opens the file, then tries a thumbnail item, then the
// primary image. With preview the primary image is not decoded.
QImage Decode(ImageBytes bytes, QSize atLeast, bool preview, Missing *why)
{
    if (bytes.size > std::size_t(INT32_MAX))
        return Fail(why, Missing::TooLarge);
    // The plugins must be registered before anything is decoded, or libheif would use its own,
    // which start threads.
    PrepareHeif();
    Context context(heif_context_alloc());
    if (!context)
        return Fail(why, Missing::DecoderFailure);
    // 0 makes libheif decode the tiles on the calling thread, where the thread-local ispe size is
    // visible to the AV1 plugin.
    heif_context_set_max_decoding_threads(context.get(), 0);
    heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
    // The context refers to the caller's bytes, which must stay valid and unchanged until it is
    // freed at the end of this function.
    heif_error error =
        heif_context_read_from_memory_without_copy(context.get(), bytes.data, bytes.size, nullptr);
    if (error.code != heif_error_Ok)
        return Fail(why, ReasonOf(error));
    heif_item_id primaryId = 0;
    heif_image_handle *raw = nullptr;
    error = heif_context_get_primary_image_ID(context.get(), &primaryId);
    if (error.code == heif_error_Ok)
        error = heif_context_get_primary_image_handle(context.get(), &raw);
    Handle primary(raw);
    if (error.code != heif_error_Ok || !primary)
        return Fail(why, ReasonOf(error));
    const bool av1 = IsAv1(bytes);
    // Without preview, an empty atLeast asks for the full picture, so thumbnails are passed over.
    if (preview || !atLeast.isEmpty()) {
        if (Item item = ThumbnailItem(primary.get(), atLeast, preview); item.handle) {
            // A reason of its own, so that a broken thumbnail leaves nothing in *why when the
            // primary image then decodes.
            Missing itemWhy = Missing::None;
            QImage image = DecodeHandle(bytes, item.id, item.handle.get(), av1, &itemWhy);
            if (!image.isNull() || preview)
                return image.isNull() ? Fail(why, itemWhy) : image;
        }
        // The file has no usable thumbnail item, and a preview does not fall back to the primary
        // image.
        if (preview)
            return Fail(why, Missing::Unsupported);
    }
    return DecodeHandle(bytes, primaryId, primary.get(), av1, why);
}

} // namespace

void PrepareHeif()
{
    // Any thread may come first: call_once registers the plugins a single time and makes the
    // others wait until that is done.
    static std::once_flag once;
    std::call_once(once, [] {
        heif_init(nullptr);
        heif_register_decoder_plugin(&kHevcPlugin);
        heif_register_decoder_plugin(&kAv1Plugin);
    });
}

// May return a thumbnail item that covers atLeast instead of the main picture; if there is none or
// it fails to decode, the main picture is used.
QImage DecodeHeif(ImageBytes bytes, QSize atLeast, Missing *why)
{
    return Decode(bytes, atLeast, false, why);
}

// Gives the largest thumbnail item within the pixel limit, whatever atLeast says, or null when
// there is none.
QImage HeifPreview(ImageBytes bytes, QSize atLeast, Missing *why)
{
    return Decode(bytes, atLeast, true, why);
}

} // namespace tavrelo
