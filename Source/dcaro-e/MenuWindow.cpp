/*
 * Paints a menu canvas and its text frames through an off-screen DC and, in edit mode, posts a
 * request to edit the text that a press selects. SetDvdSize records the size and sets the
 * m_recreate mark, and CreateCanvas acts on that mark and clears it on success. SetTextRects
 * converts its rectangles once, with the DVD and client sizes of that moment, so it must be called
 * again when either size changes.
 */
#include "MenuWindow.h"

#include "Authorly/ILAuthorlyInformation.h"
#include "DvdMenuFacade.h"
#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILSelectedGlyphList.h"
#include "Pictorin/ILCanvas.h"
#include "Utility/LFile.h"
#include "WidgetKit/OffscreenDC.h"
#include <memory>
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

// Caption ids of the text input dialog: title group, other groups.
constexpr LPARAM kTitleButtonCaption = 10008;
constexpr LPARAM kOtherTextCaption = 10009;
constexpr LPARAM kOtherButtonCaption = 10010;

// Right and bottom lie outside the rectangle, hence the - 1. From left 10 to right 15 the dots
// fall on x 10, 12 and 14.
void DrawDottedFrame(HDC dc, const RECT& r)
{
    // The tracker's dotted line: every other pixel, black.
    HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    auto dot = [&](int x, int y) {
        RECT p{x, y, x + 1, y + 1};
        ::FillRect(dc, &p, black);
    };
    for (int x = r.left; x < r.right; x += 2) {
        dot(x, r.top);
        dot(x, r.bottom - 1);
    }
    for (int y = r.top; y < r.bottom; y += 2) {
        dot(r.left, y);
        dot(r.right - 1, y);
    }
}

} // namespace

BEGIN_MESSAGE_MAP(MenuWindow, CStatic)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

MenuWindow::MenuWindow(int mode) : m_canvas(Varnis::CreateCanvas()), m_mode(mode) { }

MenuWindow::~MenuWindow()
{
    if (m_canvas) m_canvas->Release();
}

SIZE MenuWindow::ClientSize() const
{
    // Without a window the size is 0 by 0, which makes CreateCanvas and ToDvd give up early.
    if (!m_hWnd) return SIZE{0, 0};
    CRect client;
    GetClientRect(&client);
    return SIZE{client.Width(), client.Height()};
}

void MenuWindow::SetDvdSize(int width, int height)
{
    if (m_size && m_size->cx == width && m_size->cy == height) return;
    m_size = SIZE{width, height};
    m_recreate = true;
}

void MenuWindow::CreateCanvas()
{
    if (!m_recreate || !CanDraw()) return;
    const SIZE client = ClientSize();
    if (client.cx <= 0 || client.cy <= 0) return;
    const float scaleX = static_cast<float>(client.cx) / static_cast<float>(m_size->cx);
    const float scaleY = static_cast<float>(client.cy) / static_cast<float>(m_size->cy);
    // The mark is cleared only on success, so a failed creation is tried again on the next call. A
    // 720 wide menu in a 360 wide client gets scale 0.5.
    if (m_canvas->Create(m_size->cx, m_size->cy, scaleX, scaleY, -1, -1, 24)) m_recreate = false;
}

void MenuWindow::SetMenu(ILGlyphMenu* menu)
{
    if (!m_canvas) return;
    m_canvas->SetRootGlyph(menu);
    m_canvas->Invalidate(nullptr);
    m_canvas->DrawSnapShotByFrame(0);
    // No background erase is asked for, since OnPaint copies a picture of the full client size.
    if (m_hWnd) Invalidate(FALSE);
}

void MenuWindow::SetTextRects(const ILMenuTextRectsListInformation& rects)
{
    // Cleared before the check, so old frames do not survive when nothing can be drawn.
    m_frames.clear();
    if (!CanDraw()) return;
    for (int i = 0; i < rects.GetCount(); ++i) {
        m_frames.push_back(ToWindow(rects.GetTextRect(i).GetRect()));
    }
    if (m_hWnd) Invalidate(FALSE);
}

