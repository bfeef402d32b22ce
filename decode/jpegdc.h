#pragma once
// Progressive JPEGs at 1/8 and 1/4 scale, read without libjpeg's whole-picture coefficient
// buffers.
// Internal to the JPEG decoder.

#include <QImage>

#include <cstdio>

#include <jpeglib.h>

namespace tavrelo {

// Right after jpeg_read_header() and jpeg_calc_output_dimensions() at 1/8 or 1/4 scale, with
// the source still at the first scan's data: the picture at output size, with the pixels
// libjpeg would give. At 1/8 the AC scans of full-resolution components are left out unread;
// only the AC coefficients the reduced IDCTs read are kept. Null when the file is not a
// progressive 8-bit grey or YCbCr one starting with a DC scan of every component, when a
// component is coarser than the picture and libjpeg would upsample it smoothly
// (do_fancy_upsampling), when its data is damaged or holds more than kMaxJpegScans scans,
// when the blocks kept would take more than kMaxJpegLibraryBytes, when DC bits missing from a
// file cut short could move a colour channel by more than maxError levels, or, at 1/4, when
// any AC coefficient read lacks bits.
QImage DecodeProgressiveReduced(j_decompress_ptr info, double maxError);

// The next marker at or after p (not a stuffed zero nor a restart marker), or end.
const unsigned char *NextMarker(const unsigned char *p, const unsigned char *end);

} // namespace tavrelo
