/*
 * Parses just enough of an AV1 sequence header to learn the picture size it declares, without
 * decoding a frame. Header splits an OBU into its type and payload, and Av1SequenceSize walks that
 * payload with a Bits reader up to the size fields. Nothing in the payload says where the size
 * lies, so each field before it has to be consumed at its exact width, and a read past the end
 * gives nullopt. Av1ObuLength uses the same header parse, which lets a caller step from one OBU to
 * the next.
 */
#include "av1seq.h"

#include <cstdint>

namespace tavrelo {

namespace {

constexpr unsigned kSequenceHeader = 1;

// Bits of an OBU's payload, most significant first; reading past the end fails.
class Bits
{
public:
    Bits(const unsigned char *data, std::size_t length)
        : m_data(data)
        , m_bits(std::uint64_t(length) * 8)
    {}

    bool Read(unsigned count, std::uint32_t *value)
    {
        // m_at never passes m_bits, so the difference cannot wrap. The limit of 32 is the width of
        // the result.
        if (count > 32 || m_bits - m_at < count)
            return false;
        std::uint32_t v = 0;
        for (unsigned i = 0; i < count; ++i, ++m_at)
            v = v << 1 | ((m_data[m_at / 8] >> (7 - m_at % 8)) & 1u);
        *value = v;
        return true;
    }

    bool Skip(std::uint64_t count)
    {
        // Comparing with what is left, rather than adding count to m_at, keeps a huge count from
        // wrapping around.
        if (m_bits - m_at < count)
            return false;
        m_at += count;
        return true;
    }

    bool Flag(bool *value)
    {
        std::uint32_t v = 0;
        const bool ok = Read(1, &v);
        *value = v != 0;
        return ok;
    }

    // uvlc(): leading zeros, then as many bits; 32 or more zeros stand for 2^32 - 1 alone.
    bool SkipUvlc()
    {
        unsigned zeros = 0;
        // The loop also counts the closing one bit, which the decrement below takes off again. For
        // the bits 0 0 1 it ends with zeros at 3, corrected to 2, and two more bits are skipped.
        for (bool done = false; !done; ++zeros) {
            if (!Flag(&done))
                return false;
        }
        --zeros;
        return zeros >= 32 || Skip(zeros);
    }

private:
    const unsigned char *m_data;
    std::uint64_t m_bits;
    std::uint64_t m_at = 0;
};

// leb128(): up to eight bytes of seven bits; *used is how many it took.
bool Leb128(const unsigned char *data, std::size_t length, std::uint64_t *value, std::size_t *used)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8 && i < length; ++i) {
        // The lowest seven bits come first: 0x96 0x01 gives 22 + (1 << 7) = 150, with two bytes
        // used.
        v |= std::uint64_t(data[i] & 0x7F) << (7 * i);
        if ((data[i] & 0x80) == 0) {
            *value = v;
            *used = i + 1;
            return true;
        }
    }
    // Either the data ended or the eighth byte still announced another one.
    return false;
}

// The OBU's header: its type, and where its payload starts and how long it is.
bool Header(const unsigned char *data, std::size_t length, unsigned *type, std::size_t *start,
            std::uint64_t *size)
{
    if (length < 1 || (data[0] & 0x80) != 0) // obu_forbidden_bit
        return false;
    *type = (data[0] >> 3) & 0xF;
    // The extension flag adds a second header byte, which has to be stepped over before a size
    // field or the payload.
    const bool extension = (data[0] & 0x4) != 0, sized = (data[0] & 0x2) != 0;
    *start = extension ? 2 : 1;
    if (length < *start)
        return false;
    if (!sized) {
        *size = length - *start;
        return true;
    }
    std::size_t used = 0;
    if (!Leb128(data + *start, length - *start, size, &used))
        return false;
    *start += used;
    // Measured against the remaining bytes because start + size could wrap where std::size_t is
    // narrow. It also lets the callers convert size to std::size_t without loss.
    return *size <= length - *start;
}

} // namespace

std::size_t Av1ObuLength(const unsigned char *data, std::size_t length)
{
    unsigned type = 0;
    std::size_t start = 0;
    std::uint64_t size = 0;
    return Header(data, length, &type, &start, &size) ? start + std::size_t(size) : 0;
}

std::optional<Av1Size> Av1SequenceSize(const unsigned char *obu, std::size_t length)
{
    unsigned type = 0;
    std::size_t start = 0;
    std::uint64_t size = 0;
    if (!Header(obu, length, &type, &start, &size) || type != kSequenceHeader)
        return std::nullopt;
    Bits bits(obu + start, std::size_t(size));
    bool reduced = false;
    // seq_profile, still_picture, reduced_still_picture_header
    if (!bits.Skip(4) || !bits.Flag(&reduced))
        return std::nullopt;
    if (reduced) {
        if (!bits.Skip(5)) // seq_level_idx[0]
            return std::nullopt;
    } else {
        bool timing = false, decoderModel = false, displayDelay = false;
        std::uint32_t bufferDelayBits = 0, points = 0;
        if (!bits.Flag(&timing))
            return std::nullopt;
        // Without timing information decoderModel stays false, and the loop below then expects no
        // decoder parameters.
        if (timing) {
            // timing_info(): two 32-bit counts, equal_picture_interval and its uvlc
            bool equal = false;
            if (!bits.Skip(64) || !bits.Flag(&equal) || (equal && !bits.SkipUvlc())
                || !bits.Flag(&decoderModel))
                return std::nullopt;
            // decoder_model_info(): the buffer delay length, then 32 + 5 + 5 bits
            if (decoderModel && (!bits.Read(5, &bufferDelayBits) || !bits.Skip(42)))
                return std::nullopt;
        }
        if (!bits.Flag(&displayDelay) || !bits.Read(5, &points))
            return std::nullopt;
        // points is the number of operating points less one, so the body runs at least once and at
        // most 32 times. bufferDelayBits is stored less one as well: a value of 9 means two delays
        // of 10 bits and a flag, 21 bits in all.
        for (std::uint32_t i = 0; i <= points; ++i) {
            std::uint32_t level = 0;
            bool present = false;
            // operating_point_idc, seq_level_idx, and a tier above level 7
            if (!bits.Skip(12) || !bits.Read(5, &level) || (level > 7 && !bits.Skip(1)))
                return std::nullopt;
            // operating_parameters_info(): two delays and low_delay_mode_flag
            if (decoderModel
                && (!bits.Flag(&present) || (present && !bits.Skip(2 * (bufferDelayBits + 1) + 1))))
                return std::nullopt;
            if (displayDelay && (!bits.Flag(&present) || (present && !bits.Skip(4))))
                return std::nullopt;
        }
    }
    // Field widths and sizes are all stored less one. A widthBits of 10 makes the width 11 bits
    // long, and a stored 1919 means 1920 pixels. With at most 16 bits, neither side exceeds 65536.
    std::uint32_t widthBits = 0, heightBits = 0, width = 0, height = 0;
    if (!bits.Read(4, &widthBits) || !bits.Read(4, &heightBits) || !bits.Read(widthBits + 1, &width)
        || !bits.Read(heightBits + 1, &height))
        return std::nullopt;
    return Av1Size{long(width) + 1, long(height) + 1};
}

} // namespace tavrelo
