// Camera RAW through LibRaw, from memory (open_buffer over the bytes or the mapped file; never
// a path). The thumbnail is the camera's own preview where it covers the size wanted: JPEG
// previews through our JPEG path at DCT scale, bitmap previews as they are. Only without a
// usable preview is the raw data developed, at half size. LibRaw's flip is the orientation,
// applied once.
//
// A RAW that this LibRaw cannot open (a camera newer than the library) still shows the JPEG
// preview its TIFF directories hold, else the TIFF path's first directory, else nothing with
// Missing::UnsupportedCamera.
#include "imagedecode.h"
#include "limits.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <libraw/libraw.h>

extern "C" void omp_set_num_threads(int); // libgomp, which LibRaw uses

namespace tavrelo {

namespace {

// LibRaw's flip (0, 3, 5, 6) as an Exif orientation.
int OrientationOfFlip(int flip)
{
    switch (flip) {
    case 3:
        return 3;
    case 5:
        return 8;
    case 6:
        return 6;
    default:
        return 1;
    }
}

QImage FromRgb(const unsigned char *rgb, int width, int height, int colors, std::size_t length)
{
    if (width <= 0 || height <= 0 || (colors != 1 && colors != 3)
        || std::size_t(width) * std::size_t(height) * std::size_t(colors) > length)
        return {};
    QImage out(width, height, QImage::Format_RGB32);
    if (out.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        const unsigned char *p = rgb + std::size_t(y) * std::size_t(width) * std::size_t(colors);
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < width; ++x, p += colors)
            line[x] = colors == 3 ? qRgb(p[0], p[1], p[2]) : qRgb(p[0], p[0], p[0]);
    }
    return out;
}

// --- The previews of a TIFF-structured RAW, read without LibRaw

struct Tiff
{
    ImageBytes bytes;
    bool little = true;
    bool big = false; // BigTIFF
    std::uint64_t U16(std::uint64_t at) const
    {
        if (at + 2 > bytes.size)
            return 0;
        const unsigned char *p = bytes.data + at;
        return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
    }
    std::uint64_t U32(std::uint64_t at) const
    {
        if (at + 4 > bytes.size)
            return 0;
        return little ? U16(at) | U16(at + 2) << 16 : U16(at) << 16 | U16(at + 2);
    }
    std::uint64_t U64(std::uint64_t at) const
    {
        return little ? U32(at) | U32(at + 4) << 32 : U32(at) << 32 | U32(at + 4);
    }
};

struct Jpeg
{
    std::uint64_t offset = 0, length = 0;
};

// The first value of an entry of type SHORT, LONG or IFD (offsets and lengths).
std::uint64_t EntryValue(const Tiff &t, std::uint64_t entry)
{
    const std::uint64_t type = t.U16(entry + 2);
    const std::uint64_t count = t.big ? t.U64(entry + 4) : t.U32(entry + 4);
    const std::uint64_t valueAt = entry + (t.big ? 12 : 8);
    const std::uint64_t size = type == 3 ? 2 : type == 16 ? 8 : 4;
    if (count == 0)
        return 0;
    const std::uint64_t at =
        size * count <= (t.big ? 8u : 4u) ? valueAt : (t.big ? t.U64(valueAt) : t.U32(valueAt));
    return size == 2 ? t.U16(at) : size == 8 ? t.U64(at) : t.U32(at);
}

// Walks IFD0's chain and every SubIFD (breadth first, bounded) and keeps the longest JPEG.
Jpeg LargestJpeg(const Tiff &t, std::uint64_t first)
{
    Jpeg best;
    std::uint64_t queue[kMaxRawDirectories];
    int queued = 0, done = 0;
    queue[queued++] = first;
    while (done < queued) {
        const std::uint64_t ifd = queue[done++];
        if (ifd < 8 || ifd >= t.bytes.size)
            continue;
        const std::uint64_t count = t.big ? t.U64(ifd) : t.U16(ifd);
        const std::uint64_t entrySize = t.big ? 20 : 12;
        const std::uint64_t entries = ifd + (t.big ? 8 : 2);
        if (count > 4096 || entries + count * entrySize > t.bytes.size)
            continue;
        std::uint64_t jpegAt = 0, jpegLength = 0, stripAt = 0, stripLength = 0, strips = 0;
        std::uint64_t compression = 1;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t e = entries + i * entrySize;
            const std::uint64_t tag = t.U16(e);
            switch (tag) {
            case 0x103:
                compression = EntryValue(t, e);
                break;
            case 0x111:
                stripAt = EntryValue(t, e);
                strips = t.big ? t.U64(e + 4) : t.U32(e + 4);
                break;
            case 0x117:
                stripLength = EntryValue(t, e);
                break;
            case 0x201:
                jpegAt = EntryValue(t, e);
                break;
            case 0x202:
                jpegLength = EntryValue(t, e);
                break;
            case 0x14A: { // SubIFDs
                const std::uint64_t n = t.big ? t.U64(e + 4) : t.U32(e + 4);
                const std::uint64_t size = t.U16(e + 2) == 16 ? 8 : 4;
                const std::uint64_t valueAt = e + (t.big ? 12 : 8);
                const std::uint64_t at = size * n <= (t.big ? 8u : 4u)
                                             ? valueAt
                                             : (t.big ? t.U64(valueAt) : t.U32(valueAt));
                for (std::uint64_t k = 0; k < n && queued < kMaxRawDirectories; ++k)
                    queue[queued++] = size == 8 ? t.U64(at + 8 * k) : t.U32(at + 4 * k);
                break;
            }
            default:
                break;
            }
        }
        auto consider = [&](std::uint64_t at, std::uint64_t length) {
            if (length >= 4 && at < t.bytes.size && length <= t.bytes.size - at
                && length > best.length && t.bytes.data[at] == 0xFF && t.bytes.data[at + 1] == 0xD8)
                best = {at, length};
        };
        consider(jpegAt, jpegLength);
        if ((compression == 6 || compression == 7) && strips == 1)
            consider(stripAt, stripLength);
        const std::uint64_t next =
            t.big ? t.U64(entries + count * entrySize) : t.U32(entries + count * entrySize);
        if (next != 0 && queued < kMaxRawDirectories)
            queue[queued++] = next;
    }
    return best;
}