RECT MenuWindow::ToWindow(const RECT& dvd) const
{
    if (!m_size || m_size->cx <= 0 || m_size->cy <= 0) return RECT{};
    const SIZE c = ClientSize();
    // Multiplies before dividing, as integer division would lose the scale: x 360 of 720 in a 400
    // wide client gives 360 * 400 / 720 = 200.
    return RECT{dvd.left * c.cx / m_size->cx, dvd.top * c.cy / m_size->cy, dvd.right * c.cx / m_size->cx,
                dvd.bottom * c.cy / m_size->cy};
}

// The division truncates, so a round trip can land one pixel lower: with the same sizes window x
// 101 becomes DVD x 181, which ToWindow turns into 100.
POINT MenuWindow::ToDvd(POINT window) const
{
    const SIZE c = ClientSize();
    if (!m_size || c.cx <= 0 || c.cy <= 0) return POINT{};
    return POINT{window.x * m_size->cx / c.cx, window.y * m_size->cy / c.cy};
}

bool MenuWindow::SaveImage(const LString& path)
{
    if (!m_canvas) return false;
    // The returned file object is owned here and destroyed on return; the caller learns only
    // whether there was one.
    std::unique_ptr<LFile> file(m_canvas->SaveImage(path));
    return file != nullptr;
}

void MenuWindow::OnPaint()
{
    // Constructed before the check, because it validates the update region; without it WM_PAINT
    // would keep coming.
    CPaintDC dc(this);
    if (!CanDraw()) return;
    const SIZE c = ClientSize();
    OffscreenDC memory(&dc, c.cx, c.cy);
    if (!memory.Ready()) return;
    m_canvas->Paint(memory.dc()->m_hDC);
    if (m_mode == kEdit)
        for (const RECT& frame : m_frames) DrawDottedFrame(memory.dc()->m_hDC, frame);
    memory.CopyTo(&dc, 0, 0);
}

void MenuWindow::OnLButtonDown(UINT, CPoint point)
{
    CWnd* grandparent = GetParent() ? GetParent()->GetParent() : nullptr;
    if (m_mode == kEdit && m_facade && grandparent && CanDraw()) {
        ILGlyph* root = m_canvas->GetRootGlyph();
        auto* composite = dynamic_cast<ILGlyphComposite*>(root);
        if (composite) {
            // The selection must be made first, as the list read next is its result.
            m_facade->SelectGlyph(root, ToDvd(POINT{point.x, point.y}));
            const ILSelectedGlyphList* selected = m_facade->GetSelectedGlyphList(composite);
            if (selected && selected->GetCount() > 0) {
                ILGlyph* last = selected->GetGlyph(selected->GetCount() - 1);
                ILGlyphEffectText* text = dynamic_cast<ILGlyphEffectText*>(last);
                bool caption = false;
                // A glyph that is not a text may be a button, whose caption is then the text to
                // edit.
                if (!text) {
                    if (auto* button = dynamic_cast<ILGlyphButton*>(last)) {
                        text = button->GetCaptionText();
                        caption = true;
                    }
                }
                if (text) {
                    const bool titleGroup = m_facade->GetSelectedMenuGroupType() == 0;
                    const LPARAM captionId = titleGroup ? (caption ? kTitleButtonCaption : 0)
                                                        : (caption ? kOtherButtonCaption : kOtherTextCaption);
                    // Posted, so the press is finished before the edit starts. The message carries
                    // a bare pointer, so the text glyph must still exist when it is handled.
                    grandparent->PostMessage(WM_VARNIS_MENU_SET_TEXT_STRING, reinterpret_cast<WPARAM>(text),
                                             captionId);
                }
            }
        }
    }
    Default();
}

} // namespace Varnis
