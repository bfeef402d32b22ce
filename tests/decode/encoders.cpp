/*
 * Makes image files in memory for decoding tests. RunEncoder hands a picture to an external
 * program, Heif and HeifGrid use libheif, Dng uses libtiff, and ExifBlock and Cr2LikeTiff write
 * their bytes directly. Pictures that carry an orientation are first turned by StoredFor, so that
 * a reader which applies it sees them upright. Libraries and programs write into a temporary
 * directory, and the result is read back from there. An empty array means failure, with the reason
 * in missing where a function takes it.
 */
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

// A file that cannot be opened gives an empty array, which callers pass on as their own failure.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Low byte first, to match the "II" header of the TIFF blocks written here; bits above the
// sixteenth are dropped.
void Put16(QByteArray &b, unsigned v)
{
    b.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF));
}

void Put32(QByteArray &b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// One 12-byte IFD entry: tag, type, count and a 4-byte value field. A single SHORT (type 3) fills
// the first two bytes of that field and is padded; for other entries the field holds a 4-byte
// value or the offset of the data. Tag 0x0112 with the value 6 becomes 12 01 03 00 01 00 00 00 06
// 00 00 00.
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
        // Orientation 6 asks the viewer for a quarter turn clockwise, so 270 degrees here and 90
        // there make a full turn. Width and height swap in the stored picture, as they do for 8.
        return upright.transformed(QTransform().rotate(270));
    case 8:
        return upright.transformed(QTransform().rotate(90));
    default:
        return upright;
    }
}

// ISO base media boxes, big-endian.
void Be(QByteArray &b, quint64 v, int bytes)
{
    // Most significant byte first: 0x0102 in 2 bytes gives 01 02, in 4 bytes 00 00 01 02.
    for (int i = bytes - 1; i >= 0; --i)
        b.append(char(v >> (8 * i) & 0xFF));
}

// Zero bytes read as 0, which the iloc parsing in HeifGrid uses for fields of size 0. The caller
// keeps at + bytes within the array.
quint64 ReadBe(const QByteArray &b, qsizetype at, int bytes)
{
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | quint8(b.at(at + i));
    return v;
}

// The size counts its own 4 bytes and the type's 4, so an 8-byte payload gives 16. The type must
// have four characters.
QByteArray Box(const char *type, const QByteArray &payload)
{
    QByteArray b;
    Be(b, quint64(8 + payload.size()), 4);
    return b.append(type, 4).append(payload);
}

QByteArray FullBox(const char *type, int version, quint32 flags, const QByteArray &payload)
{
    QByteArray head;
    // The version takes the top byte and the flags the lower 24 bits, so flags must stay below
    // 0x1000000.
    Be(head, quint64(version) << 24 | flags, 4);
    return Box(type, head + payload);
}

// Positions count from the start of the array that was scanned, not from the parent box, so they
// can be used only with that array.
struct Child
{
    QByteArray type;
    qsizetype at = 0, size = 0; // the whole box
    qsizetype body = 0;         // after size and type
};

std::vector<Child> Children(const QByteArray &b, qsizetype from, qsizetype end)
{
    std::vector<Child> kids;
    while (from + 8 <= end) {
        const auto size = qsizetype(ReadBe(b, from, 4));
        // Sizes below 8 include the special values 0 (up to the end) and 1 (a 64-bit size
        // follows), which are not handled. The scan ends there, or at a box that runs past the
        // end, and returns the boxes found so far.
        if (size < 8 || from + size > end)
            break;
        kids.push_back({b.mid(from + 4, 4), from, size, from + 8});
        from += size;
    }
    return kids;
}

// Gives the first box of the type or null. The pointer leads into kids, so that vector must
// outlive it unchanged.
const Child *Find(const std::vector<Child> &kids, const char *type)
{
    for (const Child &k : kids)
        if (k.type == type)
            return &k;
    return nullptr;
}

// An 8-bit RGB heif_image of picture, for libheif's encoders.
heif_image *HeifImageOf(const QImage &picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_image *image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Copied row by row because the two strides can differ: QImage pads rows to 4 bytes, so 5
    // pixels take 15 bytes in a row of 16, while libheif picks its own stride.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + y * stride, rgb.constScanLine(y), std::size_t(rgb.width()) * 3);
    return image;
}

