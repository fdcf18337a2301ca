/*
 * Draws a progress bar piece by piece while the system control goes on holding the range and
 * position. On WM_PAINT the control reads both back, cuts the client area into rectangles and has
 * the current painter draw each one off-screen before the result is copied to the window. On
 * WM_NCPAINT the same painter draws the border. The three-state control owns one painter per look;
 * it changes look by pointing the base class at another painter and then puts the position back to
 * 0.
 */
#include "VarnisProgressCtrl.h"

#include "BitmapFactory.h"
#include "KitDrawing.h"
#include "KitResourceIds.h"
#include "OffscreenDC.h"
#include "User/Controls.h"

void AbstractProgressPainter::DrawBackground(CDC*, const RECT&) { }
void AbstractProgressPainter::DrawFilledVerticalSegment(CDC*, const RECT&) { }
void AbstractProgressPainter::DrawEmptyVerticalSegment(CDC*, const RECT&) { }
void AbstractProgressPainter::DrawVerticalBar(CDC*, const RECT&) { }
void AbstractProgressPainter::DrawFilledHorizontalSegment(CDC*, const RECT&) { }
void AbstractProgressPainter::DrawEmptyHorizontalSegment(CDC*, const RECT&) { }
void AbstractProgressPainter::DrawHorizontalBar(CDC*, const RECT&) { }
void AbstractProgressPainter::DrawBorder(CDC*, const RECT&) { }

VarnisProgressPainter::VarnisProgressPainter(UINT leftCap, UINT rightCap, UINT emptySegment, UINT filledSegment)
    : m_leftCap(BitmapFactory::GetBitmap(leftCap)), m_rightCap(BitmapFactory::GetBitmap(rightCap)),
      m_empty(BitmapFactory::GetBitmap(emptySegment)), m_filled(BitmapFactory::GetBitmap(filledSegment))
{
}

// With the zero insets of Varnis3StateProgressCtrl the filled and empty segments meet edge to
// edge, so there is no gap for a background to show through.
void VarnisProgressPainter::DrawBackground(CDC*, const RECT&) { }

void VarnisProgressPainter::DrawFilledHorizontalSegment(CDC* dc, const RECT& rect)
{
    DrawStretchedBitmap(dc, rect, m_filled);
}

void VarnisProgressPainter::DrawEmptyHorizontalSegment(CDC* dc, const RECT& rect)
{
    DrawStretchedBitmap(dc, rect, m_empty);
}

void VarnisProgressPainter::DrawBorder(CDC* dc, const RECT& rect)
{
    // COLORREF bytes run blue, green, red from the high end: blue 0xF7, green and red 0xF5. The
    // fill comes first because the caps lie on top of it.
    dc->FillSolidRect(&rect, 0xF7F5F5);
    DrawStretchedBitmap(dc, RECT{0, 1, 1, 11}, m_leftCap);
    DrawStretchedBitmap(dc, RECT{rect.right - 1, 1, rect.right, 11}, m_rightCap);
}

AbstractProgressCtrl::AbstractProgressCtrl(int horizontalInset, int verticalInset)
    : m_horizontalInset(horizontalInset), m_verticalInset(verticalInset)
{
}

namespace {

// Rounds up, so a started segment counts as a whole one: CeilDiv(60, 11) is 70 / 11 = 6. The
// divisor must be above 0.
int CeilDiv(int a, int b) { return (a + b - 1) / b; }

} // namespace

