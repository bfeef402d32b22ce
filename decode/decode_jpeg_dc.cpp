// A progressive JPEG at 1/8 scale, read by us. There each block of a full-resolution
// component is one pixel, its DC coefficient, so only the DC scans of such components are
// read. Subsampled chroma is drawn by libjpeg with a 2 x 2 IDCT from 24 of its AC
// coefficients: its AC scans are decoded too, into blocks of chroma only. libjpeg would
// allocate and zero coefficients for the whole picture and Huffman-decode those scans alike.
//
// The scans are found first, then all read side by side one strip (an MCU row) at a time,
// each from where it stopped: a block's coefficients are complete once every scan has passed
// its strip, so only one strip of them is held, and it stays in the cache.
//
// The pixels equal libjpeg's (same fixed point for the IDCT and the colour conversion). In a
// file cut short, DC bits that never came are taken as half their range, where that moves a
// channel by at most a level before rounding; missing AC data stays zero, as in libjpeg.
#include "jpegdc.h"
#include "limits.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace tavrelo {

namespace {

constexpr unsigned char kSos = 0xDA; // start of scan
constexpr unsigned char kDri = 0xDD; // restart interval
constexpr unsigned char kDht = 0xC4; // Huffman tables

constexpr int kValueBits = 10; // the longest code and value found through one look-up

// A value of size bits as JPEG codes it (negative ones complemented).
constexpr int Extend(int bits, int size)
{
    return size == 0 ? 0 : bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
}

// Canonical Huffman codes: those of up to 8 bits through a table, longer ones from maxCode.
struct HuffmanTable
{
    int maxCode[18] = {};
    int offset[18] = {};
    const UINT8 *values = nullptr;
    std::uint16_t fast[256] = {}; // by the next 8 bits: length << 8 | symbol, 0 if longer
    // By the next kValueBits: value << 16 | symbol << 8 | bits taken, where the code and the
    // value of symbol & 15 bits after it fit; 0 where not.
    std::int32_t withValue[1 << kValueBits] = {};
    bool valid = false;