// The file libheif writes of context, which is freed.
QByteArray WrittenHeif(heif_context *context)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.heif");
    heif_context_write_to_file(context, QFile::encodeName(path).constData());
    heif_context_free(context);
    return ReadFile(path);
}

} // namespace

// The picture lies in the working directory as input.png and input.jpg, so args can name them, and
// the output, without a path. With an orientation or a date the JPEG carries Exif data and the
// same block is also put into exif.bin; the PNG is saved without it.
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
        // In a JPEG the TIFF-style block follows the six bytes "Exif" and two zeros; exif.bin
        // below gets the block without them.
        const QByteArray exif =
            "Exif" + QByteArray(2, '\0') + ExifBlock(exifOrientation, dateTimeOriginal);
        QByteArray app1("\xFF\xE1", 2);
        // A segment's length counts its own two bytes but not the marker. A block with only an
        // orientation has 26 bytes, 32 with the prefix, so the length is 34, written 00 22.
        app1.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xFF));
        // Offset 2 is right behind the JPEG's two-byte start marker.
        jpeg.insert(2, app1 + exif);
        QFile e(dir.filePath("exif.bin"));
        if (e.open(QIODevice::WriteOnly))
            e.write(ExifBlock(exifOrientation, dateTimeOriginal));
    }
    QFile j(dir.filePath("input.jpg"));
    if (j.open(QIODevice::WriteOnly))
        j.write(jpeg);
    // Closed before the program starts, since j is still in scope then and buffered bytes might
    // not have reached the disk.
    j.close();
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(program, args);
    // A program that cannot start, runs longer than 60 seconds, crashes or returns non-zero counts
    // as failed.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        if (missing)
            *missing =
                program + " failed: " + QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    return ReadFile(dir.filePath(output));
}

// An orientation of 0 or less and a null date are each left out. The date must have at least 19
// characters, as in "2021:06:05 04:03:02", because exactly 19 are copied.
QByteArray ExifBlock(int orientation, const char *dateTimeOriginal)
{
    // IFD0: Orientation, ExifIFD pointer; Exif IFD: DateTimeOriginal.
    QByteArray b("II*\0", 4);
    Put32(b, 8);
    const unsigned count = (orientation > 0 ? 1 : 0) + (dateTimeOriginal ? 1 : 0);
    // The Exif IFD follows IFD0: 8 header bytes, a 2-byte count, 12 bytes per entry and 4 for the
    // next-IFD offset. With both entries that is 8 + 2 + 24 + 4 = 38.
    const std::uint32_t exifIfd = 8 + 2 + count * 12 + 4;
    Put16(b, count);
    // TIFF wants the entries of an IFD in ascending tag order, so the orientation goes before the
    // pointer.
    if (orientation > 0)
        Entry(b, 0x0112, 3, 1, std::uint32_t(orientation));
    if (dateTimeOriginal)
        Entry(b, 0x8769, 4, 1, exifIfd);
    Put32(b, 0);
    if (dateTimeOriginal) {
        Put16(b, 1);
        // Twenty characters do not fit the value field, so it holds the offset just past this
        // one-entry IFD: 38 + 2 + 12 + 4 = 56 when both entries are present.
        Entry(b, 0x9003, 2, 20, exifIfd + 2 + 12 + 4);
        Put32(b, 0);
        b.append(dateTimeOriginal, 19).append('\0');
    }
    return b;
}

// The picture is turned for options.orientation, which libheif records in the file;
// exifOrientation goes only into the Exif block, so the two can disagree on purpose of a test.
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
    heif_image *image = HeifImageOf(StoredFor(upright, options.orientation));
    heif_encoding_options *encoding = heif_encoding_options_alloc();
    encoding->image_orientation = heif_orientation(options.orientation);
    encoding->macOS_compatibility_workaround = options.oneTileGrid ? 1 : 0;
    heif_image_handle *handle = nullptr;
    // The thumbnail and the Exif data are attached to this handle, so the picture has to be
    // encoded first.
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
    // All of these are released before WrittenHeif, which frees the context they were made with.
    heif_encoding_options_free(encoding);
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    return WrittenHeif(context);
}

