// The DC scans of a progressive JPEG, read by us: at 1/8 scale each block is one pixel, its
// DC coefficient, so a thumbnail needs nothing else. libjpeg would allocate and zero the
// coefficients of the whole picture and Huffman-decode the AC scans of subsampled chroma,
// whose 2 x 2 IDCT reads three AC coefficients.
//
// Differences from libjpeg's full decode at 1/8: subsampled chroma is one value per block,
// which averages out over a thumbnail pixel; in a truncated file, DC bits that never came
// are taken as half their range, within a bound checked from the quantisation tables.
#include "jpegdc.h"
#include "limits.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavrelo {

namespace {

constexpr unsigned char kSos = 0xDA; // start of scan
constexpr unsigned char kDri = 0xDD; // restart interval

// Canonical Huffman codes of a DC table, looked up bit by bit (DC symbols are few).
struct DcTable
{
    int maxCode[18] = {};
    int offset[18] = {};
    const UINT8 *values = nullptr;

    bool Build(const JHUFF_TBL *table)
    {
        if (table == nullptr)
            return false;
        int code = 0, index = 0;
        for (int length = 1; length <= 16; ++length) {
            const int count = table->bits[length];
            offset[length] = index - code;
            index += count;
            code += count;
            maxCode[length] = count > 0 ? code - 1 : -1;
            if (code > (1 << length) || index > 256)
                return false;
            code <<= 1;
        }
        values = table->huffval;
        return true;
    }
};

// Entropy-coded bits with stuffed zero bytes removed; a marker ends them.
class BitReader
{
public:
    BitReader(const unsigned char *begin, const unsigned char *end)
        : p(begin)
        , stop(end)
    {}
    // -1 when the data ends or a marker comes.
    int Bit()
    {
        if (count == 0 && !Load())
            return -1;
        --count;
        return (byte >> count) & 1;
    }
    int Bits(int n)
    {
        int v = 0;
        for (int i = 0; i < n; ++i) {
            const int b = Bit();
            if (b < 0)
                return -1;
            v = v << 1 | b;
        }
        return v;
    }
    // Skips to the restart marker that must come next; false when it does not.
    bool Restart()
    {
        count = 0;
        while (p + 1 < stop && p[0] == 0xFF && p[1] == 0xFF)
            ++p;
        if (p + 1 >= stop || p[0] != 0xFF || p[1] < JPEG_RST0 || p[1] > JPEG_RST0 + 7)
            return false;
        p += 2;
        return true;
    }

private:
    bool Load()
    {
        if (p >= stop || (p[0] == 0xFF && (p + 1 >= stop || p[1] != 0)))
            return false;
        byte = *p;
        p += p[0] == 0xFF ? 2 : 1;
        count = 8;
        return true;
    }

