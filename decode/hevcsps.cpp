/*
 * Reads a sequence parameter set just as far as its picture size. The size has no fixed position,
 * so HevcSpsSize steps through the fields before it in stream order, and a wrong width for one of
 * them would shift all that follow. Bits hands out the bits and drops the emulation prevention
 * bytes underneath, so the parser can count in payload bits.
 */
#include "hevcsps.h"

#include <cstdint>

namespace tavrelo {

namespace {

constexpr unsigned kSpsType = 33;

// Bits of a NAL unit's payload, skipping the emulation prevention byte of every 00 00 03.
class Bits
{
public:
    Bits(const unsigned char *data, std::size_t length)
        : m_data(data)
        , m_length(length)
    {}

    bool Read(unsigned count, std::uint32_t *value)
    {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < count; ++i) {
            // A new byte is loaded when its first bit is wanted; bits come out highest first.
            if (m_bit == 0 && !NextByte())
                return false;
            v = v << 1 | ((m_byte >> (7 - m_bit)) & 1u);
            m_bit = (m_bit + 1) % 8;
        }
        *value = v;
        return true;
    }

    bool Skip(unsigned count)
    {
        std::uint32_t ignored = 0;
        while (count > 0) {
            // Read collects into 32 bits, so longer skips go in steps: 96 bits take three.
            const unsigned step = count < 32 ? count : 32;
            if (!Read(step, &ignored))
                return false;
            count -= step;
        }
        return true;
    }

    // Exp-Golomb, as the sizes are coded; at most 31 leading zeros.
    bool ReadUe(std::uint32_t *value)
    {
        unsigned zeros = 0;
        std::uint32_t bit = 0;
        while (true) {
            if (!Read(1, &bit))
                return false;
            if (bit)
                break;
            // With 31 zeros the largest value is 2^32 - 2, which still fits.
            if (++zeros > 31)
                return false;
        }
        // As many bits follow the 1 as zeros came before it: 00101 has two zeros and a rest of 1,
        // giving 3 + 1 = 4.
        std::uint32_t rest = 0;
        if (zeros > 0 && !Read(zeros, &rest))
            return false;
        *value = std::uint32_t((std::uint64_t(1) << zeros) - 1 + rest);
        return true;
    }

private:
    bool NextByte()
    {
        if (m_at >= m_length)
            return false;
        // 00 00 03 01 is read as 00 00 01. The count of zeros starts again after the dropped byte.
        if (m_zeros >= 2 && m_data[m_at] == 3) {
            m_zeros = 0;
            if (++m_at >= m_length)
                return false;
        }
        m_byte = m_data[m_at++];
        m_zeros = m_byte == 0 ? m_zeros + 1 : 0;
        return true;
    }

    const unsigned char *m_data;
    std::size_t m_length;
    std::size_t m_at = 0;
    unsigned m_zeros = 0;
    unsigned m_byte = 0;
    unsigned m_bit = 0;
};

} // namespace

std::optional<HevcSize> HevcSpsSize(const unsigned char *nal, std::size_t length)
{
    // The type is six bits below the top one: 0x42 gives 33.
    if (length < 2 || ((nal[0] >> 1) & 0x3f) != kSpsType)
        return std::nullopt;
    Bits bits(nal + 2, length - 2);
    std::uint32_t subLayers = 0, chroma = 0, value = 0;
    // sps_video_parameter_set_id, then sps_max_sub_layers_minus1, the nesting flag.
    if (!bits.Skip(4) || !bits.Read(3, &subLayers) || !bits.Skip(1))
        return std::nullopt;
    // profile_tier_level: the general profile and level, 96 bits.
    if (!bits.Skip(96))
        return std::nullopt;
    // subLayers comes from 3 bits, so it is at most 7 and fits these arrays. The flags are stored
    // because those of all sub-layers precede the data they announce.
    bool profile[8] = {}, level[8] = {};
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        if (!bits.Read(1, &value))
            return std::nullopt;
        profile[i] = value != 0;
        if (!bits.Read(1, &value))
            return std::nullopt;
        level[i] = value != 0;
    }
    // The flag pairs are padded to eight: two sub-layers use 4 bits and 12 are skipped.
    if (subLayers > 0 && !bits.Skip(2 * (8 - subLayers)))
        return std::nullopt;
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        if ((profile[i] && !bits.Skip(88)) || (level[i] && !bits.Skip(8)))
            return std::nullopt;
    }
    // sps_seq_parameter_set_id, chroma_format_idc (4:4:4 adds a flag), then the size.
    std::uint32_t width = 0, height = 0;
    if (!bits.ReadUe(&value) || !bits.ReadUe(&chroma) || (chroma == 3 && !bits.Skip(1))
        || !bits.ReadUe(&width) || !bits.ReadUe(&height))
        return std::nullopt;
    // The coded size, before any cropping window, which comes later in the set.
    return HevcSize{long(width), long(height)};
}

} // namespace tavrelo