    // counts[1..16]: the codes of each length; values: as many symbols as codes.
    bool Build(const UINT8 *counts, const UINT8 *symbols)
    {
        std::fill(std::begin(fast), std::end(fast), 0);
        int code = 0, index = 0;
        for (int length = 1; length <= 16; ++length) {
            const int count = counts[length];
            if (code + count > (1 << length) || index + count > 256)
                return false;
            offset[length] = index - code;
            for (int i = 0; i < count && length <= 8; ++i) {
                const int first = (code + i) << (8 - length);
                for (int j = 0; j < 1 << (8 - length); ++j)
                    fast[first + j] = std::uint16_t(length << 8 | symbols[index + i]);
            }
            index += count;
            code += count;
            maxCode[length] = count > 0 ? code - 1 : -1;
            code <<= 1;
        }
        values = symbols;
        valid = true;
        for (int next = 0; next < 1 << kValueBits; ++next) {
            const int entry = fast[next >> (kValueBits - 8)];
            const int length = entry >> 8, size = entry & 15, taken = length + size;
            withValue[next] = 0;
            if (entry == 0 || taken > kValueBits)
                continue;
            const int bits = (next >> (kValueBits - taken)) & ((1 << size) - 1);
            withValue[next] =
                std::int32_t(std::uint32_t(Extend(bits, size)) << 16
                             | std::uint32_t(entry & 0xFF) << 8 | std::uint32_t(taken));
        }
        return true;
    }
    bool Build(const JHUFF_TBL *table)
    {
        return table != nullptr && Build(table->bits, table->huffval);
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
    int Bit() { return Bits(1); }
    int Bits(int n)
    {
        if (n == 0)
            return 0;
        if (count < n) {
            Fill();
            if (count < n)
                return -1;
        }
        const int v = int(buffer >> (64 - n));
        buffer <<= n;
        count -= n;
        return v;
    }
    // The next 16 bits without taking them (zeros past the end), and how many are real.
    unsigned Peek16(int *real)
    {
        if (count < 16)
            Fill();
        *real = count;
        return unsigned(buffer >> 48);
    }
    void Skip(int n)
    {
        buffer <<= n;
        count -= n;
    }
    // Skips to the restart marker that must come next; false when it does not.
    bool Restart()
    {
        buffer = 0;
        count = 0;
        while (p + 1 < stop && p[0] == 0xFF && p[1] == 0xFF)
            ++p;
        if (p + 1 >= stop || p[0] != 0xFF || p[1] < JPEG_RST0 || p[1] > JPEG_RST0 + 7)
            return false;
        p += 2;
        return true;
    }

private:
    // Stops at a marker, leaving p on it. Bits below count are zero or, after eight bytes
    // read at once, the next byte's, which p still points to.
    void Fill()
    {
        if (stop - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            word = __builtin_bswap64(word);
            // Without a 0xFF byte there is neither a marker nor a stuffed zero.
            const std::uint64_t inverted = ~word;
            if (((inverted - 0x0101010101010101) & word & 0x8080808080808080) == 0) {
                buffer |= word >> count;
                p += (63 - count) >> 3;
                count |= 56;
                return;
            }
        }
        while (count <= 56 && p < stop) {
            if (p[0] == 0xFF && (p + 1 >= stop || p[1] != 0))
                return;
            buffer |= std::uint64_t(p[0]) << (56 - count);
            p += p[0] == 0xFF ? 2 : 1;
            count += 8;
        }
    }

    const unsigned char *p;
    const unsigned char *stop;
    std::uint64_t buffer = 0; // the next bits, from the top
    int count = 0;
};

// The next symbol, or -1 when the data ends or holds no such code.
int DecodeSymbol(BitReader &bits, const HuffmanTable &table)
{
    int real = 0;
    const unsigned next = bits.Peek16(&real);
    const int entry = table.fast[next >> 8];
    if (entry != 0) {
        if ((entry >> 8) > real)
            return -1;
        bits.Skip(entry >> 8);
        return entry & 0xFF;
    }
    for (int length = 9; length <= std::min(real, 16); ++length) {
        const int code = int(next >> (16 - length));
        if (code <= table.maxCode[length]) {
            bits.Skip(length);
            return table.values[code + table.offset[length]];
        }
    }
    return -1;
}

// A value of size bits as JPEG codes it; INT32_MIN at the end.
int ReadValue(BitReader &bits, int size)
{
    if (size == 0)
        return 0;
    const int v = bits.Bits(size);
    return v < 0 ? INT32_MIN : Extend(v, size);
}

// The next symbol, or -1, and the value of its low four bits as a size after it, or
// INT32_MIN, at the end or for no such code.
int DecodeWithValue(BitReader &bits, const HuffmanTable &table, int &value)
{
    int real = 0;
    const unsigned next = bits.Peek16(&real);
    const std::int32_t entry = table.withValue[next >> (16 - kValueBits)];
    const int taken = entry & 0xFF;
    if (taken != 0 && taken <= real) {
        bits.Skip(taken);
        value = entry >> 16;
        return entry >> 8 & 0xFF;
    }
    const int symbol = DecodeSymbol(bits, table);
    value = symbol < 0 ? INT32_MIN : ReadValue(bits, symbol & 15);
    return symbol;
}

int DecodeDc(BitReader &bits, const HuffmanTable &table)
{
    int value = 0;
    const int size = DecodeWithValue(bits, table, value);
    return size < 0 || size > 11 ? INT32_MIN : value;
}

// Zigzag position to natural position, with room for runs that overshoot a damaged block.
constexpr int kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// libjpeg's reduced IDCTs read some rows and columns of a block: 0, 1, 3, 5 and 7 for 2 x 2
// output (a 5 x 5 grid), all but 4 for 4 x 4 (7 x 7). Zigzag position to grid position, or to
// the grid's last place for coefficients the IDCT never reads.
struct GridSlots
{
    int side = 0;
    std::size_t stride = 0; // coefficients kept per block, that last place included
    std::uint8_t at[64] = {};
    std::uint64_t inputs = 0; // the zigzag positions besides the DC that the IDCT reads
    constexpr GridSlots(const int (&rows)[8], int n)
        : side(n)
        , stride(std::size_t(n * n + 1))
    {
        for (int k = 0; k < 64; ++k) {
            const int row = rows[kNatural[k] / 8], column = rows[kNatural[k] % 8];
            at[k] = std::uint8_t(row < 0 || column < 0 ? n * n : row * n + column);
            if (k > 0 && at[k] != n * n)
                inputs |= std::uint64_t(1) << k;
        }
    }
};
constexpr int kRowsOf2x2[8] = {0, 1, -1, 2, -1, 3, -1, 4};
constexpr int kRowsOf4x4[8] = {0, 1, 2, 3, -1, 4, 5, 6};
constexpr GridSlots kGrid2(kRowsOf2x2, 5);
constexpr GridSlots kGrid4(kRowsOf4x4, 7);

// Sets the coefficient at zigzag position k of a block's grid, clearing the grid first if the
// block had none. Grids are left unset until then, so memory is touched only for blocks that
// have some; most blocks of chroma have none.
void SetCoefficient(std::int16_t *grid, const GridSlots &places, std::uint64_t &nonzero, int k,
                    int value)
{
    if (nonzero == 0)
        std::fill(grid, grid + places.stride, std::int16_t(0));
    grid[places.at[k]] = std::int16_t(value);
    nonzero |= std::uint64_t(1) << k;
}

// One component, one strip (an MCU row) at a time: a DC per block and, where libjpeg's reduced
// IDCT of it is 2 x 2 or 4 x 4, the AC coefficients it reads with their nonzero masks
// (refinement scans need all 63 bits). Each holds one block more, for blocks coded beyond the
// component's edge. Every scan is read a strip at a time, so only the blocks of one strip are
// ever held: they stay in the cache, and memory does not grow with the picture.
struct Plane
{
    const jpeg_component_info *info = nullptr;
    HuffmanTable table;                // of the first DC scan
    int scaled = 1;                    // samples across a block: 1, 2 or 4
    const GridSlots *places = nullptr; // of the AC coefficients kept, if any
    int al = 0;                        // low DC bits still missing
    std::uint16_t quant[64] = {};
    std::size_t width = 0; // blocks across
    std::size_t rows = 0;  // block rows in a strip
    std::vector<std::int16_t> dc;
    std::vector<std::uint64_t> nonzero; // bit k for zigzag position k
    std::unique_ptr<std::int16_t[]> grids;
    std::uint64_t complete = 0; // the zigzag positions whose last bits are all in the file

