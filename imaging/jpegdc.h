#pragma once
// Progressive JPEGs shrunk to 1/8 from their first DC scan alone. Internal to the JPEG
// decoder.

#include <QImage>

#include <cstdio>

#include <jpeglib.h>

namespace tavrelo {

// Right after jpeg_read_header() and jpeg_calc_output_dimensions() at 1/8 scale, with the
// source still at the first scan's data: the picture at output size, or a null image when
// the file is not a progressive 8-bit grey or YCbCr one starting with a DC scan of every
// component, when its data is damaged, or when the DC bits that later scans refine could
// move a colour channel by more than maxError levels.
QImage DecodeFirstDcScan(j_decompress_ptr info, double maxError);

} // namespace tavrelo
