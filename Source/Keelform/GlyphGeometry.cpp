#include "GlyphGeometry.h"

#include <cmath>
#include <mutex>

namespace Varnis {

namespace {

// Pi cut to 14 decimals: rotated corners must round exactly as the model
// always has, ties included.
constexpr double TABLE_PI = 3.14159265358979;

double g_sineTable[SINE_TABLE_SIZE];
std::once_flag g_sineTableFilled;

void FillSineTable()
{
    for (int i = 0; i < SINE_TABLE_SIZE; ++i) g_sineTable[i] = std::sin(i * TABLE_PI / 1800.0);
}

// Reduces any angle to a table index; for angles from -7200 upwards this is
// the plain remainder of (angle + offset), and far negative angles stay
// inside the table instead of indexing before it.
int TableIndex(int angle, int offset)
{
    int reduced = angle % SINE_TABLE_SIZE;
    if (reduced < 0) reduced += SINE_TABLE_SIZE;
    return (reduced + offset) % SINE_TABLE_SIZE;
}

struct SineTableLoader {
    SineTableLoader() { InitSineTable(); }
};
const SineTableLoader g_loader;

} // namespace

void InitSineTable()
{
    std::call_once(g_sineTableFilled, FillSineTable);
}

void RotatePoint(POINT& point, int cx, int cy, int angle)
{
    if (angle == 0) return;
    InitSineTable();
    const double cosine = g_sineTable[TableIndex(angle, 8100)];
    const double sine = g_sineTable[TableIndex(angle, 7200)];
    const double ex = static_cast<double>(point.x) - cx;
    const double ey = static_cast<double>(point.y) - cy;
    point.x = static_cast<LONG>(std::lrint(ex * cosine + ey * sine + cx));
    point.y = static_cast<LONG>(std::lrint(-ex * sine + ey * cosine + cy));
}

void RotateRectangle(const RECT& rect, int cx, int cy, int angle, POINT corners[4])
{
    corners[0] = POINT{rect.left, rect.top};
    corners[1] = POINT{rect.right, rect.top};
    corners[2] = POINT{rect.right, rect.bottom};
    corners[3] = POINT{rect.left, rect.bottom};
    if (angle == 0) return;
    for (int i = 0; i < 4; ++i) RotatePoint(corners[i], cx, cy, angle);
}

void GetPointsBounds(const POINT* points, int count, RECT& rect)
{
    if (points == nullptr || count < 1) return;
    rect = RECT{points[0].x, points[0].y, points[0].x, points[0].y};
    for (int i = 1; i < count; ++i) {
        if (points[i].x < rect.left) rect.left = points[i].x;
        if (points[i].x > rect.right) rect.right = points[i].x;
        if (points[i].y < rect.top) rect.top = points[i].y;
        if (points[i].y > rect.bottom) rect.bottom = points[i].y;
    }
}

} // namespace Varnis
