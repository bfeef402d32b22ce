#pragma once
// Turning a file, named by its path, into a thumbnail: opens it and hands the descriptor to
// the decoding layer (decode/decode.h, which says what the thumbnail is). Safe to call from
// any thread. Only regular files are read (never a FIFO).

#include "decode/decode.h"
#include "decode/missing.h"

#include <QColor>
#include <QImage>
#include <QSize>

#include <string>

namespace tavrelo {

// Opens path through its exact bytes and decodes it (DecodeDescriptor). With decoded, the
// picture is kept too. A file that cannot be opened gives a null image with *why Permission,
// Vanished or Unreadable.
QImage LoadThumbnail(const std::string &path, QSize size, QRgb background, FileBuffer &buffer,
                     DecodedFile *decoded = nullptr, Missing *why = nullptr);
// The same with a buffer of its own.
QImage LoadThumbnail(const std::string &path, QSize size, QRgb background);

} // namespace tavrelo
