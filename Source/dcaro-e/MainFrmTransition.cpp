// The step transition: a copy of the old step's screen slides out and
// fades over a backdrop, then a picture of the new step slides in and
// fades in, once per leg of the path on the step-guide bar; the real new
// screen, switched underneath, shows when the last layered window goes.
#include <algorithm>
#include <cstdlib>

#include "MainFrm.h"
#include "ScreenFramework.h"
#include "ShellIds.h"
#include "VarnisApp.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"

namespace Varnis {

namespace {

constexpr UINT_PTR kSlideOutTimer = 325;
constexpr UINT_PTR kSlideInTimer = 130;
constexpr int kIncrement = 30;
constexpr int kBackdropPicture = 893;
constexpr int kCompactOffset = 17;

// The pictures of the steps in the normal layout, in step order.
constexpr int kStepPictures[7] = {890, 886, 889, 892, 891, 888, 887};

struct Leg {
    int dx;
    int dy;
    int step; // whose picture enters
};
struct Path {
    int count;
    Leg legs[2];
};

constexpr int S = kStepStart, C = kStepCapture, ME = kStepMovieEdit, SI = kStepStillImport, SE = kStepStillEdit,
              W = kStepWrite, DM = kStepDvdMenu;
constexpr Path kNone{0, {}};
constexpr Path One(int dx, int dy, int step)
{
    return Path{1, {Leg{dx, dy, step}, Leg{}}};
}
constexpr Path Two(Leg first, Leg second)
{
    return Path{2, {first, second}};
}

// By target step, then by the step left: none yet, start, capture, movie
// edit, still import, still edit, write, DVD menu. Groups further left on
// the bar enter from the left (dx +10); the second button of a pair rises
// to the first (dy +10).
constexpr Path kPaths[7][8] = {
    // to start
    {One(10, 0, S), kNone, One(10, 0, S), Two({0, 10, C}, {10, 0, S}), One(10, 0, S), Two({0, 10, SI}, {10, 0, S}),
     One(10, 0, S), Two({0, 10, W}, {10, 0, S})},
    // to capture
    {kNone, One(-10, 0, C), kNone, One(0, 10, C), One(10, 0, C), Two({0, 10, SI}, {10, 0, C}), One(10, 0, C),
     Two({0, 10, DM}, {10, 0, C})},
    // to movie edit
    {kNone, kNone, One(0, -10, ME), kNone, kNone, kNone, kNone, kNone},
    // to still import
    {kNone, One(-10, 0, SI), One(-10, 0, SI), Two({0, 10, C}, {-10, 0, SI}), kNone, One(0, 10, SI), One(10, 0, SI),
     Two({0, 10, W}, {10, 0, SI})},
    // to still edit
    {kNone, kNone, kNone, kNone, One(0, -10, SE), kNone, kNone, kNone},
    // to write
    {kNone, One(-10, 0, W), One(-10, 0, W), Two({0, 10, C}, {-10, 0, W}), One(-10, 0, W), Two({0, 10, SI}, {-10, 0, W}),
     kNone, One(0, 10, W)},
    // to DVD menu
    {kNone, kNone, kNone, kNone, kNone, kNone, One(0, -10, DM), kNone},
};

BLENDFUNCTION MakeBlend(int alpha)
{
    BLENDFUNCTION blend{};
    blend.BlendOp = AC_SRC_OVER;
    blend.SourceConstantAlpha = static_cast<BYTE>(alpha & 0xFF);
    return blend;
}

// A failed update changes nothing: the transition runs its course.
void Update(HWND window, POINT at, SIZE size, HDC source, POINT from, int alpha)
{
    const BLENDFUNCTION blend = MakeBlend(alpha);
    ::UpdateLayeredWindow(window, nullptr, &at, &size, source, &from, 0, &blend, ULW_ALPHA);
}

// A picture of the shared cache stretched over (0, 0, width, height) of
// `into`; a picture that cannot be loaded leaves it as it was.
void StretchPicture(HDC into, int id, int width, int height)
{
    CBitmap* picture = BitmapFactory::GetBitmap(static_cast<unsigned>(id));
    if (!picture || !picture->m_hObject) return;
    HDC from = CreateCompatibleDC(into);
    HGDIOBJ old = SelectObject(from, picture->m_hObject);
    BITMAP info{};
    GetObjectW(picture->m_hObject, sizeof info, &info);
    SetStretchBltMode(into, COLORONCOLOR);
    StretchBlt(into, 0, 0, width, height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(from, old);
    DeleteDC(from);
}

} // namespace

bool CMainFrame::IsAnimationEnabled() const
{
    DWORD value = 0;
    return LoadRegistryDword(LString(u"Tervane\\Discaro\\1.3\\General"), LString(u"ActivateAnimation"), value) &&
        value == 1;
}

void CMainFrame::QueueTransition(int target)
{
    const int from = m_step >= kStepStart && m_step <= kStepDvdMenu ? m_step + 1 : 0;
    const Path& path = kPaths[target][from];
    const int layout = ShellApp() ? ShellApp()->GetLayoutMode() : 0;
    for (int i = 0; i < path.count; ++i) {
        const Leg& leg = path.legs[i];
        const int picture = kStepPictures[leg.step] + (layout == 1 ? kCompactOffset : 0);
        m_transitions.push_back(TransitionStep{leg.dx, leg.dy, picture, kIncrement});
    }
}

void CMainFrame::QueueStartTransition()
{
    QueueTransition(kStepStart);
}
void CMainFrame::QueueCaptureTransition()
{
    QueueTransition(kStepCapture);
}
void CMainFrame::QueueMovieEditTransition()
{
    QueueTransition(kStepMovieEdit);
}
void CMainFrame::QueueStillImportTransition()
{
    QueueTransition(kStepStillImport);
}
void CMainFrame::QueueStillEditTransition()
{
    QueueTransition(kStepStillEdit);
}
void CMainFrame::QueueWriteTransition()
{
    QueueTransition(kStepWrite);
}
void CMainFrame::QueueDvdMenuTransition()
{
    QueueTransition(kStepDvdMenu);
}

bool CMainFrame::PopTransitionStep()
{
    if (m_transitions.empty()) return false;
    m_transition = m_transitions.front();
    m_transitions.pop_front();
    return true;
}

HWND CMainFrame::GetTransitionWindow(const char16_t* name) const
{
    const std::u16string which(name);
    if (which == u"Before") return m_before;
    if (which == u"Beta") return m_beta;
    if (which == u"After") return m_after;
    return nullptr;
}

CRect CMainFrame::StepViewScreenRect() const
{
    CRect r;
    CView* view = m_currentView ? m_currentView : GetActiveView();
    if (view && view->m_hWnd) view->GetWindowRect(&r);
    return r;
}

HWND CMainFrame::CreateLayeredPopup(const char16_t* name, POINT at)
{
    return CreateWindowExW(WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST, u"Static", name,
                           WS_POPUP | WS_VISIBLE, at.x, at.y, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

bool CMainFrame::BeginTransition()
{
    // A switch with nothing queued would divide by a zero increment: it
    // switches at once.
    if (!PopTransitionStep()) return false;
    CreateBackdropWindow();
    CreateBeforeWindow();
    if (m_beta) {
        const BLENDFUNCTION blend = MakeBlend(255);
        ::UpdateLayeredWindow(m_beta, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &blend, ULW_ALPHA);
    }
    m_progress = 0;
    m_transitionRunning = true;
    m_slidingIn = false;
    SetTimer(kSlideOutTimer, 100);
    return true;
}

void CMainFrame::CreateBackdropWindow()
{
    const CRect r = StepViewScreenRect();
    m_beta = CreateLayeredPopup(u"Beta", r.TopLeft());
    if (!m_beta) return;
    HDC screen = ::GetDC(nullptr);
    HDC backdrop = CreateCompatibleDC(screen);
    HBITMAP bits = CreateCompatibleBitmap(screen, r.Width(), r.Height());
    HGDIOBJ old = SelectObject(backdrop, bits);
    StretchPicture(backdrop, kBackdropPicture, r.Width(), r.Height());
    Update(m_beta, r.TopLeft(), SIZE{r.Width(), r.Height()}, backdrop, POINT{0, 0}, 0);
    SelectObject(backdrop, old);
    DeleteObject(bits);
    DeleteDC(backdrop);
    ::ReleaseDC(nullptr, screen);
}

void CMainFrame::CreateBeforeWindow()
{
    const CRect r = StepViewScreenRect();
    m_before = CreateLayeredPopup(u"Before", r.TopLeft());
    HDC frameDc = ::GetDC(m_hWnd);
    m_memoryDc = frameDc ? CreateCompatibleDC(frameDc) : nullptr;
    if (m_memoryDc) {
        m_memoryBitmap = CreateCompatibleBitmap(frameDc, r.Width(), r.Height());
        m_oldBitmap = SelectObject(m_memoryDc, m_memoryBitmap);
        if (HDC screen = ::GetDC(nullptr)) {
            BitBlt(m_memoryDc, 0, 0, r.Width(), r.Height(), screen, r.left, r.top, SRCCOPY);
            ::ReleaseDC(nullptr, screen);
        }
    }
    if (frameDc) ::ReleaseDC(m_hWnd, frameDc);
    if (m_before && m_memoryDc) Update(m_before, r.TopLeft(), SIZE{r.Width(), r.Height()}, m_memoryDc, POINT{0, 0}, 255);
}

void CMainFrame::SlideOutTick()
{
    if (m_progress > 254) {
        if (m_before) ::DestroyWindow(m_before);
        m_before = nullptr;
        m_progress = 0;
        KillTimer(kSlideOutTimer);
        m_slidingIn = true;
        CreateAfterWindow();
        SetTimer(kSlideInTimer, 100);
        return;
    }
    const int dx = m_transition.dx, dy = m_transition.dy, increment = m_transition.increment;
    if (m_before && m_memoryDc) {
        CRect w;
        ::GetWindowRect(m_before, &w);
        const POINT from{dx < 0 ? -(m_progress / increment + 1) * dx : 0, dy < 0 ? -(m_progress / increment + 1) * dy : 0};
        const POINT at{w.left + (dx > 0 ? dx : 0), w.top + (dy > 0 ? dy : 0)};
        const SIZE size{w.Width() - std::abs(dx), w.Height() - std::abs(dy)};
        Update(m_before, at, size, m_memoryDc, from, 255 - m_progress);
    }
    m_progress += increment;
}

void CMainFrame::CreateAfterWindow()
{
    const CRect v = StepViewScreenRect();
    const int dx = m_transition.dx, dy = m_transition.dy;
    const int n = 255 / m_transition.increment;
    const POINT at{v.left + (dx < 0 ? -dx * n : 0), v.top + (dy < 0 ? -dy * n : 0)};
    const SIZE size{v.Width() - std::abs(dx * n), v.Height() - std::abs(dy * n)};
    m_after = CreateLayeredPopup(u"After", v.TopLeft());
    if (m_memoryDc) StretchPicture(m_memoryDc, m_transition.bitmapId, v.Width(), v.Height());
    if (m_after && m_memoryDc) Update(m_after, at, size, m_memoryDc, POINT{0, 0}, 0);
}

void CMainFrame::SlideInTick()
{
    if (m_progress <= 254) {
        const int dx = m_transition.dx, dy = m_transition.dy;
        if (m_after && m_memoryDc) {
            CRect a;
            ::GetWindowRect(m_after, &a);
            const CRect v = StepViewScreenRect();
            // Nine ticks grow by one step more than the eight the picture was
            // made smaller by: the picture stops at the view's size and place
            // rather than reach past its copy.
            const SIZE size{std::min<int>(a.Width() + std::abs(dx), v.Width()),
                            std::min<int>(a.Height() + std::abs(dy), v.Height())};
            const POINT from{dx > 0 ? v.Width() - size.cx : 0, dy > 0 ? v.Height() - size.cy : 0};
            const POINT at{std::max<int>(a.left + (dx < 0 ? dx : 0), v.left), std::max<int>(a.top + (dy < 0 ? dy : 0), v.top)};
            Update(m_after, at, size, m_memoryDc, from, m_progress);
        }
        m_progress += m_transition.increment;
        return;
    }
    if (PopTransitionStep()) {
        KillTimer(kSlideInTimer);
        m_progress = 0;
        if (m_after) ::DestroyWindow(m_after);
        m_after = nullptr;
        CreateAfterWindow();
        SetTimer(kSlideInTimer, 100);
        return;
    }
    EndTransition();
}

void CMainFrame::EndTransition()
{
    for (HWND* window : {&m_beta, &m_after, &m_before}) {
        if (*window) ::DestroyWindow(*window);
        *window = nullptr;
    }
    m_progress = 0;
    if (m_memoryDc) {
        SelectObject(m_memoryDc, m_oldBitmap);
        DeleteDC(m_memoryDc);
    }
    if (m_memoryBitmap) DeleteObject(m_memoryBitmap);
    m_memoryDc = nullptr;
    m_memoryBitmap = nullptr;
    m_oldBitmap = nullptr;
    KillTimer(kSlideInTimer);
    KillTimer(kSlideOutTimer);
    m_transitions.clear();
    m_transitionRunning = false;
    m_slidingIn = false;
    m_switching = false;
    if (m_currentView && m_currentView == m_views[kStepStart]) {
        const StepViewEntry* entry = StepViewTable::Find(ShellIds::kStartView);
        if (entry && entry->refreshThemePreview) entry->refreshThemePreview(*m_currentView);
    }
}

bool CMainFrame::OnTransitionTimer(UINT_PTR id)
{
    // A tick that was queued before its timer was killed does nothing.
    if (id == kSlideOutTimer) {
        if (m_transitionRunning && !m_slidingIn) SlideOutTick();
        return true;
    }
    if (id == kSlideInTimer) {
        if (m_transitionRunning && m_slidingIn) SlideInTick();
        return true;
    }
    return false;
}

} // namespace Varnis
