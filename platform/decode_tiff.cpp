// TIFF through libtiff's RGBA interface, read from memory with its messages silenced.
#include "imagedecode.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include <tiffio.h>

namespace tavrelo {

namespace {

// Passed to libtiff as the ceiling for a single allocation of its own; a file that asks for more
// fails to decode.
constexpr tmsize_t kMaxLibraryAllocation = 256 * 1024 * 1024;

// A read position over the caller's bytes, handed to libtiff as its file handle. It owns nothing,
// so it and the bytes must outlive the TIFF handle.
struct MemoryFile
{
    ImageBytes bytes;
    toff_t position = 0;
};

tmsize_t Read(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *f = static_cast<MemoryFile *>(handle);
    // Seek may leave the position past the end; returning here also keeps the unsigned subtraction
    // below from wrapping.
    if (size <= 0 || f->position >= f->bytes.size)
        return 0;
    const auto n = std::min<toff_t>(toff_t(size), f->bytes.size - f->position);
    std::memcpy(buffer, f->bytes.data + f->position, n);
    f->position += n;
    return tmsize_t(n);
}

tmsize_t Write(thandle_t, void *, tmsize_t)
{
    return -1;
}

// Offsets are unsigned, so a step backwards arrives as a huge value and wraps to the right place:
// position 10 with offset -4 gives 6.
toff_t Seek(thandle_t handle, toff_t offset, int whence)
{
    auto *f = static_cast<MemoryFile *>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = f->position;
    else if (whence == SEEK_END)
        base = f->bytes.size;
    f->position = base + offset;
    return f->position;
}

int Close(thandle_t)
{
    return 0;
}

toff_t Size(thandle_t handle)
{
    return static_cast<MemoryFile *>(handle)->bytes.size;
}

// Zero tells libtiff that there is no mapping, so it fetches data through Read.
int NoMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void NoUnmap(thandle_t, void *, toff_t) {}

// A nonzero result marks the message as handled, which keeps libtiff from passing it on to its
// global handler.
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
    // The loop below needs the inks of a pixel side by side, rows readable as scanlines, and rows
    // long enough: 100 pixels of 4 samples take 800 bytes.
    if (photometric != PHOTOMETRIC_SEPARATED || bits != 16 || samples < 4
        || planar != PLANARCONFIG_CONTIG || inkSet != INKSET_CMYK || TIFFIsTiled(tiff)
        || TIFFScanlineSize64(tiff) < std::uint64_t(width) * samples * 2)
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Rounded up to whole 16-bit values, so an odd byte count still fits.
    std::vector<std::uint16_t> row(std::size_t(TIFFScanlineSize64(tiff) + 1) / 2);
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) < 0)
            return {};
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        for (std::uint32_t x = 0; x < width; ++x) {
            // Steps by samples, not by 4, so that extra channels after the four inks are skipped.
            const std::uint16_t *p = row.data() + std::size_t(x) * samples;
            // Ink is the opposite of light, so both the colour and the black are inverted and then
            // multiplied. Cyan 0x8000 with black 0x4000 gives k = 191 and red = 127 * 191 / 255 =
            // 95.
            const int k = 255 - (p[3] >> 8);
            line[x] = qRgb((255 - (p[0] >> 8)) * k / 255, (255 - (p[1] >> 8)) * k / 255,
                           (255 - (p[2] >> 8)) * k / 255);
        }
    }
    return image;
}

} // namespace

// Opens the bytes through the callbacks above, tries libtiff's RGBA reader first and ReadCmyk16
// second, then turns the picture upright. A failure at any stage ends in a null image.
QImage DecodeTiff(ImageBytes bytes)
{
    MemoryFile file{bytes, 0};
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return {};
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFF *tiff = TIFFClientOpenExt("memory", "rm", &file, Read, Write, Seek, Close, Size, NoMap,
                                   NoUnmap, options);
    // libtiff has taken over the settings when the open call returns, so the options are freed
    // whether or not it succeeded.
    TIFFOpenOptionsFree(options);
    if (tiff == nullptr)
        return {};

    QImage image;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t width = 0, height = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    char message[1024] = {};
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    // The value goes both to libtiff and to Orient(), so one outside 1 to 8 is treated as upright.
    if (orientation < 1 || orientation > 8)
        orientation = ORIENTATION_TOPLEFT;
    // Old-style JPEG in TIFF is too ill-defined to trust.
    const bool sane = compression != COMPRESSION_OJPEG && width > 0 && height > 0
                      && std::int64_t(width) * height <= kMaxPixels;
    if (sane && TIFFRGBAImageOK(tiff, message)) {
        // libtiff packs red into the lowest byte of each 32-bit pixel, which on little endian is
        // this format's byte order, with the colours already multiplied by alpha.
        image = QImage(int(width), int(height), QImage::Format_RGBA8888_Premultiplied);
        // Asking for the file's own orientation reads the rows as stored; Orient() then
        // handles all eight cases, which libtiff does only for the four flips.
        if (!image.isNull()
            && !TIFFReadRGBAImageOriented(tiff, width, height,
                                          reinterpret_cast<std::uint32_t *>(image.bits()),
                                          orientation, 1))
            image = QImage();
    }
    // Reached when the RGBA reader refuses the file and also when it fails midway; ReadCmyk16
    // checks the layout itself and gives null for others.
    if (sane && image.isNull())
        image = ReadCmyk16(tiff, width, height);
    TIFFClose(tiff);
    // Orientations 5 to 8 swap the sides: 6000 x 4000 stored with orientation 6 comes back as 4000
    // x 6000.
    return Orient(image, orientation);
}

} // namespace tavrelo
