// Any bytes, any format: a thumbnail or nothing, never a crash, hang or blow-up.
//   fuzz_thumbnail NEWDIR SEEDDIR... -max_total_time=600 (tests/imaging/run_fuzz.sh sets the
//   memory limits)
#include "imaging/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    const QImage image = tavrelo::DecodeThumbnail(data, size, QSize(100, 75), qRgb(255, 255, 255));
    if (!image.isNull()
        && (image.size() != QSize(100, 75) || image.format() != QImage::Format_RGB32))
        __builtin_trap();
    return 0;
}
