#pragma once
// The video renderer's window, made by the windowing side: a child of the
// owner that paints the newest picture over itself. Kept apart from the
// filter so that the filter's code stays free of the drawing headers.
#include "Base/WinTypes.h"

namespace Discaro::Media {

// One picture as the renderer receives it: top-down 32-bit BGRX rows in
// plane 0, or planar 4:2:0 (Y, U, V; chroma half size, rounded up).
struct PreviewPicture {
    enum class Layout { Bgrx, Yuv420 };
    Layout layout = Layout::Bgrx;
    const BYTE* planes[3] = {};
    int strides[3] = {};
    int width = 0;
    int height = 0;
};

// ShowFrame may come from any thread; the rest from the owner's.
class PreviewWindowOps {
public:
    virtual ~PreviewWindowOps() = default;
    virtual bool SetOwner(HWND owner) = 0;
    virtual HWND GetOwner() const = 0;
    virtual void SetStyle(LONG style) = 0;
    virtual LONG GetStyle() const = 0;
    virtual void SetPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual void GetPosition(LONG& left, LONG& top, LONG& width, LONG& height) const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;
    // Mouse and key messages the window gets are posted on to the drain.
    virtual void SetDrain(HWND drain) = 0;
    // Brings the window to the foreground; without an owner the window is
    // a pop-up of its own at its position (the full-screen picture).
    virtual void ShowForeground() = 0;
    // A 32-bit picture is kept as it comes and stretched as it is painted; a
    // planar one is scaled and converted once, straight to the window's size.
    virtual void ShowFrame(const PreviewPicture& picture) = 0;
};
PreviewWindowOps* MakePreviewWindow();

} // namespace Discaro::Media