    std::int16_t *Grid(std::size_t index) { return grids.get() + index * places->stride; }

    // The blocks of a strip; the one beyond them stands for those coded beyond the edge.
    std::size_t StripBlocks() const { return width * rows; }
};

// A scan, with where its reading has got to.
struct Scan
{
    enum class Kind { FirstDc, DcRefinement, Ac } kind = Kind::FirstDc;
    Plane *planes[4] = {};
    int count = 0;
    int band[4] = {}; // ss, se, ah, al
    const HuffmanTable *ac = nullptr;
    unsigned interval = 0; // restart interval
    BitReader bits;
    unsigned left = 0; // MCUs before the next restart marker
    int predictor[4] = {};
    int eobRun = 0;

    Scan(const unsigned char *begin, const unsigned char *end, unsigned restartInterval)
        : interval(restartInterval)
        , bits(begin, end)
        , left(restartInterval)
    {}

    // Before each MCU: at the end of an interval, the restart marker that must come.
    bool Restart()
    {
        if (interval == 0 || left-- > 0)
            return true;
        left = interval - 1;
        std::fill(std::begin(predictor), std::end(predictor), 0);
        eobRun = 0;
        return bits.Restart();
    }
};

// Calls visit(slot, plane, index) for every block of a scan in strip my in coding order, slot
// being the component's place in the scan and index the block's in the plane's strip, or
// StripBlocks() for one beyond its edge: an interleaved scan's MCUs hold h x v blocks of each
// component, where blocks beyond a component's edge are coded but not kept; a scan of one
// component goes block by block.
template <typename Visit>
bool ForEachBlock(j_decompress_ptr info, Scan &scan, std::size_t my, Visit visit)
{
    if (scan.count == 1) {
        Plane &plane = *scan.planes[0];
        const std::size_t first = my * plane.rows;
        const std::size_t last =
            std::min<std::size_t>(first + plane.rows, plane.info->height_in_blocks);
        for (std::size_t by = first; by < last; ++by) {
            const std::size_t row = (by - first) * plane.width;
            for (std::size_t bx = 0; bx < plane.width; ++bx)
                if (!scan.Restart() || !visit(0, plane, row + bx))
                    return false;
        }
        return true;
    }
    // The blocks of an MCU in coding order: at most 4 components of 4 x 4 blocks.
    struct Slot
    {
        int slot;
        Plane *plane;
        std::size_t hs, h, width;
        std::size_t row;    // the index of the block row's start
        std::size_t beyond; // the index of the block beyond the edge
        bool inside;        // whether the block row is inside the plane
    };
    Slot order[64];
    std::size_t n = 0;
    for (int i = 0; i < scan.count; ++i) {
        Plane *plane = scan.planes[i];
        const jpeg_component_info &c = *plane->info;
        const auto hs = std::size_t(c.h_samp_factor), vs = std::size_t(c.v_samp_factor);
        if (n + hs * vs > std::size(order))
            return false;
        for (std::size_t v = 0; v < vs; ++v) {
            const bool inside = my * vs + v < c.height_in_blocks;
            for (std::size_t h = 0; h < hs; ++h)
                order[n++] = {
                    i, plane, hs, h, plane->width, v * plane->width, plane->StripBlocks(), inside};
        }
    }
    const int mcuWidth = info->max_h_samp_factor * DCTSIZE;
    const auto across =
        std::size_t((info->image_width + unsigned(mcuWidth) - 1) / unsigned(mcuWidth));
    for (std::size_t mx = 0; mx < across; ++mx) {
        if (!scan.Restart())
            return false;
        for (const Slot *slot = order; slot < order + n; ++slot) {
            const std::size_t bx = mx * slot->hs + slot->h;
            const std::size_t index =
                slot->inside && bx < slot->width ? slot->row + bx : slot->beyond;
            if (!visit(slot->slot, *slot->plane, index))
                return false;
        }
    }
    return true;
}

// Refines the coefficients at the zigzag positions in left, nonzero already, by one bit each,
// in order. The bits are looked at up to 16 at once, and applied without branching on them.
bool Refine(BitReader &bits, std::int16_t *block, const GridSlots &places, std::uint64_t left,
            int al)
{
    while (left != 0) {
        int real = 0;
        const unsigned next = bits.Peek16(&real);
        int used = 0;
        for (; left != 0 && used < 16; ++used, left &= left - 1) {
            std::int16_t &c = block[places.at[std::countr_zero(left)]];
            const int add = (c & (1 << al)) == 0 ? int(next >> (15 - used) & 1) << al : 0;
            c = std::int16_t(c >= 0 ? c + add : c - add);
        }
        if (used > real)
            return false;
        bits.Skip(used);
    }
    return true;
}

// The zigzag positions [k, se].
std::uint64_t Band(int k, int se)
{
    const std::uint64_t upTo = se >= 63 ? ~std::uint64_t(0) : (std::uint64_t(1) << (se + 1)) - 1;
    return k > 63 ? 0 : upTo & ~std::uint64_t(0) << k;
}

// Set bits and the place of each in every byte, for finding the n-th set bit of a word
// without a popcount instruction, which the target need not have.
struct ByteBits
{
    std::uint8_t count[256] = {};
    std::uint8_t place[256][8] = {};
    constexpr ByteBits()
    {
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                if (b >> i & 1)
                    place[b][count[b]++] = std::uint8_t(i);
    }
};
constexpr ByteBits kByteBits;

// The position of the set bit of x with n set bits below it, or 64.
int NthSetBit(std::uint64_t x, int n)
{
    if (n == 0)
        return x == 0 ? 64 : std::countr_zero(x);
    for (int at = 0; at < 64 && x != 0; at += 8, x >>= 8) {
        const auto byte = unsigned(x & 0xFF);
        if (n < kByteBits.count[byte])
            return at + kByteBits.place[byte][n];
        n -= kByteBits.count[byte];
    }
    return 64;
}

// Refines the nonzero coefficients of [k, se] until the zeros-th zero one after k (or se);
// k ends on that zero one, or past se.
bool RefineNonzero(BitReader &bits, std::int16_t *block, const GridSlots &places,
                   std::uint64_t nonzero, int &k, int se, int al, int zeros)
{
    const std::uint64_t band = Band(k, se);
    const int zero = NthSetBit(~nonzero & band, zeros);
    const int stop = zero < 64 ? zero : se + 1;
    const std::uint64_t before = stop >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << stop) - 1;
    if (!Refine(bits, block, places, nonzero & band & before, al))
        return false;
    k = stop;
    return true;
}

// Refines every nonzero coefficient of [k, se], as inside a run of empty blocks.
bool RefineAll(BitReader &bits, std::int16_t *block, const GridSlots &places, std::uint64_t nonzero,
               int k, int se, int al)
{
    return Refine(bits, block, places, nonzero & Band(k, se), al);
}

// One block of an AC scan, as the standard's progressive decoding of a band [ss, se].
bool ReadAc(BitReader &bits, const HuffmanTable &table, const Plane &plane, std::int16_t *block,
            std::uint64_t &nonzero, int &eobRun, const int band[4]) // ss, se, ah, al
{
    const GridSlots &places = *plane.places;
    const int ss = band[0], se = band[1], ah = band[2], al = band[3];
    int k = ss;
    if (ah == 0) {
        if (eobRun > 0) {
            --eobRun;
            return true;
        }
        for (; k <= se; ++k) {
            int v = 0;
            const int symbol = DecodeWithValue(bits, table, v);
            if (symbol < 0)
                return false;
            const int run = symbol >> 4, size = symbol & 15;
            if (size == 0 && run < 15) {
                const int extra = run > 0 ? bits.Bits(run) : 0;
                if (extra < 0)
                    return false;
                eobRun = (1 << run) + extra - 1;
                return true;
            }
            k += run;
            if (k > se || v == INT32_MIN)
                return false;
            if (size > 0)
                SetCoefficient(block, places, nonzero, k, std::clamp(v * (1 << al), -32768, 32767));
        }
        return true;
    }
    while (eobRun == 0 && k <= se) {
        const int symbol = DecodeSymbol(bits, table);
        if (symbol < 0)
            return false;
        int run = symbol >> 4, value = 0;
        if ((symbol & 15) != 0) {
            const int bit = bits.Bit();
            if (bit < 0)
                return false;
            value = bit != 0 ? 1 << al : -(1 << al);
        } else if (run < 15) {
            const int extra = run > 0 ? bits.Bits(run) : 0;
            if (extra < 0)
                return false;
            eobRun = (1 << run) + extra;
            break;
        }
        if (!RefineNonzero(bits, block, places, nonzero, k, se, al, run) || (value != 0 && k > se))
            return false;
        if (value != 0)
            SetCoefficient(block, places, nonzero, k, value);
        ++k;
    }
    if (eobRun > 0) {
        if (!RefineAll(bits, block, places, nonzero, k, se, al))
            return false;
        --eobRun;
    }
    return true;
}

// The blocks of strip my in one scan: the first DC scan sets each DC, a DC refinement adds one
// bit to each, an AC scan adds to the coefficients kept.
bool ReadStrip(j_decompress_ptr info, Scan &scan, std::size_t my)
{
    BitReader &bits = scan.bits;
    const int al = scan.band[3];
    switch (scan.kind) {
    case Scan::Kind::FirstDc:
        return ForEachBlock(info, scan, my, [&](int slot, Plane &plane, std::size_t index) {
            const int diff = DecodeDc(bits, plane.table);
            if (diff == INT32_MIN)
                return false;
            // Real DC values stay far inside; damaged data must not overflow.
            int &predictor = scan.predictor[slot];
            predictor = std::clamp(predictor + diff, -32768, 32767);
            plane.dc[index] = std::int16_t(std::clamp(predictor * (1 << al), -32768, 32767));
            return true;
        });
    case Scan::Kind::DcRefinement:
        return ForEachBlock(info, scan, my, [&](int, Plane &plane, std::size_t index) {
            const int bit = bits.Bit();
            std::int16_t &dc = plane.dc[index];
            dc = std::int16_t(dc | std::max(bit, 0) << al);
            return bit >= 0;
        });
    case Scan::Kind::Ac:
        break;
    }
    // Blocks inside a run of empty ones need no call, unless refined.
    const std::uint64_t refined = scan.band[2] == 0 ? 0 : Band(scan.band[0], scan.band[1]);
    return ForEachBlock(info, scan, my, [&](int, Plane &plane, std::size_t index) {
        std::uint64_t &nonzero = plane.nonzero[index];
        if (scan.eobRun > 0 && (nonzero & refined) == 0) {
            --scan.eobRun;
            return true;
        }
        return ReadAc(bits, *scan.ac, plane, plane.Grid(index), nonzero, scan.eobRun, scan.band);
    });
}

// Huffman tables as scans come: one that a scan uses is never changed, a new one takes its
// place, so that each scan keeps the tables of its own time. At most one per scan besides
// the four current ones.
struct Tables
{
    std::vector<std::unique_ptr<HuffmanTable>> all;
    HuffmanTable *ac[4] = {};
    bool used[4] = {};

