// WebP through libwebp: still pictures scaled while decoding, animations by their first frame.
// libwebp decodes on the calling thread (use_threads stays 0). The Exif chunk's orientation is
// applied, as WebP itself has none.
#include "imagedecode.h"
#include "limits.h"
#include "pixelhelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

namespace tavrelo {

namespace {

// Gives 1, the picture as stored, when the container does not parse or has no EXIF chunk. The
// iterator is released before the demuxer it belongs to.
int Orientation(ImageBytes bytes)
{
    WebPData data{bytes.data, bytes.size};
    WebPDemuxer *demux = WebPDemux(&data);
    if (demux == nullptr)
        return 1;
    int orientation = 1;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
        orientation = ExifOrientationOf({chunk.chunk.bytes, chunk.chunk.size});
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return orientation;
}

QImage FirstFrame(ImageBytes bytes, const WebPBitstreamFeatures &features, Missing *why)
{
    // Checked before the decoder is created, because WebPAnimDecoderNew allocates buffers for the
    // whole canvas. The product is taken in 64 bits so that it cannot wrap.
    if (std::int64_t(features.width) * features.height > kMaxWebPCanvasPixels)
        return Fail(why, Missing::TooLarge);
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return Fail(why, Missing::DecoderFailure);
    options.color_mode = MODE_BGRA; // QImage::Format_ARGB32 in memory order
    options.use_threads = 0;
    WebPData data{bytes.data, bytes.size};
    WebPAnimDecoder *decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr)
        return Fail(why, Missing::Damaged);
    QImage out;
    WebPAnimInfo info;
    std::uint8_t *canvas = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetInfo(decoder, &info)
        && WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) && canvas != nullptr) {
        const QImage view(canvas, int(info.canvas_width), int(info.canvas_height),
                          int(info.canvas_width) * 4, QImage::Format_ARGB32);
        // The view only borrows the decoder's canvas, which goes with WebPAnimDecoderDelete, so
        // the pixels are copied out first.
        out = view.copy();
        if (out.isNull())
            Fail(why, Missing::DecoderFailure);
    }
    WebPAnimDecoderDelete(decoder);
    return out;
}

} // namespace

QImage DecodeWebp(ImageBytes bytes, QSize atLeast, Missing *why)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return Fail(why, Missing::DecoderFailure);
    if (WebPGetFeatures(bytes.data, bytes.size, &config.input) != VP8_STATUS_OK)
        return Fail(why, Missing::Damaged);
    const WebPBitstreamFeatures &features = config.input;
    const int orientation = Orientation(bytes);
    // atLeast is not used for an animation: its first frame comes at the full canvas size.
    if (features.has_animation)
        return Orient(FirstFrame(bytes, features, why), orientation);
    const std::int64_t width = features.width, height = features.height;
    if (width <= 0 || height <= 0)
        return Fail(why, Missing::Damaged);
    if (width * height > kMaxPixels)
        return Fail(why, Missing::TooLarge);
    // The smallest size of the file's proportions that covers atLeast, in stored orientation.
    int outWidth = int(width), outHeight = int(height);
    if (!atLeast.isEmpty()) {
        // Orientations 5 to 8 swap the sides, so the cell is turned to match the stored axes: an
        // upright cell of 300x200 is compared as 200x300.
        const QSize want = orientation >= 5 ? atLeast.transposed() : atLeast;
        // The larger ratio covers both sides of the cell. A 4000x2000 picture for a 500x500 cell
        // has ratios 0.125 and 0.25; 0.25 gives 1000x500. A ratio of 1 or more leaves the full
        // size, as nothing is enlarged.
        const double scale = std::max(double(want.width()) / width, double(want.height()) / height);
        if (scale < 1.0) {
            // Rounding up keeps the result from falling short of the cell; the clamp keeps a very
            // thin picture at least one pixel wide and no side above its stored length.
            outWidth = std::clamp(int(std::ceil(width * scale)), 1, int(width));
            outHeight = std::clamp(int(std::ceil(height * scale)), 1, int(height));
            config.options.use_scaling = 1;
            config.options.scaled_width = outWidth;
            config.options.scaled_height = outHeight;
        }
    }
    QImage out(outWidth, outHeight,
               features.has_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return Fail(why, Missing::DecoderFailure);
    // Rows that a file cut short never delivers stay opaque black.
    if (!features.has_alpha)
        out.fill(0xFF000000u);
    config.output.colorspace = MODE_BGRA;
    // libwebp writes straight into the pixels of out, with Qt's row length as stride. As the
    // memory is marked external, WebPFreeDecBuffer leaves it to the QImage.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out.bits();
    config.output.u.RGBA.stride = int(out.bytesPerLine());
    config.output.u.RGBA.size = std::size_t(out.sizeInBytes());
    config.options.use_threads = 0;
    // Incremental, so that a file cut short gives the rows it holds.
    WebPIDecoder *decoder = WebPIDecode(nullptr, 0, &config);
    if (decoder == nullptr)
        return Fail(why, Missing::DecoderFailure);
    const VP8StatusCode status = WebPIUpdate(decoder, bytes.data, bytes.size);
    int rows = 0;
    // The row count belongs to the decoder, so it is asked for before WebPIDelete.
    WebPIDecGetRGB(decoder, &rows, nullptr, nullptr, nullptr);
    WebPIDelete(decoder);
    WebPFreeDecBuffer(&config.output);
    // Suspended means the data ended early: with at least one row the picture is kept, with none
    // the file counts as damaged.
    if (status != VP8_STATUS_OK && (status != VP8_STATUS_SUSPENDED || rows <= 0))
        return Fail(why, status == VP8_STATUS_OUT_OF_MEMORY ? Missing::DecoderFailure
                                                            : Missing::Damaged);
    return Orient(out, orientation);
}

} // namespace tavrelo