void AbstractProgressCtrl::DrawBar(CDC* dc, const RECT& client)
{
    if (!m_painter) return;
    m_painter->DrawBackground(dc, client);
    PBRANGE range{};
    SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    const int position = GetPos();
    const int width = client.right - client.left, height = client.bottom - client.top;
    const int h = m_horizontalInset, v = m_verticalInset;
    const DWORD style = GetStyle();
    const bool vertical = (style & PBS_VERTICAL) != 0;
    const int length = vertical ? height : width;
    const int span = range.iHigh - range.iLow;
    // The product is formed in 64 bits because 2000 pixels times position 2000000 would overflow
    // an int. An empty range counts as nothing filled, which also avoids a division by zero.
    const int filled = span > 0 ? static_cast<int>(static_cast<long long>(length) * position / span) : 0;
    if (style & PBS_SMOOTH) {
        if (vertical)
            m_painter->DrawVerticalBar(dc, RECT{h, client.bottom - v - filled, width - h, client.bottom - v});
        else
            m_painter->DrawHorizontalBar(dc, RECT{h, v, h + filled, height - v});
        return;
    }
    // A bar thinner than 2 pixels has no segment length: only the
    // background and the border show.
    const int s = (vertical ? width : height) * 9 / 16;
    if (s <= 0) return;
    // A horizontal bar of 200 by 20 at position 30 in the range 0 to 100 has filled = 60 and s =
    // 20 * 9 / 16 = 11, so 6 of its 19 segments are full.
    const int filledCount = filled > 0 ? CeilDiv(filled, s) : 0;
    const int totalCount = CeilDiv(length, s);
    for (int i = 0; i < totalCount; ++i) {
        const bool full = i < filledCount;
        if (vertical) {
            const RECT r{h, std::max(height - (i + 1) * s, v), width - h, height - i * s - v};
            if (full)
                m_painter->DrawFilledVerticalSegment(dc, r);
            else
                m_painter->DrawEmptyVerticalSegment(dc, r);
        } else {
            // With a horizontal inset of 2 in that 200 pixel bar, segment 18 would run from 200 to
            // min(209, 198) and is skipped below.
            const RECT r{i * s + h, v, std::min((i + 1) * s, width - h), height - v};
            // The cut can leave a last segment with no width (its gap
            // alone): nothing of it to draw.
            if (r.right <= r.left) continue;
            if (full)
                m_painter->DrawFilledHorizontalSegment(dc, r);
            else
                m_painter->DrawEmptyHorizontalSegment(dc, r);
        }
    }
}

void AbstractProgressCtrl::OnPaint()
{
    // CPaintDC validates the update region, so it is made before the early return; otherwise
    // WM_PAINT would keep coming.
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC off(&paint, client.Width(), client.Height());
    if (!off.Ready()) return;
    DrawBar(off.dc(), client);
    off.CopyTo(&paint, 0, 0);
}

void AbstractProgressCtrl::OnNcPaint()
{
    CWindowDC dc(this);
    CRect window;
    GetWindowRect(&window);
    // A window DC has its origin at the window's top left corner, so the screen rectangle is moved
    // to 0, 0.
    window.OffsetRect(-window.left, -window.top);
    if (m_painter) m_painter->DrawBorder(&dc, window);
}

LRESULT AbstractProgressCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: OnPaint(); return 0;
    case WM_NCPAINT: OnNcPaint(); return 0;
    case WM_ERASEBKGND: return 1;
    default: return CProgressCtrl::WindowProc(message, wParam, lParam);
    }
}

Varnis3StateProgressCtrl::Varnis3StateProgressCtrl()
    : AbstractProgressCtrl(0, 0),
      m_running(KitIds().progressLeftCap, KitIds().progressRightCap, KitIds().progressEmpty, KitIds().progressRunning),
      m_stopped(KitIds().progressLeftCap, KitIds().progressRightCap, KitIds().progressEmpty, KitIds().progressStopped),
      m_completed(KitIds().progressLeftCap, KitIds().progressRightCap, KitIds().progressEmpty,
                  KitIds().progressCompleted)
{
    // Set in the body because the base class is constructed before the painters. The base only
    // borrows the pointer.
    SetPainter(&m_running);
}

void Varnis3StateProgressCtrl::SetStoppedState()
{
    if (m_state == kStopped) return;
    m_state = kStopped;
    // The look changes before SetPos, so a repaint that SetPos brings already uses the new
    // painter.
    SetPainter(&m_stopped);
    SetPos(0);
}

void Varnis3StateProgressCtrl::StepState()
{
    const int was = m_state++;
    // The test uses the state before the step: 0 brings the stopped look, 1 the completed one.
    if (was == kRunning)
        SetPainter(&m_stopped);
    else if (was == kStopped)
        SetPainter(&m_completed);
    SetPos(0);
}

void Varnis3StateProgressCtrl::ResetState()
{
    if (m_state == kRunning) return;
    m_state = kRunning;
    SetPainter(&m_running);
    SetPos(0);
}

void Varnis3StateProgressCtrl::SetCompletedState()
{
    if (m_state == kCompleted) return;
    m_state = kCompleted;
    SetPainter(&m_completed);
    SetPos(0);
}
