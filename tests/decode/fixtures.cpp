#include "fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTransform>

#include <cstdio>

#include <jpeglib.h>
#include <openjpeg.h>
#include <tiffio.h>

namespace fixtures {

namespace {

const QRgb kColors[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};

int IndexOf(QRgb c)
{
    for (int i = 0; i < 4; ++i)
        if ((c & 0xFFFFFF) == (kColors[i] & 0xFFFFFF))
            return i;
    return 0;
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

QRgb Pixel(const QImage &image, int x, int y)
{
    return image.pixel(x, y);
}

} // namespace

QImage Quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, kColors[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)]);
    return image;
}

QByteArray Encode(const QImage &image, const char *format, int quality, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

QByteArray JpegSampled(const QImage &image, int quality, int lumaH, int lumaV)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct out{};
    jpeg_error_mgr error{};
    out.err = jpeg_std_error(&error);
    jpeg_create_compress(&out);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&out, &buffer, &size);
    out.image_width = JDIMENSION(rgb.width());
    out.image_height = JDIMENSION(rgb.height());
    out.input_components = 3;
    out.in_color_space = JCS_RGB;
    jpeg_set_defaults(&out);
    jpeg_set_quality(&out, quality, TRUE);
    for (int c = 0; c < 3; ++c) {
        out.comp_info[c].h_samp_factor = c == 0 ? lumaH : 1;
        out.comp_info[c].v_samp_factor = c == 0 ? lumaV : 1;
    }
    jpeg_start_compress(&out, TRUE);
    while (out.next_scanline < out.image_height) {
        auto row = const_cast<JSAMPROW>(rgb.constScanLine(int(out.next_scanline)));
        jpeg_write_scanlines(&out, &row, 1);
    }
    jpeg_finish_compress(&out);
    QByteArray result(reinterpret_cast<const char *>(buffer), qsizetype(size));
    jpeg_destroy_compress(&out);
    std::free(buffer);
    return result;
}

QImage LibjpegDecode(const QByteArray &jpeg, unsigned denom)
{
    jpeg_decompress_struct in{};
    jpeg_error_mgr error{};
    in.err = jpeg_std_error(&error);
    jpeg_create_decompress(&in);
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&in, TRUE);
    in.scale_num = 1;
    in.scale_denom = denom;
    in.dct_method = JDCT_ISLOW;
    in.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&in);
    QImage image(int(in.output_width), int(in.output_height), QImage::Format_RGB32);
    while (in.output_scanline < in.output_height) {
        JSAMPROW row = image.scanLine(int(in.output_scanline));
        jpeg_read_scanlines(&in, &row, 1);
    }
    jpeg_finish_decompress(&in);
    jpeg_destroy_decompress(&in);
    return image;
}

QByteArray Progressive(const QByteArray &jpeg, unsigned restartInterval)
{
    return ProgressiveWithScans(jpeg, {}, restartInterval);
}

QByteArray ProgressiveWithScans(const QByteArray &jpeg, const std::vector<ScanPlan> &scans,
                                unsigned restartInterval)
{
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    jpeg_error_mgr inError{}, outError{};
    in.err = jpeg_std_error(&inError);
    out.err = jpeg_std_error(&outError);
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&in);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&out, &buffer, &size);
    jpeg_copy_critical_parameters(&in, &out);
    jpeg_simple_progression(&out);
    std::vector<jpeg_scan_info> script;
    for (const ScanPlan &planned : scans) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = int(planned.components.size());
        for (std::size_t i = 0; i < planned.components.size(); ++i)
            scan.component_index[i] = planned.components[i];
        scan.Ss = planned.ss, scan.Se = planned.se, scan.Ah = planned.ah, scan.Al = planned.al;
        script.push_back(scan);
    }
    if (!script.empty()) {
        out.scan_info = script.data();
        out.num_scans = int(script.size());
    }
    out.restart_interval = restartInterval;
    jpeg_write_coefficients(&out, coefficients);
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    QByteArray result(reinterpret_cast<const char *>(buffer), qsizetype(size));
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    std::free(buffer);
    return result;
}