// Makes a picture out of columns x rows HEVC tiles. libheif writes the tiles as separate images,
// then the meta box is rebuilt to join them while the coded data is copied unchanged.
QByteArray HeifGrid(const QImage &upright, int columns, int rows, QSize tile, QString *missing)
{
    auto fail = [missing](const char *why) {
        if (missing)
            *missing = QString::fromLatin1(why);
        return QByteArray();
    };
    // The tiles as top-level images of one file, items 1 to n in reading order.
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code
        != heif_error_Ok) {
        heif_context_free(context);
        return fail("libheif has no HEVC encoder");
    }
    heif_encoder_set_lossy_quality(encoder, 90);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // QImage::copy fills whatever lies outside the picture with zero pixels, so tiles at
            // the right and bottom edges keep their full size.
            heif_image *image = HeifImageOf(
                upright.copy(c * tile.width(), r * tile.height(), tile.width(), tile.height()));
            heif_image_handle *handle = nullptr;
            heif_context_encode_image(context, image, encoder, nullptr, &handle);
            heif_image_handle_release(handle);
            heif_image_release(image);
        }
    }
    heif_encoder_release(encoder);
    const QByteArray in = WrittenHeif(context);

    // A new meta box: the tiles hidden, a grid item (n + 1) made of them as the primary image,
    // its descriptor in idat; the tiles' data offsets moved by what the meta box grew.
    const auto top = Children(in, 0, in.size());
    const Child *meta = Find(top, "meta");
    const Child *mdat = Find(top, "mdat");
    // A growing meta box moves only what comes after it. The one shift used for all offsets is
    // right only if mdat follows meta.
    if (!meta || !mdat || mdat->at < meta->at)
        return fail("libheif wrote an unexpected layout");
    // meta is a full box, so its children start after 4 bytes of version and flags.
    const auto inMeta = Children(in, meta->body + 4, meta->at + meta->size);
    const Child *hdlr = Find(inMeta, "hdlr"), *iloc = Find(inMeta, "iloc");
    const Child *iinf = Find(inMeta, "iinf"), *iprp = Find(inMeta, "iprp");
    // buildMeta writes an iref of its own, so a file that already has one is refused rather than
    // losing its references.
    if (!hdlr || !iloc || !iinf || !iprp || Find(inMeta, "iref"))
        return fail("libheif wrote an unexpected meta box");
    const auto inIprp = Children(in, iprp->body, iprp->at + iprp->size);
    const Child *ipco = Find(inIprp, "ipco"), *ipma = Find(inIprp, "ipma");
    if (!ipco || !ipma)
        return fail("libheif wrote no item properties");
    const int tiles = columns * rows;
    const auto grid = quint16(tiles + 1);

    struct Extent
    {
        quint64 offset, length;
    };
    struct Item
    {
        quint16 id;
        quint64 base;
        std::vector<Extent> extents;
    };
    std::vector<Item> items;
    {
        // After version and flags come two bytes of field sizes, 4 bits each, and a 2-byte item
        // count, 8 bytes in all. Sizes of 0x44 and 0x40 mean 4-byte offsets, lengths and bases and
        // no extent index.
        qsizetype at = iloc->body;
        const int version = quint8(in.at(at));
        const int offsetSize = quint8(in.at(at + 4)) >> 4, lengthSize = quint8(in.at(at + 4)) & 15;
        const int baseSize = quint8(in.at(at + 5)) >> 4;
        const int indexSize = version >= 1 ? quint8(in.at(at + 5)) & 15 : 0;
        const auto count = int(ReadBe(in, at + 6, 2));
        at += 8;
        for (int i = 0; i < count; ++i) {
            Item item{quint16(ReadBe(in, at, 2)), 0, {}};
            at += 2;
            if (version >= 1) {
                // The low 4 bits tell where offsets count from; only 0, the file itself, fits the
                // shifting done in buildMeta.
                if ((ReadBe(in, at, 2) & 15) != 0)
                    return fail("libheif wrote an item outside the file's data");
                at += 2;
            }
            at += 2; // data reference
            item.base = ReadBe(in, at, baseSize);
            at += baseSize;
            const auto extents = int(ReadBe(in, at, 2));
            at += 2;
            for (int e = 0; e < extents; ++e) {
                at += indexSize;
                const quint64 offset = ReadBe(in, at, offsetSize);
                at += offsetSize;
                item.extents.push_back({offset, ReadBe(in, at, lengthSize)});
                at += lengthSize;
            }
            items.push_back(std::move(item));
        }
    }
    // The grid's id and its references assume one item per tile, numbered 1 to n, so an extra item
    // would break them.
    if (int(items.size()) != tiles)
        return fail("libheif wrote another number of items");

    // The length of the result does not depend on shift, because offsets take 4 bytes whatever
    // their value. That lets a first call with 0 measure the box.
    auto buildMeta = [&](qint64 shift) {
        QByteArray pitm;
        Be(pitm, grid, 2);
        QByteArray locations;
        locations.append(char(0x44)).append(char(0x40)); // 4-byte offsets, lengths and bases
        Be(locations, quint64(tiles + 1), 2);
        for (const Item &item : items) {
            Be(locations, item.id, 2);
            Be(locations, 0, 2); // in the file
            Be(locations, 0, 2);
            // Offsets are from the file's start, in the base or in each extent.
            Be(locations, item.base != 0 ? quint64(qint64(item.base) + shift) : 0, 4);
            Be(locations, item.extents.size(), 2);
            for (const Extent &e : item.extents) {
                // Just one of base and extent offset is shifted; shifting both would move the
                // tile's data twice.
                Be(locations, item.base != 0 ? e.offset : quint64(qint64(e.offset) + shift), 4);
                Be(locations, e.length, 4);
            }
        }
        // The grid's data is one extent at offset 0 of idat, 8 bytes long, the size of the
        // descriptor built below.
        Be(locations, grid, 2);
        Be(locations, 1, 2); // in idat
        Be(locations, 0, 2);
        Be(locations, 0, 4);
        Be(locations, 1, 2);
        Be(locations, 0, 4);
        Be(locations, 8, 4);
        QByteArray infos;
        Be(infos, quint64(tiles + 1), 2);
        // The infe boxes start after 4 bytes of version and flags and a 2-byte count.
        for (const Child &infe : Children(in, iinf->body + 6, iinf->at + iinf->size)) {
            QByteArray hidden = in.mid(infe.at, infe.size);
            // Size, type and version take bytes 0 to 8 and the flags 9 to 11; the lowest flag bit
            // marks an item as hidden.
            hidden[11] = char(quint8(hidden.at(11)) | 1);
            infos.append(hidden);
        }
        QByteArray gridInfe;
        Be(gridInfe, grid, 2);
        Be(gridInfe, 0, 2);
        gridInfe.append("grid", 4).append('\0');
        infos.append(FullBox("infe", 2, 0, gridInfe));
        // The reference runs from the grid to its tiles, and their order is the order in which a
        // reader places them, row by row.
        QByteArray dimg;
        Be(dimg, grid, 2);
        Be(dimg, quint64(tiles), 2);
        for (int i = 1; i <= tiles; ++i)
            Be(dimg, quint64(i), 2);
        QByteArray ispe;
        // The size shown is the picture's, not the tiles' total, so the filling at the edges is
        // cut off.
        Be(ispe, quint64(upright.width()), 4);
        Be(ispe, quint64(upright.height()), 4);
        const auto properties = Children(in, ipco->body, ipco->at + ipco->size);
        // The new property goes last, because ipma refers to properties by position and the tiles'
        // entries are copied as they are.
        const QByteArray newIpco =
            Box("ipco", in.mid(ipco->body, ipco->size - 8) + FullBox("ispe", 0, 0, ispe));
        const int ipmaVersion = quint8(in.at(ipma->body));
        const bool wideIndex = (ReadBe(in, ipma->body, 4) & 1) != 0;
        QByteArray associations;
        Be(associations, ReadBe(in, ipma->body + 4, 4) + 1, 4);
        // Skips version, flags and entry count; size - 16 takes off these 8 bytes and the 8 of the
        // box header.
        associations.append(in.mid(ipma->body + 8, ipma->size - 16));
        Be(associations, grid, ipmaVersion < 1 ? 2 : 4);
        associations.append(char(1));
        // Property numbers start at 1, so with 3 old properties the new ispe is number 4. The
        // index width follows the flag kept from the old box.
        Be(associations, properties.size() + 1, wideIndex ? 2 : 1);
        const QByteArray newIpma = FullBox(
            "ipma", ipmaVersion, quint32(ReadBe(in, ipma->body, 4) & 0xFFFFFF), associations);
        QByteArray descriptor;
        descriptor.append(char(0)).append(char(0)); // version, 16-bit sizes
        // Both counts are stored less one: 2 rows of 3 columns give 1 and 2.
        descriptor.append(char(rows - 1)).append(char(columns - 1));
        Be(descriptor, quint64(upright.width()), 2);
        Be(descriptor, quint64(upright.height()), 2);
        return FullBox("meta", 0, 0,
                       in.mid(hdlr->at, hdlr->size) + FullBox("pitm", 0, 0, pitm)
                           + FullBox("iloc", 1, 0, locations) + FullBox("iinf", 0, 0, infos)
                           + FullBox("iref", 0, 0, Box("dimg", dimg))
                           + Box("iprp", newIpco + newIpma) + Box("idat", descriptor));
    };
    // The growth of the meta box is how far the coded data moves. If it grows from 400 to 520
    // bytes, data at offset 450 is found at 570.
    const qint64 shift = buildMeta(0).size() - meta->size;
    QByteArray out;
    for (const Child &box : top)
        out.append(box.type == "meta" ? buildMeta(shift) : in.mid(box.at, box.size));
    return out;
}