    HuffmanTable &Define(int slot)
    {
        if (ac[slot] == nullptr || used[slot]) {
            all.push_back(std::make_unique<HuffmanTable>());
            ac[slot] = all.back().get();
            used[slot] = false;
        }
        return *ac[slot];
    }
};

// The scan whose SOS segment (from its length field) is [segment, end of segment), added to
// scans unless it is an AC scan of a component whose IDCT reads only the DC. False for
// anything a progressive file may not hold there.
bool AddScan(std::vector<Plane> &planes, Tables &tables, unsigned interval,
             const unsigned char *segment, const unsigned char *end, std::vector<Scan> &scans)
{
    const std::size_t length = std::size_t(segment[0]) << 8 | segment[1];
    if (length < 8)
        return false;
    const unsigned count = segment[2];
    if (count < 1 || count > 4 || length != 6 + 2 * std::size_t(count))
        return false;
    const unsigned char *tail = segment + 3 + 2 * count; // Ss, Se, Ah and Al
    Scan scan(segment + length, end, interval);
    scan.band[0] = tail[0], scan.band[1] = tail[1];
    scan.band[2] = tail[2] >> 4, scan.band[3] = tail[2] & 15;
    const int *band = scan.band;
    for (unsigned i = 0; i < count; ++i) {
        auto plane = std::find_if(planes.begin(), planes.end(), [&](const Plane &p) {
            return p.info->component_id == segment[3 + 2 * i];
        });
        if (plane == planes.end()
            || std::find(scan.planes, scan.planes + i, &*plane) != scan.planes + i)
            return false;
        scan.planes[i] = &*plane;
    }
    scan.count = int(count);
    if (band[0] != 0) {
        Plane &plane = *scan.planes[0];
        const int slot = segment[4] & 3;
        if (count != 1 || band[1] > 63 || band[0] > band[1] || band[3] > 13
            || (band[2] != 0 && band[2] != band[3] + 1) || tables.ac[slot] == nullptr
            || !tables.ac[slot]->valid)
            return false;
        if (plane.places == nullptr)
            return true;
        if (band[3] == 0)
            plane.complete |= Band(band[0], band[1]);
        scan.kind = Scan::Kind::Ac;
        scan.ac = tables.ac[slot];
        tables.used[slot] = true;
        scans.push_back(scan);
        return true;
    }
    const int ah = band[2], al = band[3];
    if (band[1] != 0 || ah == 0 || al != ah - 1)
        return false;
    for (int i = 0; i < scan.count; ++i)
        if (scan.planes[i]->al != ah)
            return false;
    for (int i = 0; i < scan.count; ++i)
        scan.planes[i]->al = al;
    scan.kind = Scan::Kind::DcRefinement;
    scans.push_back(scan);
    return true;
}

// The AC tables of a DHT segment (from its length field).
bool ReadTables(const unsigned char *segment, std::size_t length, Tables &tables)
{
    std::size_t at = 2;
    while (at < length) {
        if (at + 17 > length)
            return false;
        const unsigned char *counts = segment + at; // counts[0] is the class and number
        std::size_t symbols = 0;
        for (int i = 1; i <= 16; ++i)
            symbols += counts[i];
        if (at + 17 + symbols > length || (counts[0] & 0xEC) != 0)
            return false;
        if ((counts[0] & 0x10) != 0 && !tables.Define(counts[0] & 3).Build(counts, counts + 17))
            return false;
        at += 17 + symbols;
    }
    return true;
}

// Walks the segments after the first scan's data up to the end of the picture, adding the
// scans to read. A file that ends early keeps the scans it has whole; one cut inside a scan
// fails as its bits run out.
bool FindLaterScans(j_decompress_ptr info, std::vector<Plane> &planes, Tables &tables,
                    const unsigned char *p, const unsigned char *end, std::vector<Scan> &scans)
{
    unsigned interval = info->restart_interval;
    for (int i = 0; i < 4; ++i)
        if (info->ac_huff_tbl_ptrs[i] != nullptr
            && !tables.Define(i).Build(info->ac_huff_tbl_ptrs[i]))
            return false;
    int count = 1;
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
            && (++count > kMaxJpegScans || !AddScan(planes, tables, interval, segment, end, scans)))
            return false;
        if (*code == kDht && !ReadTables(segment, length, tables))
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
        e.push_back(((1 << plane.al) - 1) / 2.0 * plane.quant[0] / 8.0);
    if (planes.size() == 1)
        return e[0];
    return e[0] + std::max({1.402 * e[2], 0.34414 * e[1] + 0.71414 * e[2], 1.772 * e[1]});
}

