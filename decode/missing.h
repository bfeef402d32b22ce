#pragma once
// Why a file gave no picture. Every decode result carries one: None with a picture, one of the
// others without. Each is set where it is detected; a decoder that fails for a reason it does
// not name reports Damaged.

#include <QImage>

#include <cstdint>
#include <string_view>

namespace tavrelo {

enum class Missing : std::uint8_t {
    None,              // there is a picture
    Unsupported,       // no format we read: the content matched no probe, or the name is not a
                       // picture's and no decode was tried
    Damaged,           // damaged or incomplete data, an empty file
    Permission,        // not readable: permission denied
    Vanished,          // not readable: the file is gone
    Unreadable,        // not readable otherwise: not a regular file, a read error
    TooLarge,          // over one of the limits in limits.h (file size, pixels, memory, scans)
    TimeLimit,         // decoding took longer than kMaxDecodeMilliseconds
    DecoderFailure,    // the decoder itself failed: memory, a library refusing its setup
    UnsupportedCamera, // a camera RAW file that LibRaw cannot read (a newer camera) and that
                       // holds no preview we can read either
};

// A stable name, for logs and test messages.
std::string_view MissingName(Missing missing);

// Records reason in *why when why is given and holds no reason yet, so that the first
// detection wins over later, vaguer ones. Gives a null image, to return at once.
QImage Fail(Missing *why, Missing reason);

// The final reason of a decode into *why (when given): None with a picture; without one the
// reason found, or Damaged when no step named one.
void SettleReason(const QImage &image, Missing reason, Missing *why);

} // namespace tavrelo