    const unsigned char *p;
    const unsigned char *stop;
    unsigned byte = 0;
    int count = 0;
};

int DecodeDc(BitReader &bits, const DcTable &table)
{
    int code = 0;
    for (int length = 1; length <= 16; ++length) {
        const int b = bits.Bit();
        if (b < 0)
            return INT32_MIN;
        code = code << 1 | b;
        if (code <= table.maxCode[length]) {
            const int size = table.values[code + table.offset[length]];
            if (size == 0)
                return 0;
            if (size > 11)
                return INT32_MIN;
            const int v = bits.Bits(size);
            if (v < 0)
                return INT32_MIN;
            return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
        }
    }
    return INT32_MIN;
}

struct Plane
{
    const jpeg_component_info *info = nullptr;
    DcTable table;
    int quant = 1;
    int predictor = 0;
    int al = 0;                   // low DC bits still missing
    std::vector<std::int16_t> dc; // one per block, width_in_blocks per row, shifted by al
};

// Calls block(plane, coefficient) for every block of a scan in coding order: an interleaved
// scan's MCUs hold h x v blocks of each component, where blocks beyond a component's edge are
// coded but not kept; a scan of one component goes block by block.
template <typename Block>
bool ForEachBlock(j_decompress_ptr info, const std::vector<Plane *> &scan, unsigned interval,
                  BitReader &bits, Block block)
{
    const bool single = scan.size() == 1;
    const int mcuWidth = info->max_h_samp_factor * DCTSIZE;
    const int mcuHeight = info->max_v_samp_factor * DCTSIZE;
    const auto across = single ? int(scan[0]->info->width_in_blocks)
                               : int((info->image_width + mcuWidth - 1) / mcuWidth);
    const auto down = single ? int(scan[0]->info->height_in_blocks)
                             : int((info->image_height + mcuHeight - 1) / mcuHeight);
    unsigned left = interval;
    for (int my = 0; my < down; ++my)
        for (int mx = 0; mx < across; ++mx) {
            if (interval > 0 && left-- == 0) {
                if (!bits.Restart())
                    return false;
                left = interval - 1;
                for (Plane *plane : scan)
                    plane->predictor = 0;
            }
            for (Plane *plane : scan) {
                const jpeg_component_info &c = *plane->info;
                const int hs = single ? 1 : c.h_samp_factor, vs = single ? 1 : c.v_samp_factor;
                for (int v = 0; v < vs; ++v)
                    for (int h = 0; h < hs; ++h) {
                        std::int16_t dummy = 0;
                        const int bx = mx * hs + h, by = my * vs + v;
                        const bool kept =
                            bx < int(c.width_in_blocks) && by < int(c.height_in_blocks);
                        if (!block(*plane, kept ? plane->dc[std::size_t(by) * c.width_in_blocks
                                                            + std::size_t(bx)]
                                                : dummy))
                            return false;
                    }
            }
        }
    return true;
}

bool ReadFirstScan(j_decompress_ptr info, std::vector<Plane> &planes, BitReader &bits)
{
    std::vector<Plane *> scan;
    for (Plane &plane : planes)
        scan.push_back(&plane);
    const int al = info->Al;
    return ForEachBlock(info, scan, info->restart_interval, bits,
                        [&bits, al](Plane &plane, std::int16_t &coefficient) {
                            const int diff = DecodeDc(bits, plane.table);
                            if (diff == INT32_MIN)
                                return false;
                            // Real DC values stay far inside; damaged data must not overflow.
                            plane.predictor = std::clamp(plane.predictor + diff, -32768, 32767);
                            coefficient = std::int16_t(
                                std::clamp(plane.predictor * (1 << al), -32768, 32767));
                            return true;
                        });
}

// The scan whose SOS segment (from its length field) is [segment, end of segment): an AC
// scan is left out; a DC refinement adds one bit to each block of its components. False for
// anything a progressive file may not hold there.
bool ReadLaterScan(j_decompress_ptr info, std::vector<Plane> &planes, const unsigned char *segment,
                   const unsigned char *end, unsigned interval)
{
    const std::size_t length = std::size_t(segment[0]) << 8 | segment[1];
    if (length < 8)
        return false;
    const unsigned count = segment[2];
    if (count < 1 || count > 4 || length != 6 + 2 * std::size_t(count))
        return false;
    const unsigned char *tail = segment + 3 + 2 * count; // Ss, Se, Ah and Al
    if (tail[0] != 0)
        return true;
    const int ah = tail[2] >> 4, al = tail[2] & 15;
    if (tail[1] != 0 || ah == 0 || al != ah - 1)
        return false;
    std::vector<Plane *> scan;
    for (unsigned i = 0; i < count; ++i) {
        auto plane = std::find_if(planes.begin(), planes.end(), [&](const Plane &p) {
            return p.info->component_id == segment[3 + 2 * i];
        });
        if (plane == planes.end() || plane->al != ah
            || std::find(scan.begin(), scan.end(), &*plane) != scan.end())
            return false;
        scan.push_back(&*plane);
    }
    BitReader bits(segment + length, end);
    const bool read =
        ForEachBlock(info, scan, interval, bits, [&bits, al](Plane &, std::int16_t &coefficient) {
            const int bit = bits.Bit();
            coefficient |= std::max(bit, 0) << al;
            return bit >= 0;
        });
    for (Plane *plane : scan)
        plane->al = al;
    return read;
}

// Walks the segments after the first scan's data up to the end of the picture. A file that
// ends early keeps the DC bits read so far.
bool ReadLaterScans(j_decompress_ptr info, std::vector<Plane> &planes, const unsigned char *p,
                    const unsigned char *end)
{
    unsigned interval = info->restart_interval;
    int scans = 1;
    for (;;) {
        p = NextMarker(p, end);
        const unsigned char *code = p + 1;
        while (code < end && *code == 0xFF)
            ++code;
        if (code + 3 > end || *code == JPEG_EOI)
            return true;
        const unsigned char *segment = code + 1;
        const std::size_t length = std::size_t(segment[0]) << 8 | segment[1];
        if (length < 2 || length > std::size_t(end - segment))
            return true;
        if (*code == kSos
            && (++scans > kMaxJpegScans || !ReadLaterScan(info, planes, segment, end, interval)))
            return false;
        if (*code == kDri) {
            if (length != 4)
                return false;
            interval = unsigned(segment[2]) << 8 | segment[3];
        }
        p = segment + length;
    }
}

// The largest error in levels that missing low DC bits can make, per colour channel.
double MissingBitsError(const std::vector<Plane> &planes)
{
    std::vector<double> e;
    for (const Plane &plane : planes)
        e.push_back(((1 << plane.al) - 1) / 2.0 * plane.quant / 8.0);
    if (planes.size() == 1)
        return e[0];
    return e[0] + std::max({1.402 * e[2], 0.34414 * e[1] + 0.71414 * e[2], 1.772 * e[1]});
}

int Level(const Plane &plane, int bx, int by)
{
    const jpeg_component_info &c = *plane.info;
    bx = std::min(bx, int(c.width_in_blocks) - 1);
    by = std::min(by, int(c.height_in_blocks) - 1);
    // The DC in half steps, missing bits at half their range; as libjpeg's 1x1 IDCT.
    const int dc = plane.dc[std::size_t(by) * c.width_in_blocks + std::size_t(bx)];
    const std::int64_t doubled = 2 * std::int64_t(dc) + ((1 << plane.al) - 1);
    return int(std::clamp<std::int64_t>(128 + ((doubled * plane.quant + 8) >> 4), 0, 255));
}

QImage ToImage(j_decompress_ptr info, const std::vector<Plane> &planes)
{
    const int width = int(info->output_width), height = int(info->output_height);
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const int maxH = info->max_h_samp_factor, maxV = info->max_v_samp_factor;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int level[3];
            for (std::size_t c = 0; c < planes.size(); ++c) {
                const jpeg_component_info &ci = *planes[c].info;
                level[c] =
                    Level(planes[c], x * ci.h_samp_factor / maxH, y * ci.v_samp_factor / maxV);
            }
            if (planes.size() == 1) {
                line[x] = qRgb(level[0], level[0], level[0]);
                continue;
            }
            // libjpeg's fixed-point YCbCr to RGB.
            const int cb = level[1] - 128, cr = level[2] - 128;
            line[x] =
                qRgb(std::clamp(level[0] + ((91881 * cr + 32768) >> 16), 0, 255),
                     std::clamp(level[0] + ((-22554 * cb - 46802 * cr + 32768) >> 16), 0, 255),
                     std::clamp(level[0] + ((116130 * cb + 32768) >> 16), 0, 255));
        }
    }
    return image;
}

} // namespace

