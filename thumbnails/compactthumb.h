#pragma once
// The compact form of a decoded thumbnail kept in memory: JPEG with full chroma (4:4:4) at
// quality 92 up to 100 x 100 pixels, 90 above, without its tables, which are kept once per
// quality; a byte before the JPEG data says which. Halved chroma would save little more and
// smear the colour edges that fill a small thumbnail. On photos at 100 x 75 a form is about
// 3.5 KB, made in about 80 us, and comes back at a PSNR of 40 dB on average, 34.6 dB on the
// most detailed ones; at 200 x 150, 10 KB and 41.6 dB (34.7 dB). Only bytes made by
// CompressThumb are expected back; anything else yields a null image, never a crash.
// Thread-safe: no state is shared between calls.

#include <QByteArray>
#include <QImage>

namespace tavrelo {

// The compact form of an opaque picture (alpha is ignored); empty for a null image.
QByteArray CompressThumb(const QImage &image);
// The picture back in QImage::Format_RGB32; null when bytes are not a compact form.
QImage ExpandThumb(const QByteArray &bytes);

} // namespace tavrelo
