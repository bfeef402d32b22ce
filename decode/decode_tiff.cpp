// TIFF through libtiff's RGBA interface, with its messages silenced. A file in memory is
// lent to libtiff in place; an open file is read by libtiff itself with pread, a strip at a
// time, so that uncompressed strips go from the page cache straight into one reused strip
// buffer. Thumbnails of upright striped files are streamed a strip at a time into the
// scaler; 8-bit RGB goes there as stored, without libtiff's repacking.
#include "base/fileio.h"
#include "imagedecode.h"
#include "limits.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include <errno.h>
#include <tiffio.h>
#include <unistd.h>

namespace tavrelo {

namespace {

struct MemoryFile
{
    TiffInput input;
    toff_t position = 0;

    toff_t Size() const { return input.fd >= 0 ? input.size : input.bytes.size; }
};

tmsize_t Read(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *f = static_cast<MemoryFile *>(handle);
    if (size <= 0 || f->position >= f->Size())
        return 0;
    const auto n = std::min<toff_t>(toff_t(size), f->Size() - f->position);
    if (f->input.fd < 0) {
        std::memcpy(buffer, f->input.bytes.data + f->position, n);
        f->position += n;
        return tmsize_t(n);
    }
    // A file that shrank meanwhile reads short, which libtiff reports.
    const ssize_t got = ReadAt(f->input.fd, buffer, std::size_t(n), std::int64_t(f->position));
    const toff_t done = got < 0 ? 0 : toff_t(got);
    f->position += done;
    return tmsize_t(done);
}

tmsize_t Write(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t Seek(thandle_t handle, toff_t offset, int whence)
{
    auto *f = static_cast<MemoryFile *>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = f->position;
    else if (whence == SEEK_END)
        base = f->Size();
    f->position = base + offset;
    return f->position;
}

int Close(thandle_t)
{
    return 0;
}

toff_t Size(thandle_t handle)
{
    return static_cast<MemoryFile *>(handle)->Size();
}

// A file in memory already: libtiff reads strips in place instead of copying them out. It
// never writes through a read-only mapping. An open file is not mapped.
int Map(thandle_t handle, void **base, toff_t *size)
{
    const auto *f = static_cast<MemoryFile *>(handle);
    if (f->input.fd >= 0)
        return 0;
    *base = const_cast<unsigned char *>(f->input.bytes.data);
    *size = f->input.bytes.size;
    return 1;
}

void NoUnmap(thandle_t, void *, toff_t) {}

int Quiet(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// 16-bit CMYK, which the RGBA interface leaves out: rows as stored, the high byte of each ink.
QImage ReadCmyk16(TIFF *tiff, std::uint32_t width, std::uint32_t height)
{
    std::uint16_t photometric = 0, bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG;
    std::uint16_t inkSet = INKSET_CMYK;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
    if (photometric != PHOTOMETRIC_SEPARATED || bits != 16 || samples < 4
        || planar != PLANARCONFIG_CONTIG || inkSet != INKSET_CMYK || TIFFIsTiled(tiff)
        || TIFFScanlineSize64(tiff) < std::uint64_t(width) * samples * 2)
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    std::vector<std::uint16_t> row(std::size_t(TIFFScanlineSize64(tiff) + 1) / 2);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) < 0)
            return {};
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint16_t *p = row.data() + std::size_t(x) * samples;
            const int k = 255 - (p[3] >> 8);
            line[x] = qRgb((255 - (p[0] >> 8)) * k / 255, (255 - (p[1] >> 8)) * k / 255,
                           (255 - (p[2] >> 8)) * k / 255);
        }
    }
    return image;
}

TIFF *Open(MemoryFile *file)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAllocationBytes);
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFF *tiff = TIFFClientOpenExt("memory", "r", file, Read, Write, Seek, Close, Size, Map,
                                   NoUnmap, options);
    TIFFOpenOptionsFree(options);
    return tiff;
}

struct Header
{
    std::uint32_t width = 0, height = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    bool sane = false;
    Missing fault = Missing::None; // why it is not sane, where known
};

Header ReadHeader(TIFF *tiff)
{
    Header h;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &h.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &h.orientation);
    if (h.orientation < 1 || h.orientation > 8)
        h.orientation = ORIENTATION_TOPLEFT;
    // Old-style JPEG in TIFF is too ill-defined to trust.
    h.sane = compression != COMPRESSION_OJPEG && h.width > 0 && h.height > 0
             && std::int64_t(h.width) * h.height <= kMaxPixels;
    if (compression == COMPRESSION_OJPEG)
        h.fault = Missing::Unsupported;
    else if (std::int64_t(h.width) * h.height > kMaxPixels)
        h.fault = Missing::TooLarge;
    return h;
}