int Clamp255(std::int64_t v)
{
    return int(std::clamp<std::int64_t>(v, 0, 255));
}

// The DC dequantized, missing bits at half their range, doubled.
std::int64_t DoubledDc(const Plane &plane, std::int16_t dc)
{
    return (2 * std::int64_t(dc) + ((1 << plane.al) - 1)) * plane.quant[0];
}

// libjpeg's 2 x 2 IDCT (of an 8 x 8 block reduced) over the grid, in its fixed point (13
// constant bits, 2 pass bits). quant: the grid's quantisation steps. Writes out[0..1] and
// out[width..width + 1].
void Idct2x2(const std::int16_t *grid, std::int64_t dc, const std::int32_t *quant,
             std::uint8_t *out, std::size_t width)
{
    constexpr std::int64_t k7 = -5906, k5 = 6967, k3 = -10426, k1 = 29692;
    std::int64_t work[2][5];
    for (int col = 0; col < 5; ++col) {
        const std::int16_t *x = grid + col;
        const std::int64_t top = col == 0 ? dc : std::int64_t(x[0]) * quant[col];
        if ((x[5] | x[10] | x[15] | x[20]) == 0) {
            work[0][col] = work[1][col] = top * 4;
            continue;
        }
        const std::int64_t odds =
            std::int64_t(x[20]) * quant[20 + col] * k7 + std::int64_t(x[15]) * quant[15 + col] * k5
            + std::int64_t(x[10]) * quant[10 + col] * k3 + std::int64_t(x[5]) * quant[5 + col] * k1;
        const std::int64_t even = top * (1 << 15);
        work[0][col] = (even + odds + (1 << 12)) >> 13;
        work[1][col] = (even - odds + (1 << 12)) >> 13;
    }
    for (int row = 0; row < 2; ++row) {
        const std::int64_t *w = work[row];
        std::uint8_t *line = out + std::size_t(row) * width;
        if ((w[1] | w[2] | w[3] | w[4]) == 0) {
            line[0] = line[1] = std::uint8_t(Clamp255(128 + ((w[0] + 16) >> 5)));
            continue;
        }
        const std::int64_t even = w[0] * (1 << 15);
        const std::int64_t odds = w[4] * k7 + w[3] * k5 + w[2] * k3 + w[1] * k1;
        line[0] = std::uint8_t(Clamp255(128 + ((even + odds + (1 << 19)) >> 20)));
        line[1] = std::uint8_t(Clamp255(128 + ((even - odds + (1 << 19)) >> 20)));
    }
}