const unsigned char *NextMarker(const unsigned char *p, const unsigned char *end)
{
    while (p < end) {
        p = static_cast<const unsigned char *>(std::memchr(p, 0xFF, std::size_t(end - p)));
        if (p == nullptr)
            return end;
        const unsigned char *code = p + 1;
        while (code < end && *code == 0xFF)
            ++code;
        if (code < end && *code != 0 && (*code < JPEG_RST0 || *code > JPEG_RST0 + 7))
            return p;
        p = code + 1;
    }
    return end;
}

QImage DecodeDcScans(j_decompress_ptr info, double maxError)
{
    const int n = info->num_components;
    const bool colours = n == 3 && info->jpeg_color_space == JCS_YCbCr;
    if (!info->progressive_mode || info->arith_code || info->data_precision != 8
        || (n != 1 && !colours) || info->comps_in_scan != n || info->Ss != 0 || info->Se != 0
        || info->Ah != 0 || info->Al > 13 || info->min_DCT_scaled_size != 1)
        return {};
    // Every block costs at least one bit: more blocks than bits is a damaged file, which
    // libjpeg handles as it always does.
    const unsigned char *begin = info->src->next_input_byte;
    const unsigned char *end = begin + info->src->bytes_in_buffer;
    std::uint64_t blocks = 0;
    std::vector<Plane> planes(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        Plane &plane = planes[std::size_t(c)];
        plane.info = info->cur_comp_info[c];
        const JQUANT_TBL *quant = info->quant_tbl_ptrs[plane.info->quant_tbl_no & 3];
        if (plane.info != &info->comp_info[c] || quant == nullptr
            || !plane.table.Build(info->dc_huff_tbl_ptrs[plane.info->dc_tbl_no & 3]))
            return {};
        plane.quant = quant->quantval[0];
        plane.al = info->Al;
        blocks += std::uint64_t(plane.info->width_in_blocks) * plane.info->height_in_blocks;
    }
    if (blocks > std::uint64_t(end - begin) * 8)
        return {};
    for (Plane &plane : planes)
        plane.dc.resize(std::size_t(plane.info->width_in_blocks) * plane.info->height_in_blocks);
    BitReader bits(begin, end);
    if (!ReadFirstScan(info, planes, bits) || !ReadLaterScans(info, planes, begin, end)
        || MissingBitsError(planes) > maxError)
        return {};
    return ToImage(info, planes);
}

} // namespace tavrelo
