#pragma once
// Turning a file into a thumbnail. Pure functions, safe to call from any thread.
//
// The content decides the format, never the name. The result is exactly size, scaled
// without keeping the aspect ratio, opaque (alpha flattened onto background), in
// QImage::Format_RGB32. A file that cannot be read in any way gives a null QImage.

#include <QColor>
#include <QImage>
#include <QSize>

#include <cstddef>
#include <string>

namespace tavrelo {

// Opens path through its exact bytes.
QImage LoadThumbnail(const std::string &path, QSize size, QRgb background);

// The same for a file already in memory (the built-in icons, the fuzz target).
QImage DecodeThumbnail(const unsigned char *data, std::size_t length, QSize size,
                       QRgb background);

} // namespace tavrelo