bool TiffHeader(ImageBytes b, Tiff *t)
{
    if (b.size < 16)
        return false;
    t->bytes = b;
    t->little = b.data[0] == 'I' && b.data[1] == 'I';
    if (!t->little && !(b.data[0] == 'M' && b.data[1] == 'M'))
        return false;
    const std::uint64_t magic = t->U16(2);
    // 42: TIFF; 43: BigTIFF; Olympus and Panasonic write their own numbers.
    t->big = magic == 43;
    return magic == 42 || magic == 43 || magic == 0x4F52 || magic == 0x5352 || magic == 0x55;
}

QImage TiffPreview(ImageBytes bytes, QSize atLeast, Missing *why)
{
    Tiff t;
    if (!TiffHeader(bytes, &t))
        return Fail(why, Missing::UnsupportedCamera);
    const Jpeg jpeg = LargestJpeg(t, t.big ? t.U64(8) : t.U32(4));
    if (jpeg.length > 0) {
        Missing jpegWhy = Missing::None;
        QImage image =
            DecodeJpeg({bytes.data + jpeg.offset, std::size_t(jpeg.length)}, atLeast, &jpegWhy);
        if (!image.isNull())
            return image;
    }
    if (t.U16(2) == 42 || t.U16(2) == 43) {
        Missing tiffWhy = Missing::None;
        QImage image = DecodeTiff(TiffInput(bytes), &tiffWhy);
        if (!image.isNull())
            return image;
    }
    return Fail(why, Missing::UnsupportedCamera);
}

// --- LibRaw

struct Raw
{
    std::unique_ptr<LibRaw> raw;
    int status = LIBRAW_UNSPECIFIED_ERROR;
};

Raw Open(ImageBytes bytes)
{
    // The decoder's OpenMP loops stay on the calling thread (a per-thread setting).
    omp_set_num_threads(1);
    Raw r;
    r.raw.reset(new (std::nothrow)
                    LibRaw(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK));
    if (!r.raw)
        return r;
    libraw_output_params_t &params = r.raw->imgdata.params;
    params.max_raw_memory_mb = kMaxRawMemoryMb;
    params.use_camera_wb = 1;
    params.output_bps = 8;
    params.user_qual = 0; // bilinear: a thumbnail gains nothing from more
    params.half_size = 1;
    r.status = r.raw->open_buffer(const_cast<unsigned char *>(bytes.data), bytes.size);
    return r;
}

// The embedded preview, upright; null when there is none or it is not usable.
QImage Preview(LibRaw &raw, ImageBytes bytes, QSize atLeast, bool anySize, Missing *why)
{
    libraw_thumbnail_t &thumb = raw.imgdata.thumbnail;
    const int orientation = OrientationOfFlip(raw.imgdata.sizes.flip);
    const QSize want = orientation >= 5 ? atLeast.transposed() : atLeast;
    if (thumb.tlength == 0)
        return {};
    if (std::int64_t(thumb.tlength) > kMaxRawPreviewBytes
        || std::uint64_t(thumb.tlength) > bytes.size)
        return Fail(why, Missing::TooLarge);
    // The stated size, where the parser knows it, decides before anything is read.
    if (!anySize && thumb.twidth > 0 && thumb.theight > 0
        && (thumb.twidth < want.width() || thumb.theight < want.height()))
        return {};
    if (raw.unpack_thumb() != LIBRAW_SUCCESS || thumb.thumb == nullptr)
        return {};
    QImage image;
    int applied = 1;
    if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
        image = DecodeJpeg({reinterpret_cast<const unsigned char *>(thumb.thumb), thumb.tlength},
                           want, nullptr, &applied);
    } else if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP) {
        image = FromRgb(reinterpret_cast<const unsigned char *>(thumb.thumb), thumb.twidth,
                        thumb.theight, thumb.tcolors, thumb.tlength);
    }
    if (image.isNull())
        return {};
    // A preview that carries its own orientation was turned by it already.
    if (applied == 1)
        image = Orient(image, orientation);
    if (!anySize && (image.width() < atLeast.width() || image.height() < atLeast.height()))
        return {};
    return image;
}

