// Any bytes, any format: a thumbnail or nothing, never a crash, hang or blow-up.
//   fuzz_thumbnail NEWDIR SEEDDIR... -max_total_time=600 (tests/decode/run_fuzz.sh sets the
//   memory limits)
// FUZZ_THUMB_SIZE=WxH asks for another thumbnail size than 100x75, which reaches the
// decoders' other scales (a JPEG at 1/4 or 1/2, a J2K resolution level, the scaler's ratios).
#include "decode/decode.h"

#include <cstdio>
#include <cstdlib>

namespace {

QSize g_size(100, 75);

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    int width = 0, height = 0;
    if (const char *size = std::getenv("FUZZ_THUMB_SIZE");
        size && std::sscanf(size, "%dx%d", &width, &height) == 2 && width > 0 && height > 0
        && width <= 4096 && height <= 4096)
        g_size = QSize(width, height);
    std::fprintf(stderr, "thumbnail size %dx%d\n", g_size.width(), g_size.height());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    const QImage image = tavrelo::DecodeThumbnail(data, size, g_size, qRgb(255, 255, 255));
    if (image.isNull())
        return 0;
    // Fitted into the cell: inside it, touching it on one side at least.
    const bool fitted = image.width() >= 1 && image.height() >= 1
                        && image.width() <= g_size.width() && image.height() <= g_size.height()
                        && (image.width() == g_size.width() || image.height() == g_size.height());
    if (!fitted || image.format() != QImage::Format_RGB32)
        __builtin_trap();
    return 0;
}
