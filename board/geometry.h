#pragma once
// Where the thumbnails stand on the board. Everything is a formula in the index, so the
// view can place and paint only the visible rows, and hit-testing is O(1).
//
// Content coordinates: margin 5 at the left and top; horizontal pitch is the thumbnail
// width + 5; vertical pitch the thumbnail height + 28 (image, caption 20, gap 8).

namespace tavrelo {

inline constexpr int kBoardMargin = 5;
inline constexpr int kCaptionHeight = 20;
inline constexpr int kColumnGap = 5;
inline constexpr int kRowGap = 8;
// While a drag hovers this close to an edge of the visible board, the board scrolls.
inline constexpr int kEdgeZone = 30;

struct CellPos
{
    long long x = 0;
    long long y = 0;
    friend bool operator==(const CellPos &, const CellPos &) = default;
};

class BoardGeometry
{
public:
    BoardGeometry(int thumbWidth, int thumbHeight, int innerWidth)
        : m_w(thumbWidth)
        , m_h(thumbHeight)
        , m_innerWidth(innerWidth)
    {}

    int ThumbWidth() const { return m_w; }
    int ThumbHeight() const { return m_h; }
    int InnerWidth() const { return m_innerWidth; }
    int PitchX() const { return m_w + kColumnGap; }
    int PitchY() const { return m_h + kCaptionHeight + kRowGap; }

    // Entries per row in the layout: (inner width - margin) / horizontal pitch, rounded
    // down, but at least one.
    long Columns() const;
    // Top-left corner of entry i's image cell; its caption cell (thumbnail width x 20) is
    // below it.
    CellPos PositionOf(long i) const;
    // Height of the scrollable content for n entries: rows x pitch, 0 when empty.
    long long InnerHeight(long n) const;
    // The row that content y falls in (may be negative or past the last row).
    long long RowAt(long long y) const;

    // Insertion index for a point (x, y) relative to the board's viewport, with scroll
    // positions sx, sy: the nearest gap in the row under the point, clamped to 0..size.
    // Uses the layout's column count, so a drop follows the rows also when no thumbnail
    // fits the inner width.
    long IndexAtPoint(long long x, long long y, long long sx, long long sy, long size) const;

    // The entry whose image cell contains content point (x, y), or -1.
    long EntryAtContentPoint(long long x, long long y, long size) const;

private:
    int m_w;
    int m_h;
    int m_innerWidth;
};

// How fast the board scrolls while a drag hovers at position p (a viewport coordinate) along a
// visible extent: pixels per second, negative towards the start. Zero outside the kEdgeZone
// pixels at either end; inside, it grows linearly towards the edge, up to one extent per half
// second at the edge itself and beyond it. The start wins where the zones overlap.
double EdgeScrollSpeed(long long p, long long extent);

} // namespace tavrelo
