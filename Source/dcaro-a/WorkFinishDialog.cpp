/*
 * Runs the dialog that ends a run and paints the picture shown while one is working. Button clicks
 * and posted camcorder codes meet in OnFinish and OnAnotherDisc, which ask the notify window to
 * eject and then end the dialog with IDOK or IDCANCEL. The animation keeps a stage and a frame;
 * changing either only invalidates the window, and OnPaint draws from the two.
 */
#include "WorkFinishDialog.h"

#include "Brevant/QuickoraResults.h"
#include "QuickoraBoxes.h"
#include "QuickoraIds.h"
#include "QuickoraMessages.h"
#include "Utility/LUnique.h"
#include "VarnisAPI.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/BitmapFactory.h"

#ifndef CTLCOLOR_STATIC
#define CTLCOLOR_STATIC 6
#endif

namespace Varnis {

using namespace QuickoraIds;

// ---- Work-finish dialog --------------------------------------------------------------

BEGIN_MESSAGE_MAP(WorkFinishDialog, VarnisDialog)
ON_BN_CLICKED(kFinishButton, OnFinish)
ON_BN_CLICKED(kAnotherDiscButton, OnAnotherDisc)
ON_WM_CLOSE()
ON_WM_CTLCOLOR()
ON_MESSAGE(kDialogResultMessage, OnCamcorderChoice)
END_MESSAGE_MAP()

WorkFinishDialog::WorkFinishDialog(CWnd* parent) : VarnisDialog(kWorkFinishTemplate, parent)
{
    // The same colour as the text background in OnCtlColor, so a label's text and the area around
    // it match.
    m_staticBrush.CreateSolidBrush(0xF7F5F5);
}

WorkFinishDialog::~WorkFinishDialog() = default;

BOOL WorkFinishDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    m_another.SubclassDlgItem(kAnotherDiscButton, this);
    m_finish.SubclassDlgItem(kFinishButton, this);
    return TRUE;
}

void WorkFinishDialog::update(SKObservable*, void* argument)
{
    try {
        // Results that arrive while the dialog cannot take posts from other threads are dropped,
        // and the last code stays as it was.
        if (!IsUpForOtherThreads() || !argument) return;
        // A void pointer keeps no type, so it is first cast back to the base class the sender must
        // have passed; only then can the dynamic cast tell a result from a status.
        const auto* result = dynamic_cast<const LQuickoraCommandResult*>(static_cast<LCommandResult*>(argument));
        if (!result) return; // a status changes nothing
        m_lastCode = result->code;
        // The camcorder's choice is the user's, made on the dialog's thread.
        if (result->code == 41 || result->code == 54) PostFromOtherThread(kDialogResultMessage, result->code, 0);
    } catch (...) {
        // A notification never ends the manager's thread.
    }
}

LRESULT WorkFinishDialog::OnCamcorderChoice(WPARAM code, LPARAM)
{
    if (code == 41)
        OnFinish();
    else if (code == 54)
        OnAnotherDisc();
    return 0;
}

void WorkFinishDialog::SendEject()
{
    if (m_notify && m_notify->m_hWnd) m_notify->SendMessage(WM_VARNISQUICKORA_EJECTMEDIA, 0, 0);
}

void WorkFinishDialog::OnFinish()
{
    // SendMessage returns only after the screen has handled the eject, so the question below comes
    // after it.
    SendEject();
    // In collaboration mode the test stops at the first half and no question appears. Otherwise
    // any answer but Yes leaves the dialog open.
    if (LUnique::GetInstance()->IsCamcorderCollaborationMode() ||
        Quickora::YesNo(kFinishQuestion) == IDYES)
        EndDialog(IDOK);
}

void WorkFinishDialog::OnAnotherDisc()
{
    SendEject();
    EndDialog(IDCANCEL);
}

void WorkFinishDialog::OnClose()
{
    // Closing the window counts as finishing, with the same eject and question.
    OnFinish();
}

HBRUSH WorkFinishDialog::OnCtlColor(CDC* dc, CWnd* control, UINT kind)
{
    if (kind == CTLCOLOR_STATIC) {
        dc->SetTextColor(0x402B27);
        dc->SetBkColor(0xF7F5F5);
        // The brush stays the dialog's own; the caller only paints with it, so it must live as
        // long as the window.
        return static_cast<HBRUSH>(m_staticBrush.m_hObject);
    }
    return VarnisDialog::OnCtlColor(dc, control, kind);
}

// ---- Working animation -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(WorkingAnimation, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

WorkingAnimation::WorkingAnimation(bool analog)
{
    const UINT* capture = analog ? kStageAnalogCapture : kStageCapture;
    for (int i = 0; i < 3; ++i) {
        // The nine ids lie stage by stage, three frames each, so stage 1, frame 2 is entry 1 * 3 +
        // 2 = 5. Only the capture pictures depend on the source.
        m_bitmaps[i] = capture[i];
        m_bitmaps[3 + i] = kStageConvert[i];
        m_bitmaps[6 + i] = kStageWrite[i];
        m_captions[i].LoadString(kStageCaptions[i]);
    }
}

void WorkingAnimation::NextFrame()
{
    m_frame = (m_frame + 1) % 3;
    Repaint();
}

void WorkingAnimation::NextStage()
{
    // The last stage is kept: a further call at stage 2 only restarts its frames.
    if (m_stage < 2) ++m_stage;
    m_frame = 0;
    Repaint();
}

void WorkingAnimation::SetStage(int stage)
{
    m_stage = stage;
    m_frame = 0;
    Repaint();
}

void WorkingAnimation::Repaint()
{
    // Stage and frame may change before the window exists; the first paint then shows them.
    if (m_hWnd) InvalidateRect(nullptr, TRUE);
}

RECT WorkingAnimation::CaptionRect(int index, int width, int height)
{
    // A width of 100 gives thirds of 33 and cells 0-33, 33-66 and 66-99, leaving the last column
    // outside them.
    const int third = width / 3;
    return RECT{index * third, height - 20, (index + 1) * third, height};
}

void WorkingAnimation::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    // Everything is drawn on a memory bitmap and copied over in one go. As the background erase
    // does nothing, the window does not flicker between frames.
    HDC memory = CreateCompatibleDC(paint);
    HBITMAP canvas = CreateCompatibleBitmap(paint, client.Width(), client.Height());
    HGDIOBJ oldCanvas = SelectObject(memory, canvas);
    CDC* memoryDc = CDC::FromHandle(memory);
    if (CBitmap* frame = BitmapFactory::GetBitmap(m_bitmaps[m_stage * 3 + m_frame]))
        DrawStretchedBitmap(memoryDc, client, frame);
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font ? SelectObject(memory, font) : nullptr;
    SetBkMode(memory, TRANSPARENT);
    for (int i = 0; i < 3; ++i) {
        RECT cell = CaptionRect(i, client.Width(), client.Height());
        SetTextColor(memory, i == m_stage ? 0x402B27 : 0xC0C0C0);
        DrawTextW(memory, m_captions[i].GetString(), m_captions[i].GetLength(), &cell,
                  DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
    // The old font and bitmap go back in first, because a GDI object must not be deleted while
    // selected into a device context. The font is only borrowed from the control and is not
    // deleted.
    if (oldFont) SelectObject(memory, oldFont);
    BitBlt(paint, 0, 0, client.Width(), client.Height(), memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldCanvas);
    DeleteObject(canvas);
    DeleteDC(memory);
}

} // namespace Varnis
