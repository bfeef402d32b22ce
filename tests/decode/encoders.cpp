#include "encoders.h"

#include "fixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTransform>

#include <cstring>

#include <libheif/heif.h>
#include <tiffio.h>

namespace fixtures {

namespace {

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Put16(QByteArray &b, unsigned v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF));
}

void Put32(QByteArray &b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

void Entry(QByteArray &b, unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value)
{
    Put16(b, tag);
    Put16(b, type);
    Put32(b, count);
    if (type == 3 && count == 1) {
        Put16(b, value);
        Put16(b, 0);
    } else {
        Put32(b, value);
    }
}

// The picture stored so that applying orientation (2..8) shows upright.
QImage StoredFor(const QImage &upright, int orientation)
{
    switch (orientation) {
    case 3:
        return upright.transformed(QTransform().rotate(180));
    case 6:
        return upright.transformed(QTransform().rotate(270));
    case 8:
        return upright.transformed(QTransform().rotate(90));
    default:
        return upright;
    }
}

} // namespace

QByteArray RunEncoder(const QString &program, const QStringList &args, const QImage &image,
                      const QString &output, QString *missing, int exifOrientation,
                      const char *dateTimeOriginal)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        if (missing)
            *missing = program + " is not installed (scripts/deps.sh test)";
        return {};
    }
    QTemporaryDir dir;
    const QImage stored = StoredFor(image, exifOrientation);
    stored.save(dir.filePath("input.png"));
    QByteArray jpeg = Encode(stored, "JPG", 95);
    if (exifOrientation > 0 || dateTimeOriginal) {
        const QByteArray exif =
            "Exif" + QByteArray(2, '\0') + ExifBlock(exifOrientation, dateTimeOriginal);
        QByteArray app1("\xFF\xE1", 2);
        app1.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xFF));
        jpeg.insert(2, app1 + exif);
        QFile e(dir.filePath("exif.bin"));
        if (e.open(QIODevice::WriteOnly))
            e.write(ExifBlock(exifOrientation, dateTimeOriginal));
    }
    QFile j(dir.filePath("input.jpg"));
    if (j.open(QIODevice::WriteOnly))
        j.write(jpeg);
    j.close();
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        if (missing)
            *missing =
                program + " failed: " + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    return ReadFile(dir.filePath(output));
}

QByteArray ExifBlock(int orientation, const char *dateTimeOriginal)
{
    // IFD0: Orientation, ExifIFD pointer; Exif IFD: DateTimeOriginal.
    QByteArray b("II*\0", 4);
    Put32(b, 8);
    const unsigned count = (orientation > 0 ? 1 : 0) + (dateTimeOriginal ? 1 : 0);
    const std::uint32_t exifIfd = 8 + 2 + count * 12 + 4;
    Put16(b, count);
    if (orientation > 0)
        Entry(b, 0x0112, 3, 1, std::uint32_t(orientation));
    if (dateTimeOriginal)
        Entry(b, 0x8769, 4, 1, exifIfd);
    Put32(b, 0);
    if (dateTimeOriginal) {
        Put16(b, 1);
        Entry(b, 0x9003, 2, 20, exifIfd + 2 + 12 + 4);
        Put32(b, 0);
        b.append(dateTimeOriginal, 19).append('\0');
    }
    return b;
}

QByteArray Heif(const QImage &upright, const HeifOptions &options, QString *missing)
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    if (heif_context_get_encoder_for_format(
            context, options.avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder)
            .code
        != heif_error_Ok) {
        heif_context_free(context);
        if (missing)
            *missing = "libheif has no encoder for this format";
        return {};
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    const QImage stored =
        StoredFor(upright, options.orientation).convertToFormat(QImage::Format_RGB888);
    heif_image *image = nullptr;
    heif_image_create(stored.width(), stored.height(), heif_colorspace_RGB,
                      heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, stored.width(), stored.height(), 8);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < stored.height(); ++y)
        std::memcpy(plane + y * stride, stored.constScanLine(y), std::size_t(stored.width()) * 3);
    heif_encoding_options *encoding = heif_encoding_options_alloc();
    encoding->image_orientation = heif_orientation(options.orientation);
    encoding->macOS_compatibility_workaround = options.oneTileGrid ? 1 : 0;
    heif_image_handle *handle = nullptr;
    heif_context_encode_image(context, image, encoder, encoding, &handle);
    if (options.thumbnail > 0) {
        heif_image_handle *thumb = nullptr;
        heif_context_encode_thumbnail(context, image, handle, encoder, encoding, options.thumbnail,
                                      &thumb);
        if (thumb)
            heif_image_handle_release(thumb);
    }
    if (options.exifOrientation > 0 || options.dateTimeOriginal) {
        const QByteArray exif = ExifBlock(options.exifOrientation, options.dateTimeOriginal);
        heif_context_add_exif_metadata(context, handle, exif.constData(), int(exif.size()));
    }
    heif_encoding_options_free(encoding);
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    QTemporaryDir dir;
    const QString path = dir.filePath("f.heif");
    heif_context_write_to_file(context, QFile::encodeName(path).constData());
    heif_context_free(context);
    return ReadFile(path);
}

