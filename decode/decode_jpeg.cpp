// JPEG through libjpeg-turbo, shrinking by DCT scaling while decoding.
//
// A progressive file costs several times a baseline one, because libjpeg Huffman-decodes
// every scan into coefficient buffers of the whole picture. At 1/8 scale we read it ourselves
// (jpegdc.h), to the same pixels. Where that reader declines, and where the scaled IDCT of a
// component reads its DC coefficient only, the AC scans of that component are left out
// without being decoded: libjpeg is fed a shorter progressive stream holding every other
// scan in order, which gives the very pixels of the full file at that scale.
#include "imagedecode.h"
#include "jpegdc.h"
#include "jpegerror.h"
#include "limits.h"
#include "rowfeed.h"

#include <QElapsedTimer>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace tavrelo {

namespace {

constexpr unsigned char kSos = 0xDA; // start of scan

// Pieces of the file that libjpeg reads in turn, with the unneeded scans left out.
struct PieceSource
{
    jpeg_source_mgr manager; // first, so that libjpeg's pointer is ours
    std::vector<ImageBytes> pieces;
    std::size_t next = 0;
};

struct Context
{
    JpegErrorJump error;
    jpeg_progress_mgr progress;
    PieceSource source;
    QElapsedTimer clock;
    Missing reason = Missing::None;  // a limit hit, before libjpeg's own errors
    RowTarget target;                // an empty cell: the picture itself
    QImage image;                    // the picture, or
    std::optional<RowScaler> scaler; // the rows streamed into its thumbnail (file orientation)
    std::optional<RowFeed> feed;     // into scaler; here, since Run may longjmp
    int rowsRead = 0;
    int orientation = 1;
};

Context *ContextOf(j_common_ptr info)
{
    return reinterpret_cast<Context *>(info->client_data);
}

// Hostile progressive files can hold endless scans; stop them.
void OnProgress(j_common_ptr info)
{
    Context *c = ContextOf(info);
    auto *d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxJpegScans)
        c->reason = Missing::TooLarge;
    else if (c->clock.hasExpired(kMaxDecodeMilliseconds))
        c->reason = Missing::TimeLimit;
    if (c->reason != Missing::None)
        JpegErrorExit(info);
}

void NoOp(j_decompress_ptr) {}

boolean NextPiece(j_decompress_ptr info)
{
    static const unsigned char end[] = {0xFF, JPEG_EOI};
    auto *s = reinterpret_cast<PieceSource *>(info->src);
    // libjpeg takes at least one byte from each buffer it is handed.
    while (s->next < s->pieces.size() && s->pieces[s->next].size == 0)
        ++s->next;
    const ImageBytes piece =
        s->next < s->pieces.size() ? s->pieces[s->next++] : ImageBytes{end, sizeof end};
    s->manager.next_input_byte = piece.data;
    s->manager.bytes_in_buffer = piece.size;
    return TRUE;
}

void SkipBytes(j_decompress_ptr info, long count)
{
    jpeg_source_mgr *m = info->src;
    while (count > long(m->bytes_in_buffer)) {
        count -= long(m->bytes_in_buffer);
        NextPiece(info);
    }
    if (count > 0) {
        m->next_input_byte += count;
        m->bytes_in_buffer -= std::size_t(count);
    }
}

// Whether a scan (its SOS segment at p) is needed: DC scans always, AC scans of a component
// only when its scaled IDCT reads more than the DC coefficient.
bool ScanNeeded(j_decompress_ptr info, const unsigned char *p, std::size_t length)
{
    const unsigned count = length > 4 ? p[4] : 0;
    if (count == 0 || 5 + 2 * std::size_t(count) >= length)
        return true;
    if (p[5 + 2 * count] == 0) // Ss: spectral selection starts at the DC coefficient
        return true;
    for (unsigned i = 0; i < count; ++i)
        for (int c = 0; c < info->num_components; ++c)
            if (info->comp_info[c].component_id == p[5 + 2 * i]
                && info->comp_info[c].DCT_scaled_size > 1)
                return true;
    return false;
}