QByteArray WithExifOrientation(const QByteArray &jpeg, int orientation)
{
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff.append("\0\x01", 2);                   // one entry
    tiff.append("\x01\x12\0\x03\0\0\0\x01", 8); // Orientation, SHORT, 1
    tiff.append(char(0)).append(char(orientation)).append(QByteArray(2, 0));
    tiff.append(QByteArray(4, 0)); // no next IFD
    QByteArray app1("\xFF\xE1", 2);
    const int length = 2 + 6 + int(tiff.size());
    app1.append(char(length >> 8)).append(char(length & 0xFF));
    app1.append("Exif\0\0", 6).append(tiff);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QByteArray WithExifThumbnail(const QByteArray &jpeg, const QByteArray &preview, int orientation)
{
    const auto be32 = [](quint32 v) {
        QByteArray bytes(4, 0);
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(v >> (24 - 8 * i) & 0xFF);
        return bytes;
    };
    // IFD0 holds the orientation, or nothing with orientation 0 (as exiv2 -it writes it).
    const int entries0 = orientation == 0 ? 0 : 1;
    const quint32 ifd1 = 8 + 2 + 12 * entries0 + 4;
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff.append(char(0)).append(char(entries0));
    if (entries0 == 1) {
        tiff.append("\x01\x12\0\x03\0\0\0\x01", 8); // Orientation, SHORT, 1
        tiff.append(char(0)).append(char(orientation)).append(QByteArray(2, 0));
    }
    tiff.append(be32(ifd1));
    tiff.append("\0\x02", 2);                                           // IFD1: two entries
    tiff.append("\x02\x01\0\x04\0\0\0\x01", 8).append(be32(ifd1 + 30)); // JPEGInterchangeFormat
    tiff.append("\x02\x02\0\x04\0\0\0\x01", 8).append(be32(quint32(preview.size())));
    tiff.append(QByteArray(4, 0)); // no next IFD
    tiff.append(preview);
    QByteArray app1("\xFF\xE1", 2);
    const int length = 2 + 6 + int(tiff.size());
    app1.append(char(length >> 8)).append(char(length & 0xFF));
    app1.append("Exif\0\0", 6).append(tiff);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QByteArray Bmp(const QImage &image, BmpKind kind)
{
    const int w = image.width(), h = image.height();
    int headerSize = 40, bpp = 24, compression = 0;
    std::uint32_t masks[4] = {};
    bool topDown = false, palette = false;
    switch (kind) {
    case BmpKind::Rgb24:
        break;
    case BmpKind::Rgb24TopDown:
        topDown = true;
        break;
    case BmpKind::Bitfields565:
        bpp = 16, compression = 3;
        masks[0] = 0xF800, masks[1] = 0x07E0, masks[2] = 0x001F;
        break;
    case BmpKind::V5Rgba32:
        headerSize = 124, bpp = 32, compression = 3;
        masks[0] = 0x000000FF, masks[1] = 0x0000FF00, masks[2] = 0x00FF0000, masks[3] = 0xFF000000;
        break;
    case BmpKind::Info52:
        headerSize = 52, bpp = 32, compression = 3;
        masks[0] = 0xFF000000, masks[1] = 0x00FF0000, masks[2] = 0x0000FF00;
        break;
    case BmpKind::Rle8:
        bpp = 8, compression = 1, palette = true;
        break;
    case BmpKind::Rle4:
        bpp = 4, compression = 2, palette = true;
        break;
    case BmpKind::Os2Core4:
        headerSize = 12, bpp = 4, palette = true;
        break;
    }
    QByteArray info;
    Put32(info, std::uint32_t(headerSize));
    if (headerSize == 12) {
        Put16(info, unsigned(w));
        Put16(info, unsigned(h));
        Put16(info, 1);
        Put16(info, unsigned(bpp));
    } else {
        Put32(info, std::uint32_t(w));
        Put32(info, std::uint32_t(topDown ? -h : h));
        Put16(info, 1);
        Put16(info, unsigned(bpp));
        Put32(info, std::uint32_t(compression));
        Put32(info, 0);
        Put32(info, 2835);
        Put32(info, 2835);
        Put32(info, palette ? 4 : 0);
        Put32(info, 0);
        if (headerSize >= 52)
            for (int i = 0; i < (headerSize >= 56 ? 4 : 3); ++i)
                Put32(info, masks[i]);
        info.append(QByteArray(headerSize - int(info.size()), 0));
        if (headerSize == 40 && compression == 3)
            for (int i = 0; i < 3; ++i)
                Put32(info, masks[i]);
    }
    if (palette) {
        const int entries = headerSize == 12 ? 16 : 4;
        for (int i = 0; i < entries; ++i) {
            const QRgb c = kColors[i % 4];
            info.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
            if (headerSize != 12)
                info.append(char(0));
        }
    }
    QByteArray pixels;
    for (int r = 0; r < h; ++r) {
        const int y = topDown ? r : h - 1 - r;
        QByteArray row;
        if (compression == 1 || compression == 2) {
            for (int x = 0; x < w;) {
                const int index = IndexOf(Pixel(image, x, y));
                int n = 1;
                while (x + n < w && n < 255 && IndexOf(Pixel(image, x + n, y)) == index)
                    ++n;
                row.append(char(n)).append(char(compression == 1 ? index : index << 4 | index));
                x += n;
            }
            row.append(char(0)).append(char(0));
            pixels.append(row);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const QRgb c = Pixel(image, x, y);
            if (bpp == 24) {
                row.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
            } else if (bpp == 16) {
                Put16(row, unsigned(qRed(c) >> 3 << 11 | qGreen(c) >> 2 << 5 | qBlue(c) >> 3));
            } else if (bpp == 32) {
                std::uint32_t v = 0;
                const int channel[4] = {qRed(c), qGreen(c), qBlue(c), 255};
                for (int i = 0; i < 4; ++i)
                    if (masks[i])
                        v |= std::uint32_t(channel[i]) << std::countr_zero(masks[i]);
                Put32(row, v);
            } else { // 4 bit
                if (x % 2 == 0)
                    row.append(char(IndexOf(c) << 4));
                else
                    row[row.size() - 1] = char(row.back() | IndexOf(c));
            }
        }
        while (row.size() % 4)
            row.append(char(0));
        pixels.append(row);
    }
    if (compression == 1 || compression == 2)
        pixels.append(char(0)).append(char(1));
    QByteArray file("BM");
    Put32(file, std::uint32_t(14 + info.size() + pixels.size()));
    Put32(file, 0);
    Put32(file, std::uint32_t(14 + info.size()));
    return file + info + pixels;
}

QByteArray Tga(const QImage &image, TgaKind kind)
{
    const int w = image.width(), h = image.height();
    int type = 2, depth = 24, descriptor = 0;
    bool footer = false;
    switch (kind) {
    case TgaKind::True24:
        break;
    case TgaKind::True16:
        depth = 16;
        break;
    case TgaKind::Rle32Footer:
        type = 10, depth = 32, descriptor = 0x28, footer = true;
        break;
    case TgaKind::ColorMapped:
        type = 1, depth = 8;
        break;
    case TgaKind::Rle24TopLeft:
        type = 10, descriptor = 0x20;
        break;
    }
    QByteArray file;
    file.append(char(0)).append(char(type == 1 ? 1 : 0)).append(char(type));
    Put16(file, 0);
    Put16(file, type == 1 ? 4 : 0);
    file.append(char(type == 1 ? 24 : 0));
    Put16(file, 0);
    Put16(file, 0);
    Put16(file, unsigned(w));
    Put16(file, unsigned(h));
    file.append(char(depth)).append(char(descriptor));
    if (type == 1)
        for (QRgb c : kColors)
            file.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
    auto pixel = [&](QRgb c) {
        QByteArray p;
        if (type == 1)
            p.append(char(IndexOf(c)));
        else if (depth == 16)
            Put16(p, unsigned(qRed(c) >> 3 << 10 | qGreen(c) >> 3 << 5 | qBlue(c) >> 3));
        else {
            p.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
            if (depth == 32)
                p.append(char(255));
        }
        return p;
    };
    const bool topDown = descriptor & 0x20;
    QList<QRgb> order;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            order.append(Pixel(image, x, topDown ? r : h - 1 - r));
    if (type == 10) {
        // Run packets for the first kind, raw packets for the other; both cross rows.
        for (qsizetype i = 0; i < order.size();) {
            qsizetype n = 1;
            if (kind == TgaKind::Rle32Footer) {
                while (i + n < order.size() && n < 128 && order[i + n] == order[i])
                    ++n;
                file.append(char(0x80 | (n - 1))).append(pixel(order[i]));
            } else {
                n = std::min<qsizetype>(128, order.size() - i);
                file.append(char(n - 1));
                for (qsizetype k = 0; k < n; ++k)
                    file.append(pixel(order[i + k]));
            }
            i += n;
        }
    } else {
        for (QRgb c : order)
            file.append(pixel(c));
    }
    if (footer)
        file.append(QByteArray(8, 0)).append("TRUEVISION-XFILE.\0", 18);
    return file;
}

QByteArray Ico(const QImage &small, const QImage &large, bool largeAsPng, bool maskLeftHalf)
{
    auto dib = [&](const QImage &image) {
        const int w = image.width(), h = image.height();
        QByteArray b;
        Put32(b, 40);
        Put32(b, std::uint32_t(w));
        Put32(b, std::uint32_t(2 * h));
        Put16(b, 1);
        Put16(b, 24);
        b.append(QByteArray(24, 0));
        for (int y = h - 1; y >= 0; --y) {
            QByteArray row;
            for (int x = 0; x < w; ++x) {
                const QRgb c = Pixel(image, x, y);
                row.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
            }
            while (row.size() % 4)
                row.append(char(0));
            b.append(row);
        }
        const int maskStride = (w + 31) / 32 * 4;
        for (int y = h - 1; y >= 0; --y) {
            QByteArray row(maskStride, 0);
            for (int x = 0; x < w; ++x)
                if (maskLeftHalf && x < w / 2)
                    row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            b.append(row);
        }
        return b;
    };
    const QByteArray first = dib(small);
    const QByteArray second = largeAsPng ? Encode(large, "PNG") : dib(large);
    QByteArray file;
    Put16(file, 0);
    Put16(file, 1);
    Put16(file, 2);
    std::uint32_t offset = 6 + 2 * 16;
    for (const auto &[image, data] : {std::pair{small, first}, std::pair{large, second}}) {
        file.append(char(image.width() & 0xFF)).append(char(image.height() & 0xFF));
        file.append(char(0)).append(char(0));
        Put16(file, 1);
        Put16(file, 24);
        Put32(file, std::uint32_t(data.size()));
        Put32(file, offset);
        offset += std::uint32_t(data.size());
    }
    return file + first + second;
}

QByteArray Tiff(const QImage &upright, int orientation, bool lzw)
{
    // Stored so that applying the orientation gives upright.
    QImage stored = upright;
    if (orientation == 6)
        stored = upright.transformed(QTransform().rotate(270));
    else if (orientation == 3)
        stored = upright.mirrored(true, true);
    QTemporaryDir dir;
    const QString path = dir.filePath("f.tif");
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (tiff == nullptr)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(stored.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(stored.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
    for (int y = 0; y < stored.height(); ++y) {
        QByteArray row;
        for (int x = 0; x < stored.width(); ++x) {
            const QRgb c = Pixel(stored, x, y);
            row.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        }
        TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0);
    }
    TIFFClose(tiff);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace {

struct Output
{
    QByteArray data;
    qint64 position = 0;
};

OPJ_SIZE_T WriteOut(void *buffer, OPJ_SIZE_T size, void *user)
{
    auto *o = static_cast<Output *>(user);
    const qint64 end = o->position + qint64(size);
    if (end > o->data.size())
        o->data.resize(end);
    std::memcpy(o->data.data() + o->position, buffer, size);
    o->position = end;
    return size;
}

OPJ_OFF_T SkipOut(OPJ_OFF_T count, void *user)
{
    auto *o = static_cast<Output *>(user);
    o->position += count;
    if (o->position > o->data.size())
        o->data.resize(o->position);
    return count;
}

OPJ_BOOL SeekOut(OPJ_OFF_T position, void *user)
{
    static_cast<Output *>(user)->position = position;
    return OPJ_TRUE;
}

} // namespace

QByteArray J2k(const QImage &image, int resolutions)
{
    opj_image_cmptparm_t parts[3] = {};
    for (auto &p : parts) {
        p.dx = p.dy = 1;
        p.w = OPJ_UINT32(image.width());
        p.h = OPJ_UINT32(image.height());
        p.prec = 8;
        p.sgnd = 0;
    }
    opj_image_t *raw = opj_image_create(3, parts, OPJ_CLRSPC_SRGB);
    raw->x1 = OPJ_UINT32(image.width());
    raw->y1 = OPJ_UINT32(image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = Pixel(image, x, y);
            const int i = y * image.width() + x;
            raw->comps[0].data[i] = qRed(c);
            raw->comps[1].data[i] = qGreen(c);
            raw->comps[2].data[i] = qBlue(c);
        }
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.numresolution = resolutions;
    parameters.tcp_numlayers = 1;
    parameters.tcp_rates[0] = 0;
    parameters.cp_disto_alloc = 1;
    opj_codec_t *codec = opj_create_compress(OPJ_CODEC_J2K);
    Output out;
    opj_stream_t *stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    opj_stream_set_user_data(stream, &out, nullptr);
    opj_stream_set_write_function(stream, WriteOut);
    opj_stream_set_skip_function(stream, SkipOut);
    opj_stream_set_seek_function(stream, SeekOut);
    const bool ok = opj_setup_encoder(codec, &parameters, raw)
                    && opj_start_compress(codec, raw, stream) && opj_encode(codec, stream)
                    && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(raw);
    return ok ? out.data : QByteArray();
}

} // namespace fixtures