// With a preview, IFD0 holds the 8-bit preview and a SubIFD the 16-bit raw picture; with a null
// preview the raw picture is in IFD0 itself. Both are stored turned for orientation, which is
// written once, in IFD0.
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
                    // 257 spreads 8 bits over the full 16: 255 becomes 65535, the white level set
                    // below, and 0 stays 0.
                    if (bits == 16)
                        Put16(row, unsigned(v) * 257);
                    else
                        row.append(char(v));
                }
            }
            TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0);
        }
    };
    // Sets tags of the current directory only, so it is called anew for the SubIFD, and before any
    // rows are written.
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
        // Announcing one SubIFD makes libtiff write the next directory as its child and fill in
        // the offset, for which 0 only holds the place.
        TIFFSetField(tiff, TIFFTAG_SUBIFD, 1, &subIfd);
        rgbRows(StoredFor(preview, orientation), 8);
        // Ends IFD0; tags and rows set from here on belong to the SubIFD.
        TIFFWriteDirectory(tiff);
        common(storedRaw, 16, 34892, 0);
    }
    const std::uint32_t white = 65535;
    TIFFSetField(tiff, TIFFTAG_WHITELEVEL, 1, &white);
    rgbRows(storedRaw, 16);
    // Closing writes the last directory, so the file can be read only after this.
    TIFFClose(tiff);
    return ReadFile(path);
}