// Splits the rest of a progressive file (from the entropy data of its first scan) into the
// pieces libjpeg needs. Anything it cannot parse goes on as it is, for libjpeg to judge.
void LeaveOutUnneededScans(j_decompress_ptr info, PieceSource *s)
{
    const unsigned char *p = info->src->next_input_byte;
    const unsigned char *const end = p + info->src->bytes_in_buffer;
    bool keep = true; // the entropy data of the current scan
    while (p < end) {
        const unsigned char *marker = NextMarker(p, end);
        if (keep && marker > p)
            s->pieces.push_back({p, std::size_t(marker - p)});
        p = marker;
        const unsigned char *code = p + 1;
        while (code < end && *code == 0xFF)
            ++code;
        if (code + 3 > end || *code == JPEG_EOI) {
            s->pieces.push_back({p, std::size_t(end - p)});
            break;
        }
        const std::size_t length = 2 + (std::size_t(code[1]) << 8 | code[2]);
        const auto size = std::size_t(code - p) + length - 1;
        if (size > std::size_t(end - p)) {
            s->pieces.push_back({p, std::size_t(end - p)});
            break;
        }
        keep = *code != kSos || ScanNeeded(info, code - 1, length);
        if (keep)
            s->pieces.push_back({p, size});
        p += size;
    }
    s->manager.init_source = NoOp;
    s->manager.fill_input_buffer = NextPiece;
    s->manager.skip_input_data = SkipBytes;
    s->manager.resync_to_restart = jpeg_resync_to_restart;
    s->manager.term_source = NoOp;
    s->manager.bytes_in_buffer = 0;
    info->src = &s->manager;
}

std::uint32_t Read32(const unsigned char *p, bool little)
{
    return little ? p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24
                  : std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

int Read16(const unsigned char *p, bool little)
{
    return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
}

// The Orientation tag of the EXIF block in APP1, 1 when there is none.
int ExifOrientation(j_decompress_ptr info)
{
    for (jpeg_saved_marker_ptr m = info->marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14
            || std::memcmp(m->data, "Exif\0\0", 6) != 0)
            continue;
        const unsigned char *tiff = m->data + 6;
        const std::size_t size = m->data_length - 6;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
            continue;
        const std::uint32_t ifd = Read32(tiff + 4, little);
        if (ifd > size - 2)
            continue;
        const int count = Read16(tiff + ifd, little);
        for (int i = 0; i < count; ++i) {
            const std::size_t entry = ifd + 2 + std::size_t(i) * 12;
            if (entry + 12 > size)
                break;
            if (Read16(tiff + entry, little) == 0x0112 && Read16(tiff + entry + 2, little) == 3) {
                const int value = Read16(tiff + entry + 8, little);
                return value >= 1 && value <= 8 ? value : 1;
            }
        }
    }
    return 1;
}

// Adobe writes CMYK inverted; others write it plain.
void CmykToRgb(unsigned char *line, int width, bool adobe)
{
    auto *out = reinterpret_cast<QRgb *>(line);
    for (int x = 0; x < width; ++x) {
        int c = line[4 * x], m = line[4 * x + 1], ye = line[4 * x + 2], k = line[4 * x + 3];
        if (!adobe)
            c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
        out[x] = qRgb(c * k / 255, m * k / 255, ye * k / 255);
    }
}

bool Refuse(Context *c, Missing reason)
{
    c->reason = reason;
    return false;
}

