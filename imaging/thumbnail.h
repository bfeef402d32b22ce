#pragma once
// Turning a file into a thumbnail. Pure functions, safe to call from any thread.
//
// The content decides the format, never the name: JPEG, PNG, BMP, TGA, TIFF (not old-style
// JPEG), raw JPEG 2000 code streams and ICO; everything else gives nothing. JPEG and JPEG 2000
// are decoded at the smallest size that still covers `size`, EXIF/TIFF orientation is
// applied, then the picture is area-averaged to exactly `size`, ignoring the aspect ratio.
// The result is opaque (alpha flattened onto background), in QImage::Format_RGB32. A file
// that cannot be read in any way gives a null QImage. Only regular files are read (never a
// FIFO); limits.h lists the bounds on hostile files and where each is checked.

#include <QColor>
#include <QImage>
#include <QSize>

#include <cstddef>
#include <string>

namespace tavrelo {

// Opens path through its exact bytes.
QImage LoadThumbnail(const std::string &path, QSize size, QRgb background);

// The same for a file already in memory (the built-in icons, the fuzz target). With picture,
// it also hands back the picture the thumbnail was scaled from: upright, in its own
// proportions, at least size where the decoder shrinks, alpha kept; null when the thumbnail
// is. That takes the full-size path for every format (no streaming).
QImage DecodeThumbnail(const unsigned char *data, std::size_t length, QSize size, QRgb background,
                       QImage *picture = nullptr);

} // namespace tavrelo