QByteArray Cr2LikeTiff(const QByteArray &jpeg)
{
    // Header, "CR" 2 0, IFD0 at 16 (8x8 grey strip), IFD1 with the JPEG.
    QByteArray b("II*\0", 4);
    Put32(b, 16);
    b.append("CR\x02\0", 4);
    // Brings the header to 16 bytes, the offset given for IFD0 above.
    Put32(b, 0);
    const unsigned entries0 = 9;
    // Each part starts where the last one ends: IFD1 at 16 + 2 + 108 + 4 = 130, the strip at 130 +
    // 2 + 36 + 4 = 172 and the JPEG at 172 + 64 = 236. The entry counts must match the Entry calls
    // below, or all of these offsets are off.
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
    // 8 x 8 pixels of one byte each, the same 64 bytes appended after IFD1.
    Entry(b, 0x117, 4, 1, 64);
    Put32(b, ifd1);
    Put16(b, entries1);
    Entry(b, 0x103, 3, 1, 6);
    // Where the embedded JPEG starts and, in the next entry, how many bytes it has.
    Entry(b, 0x201, 4, 1, jpegAt);
    Entry(b, 0x202, 4, 1, std::uint32_t(jpeg.size()));
    Put32(b, 0);
    b.append(QByteArray(64, char(0x80)));
    b.append(jpeg);
    return b;
}

} // namespace fixtures
