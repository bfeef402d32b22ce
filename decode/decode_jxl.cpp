// JPEG XL through libjxl, on the calling thread (no parallel runner). libjxl applies the
// codestream's orientation; the Exif box is never read for it.
//
// Rows arrive through the image-out callback and are box-averaged as they come, so that only
// the shrunk picture is held by us. Every file is decoded fully: stopping at the DC pass (1:8)
// and flushing it cost 1.2 to 1.5 times the full decode with libjxl 0.7, whose flush renders
// the whole picture at full size, upsampled from the DC. A file cut short gives what it holds.
#include "imagedecode.h"
#include "limits.h"
#include "pixelhelpers.h"

#include <optional>

#include <jxl/decode.h>

namespace tavrelo {

namespace {

struct Output
{
    std::optional<BoxShrinker> shrinker;
    bool anyRows = false;
};

void OnPixels(void *opaque, size_t x, size_t y, size_t count, const void *pixels)
{
    auto *out = static_cast<Output *>(opaque);
    out->anyRows = true;
    out->shrinker->Add(int(x), int(y), int(count), static_cast<const unsigned char *>(pixels),
                       true);
}

struct DecoderDeleter
{
    void operator()(JxlDecoder *d) const { JxlDecoderDestroy(d); }
};

} // namespace

QImage DecodeJxl(ImageBytes bytes, QSize atLeast, Missing *why)
{
    std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    JxlDecoder *d = decoder.get();
    if (d == nullptr
        || JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE)
               != JXL_DEC_SUCCESS
        || JxlDecoderSetProgressiveDetail(d, kDC) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(d, bytes.data, bytes.size) != JXL_DEC_SUCCESS)
        return Fail(why, Missing::DecoderFailure);
    // The input stays open: a file cut short then asks for more, and what it held is flushed.
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Output out;
    QSize size;     // upright
    int factor = 1; // the shrink wanted
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info;
            if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS)
                return Fail(why, Missing::Damaged);
            if (info.xsize == 0 || info.ysize == 0)
                return Fail(why, Missing::Damaged);
            if (std::int64_t(info.xsize) * info.ysize > kMaxJxlPixels)
                return Fail(why, Missing::TooLarge);
            size = QSize(int(info.xsize), int(info.ysize));
            if (info.orientation >= JXL_ORIENT_TRANSPOSE)
                size.transpose();
            factor = ShrinkFactor(size, atLeast);
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            if (out.shrinker)
                return Fail(why, Missing::Damaged); // asked again: it would never end
            out.shrinker.emplace(size, factor);
            if (!out.shrinker->IsValid())
                return Fail(why, Missing::DecoderFailure);
            if (JxlDecoderSetImageOutCallback(d, &format, OnPixels, &out) != JXL_DEC_SUCCESS)
                return Fail(why, Missing::DecoderFailure);
        } else if (status == JXL_DEC_FULL_IMAGE) {
            // The first displayed frame: animations show it.
            return out.shrinker ? out.shrinker->Take() : Fail(why, Missing::Damaged);
        } else if (status == JXL_DEC_FRAME) {
            continue;
        } else if (status == JXL_DEC_NEED_MORE_INPUT) {
            // Cut short: what the file holds, if the decoder can give it.
            if (out.shrinker && JxlDecoderFlushImage(d) == JXL_DEC_SUCCESS && out.anyRows)
                return out.shrinker->Take();
            return Fail(why, Missing::Damaged);
        } else if (status == JXL_DEC_SUCCESS) {
            return Fail(why, Missing::Damaged); // no frame at all
        } else {
            return Fail(why, Missing::Damaged);
        }
    }
}

} // namespace tavrelo