// libjpeg's 4 x 4 IDCT (of an 8 x 8 block reduced) over the 7 x 7 grid, in its fixed point (13
// constant bits, 2 pass bits). quant: the grid's quantisation steps. Writes 4 x 4 samples at
// out, rows width apart.
void Idct4x4(const std::int16_t *grid, std::int64_t dc, const std::int32_t *quant,
             std::uint8_t *out, std::size_t width)
{
    // One pass: the four outputs of the inputs at grid places 0, 1, 2, 3, 5, 6 and 7 (of
    // rows or columns 0, 1, 2, 3, 5, 6 and 7), before the final shift.
    auto pass = [](std::int64_t x0, std::int64_t x1, std::int64_t x2, std::int64_t x3,
                   std::int64_t x5, std::int64_t x6, std::int64_t x7, std::int64_t out4[4]) {
        const std::int64_t even0 = x0 * (1 << 14);
        const std::int64_t even2 = x2 * 15137 - x6 * 6270;
        const std::int64_t odd0 = -x7 * 1730 + x5 * 11893 - x3 * 17799 + x1 * 8697;
        const std::int64_t odd2 = -x7 * 4176 - x5 * 4926 + x3 * 7373 + x1 * 20995;
        out4[0] = even0 + even2 + odd2;
        out4[3] = even0 + even2 - odd2;
        out4[1] = even0 - even2 + odd0;
        out4[2] = even0 - even2 - odd0;
    };
    std::int64_t work[4][7];
    for (int col = 0; col < 7; ++col) {
        const std::int16_t *x = grid + col;
        auto at = [&](int row) { return std::int64_t(x[7 * row]) * quant[7 * row + col]; };
        const std::int64_t top = col == 0 ? dc : at(0);
        if ((x[7] | x[14] | x[21] | x[28] | x[35] | x[42]) == 0) {
            work[0][col] = work[1][col] = work[2][col] = work[3][col] = top * 4;
            continue;
        }
        std::int64_t o[4];
        pass(top, at(1), at(2), at(3), at(4), at(5), at(6), o);
        for (int row = 0; row < 4; ++row)
            work[row][col] = (o[row] + (1 << 11)) >> 12;
    }
    for (int row = 0; row < 4; ++row) {
        const std::int64_t *w = work[row];
        std::uint8_t *line = out + std::size_t(row) * width;
        if ((w[1] | w[2] | w[3] | w[4] | w[5] | w[6]) == 0) {
            const auto level = std::uint8_t(Clamp255(128 + ((w[0] + 16) >> 5)));
            std::fill(line, line + 4, level);
            continue;
        }
        std::int64_t o[4];
        pass(w[0], w[1], w[2], w[3], w[4], w[5], w[6], o);
        for (int i = 0; i < 4; ++i)
            line[i] = std::uint8_t(Clamp255(128 + ((o[i] + (1 << 18)) >> 19)));
    }
}

