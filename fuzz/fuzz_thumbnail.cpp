#include "platform/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    tavrelo::DecodeThumbnail(data, size, QSize(100, 75), 0xffffffff);
    return 0;
}