// All locals here are trivial, so longjmp may leave this frame.
bool Run(jpeg_decompress_struct *info, Context *c, ImageBytes bytes, QSize atLeast)
{
    if (setjmp(c->error.jump))
        return false;
    jpeg_create_decompress(info);
    info->mem->max_memory_to_use = kMaxJpegLibraryBytes;
    info->progress = &c->progress;
    jpeg_mem_src(info, bytes.data, static_cast<unsigned long>(bytes.size));
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(info, TRUE);
    const int orientation = ExifOrientation(info);
    c->orientation = orientation;

    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    info->dct_method = JDCT_ISLOW;
    info->scale_num = 1;
    info->scale_denom = 1;
    // The thumbnail's size in the file's own orientation; 0 for the full size.
    const bool turned = orientation >= 5;
    const QSize stored(int(std::min<JDIMENSION>(info->image_width, INT_MAX)),
                       int(std::min<JDIMENSION>(info->image_height, INT_MAX)));
    const QSize fitted = FittedSize(turned ? stored.transposed() : stored, atLeast);
    const long needW = fitted.isEmpty() ? 0 : turned ? fitted.height() : fitted.width();
    const long needH = fitted.isEmpty() ? 0 : turned ? fitted.width() : fitted.height();
    if (needW > 0) {
        for (unsigned denom : {8u, 4u, 2u}) {
            const long w = (long(info->image_width) + denom - 1) / denom;
            const long h = (long(info->image_height) + denom - 1) / denom;
            if (w >= needW && h >= needH) {
                info->scale_denom = denom;
                break;
            }
        }
    }
    jpeg_calc_output_dimensions(info);
    if (std::int64_t(info->output_width) * info->output_height > kMaxPixels)
        return Refuse(c, Missing::TooLarge);
    auto shrinks = [&](long factor) {
        return needW > 0 && long(info->output_width) >= factor * needW
               && long(info->output_height) >= factor * needH;
    };
    // Smooth chroma upsampling is wasted when area averaging shrinks by 2 or more anyway.
    if (shrinks(2))
        info->do_fancy_upsampling = FALSE;
    if (info->progressive_mode && info->min_DCT_scaled_size <= 2) {
        // The same pixels as libjpeg's. In a file cut short, DC bits missing may move a
        // channel by a level before rounding.
        c->image = DecodeProgressiveReduced(info, 1.0);
        if (!c->image.isNull()) {
            c->rowsRead = c->image.height();
            return true;
        }
    }
    if (info->progressive_mode && info->min_DCT_scaled_size == 1) {
        LeaveOutUnneededScans(info, &c->source);
        info->do_block_smoothing = FALSE; // it would guess AC coefficients that are not read
    }
    const QSize output(int(info->output_width), int(info->output_height));
    if (!c->target.thumbnail.isEmpty() && !turned) {
        // Into the thumbnail row by row: no picture at the DCT scale is ever held. A turned
        // picture is fitted after turning, as any other decoder's, so that its thumbnail is
        // the same whichever way it was read.
        c->scaler.emplace(output, FittedSize(output, atLeast), c->target.background,
                          QImage::Format_RGB32);
        c->feed.emplace(*c->scaler, std::size_t(output.width()) * 4);
    } else {
        c->image = QImage(output, QImage::Format_RGB32);
        if (c->image.isNull())
            return Refuse(c, Missing::DecoderFailure);
    }
    jpeg_start_decompress(info);
    if (info->output_components != 4)
        return Refuse(c, Missing::DecoderFailure);
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = c->feed ? c->feed->Row() : c->image.scanLine(int(info->output_scanline));
        if (jpeg_read_scanlines(info, &row, 1) != 1)
            break;
        if (cmyk)
            CmykToRgb(row, output.width(), info->saw_Adobe_marker);
        if (c->feed)
            c->feed->Done();
        ++c->rowsRead;
    }
    jpeg_finish_decompress(info);
    return true;
}

} // namespace

namespace {

// Decodes into c: its picture, or with c->target its thumbnail. False, with *why set, when
// nothing of the picture came.
bool Decode(Context &c, ImageBytes bytes, QSize atLeast, Missing *why)
{
    jpeg_decompress_struct info{};
    info.client_data = &c;
    info.err = JpegErrors(c.error);
    c.progress.progress_monitor = OnProgress;
    c.clock.start();
    const bool ok = Run(&info, &c, bytes, atLeast);
    const int code = c.error.manager.msg_code;
    const int rows = int(info.output_height);
    jpeg_destroy_decompress(&info);
    // Damaged data after the header keeps the rows decoded so far.
    if (!ok && c.rowsRead == 0) {
        // Over kMaxJpegLibraryBytes, libjpeg asks for memory it may not have.
        const bool memory = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE;
        Fail(why, c.reason != Missing::None ? c.reason
                  : memory                  ? Missing::TooLarge
                                            : Missing::Damaged);
        return false;
    }
    if (c.feed)
        c.feed->Finish();
    if (c.scaler) {
        // The rows that never came show the background.
        std::vector<QRgb> rest(std::size_t(c.scaler->SourceWidth()), c.target.background);
        for (int y = c.rowsRead; y < rows; ++y)
            c.scaler->AddRow(rest.data());
    }
    return true;
}

} // namespace

QImage DecodeJpeg(ImageBytes bytes, QSize atLeast, Missing *why, int *orientation)
{
    Context c{};
    if (!Decode(c, bytes, atLeast, why))
        return {};
    if (orientation != nullptr)
        *orientation = c.orientation;
    return Orient(c.image, c.orientation);
}

bool StreamJpeg(ImageBytes bytes, RowTarget target, QImage *thumbnail, Missing *why)
{
    Context c{};
    c.target = target;
    if (!Decode(c, bytes, target.thumbnail, why)) {
        *thumbnail = QImage();
        return true;
    }
    // The progressive reader and turned pictures give a picture.
    *thumbnail = c.scaler ? Orient(c.scaler->Take(), c.orientation)
                          : FlattenAndFit(Orient(c.image, c.orientation), target.thumbnail,
                                          target.background);
    if (thumbnail->isNull())
        Fail(why, Missing::DecoderFailure);
    return true;
}

} // namespace tavrelo