// libjpeg's fixed-point YCbCr to RGB, by table.
class YccToRgb
{
public:
    YccToRgb()
    {
        for (int i = 0; i < 256; ++i) {
            const int c = i - 128;
            crR[i] = (91881 * c + 32768) >> 16;
            cbB[i] = (116130 * c + 32768) >> 16;
            cbG[i] = -22554 * c + 32768;
            crG[i] = -46802 * c;
        }
        for (int i = 0; i < int(sizeof limit); ++i)
            limit[i] = std::uint8_t(std::clamp(i - kOffset, 0, 255));
    }
    void Row(const std::uint8_t *y, const std::uint8_t *cb, const std::uint8_t *cr, QRgb *out,
             int width) const
    {
        for (int x = 0; x < width; ++x) {
            const int base = y[x] + kOffset;
            out[x] = qRgb(limit[base + crR[cr[x]]], limit[base + ((cbG[cb[x]] + crG[cr[x]]) >> 16)],
                          limit[base + cbB[cb[x]]]);
        }
    }

private:
    static constexpr int kOffset = 384; // beyond the largest chroma term, 227
    int crR[256], cbB[256], cbG[256], crG[256];
    std::uint8_t limit[1024];
};

// The samples of a plane's strip: scaled x scaled per block, rows blocks down.
void StripSamples(const Plane &plane, const std::int32_t *quant, std::size_t rows,
                  std::uint8_t *samples)
{
    const std::size_t across = plane.width;
    const std::size_t s = std::size_t(plane.scaled), width = across * s;
    const GridSlots *places = plane.places;
    for (std::size_t by = 0; by < rows; ++by)
        for (std::size_t bx = 0; bx < across; ++bx) {
            const std::size_t index = by * across + bx;
            std::uint8_t *out = samples + by * s * width + bx * s;
            // The DC in half steps; as libjpeg's 1x1 IDCT.
            const std::int64_t dc = DoubledDc(plane, plane.dc[index]);
            if (s == 1) {
                *out = std::uint8_t(Clamp255(128 + ((dc + 8) >> 4)));
            } else if (places == nullptr || (plane.nonzero[index] & places->inputs) == 0) {
                const auto level = std::uint8_t(Clamp255(128 + ((dc + 8) >> 4)));
                for (std::size_t y = 0; y < s; ++y)
                    std::fill(out + y * width, out + y * width + s, level);
            } else if (s == 2) {
                Idct2x2(plane.grids.get() + index * places->stride, dc / 2, quant, out, width);
            } else {
                Idct4x4(plane.grids.get() + index * places->stride, dc / 2, quant, out, width);
            }
        }
}