QImage HalfSize(LibRaw &raw, Missing *why)
{
    const std::int64_t pixels =
        std::int64_t(raw.imgdata.sizes.width / 2) * (raw.imgdata.sizes.height / 2);
    if (pixels <= 0)
        return Fail(why, Missing::Damaged);
    if (pixels > kMaxPixels)
        return Fail(why, Missing::TooLarge);
    const int unpacked = raw.unpack();
    if (unpacked != LIBRAW_SUCCESS)
        return Fail(why, unpacked == LIBRAW_UNSUFFICIENT_MEMORY || unpacked == LIBRAW_TOO_BIG
                             ? Missing::TooLarge
                             : Missing::Damaged);
    if (raw.dcraw_process() != LIBRAW_SUCCESS)
        return Fail(why, Missing::Damaged);
    int error = 0;
    libraw_processed_image_t *image = raw.dcraw_make_mem_image(&error);
    if (image == nullptr)
        return Fail(why, Missing::DecoderFailure);
    // dcraw_make_mem_image has applied the flip already.
    QImage out;
    if (image->type == LIBRAW_IMAGE_BITMAP && image->bits == 8)
        out = FromRgb(image->data, image->width, image->height, image->colors, image->data_size);
    LibRaw::dcraw_clear_mem(image);
    return out.isNull() ? Fail(why, Missing::DecoderFailure) : out;
}

QImage Decode(ImageBytes bytes, QSize atLeast, bool previewOnly, Missing *why)
{
    Raw r = Open(bytes);
    if (!r.raw)
        return Fail(why, Missing::DecoderFailure);
    if (r.status != LIBRAW_SUCCESS)
        return r.status == LIBRAW_FILE_UNSUPPORTED ? TiffPreview(bytes, atLeast, why)
                                                   : Fail(why, Missing::Damaged);
    Missing previewWhy = Missing::None;
    QImage preview = Preview(*r.raw, bytes, atLeast, previewOnly, &previewWhy);
    if (!preview.isNull() || previewOnly)
        return preview.isNull() ? Fail(why, previewWhy) : preview;
    return HalfSize(*r.raw, why);
}

} // namespace

QImage DecodeRaw(ImageBytes bytes, QSize atLeast, Missing *why)
{
    return Decode(bytes, atLeast, false, why);
}

QImage RawPreview(ImageBytes bytes, QSize atLeast, Missing *why)
{
    return Decode(bytes, atLeast, true, why);
}

bool IsTiffRaw(const ProbeInput &file)
{
    const ImageBytes head = file.head;
    Tiff t;
    if (!TiffHeader(head, &t) || t.big)
        return false;
    if (t.U16(2) != 42)
        return true; // Olympus (IIRO, MMOR, IIRS), Panasonic (IIU)
    if (head.size >= 12 && std::memcmp(head.data + 8, "CR\x02\0", 4) == 0)
        return true; // Canon CR2
    if (head.size >= 12 && std::memcmp(head.data + 8, "IIII", 4) == 0)
        return true; // Phase One IIQ
    // IFD0: a DNG version, sensor data, a camera's own compression, or a reduced first image
    // with the main one in a SubIFD. libtiff writes it after the picture data, so it is read
    // where it lies; its values are all inline, so its entries are all the probe needs.
    constexpr std::uint64_t kMaxEntries = 1000;
    unsigned char ifd[2 + kMaxEntries * 12];
    const std::uint64_t at = t.U32(4);
    if (at < 8 || file.ReadAt(at, ifd, 2) != 2)
        return false;
    t.bytes = {ifd, sizeof ifd}; // offsets below are within the directory
    const std::uint64_t count = t.U16(0);
    if (count == 0 || count > kMaxEntries || file.ReadAt(at + 2, ifd + 2, count * 12) != count * 12)
        return false;
    bool reduced = false, subIfds = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t e = 2 + i * 12;
        const std::uint64_t tag = t.U16(e), type = t.U16(e + 2);
        const std::uint64_t value = type == 3 ? t.U16(e + 8) : t.U32(e + 8);
        if (tag == 0xC612 || tag == 0xC634) // DNGVersion, DNGPrivateData
            return true;
        if (tag == 0x106 && (value == 32803 || value == 34892)) // CFA, linear raw
            return true;
        if (tag == 0x103
            && (value == 32767 || value == 32769 || value == 32770 || value == 34713
                || value == 65000 || value == 65535))
            return true; // Sony, Samsung, Nikon, Kodak, Pentax
        if (tag == 0xFE && (value & 1) != 0)
            reduced = true;
        if (tag == 0x14A)
            subIfds = true;
    }
    return reduced && subIfds;
}

} // namespace tavrelo
