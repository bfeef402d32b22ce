#pragma once
// The compact form of a decoded thumbnail kept in memory: JPEG with full chroma (4:4:4) at a
// quality where a photo's thumbnail comes back visually unchanged (PSNR of 41 dB or more on
// photos at 100 x 75, about 7 KB there). Only bytes made by CompressThumb are expected
// back; anything else yields a null image, never a crash.
// Thread-safe: no state is shared between calls.

#include <QByteArray>
#include <QImage>

namespace tavrelo {

// JPEG quality of the compact form.
inline constexpr int kCompactThumbQuality = 97;

// The compact form of an opaque picture (alpha is ignored); empty for a null image.
QByteArray CompressThumb(const QImage &image);
// The picture back in QImage::Format_RGB32; null when bytes are not a compact form.
QImage ExpandThumb(const QByteArray &bytes);

} // namespace tavrelo