// 8-bit RGB as stored, strip by strip, without libtiff's repacking into RGBA.
bool StreamRgbStrips(TIFF *tiff, const Header &h, QSize size, QRgb background, QImage *thumbnail)
{
    std::uint16_t photometric = 0, bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG;
    std::uint32_t band = h.height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band);
    band = std::clamp<std::uint32_t>(band, 1, h.height);
    const std::uint64_t rowBytes = std::uint64_t(h.width) * 3;
    const std::uint32_t strips = (h.height - 1) / band + 1;
    if (photometric != PHOTOMETRIC_RGB || bits != 8 || samples != 3 || planar != PLANARCONFIG_CONTIG
        || TIFFScanlineSize64(tiff) != rowBytes || TIFFNumberOfStrips(tiff) < strips)
        return false;
    std::vector<unsigned char> pixels(std::size_t(rowBytes * band));
    const QSize declared(int(h.width), int(h.height));
    RowScaler scaler(declared, FittedSize(declared, size), background, QImage::Format_RGB888);
    bool ok = true;
    for (std::uint32_t strip = 0; ok && strip < strips; ++strip) {
        const std::uint32_t rows = std::min(band, h.height - strip * band);
        const auto want = tmsize_t(rowBytes * rows);
        ok = TIFFReadEncodedStrip(tiff, strip, pixels.data(), want) == want;
        for (std::uint32_t r = 0; ok && r < rows; ++r)
            scaler.AddRow(pixels.data() + std::size_t(r * rowBytes));
    }
    *thumbnail = ok ? scaler.Take() : QImage();
    return true;
}

// Upright striped pictures, a strip's rows at a time. Tiles would be decoded again for every
// band, and other orientations need the whole picture.
bool StreamStrips(TIFF *tiff, const Header &h, QSize size, QRgb background, QImage *thumbnail)
{
    char message[1024] = {};
    if (h.orientation != ORIENTATION_TOPLEFT || TIFFIsTiled(tiff)
        || !TIFFRGBAImageOK(tiff, message))
        return false;
    if (StreamRgbStrips(tiff, h, size, background, thumbnail))
        return true;
    TIFFRGBAImage rgba{};
    if (!TIFFRGBAImageBegin(&rgba, tiff, 1, message))
        return false;
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    std::uint32_t band = h.height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band);
    band = std::clamp<std::uint32_t>(band, 1, h.height);
    std::vector<std::uint32_t> pixels(std::size_t(h.width) * band);
    const QSize declared(int(h.width), int(h.height));
    RowScaler scaler(declared, FittedSize(declared, size), background,
                     QImage::Format_RGBA8888_Premultiplied);
    bool ok = true;
    for (std::uint32_t y = 0; ok && y < h.height; y += band) {
        const std::uint32_t rows = std::min(band, h.height - y);
        rgba.row_offset = int(y);
        rgba.col_offset = 0;
        ok = TIFFRGBAImageGet(&rgba, pixels.data(), h.width, rows) != 0;
        for (std::uint32_t r = 0; ok && r < rows; ++r)
            scaler.AddRow(pixels.data() + std::size_t(r) * h.width);
    }
    TIFFRGBAImageEnd(&rgba);
    *thumbnail = ok ? scaler.Take() : QImage();
    return true;
}

} // namespace

QImage DecodeTiff(TiffInput input, Missing *why)
{
    MemoryFile file{input, 0};
    TIFF *tiff = Open(&file);
    if (tiff == nullptr)
        return Fail(why, Missing::Damaged);
    const Header h = ReadHeader(tiff);
    if (h.fault != Missing::None)
        Fail(why, h.fault);
    QImage image;
    char message[1024] = {};
    if (h.sane && TIFFRGBAImageOK(tiff, message)) {
        image = QImage(int(h.width), int(h.height), QImage::Format_RGBA8888_Premultiplied);
        if (image.isNull())
            Fail(why, Missing::DecoderFailure);
        // Asking for the file's own orientation reads the rows as stored; Orient() then
        // handles all eight cases, which libtiff does only for the four flips.
        if (!image.isNull()
            && !TIFFReadRGBAImageOriented(tiff, h.width, h.height,
                                          reinterpret_cast<std::uint32_t *>(image.bits()),
                                          h.orientation, 1))
            image = QImage();
    }
    if (h.sane && image.isNull())
        image = ReadCmyk16(tiff, h.width, h.height);
    TIFFClose(tiff);
    return Orient(image, h.orientation);
}

bool StreamTiff(TiffInput input, QSize size, QRgb background, QImage *thumbnail, Missing *)
{
    MemoryFile file{input, 0};
    TIFF *tiff = Open(&file);
    if (tiff == nullptr)
        return false;
    const Header h = ReadHeader(tiff);
    const bool done = h.sane && StreamStrips(tiff, h, size, background, thumbnail);
    TIFFClose(tiff);
    return done;
}

} // namespace tavrelo
