#pragma once
// Progressive JPEGs shrunk to 1/8 from their DC scans alone. Internal to the JPEG decoder.

#include <QImage>

#include <cstdio>

#include <jpeglib.h>

namespace tavrelo {

// Right after jpeg_read_header() and jpeg_calc_output_dimensions() at 1/8 scale, with the
// source still at the first scan's data: the picture at output size from every DC scan of the
// file, leaving the AC scans out unread. Null when the file is not a progressive 8-bit grey or
// YCbCr one starting with a DC scan of every component, when its DC data is damaged or holds
// more than kMaxJpegScans scans, or when DC bits missing from a truncated file could move a
// colour channel by more than maxError levels. Subsampled chroma is one value per block.
QImage DecodeDcScans(j_decompress_ptr info, double maxError);

// The next marker at or after p (not a stuffed zero nor a restart marker), or end.
const unsigned char *NextMarker(const unsigned char *p, const unsigned char *end);

} // namespace tavrelo