QByteArray Dng(const QImage &rawPicture, const QImage &preview, int orientation)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.dng");
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (tiff == nullptr)
        return {};
    static const uint8_t kVersion[4] = {1, 4, 0, 0};
    auto rgbRows = [&](const QImage &image, int bits) {
        for (int y = 0; y < image.height(); ++y) {
            QByteArray row;
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                for (const int v : {qRed(c), qGreen(c), qBlue(c)}) {
                    if (bits == 16)
                        Put16(row, unsigned(v) * 257);
                    else
                        row.append(char(v));
                }
            }
            TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0);
        }
    };
    auto common = [&](const QImage &image, int bits, int photometric, int subfile) {
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, subfile);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(image.width()));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(image.height()));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t(image.height()));
    };
    const bool withPreview = !preview.isNull();
    const QImage storedRaw = StoredFor(rawPicture, orientation);
    // IFD0
    common(withPreview ? StoredFor(preview, orientation) : storedRaw, withPreview ? 8 : 16,
           withPreview ? PHOTOMETRIC_RGB : 34892, withPreview ? 1 : 0);
    TIFFSetField(tiff, TIFFTAG_DNGVERSION, kVersion);
    TIFFSetField(tiff, TIFFTAG_DNGBACKWARDVERSION, kVersion);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Tavrelo");
    TIFFSetField(tiff, TIFFTAG_MODEL, "Fixture");
    TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, "Tavrelo Fixture");
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tiff, TIFFTAG_DATETIME, "2021:06:05 04:03:02");
    static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    TIFFSetField(tiff, TIFFTAG_COLORMATRIX1, 9, kIdentity);
    static const float kNeutral[3] = {1, 1, 1};
    TIFFSetField(tiff, TIFFTAG_ASSHOTNEUTRAL, 3, kNeutral);
    if (withPreview) {
        std::uint64_t subIfd = 0;
        TIFFSetField(tiff, TIFFTAG_SUBIFD, 1, &subIfd);
        rgbRows(StoredFor(preview, orientation), 8);
        TIFFWriteDirectory(tiff);
        common(storedRaw, 16, 34892, 0);
    }
    const std::uint32_t white = 65535;
    TIFFSetField(tiff, TIFFTAG_WHITELEVEL, 1, &white);
    rgbRows(storedRaw, 16);
    TIFFClose(tiff);
    return ReadFile(path);
}

QByteArray Cr2LikeTiff(const QByteArray &jpeg)
{
    // Header, "CR" 2 0, IFD0 at 16 (8x8 grey strip), IFD1 with the JPEG.
    QByteArray b("II*\0", 4);
    Put32(b, 16);
    b.append("CR\x02\0", 4);
    Put32(b, 0);
    const unsigned entries0 = 9;
    const std::uint32_t ifd1 = 16 + 2 + entries0 * 12 + 4;
    const unsigned entries1 = 3;
    const std::uint32_t strip = ifd1 + 2 + entries1 * 12 + 4;
    const std::uint32_t jpegAt = strip + 64;
    Put16(b, entries0);
    Entry(b, 0x100, 3, 1, 8);
    Entry(b, 0x101, 3, 1, 8);
    Entry(b, 0x102, 3, 1, 8);
    Entry(b, 0x103, 3, 1, 1);
    Entry(b, 0x106, 3, 1, 1);
    Entry(b, 0x111, 4, 1, strip);
    Entry(b, 0x115, 3, 1, 1);
    Entry(b, 0x116, 3, 1, 8);
    Entry(b, 0x117, 4, 1, 64);
    Put32(b, ifd1);
    Put16(b, entries1);
    Entry(b, 0x103, 3, 1, 6);
    Entry(b, 0x201, 4, 1, jpegAt);
    Entry(b, 0x202, 4, 1, std::uint32_t(jpeg.size()));
    Put32(b, 0);
    b.append(QByteArray(64, char(0x80)));
    b.append(jpeg);
    return b;
}

} // namespace fixtures
