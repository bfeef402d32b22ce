/*
 * Converts between entry indices and pixel positions on a grid filled row by row, and sets the
 * scroll speed near an edge. Columns() is the shared basis: placing, height and hit testing all
 * derive from it, so they agree at any width.
 */
#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace tavrelo {

namespace {
long long FloorDiv(long long a, long long b)
{
    // Division truncates towards zero, so a negative inexact quotient is lowered by one: -1 / 80
    // gives row -1, not 0.
    const long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
} // namespace

long BoardGeometry::Columns() const
{
    const long cols = (m_innerWidth - kBoardMargin) / PitchX();
    // At least one column, however narrow the board, since callers divide by this.
    return std::max(1L, cols);
}

CellPos BoardGeometry::PositionOf(long i) const
{
    const long cols = Columns();
    return {kBoardMargin + static_cast<long long>(i % cols) * PitchX(),
            kBoardMargin + static_cast<long long>(i / cols) * PitchY()};
}

long long BoardGeometry::InnerHeight(long n) const
{
    if (n <= 0)
        return 0;
    const long cols = Columns();
    // Rounds up to whole rows: 7 entries in 3 columns take (7 + 2) / 3 = 3.
    return static_cast<long long>((n + cols - 1) / cols) * PitchY();
}

long long BoardGeometry::RowAt(long long y) const
{
    return FloorDiv(y - kBoardMargin, PitchY());
}

long BoardGeometry::IndexAtPoint(long long x, long long y, long long sx, long long sy,
                                 long size) const
{
    const long long cols = Columns();
    const long long cx = x + sx - kBoardMargin;
    const long long cy = y + sy - kBoardMargin;
    const long long row = FloorDiv(cy, PitchY());
    // Nearest integer, halves away from zero, without going through floating point:
    // floor((2cx + p) / 2p) for cx >= 0, mirrored for negative cx.
    const long long p = PitchX();
    // With p = 100, cx = 149 gives 1, 150 gives 2 and -50 gives -1.
    const long long col = cx >= 0 ? (2 * cx + p) / (2 * p) : -((-2 * cx + p) / (2 * p));
    const long long index = row * cols + col;
    // size itself is allowed: the gap after the last entry.
    return static_cast<long>(std::clamp<long long>(index, 0, size));
}

long BoardGeometry::EntryAtContentPoint(long long x, long long y, long size) const
{
    const long long cx = x - kBoardMargin;
    const long long cy = y - kBoardMargin;
    if (cx < 0 || cy < 0)
        return -1;
    const long long col = cx / PitchX();
    const long long row = cy / PitchY();
    // The space between cells belongs to no entry.
    if (col >= Columns() || cx - col * PitchX() >= m_w || cy - row * PitchY() >= m_h)
        return -1;
    const long long index = row * Columns() + col;
    return index < size ? static_cast<long>(index) : -1;
}

double EdgeScrollSpeed(long long p, long long extent)
{
    if (extent <= 0)
        return 0;
    const double fastest = 2.0 * static_cast<double>(extent);
    const auto share = [](long long depth) { // depth: pixels into the zone, 1 at its border
        return static_cast<double>(std::min<long long>(depth, kEdgeZone)) / kEdgeZone;
    };
    // Checked first, so the start edge wins where both zones overlap.
    if (p < kEdgeZone)
        return -fastest * share(kEdgeZone - p);
    const long long fromEnd = extent - 1 - p;
    if (fromEnd < kEdgeZone)
        return fastest * share(kEdgeZone - fromEnd);
    return 0;
}

} // namespace tavrelo
