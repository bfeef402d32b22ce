#pragma once
// A JPEG's own small preview (the Exif thumbnail) as a stand-in for its thumbnail, so that a
// board can show every photo long before each is decoded. It is used only when plausible:
// cameras letterbox a 3:2 picture into a 4:3 preview, and an edited photo may carry a preview
// of something else, so the preview must match the picture's proportions once its black bars
// are cropped, and must be large enough for the cell. Reads only the given bytes: safe in the
// confined helper.

#include "formats.h"

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>

namespace tavrelo {

// The part of preview inside uniform black or near-black bars along its edges, taken off
// only in pairs of about one size on opposite sides (a letterbox, not a dark sky); empty when
// the whole preview is that dark.
QRect ContentRect(const QImage &preview);

// Whether a preview whose content (after cropping) is content may stand in for a picture
// stored as picture (both in the file's own orientation) in a cell: proportions within 2 %,
// and its longer side at least half the longer side of the picture fitted into the cell.
bool PlausibleStandIn(QSize content, QSize picture, QSize cell);

// What a JPEG's head tells about its preview: the picture's stored size (its frame header),
// its Exif orientation, and where the Exif thumbnail's own JPEG lies in bytes (empty: none).
struct JpegPreviewInfo
{
    QSize picture;
    int orientation = 1;
    ImageBytes preview{nullptr, 0};
};
// False when bytes is no JPEG or its header cannot be read up to the frame header.
bool ReadJpegPreviewInfo(ImageBytes bytes, JpegPreviewInfo *info);

// The stand-in thumbnail of the JPEG in bytes (its head is enough): the Exif thumbnail,
// cropped, turned as the picture is, scaled to the size the picture takes in cell
// (FittedSize) and flattened onto background. Null when there is none or it is not
// plausible.
QImage JpegStandIn(ImageBytes bytes, QSize cell, QRgb background);

} // namespace tavrelo