// Reads every scan a strip at a time and draws each strip once its blocks are complete.
QImage ReadStrips(j_decompress_ptr info, std::vector<Plane> &planes, std::vector<Scan> &scans)
{
    const int width = int(info->output_width), height = int(info->output_height);
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Samples across and down the largest component's blocks: the rows of a strip.
    const int maxH = info->max_h_samp_factor * info->min_DCT_scaled_size;
    const int maxV = info->max_v_samp_factor * info->min_DCT_scaled_size;
    struct Strip
    {
        std::vector<std::uint8_t> samples; // of the plane's strip
        std::size_t stride = 0;
        // Each output column's sample column, replicated where coarser, as libjpeg upsamples
        // without smoothing; none where they are the same.
        std::vector<std::size_t> columns;
        std::int32_t quant[64] = {}; // by grid place
    };
    std::vector<Strip> strips(planes.size());
    for (std::size_t c = 0; c < planes.size(); ++c) {
        Plane &plane = planes[c];
        Strip &strip = strips[c];
        const std::size_t blocks = plane.StripBlocks() + 1;
        plane.dc.resize(blocks);
        if (plane.places != nullptr) {
            plane.nonzero.resize(blocks);
            plane.grids =
                std::make_unique_for_overwrite<std::int16_t[]>(blocks * plane.places->stride);
            for (int k = 0; k < 64; ++k)
                strip.quant[plane.places->at[k]] = plane.quant[kNatural[k]];
        }
        const int s = plane.scaled, w = int(plane.width) * s;
        strip.stride = std::size_t(w);
        strip.samples.resize(strip.stride * plane.rows * std::size_t(s));
        std::vector<std::size_t> &sx = strip.columns;
        sx.resize(std::size_t(width));
        bool same = true;
        for (int x = 0; x < width; ++x) {
            sx[std::size_t(x)] =
                std::size_t(std::min(x * plane.info->h_samp_factor * s / maxH, w - 1));
            same = same && sx[std::size_t(x)] == std::size_t(x);
        }
        if (same)
            sx.clear();
    }
    const YccToRgb ycc;
    std::vector<std::uint8_t> spare(planes.size() * std::size_t(width));
    const int mcuHeight = info->max_v_samp_factor * DCTSIZE;
    const auto down =
        std::size_t((info->image_height + unsigned(mcuHeight) - 1) / unsigned(mcuHeight));
    for (std::size_t my = 0; my < down; ++my) {
        for (Plane &plane : planes)
            if (plane.places != nullptr)
                std::fill(plane.nonzero.begin(), plane.nonzero.end(), 0);
        for (Scan &scan : scans)
            if (!ReadStrip(info, scan, my))
                return {};
        for (std::size_t c = 0; c < planes.size(); ++c) {
            const Plane &plane = planes[c];
            const std::size_t first = my * plane.rows, all = plane.info->height_in_blocks;
            const std::size_t rows = first < all ? std::min(plane.rows, all - first) : 0;
            StripSamples(plane, strips[c].quant, rows, strips[c].samples.data());
        }
        const int top = int(my) * maxV;
        for (int y = top; y < std::min(top + maxV, height); ++y) {
            const std::uint8_t *lines[4] = {};
            for (std::size_t c = 0; c < planes.size(); ++c) {
                const jpeg_component_info &ci = *planes[c].info;
                const int s = planes[c].scaled;
                const int sy =
                    std::min(y * ci.v_samp_factor * s / maxV, int(ci.height_in_blocks) * s - 1);
                const Strip &strip = strips[c];
                lines[c] = strip.samples.data()
                           + std::size_t(sy - int(my) * ci.v_samp_factor * s) * strip.stride;
                if (strip.columns.empty())
                    continue;
                std::uint8_t *line = &spare[c * std::size_t(width)];
                for (std::size_t x = 0; x < std::size_t(width); ++x)
                    line[x] = lines[c][strip.columns[x]];
                lines[c] = line;
            }
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
            if (planes.size() == 1) {
                for (int x = 0; x < width; ++x)
                    out[x] = qRgb(lines[0][x], lines[0][x], lines[0][x]);
            } else {
                ycc.Row(lines[0], lines[1], lines[2], out, width);
            }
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

QImage DecodeProgressiveReduced(j_decompress_ptr info, double maxError)
{
    const int n = info->num_components;
    const bool colours = n == 3 && info->jpeg_color_space == JCS_YCbCr;
    if (!info->progressive_mode || info->arith_code || info->data_precision != 8
        || (n != 1 && !colours) || info->comps_in_scan != n || info->Ss != 0 || info->Se != 0
        || info->Ah != 0 || info->Al > 13 || info->min_DCT_scaled_size > 2)
        return {};
    // Every block costs at least one bit: more blocks than bits is a damaged file, which
    // libjpeg handles as it always does.
    const unsigned char *begin = info->src->next_input_byte;
    const unsigned char *end = begin + info->src->bytes_in_buffer;
    std::uint64_t blocks = 0, bytes = 0;
    std::vector<Plane> planes(static_cast<std::size_t>(n));
    std::vector<Scan> scans{Scan(begin, end, info->restart_interval)};
    Scan &first = scans[0];
    first.count = n;
    first.band[3] = info->Al;
    for (int c = 0; c < n; ++c) {
        Plane &plane = planes[std::size_t(c)];
        first.planes[c] = &plane;
        plane.info = info->cur_comp_info[c];
        const JQUANT_TBL *quant = info->quant_tbl_ptrs[plane.info->quant_tbl_no & 3];
        if (plane.info != &info->comp_info[c] || quant == nullptr
            || !plane.table.Build(info->dc_huff_tbl_ptrs[plane.info->dc_tbl_no & 3]))
            return {};
        std::copy(quant->quantval, quant->quantval + 64, plane.quant);
        plane.al = info->Al;
        plane.scaled = plane.info->DCT_scaled_size;
        // Coarser than the picture: libjpeg replicates only without smooth upsampling.
        const bool replicated = plane.info->h_samp_factor * plane.scaled
                                    < info->max_h_samp_factor * info->min_DCT_scaled_size
                                || plane.info->v_samp_factor * plane.scaled
                                       < info->max_v_samp_factor * info->min_DCT_scaled_size;
        if (plane.scaled > 4 || (replicated && info->do_fancy_upsampling))
            return {};
        if (plane.scaled > 1)
            plane.places = plane.scaled == 2 ? &kGrid2 : &kGrid4;
        plane.width = plane.info->width_in_blocks;
        plane.rows = std::size_t(plane.info->v_samp_factor);
        blocks += std::uint64_t(plane.info->width_in_blocks) * plane.info->height_in_blocks;
        const std::uint64_t strip = plane.StripBlocks() + 1;
        bytes += strip
                 * (sizeof(std::int16_t) + std::uint64_t(plane.scaled * plane.scaled)
                    + (plane.places != nullptr
                           ? sizeof(std::uint64_t) + plane.places->stride * sizeof(std::int16_t)
                           : 0));
    }
    if (blocks > std::uint64_t(end - begin) * 8 || bytes > std::uint64_t(kMaxJpegLibraryBytes))
        return {};
    Tables tables;
    if (!FindLaterScans(info, planes, tables, begin, end, scans)
        || MissingBitsError(planes) > maxError)
        return {};
    // At 1/4 every component's AC coefficients count: libjpeg would smooth blocks whose low
    // bits are missing.
    if (info->min_DCT_scaled_size == 2)
        for (const Plane &plane : planes)
            if ((plane.complete & plane.places->inputs) != plane.places->inputs)
                return {};
    return ReadStrips(info, planes, scans);
}

} // namespace tavrelo
