// The first DC scan of a progressive JPEG, read by us: at 1/8 scale each block is one pixel,
// its DC coefficient, so a thumbnail needs nothing else. libjpeg would allocate and zero the
// coefficients of the whole picture and Huffman-decode every scan first.
//
// Differences from libjpeg's full decode at 1/8: the low bits that later DC scans refine are
// taken as half their range, and subsampled chroma is one value per block, where libjpeg
// draws a 2 x 2 IDCT from its lowest AC coefficients. Over a thumbnail pixel the latter
// averages out; the bound on the former is checked from the quantisation tables.
#include "jpegdc.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavrelo {

namespace {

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
    std::vector<std::int16_t> dc; // one per block, width_in_blocks per row
};

// The scan's MCUs: each holds h x v blocks of every component; blocks beyond a component's
// edge are coded but not kept.
bool ReadScan(j_decompress_ptr info, std::vector<Plane> &planes, BitReader &bits)
{
    const int mcuWidth = info->max_h_samp_factor * DCTSIZE;
    const int mcuHeight = info->max_v_samp_factor * DCTSIZE;
    const auto across = int((info->image_width + mcuWidth - 1) / mcuWidth);
    const auto down = int((info->image_height + mcuHeight - 1) / mcuHeight);
    const unsigned interval = info->restart_interval;
    unsigned left = interval;
    for (int my = 0; my < down; ++my)
        for (int mx = 0; mx < across; ++mx) {
            if (interval > 0 && left-- == 0) {
                if (!bits.Restart())
                    return false;
                left = interval - 1;
                for (Plane &plane : planes)
                    plane.predictor = 0;
            }
            for (Plane &plane : planes) {
                const jpeg_component_info &c = *plane.info;
                for (int v = 0; v < c.v_samp_factor; ++v)
                    for (int h = 0; h < c.h_samp_factor; ++h) {
                        const int diff = DecodeDc(bits, plane.table);
                        if (diff == INT32_MIN)
                            return false;
                        // Real DC values stay far inside; damaged data must not overflow.
                        plane.predictor = std::clamp(plane.predictor + diff, -32768, 32767);
                        const int bx = mx * c.h_samp_factor + h, by = my * c.v_samp_factor + v;
                        if (bx < int(c.width_in_blocks) && by < int(c.height_in_blocks))
                            plane.dc[std::size_t(by) * c.width_in_blocks + std::size_t(bx)] =
                                std::int16_t(plane.predictor);
                    }
            }
        }
    return true;
}

// The largest error in levels that the missing low DC bits can make, per colour channel.
double MissingBitsError(j_decompress_ptr info, const std::vector<Plane> &planes)
{
    std::vector<double> e;
    for (const Plane &plane : planes)
        e.push_back(((1 << info->Al) - 1) / 2.0 * plane.quant / 8.0);
    if (planes.size() == 1)
        return e[0];
    return e[0] + std::max({1.402 * e[2], 0.34414 * e[1] + 0.71414 * e[2], 1.772 * e[1]});
}

int Level(const Plane &plane, int al, int bx, int by)
{
    const jpeg_component_info &c = *plane.info;
    bx = std::min(bx, int(c.width_in_blocks) - 1);
    by = std::min(by, int(c.height_in_blocks) - 1);
    // The DC in half steps, the missing bits at half their range; as libjpeg's 1x1 IDCT.
    const int dc = plane.dc[std::size_t(by) * c.width_in_blocks + std::size_t(bx)];
    const std::int64_t doubled = std::int64_t(dc) * (2 << al) + ((1 << al) - 1);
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
                level[c] = Level(planes[c], info->Al, x * ci.h_samp_factor / maxH,
                                 y * ci.v_samp_factor / maxV);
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

QImage DecodeFirstDcScan(j_decompress_ptr info, double maxError)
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
    const std::size_t bytes = info->src->bytes_in_buffer;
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
        blocks += std::uint64_t(plane.info->width_in_blocks) * plane.info->height_in_blocks;
    }
    if (blocks > std::uint64_t(bytes) * 8 || MissingBitsError(info, planes) > maxError)
        return {};
    for (Plane &plane : planes)
        plane.dc.resize(std::size_t(plane.info->width_in_blocks) * plane.info->height_in_blocks);
    BitReader bits(begin, begin + bytes);
    if (!ReadScan(info, planes, bits))
        return {};
    return ToImage(info, planes);
}

} // namespace tavrelo
