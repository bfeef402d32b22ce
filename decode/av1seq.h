#pragma once
// The largest picture an AV1 sequence header declares, read before libaom sees it: libaom
// sizes its frames from max_frame_width and max_frame_height, which a hostile AVIF may set
// far beyond the image's ispe property and its own data.

#include <cstddef>
#include <optional>

namespace tavrelo {

struct Av1Size
{
    long width = 0;
    long height = 0;
};

// obu: one OBU with its header, in the low-overhead form AVIF stores (av1C's configOBUs, an
// item's data). nullopt when it is not a sequence header or ends before the size.
std::optional<Av1Size> Av1SequenceSize(const unsigned char *obu, std::size_t length);

// The length of the OBU at the start of data, header and size field included; 0 when its
// header or size does not fit in length. An OBU without a size field runs to the end.
std::size_t Av1ObuLength(const unsigned char *data, std::size_t length);

} // namespace tavrelo
