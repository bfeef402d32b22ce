#pragma once
// Pixel work shared by the decoders and the thumbnail layer: the area-average scaler that
// decoders stream rows into (so that a picture need never exist at full size), orientation,
// and flattening onto a background. It sits in the decoding layer because the streaming
// decoders feed it row by row. Pure functions and value types, safe from any thread.

#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

namespace tavrelo {

// The size a picture of size picture (upright) takes in a cell: the largest rectangle of its
// proportions that fits inside cell, at least 1 x 1. Smaller pictures are enlarged to it, as
// larger ones are shrunk. An empty picture or cell gives an empty size. The thumbnail is drawn
// centred in its cell; the rest of the cell shows the board.
QSize FittedSize(QSize picture, QSize cell);

// Where a decoder puts its pixels: with an empty `thumbnail`, a full-size picture; else the
// rows stream straight into a thumbnail fitted into that cell (FittedSize of the declared
// size), opaque on `background`.
struct RowTarget
{
    QSize thumbnail; // the cell
    QRgb background = 0;
};

// Applies an EXIF/TIFF orientation (1..8; others leave the image as it is).
QImage Orient(QImage image, int orientation);

// Builds a thumbnail from a picture handed over row by row, top to bottom, so that a decoder
// need not hold the picture at full size. Rows are source.width() pixels of format
// (Format_RGB32, Format_ARGB32, Format_RGBA8888_Premultiplied or Format_RGB888); the result is what
// FlattenAndScale gives for the whole picture.
class RowScaler
{
public:
    RowScaler(QSize source, QSize target, QRgb background, QImage::Format format);
    void AddRow(const void *pixels);
    // Where the next row of a Format_RGB32 source may be written, so that AddRow of it copies
    // nothing; null where it is to be written elsewhere. Valid until that AddRow.
    void *RowSpace();
    // The thumbnail once every source row is in, else a null image.
    QImage Take();
    int SourceWidth() const { return sourceSize.width(); }

    struct Span
    {
        int first = 0;
        int whole = 0;          // pixels after first with weight dst
        std::uint32_t head = 0; // weight of first
        std::uint32_t tail = 0; // weight of the pixel after the whole ones (may be 0)
    };
    struct Sum
    {
        std::uint64_t r = 0, g = 0, b = 0;
    };
    // Below a ratio of 2 each target pixel mixes at most three source pixels per axis; they
    // are weighed in 12-bit fixed point (within a level of the exact mean).
    struct Taps
    {
        int at[3];
        std::uint32_t weight[3]; // adds up to 4096
    };

private:
    using Resampler = void (*)(RowScaler &, const void *);
    template <QImage::Format F> static void Resample(RowScaler &self, const void *pixels);
    static void ResampleRgb888(RowScaler &self, const void *pixels);
    template <QImage::Format F> static void Keep(RowScaler &self, const void *pixels);
    void AddRowNear();

    QSize sourceSize, targetSize;
    QRgb backgroundColor;
    Resampler resample = nullptr;
    std::vector<Span> spans; // across
    std::vector<QRgb> row;   // the last source row at the target width
    std::vector<Sum> sums;   // the output row being filled
    int sourceRow = 0;       // rows added so far
    int targetRow = 0;       // output rows finished
    QImage out;
    // The fixed-point form, when both axes allow it.
    bool near = false;
    Resampler keep = nullptr;             // a source row, opaque, into its place in recent
    std::vector<Taps> across, down;       // per target column, per target row
    std::vector<QRgb> recent;             // the last three source rows, opaque
    std::vector<QRgb> mixed;              // their mix for one target row, two pixels more
    std::vector<int> firsts;              // per target column, its first tap
    std::vector<QRgb> picked[3];          // per target column, the pixels of its taps
    std::vector<std::uint16_t> weighs[3]; // per target byte, its taps' multipliers
};

// Format_ARGB32 rows handed over in the order a file stores them (top-down or bottom-up),
// into a full-size picture or, through RowScaler, straight into a thumbnail (RowTarget).
// Rows never handed over stay transparent, so they show the background.
class PixelRows
{
public:
    // With a target, the thumbnail is FittedSize(picture, target.thumbnail).
    PixelRows(QSize picture, bool bottomUp, RowTarget target);
    bool IsValid() const { return !image.isNull() || scaler.has_value(); }
    int Width() const { return pictureSize.width(); }
    // The next row in file order, to be filled in full; then Done() hands it on. Null once
    // every row is in.
    QRgb *Row();
    void Done();
    // The picture or the thumbnail, upright.
    QImage Finish();

private:
    QSize pictureSize;
    bool fromBottom;
    int rowsDone = 0;
    QImage image;                    // full size
    std::optional<RowScaler> scaler; // or the thumbnail
    std::vector<QRgb> line;
};

// Makes the picture opaque by blending it onto background, then shrinks or stretches it to
// exactly size by area averaging (each target pixel is the mean of the source area it
// covers).
QImage FlattenAndScale(QImage image, QSize size, QRgb background);
// The same into FittedSize(image.size(), cell): the thumbnail of a whole picture.
QImage FlattenAndFit(QImage image, QSize cell, QRgb background);

// picture's size shrunk, proportions kept, until neither side exceeds side; as it is when it
// already fits.
QSize FitInto(QSize picture, int side);
// picture scaled to fit by area averaging; alpha kept.
QImage ShrinkToFit(const QImage &picture, QSize fit);

} // namespace tavrelo
