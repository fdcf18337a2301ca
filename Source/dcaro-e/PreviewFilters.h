#pragma once
// The two filters of the theme preview's graph that the media layer does
// not have: the MPEG video decoder at the outside decoder's class id (over
// the codec back ends, planar 4:2:0 out) and a video renderer whose window
// is a child of the window its owner names (IVideoWindow). Registered as
// process classes once RegisterPreviewFilters has run. This header stays free of the drawing
// headers: the renderer's window lives behind PreviewWindowOps.
#include <cstdint>
#include <memory>

#include "Base/WinTypes.h"
#include "Com/Com.h"
#include "Com/Dispatch.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"

inline constexpr GUID CLSID_PreviewMpegVideoDecoder = Discaro::Com::MakeGuid("30146000-87BF-11D1-BE74-C94E44925F69");
inline constexpr GUID CLSID_VideoMixingRenderer = Discaro::Com::MakeGuid("B87BEB7B-8D29-423F-AE4D-6582C10175AC");
inline constexpr IID IID_IVideoWindow = Discaro::Com::MakeGuid("56A868B4-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IPreviewFrames = Discaro::Com::MakeGuid("2C1F6E3A-8B4D-4F0C-9E71-5A3D2B6C8E14");

typedef LONG_PTR OAHWND_T;

// The platform's video-window interface, in its slot order.
struct DISCARO_COM_INTERFACE IVideoWindow : IDispatch {
    virtual HRESULT put_Caption(BSTR caption) = 0;
    virtual HRESULT get_Caption(BSTR* caption) = 0;
    virtual HRESULT put_WindowStyle(LONG style) = 0;
    virtual HRESULT get_WindowStyle(LONG* style) = 0;
    virtual HRESULT put_WindowStyleEx(LONG style) = 0;
    virtual HRESULT get_WindowStyleEx(LONG* style) = 0;
    virtual HRESULT put_AutoShow(LONG autoShow) = 0;
    virtual HRESULT get_AutoShow(LONG* autoShow) = 0;
    virtual HRESULT put_WindowState(LONG state) = 0;
    virtual HRESULT get_WindowState(LONG* state) = 0;
    virtual HRESULT put_BackgroundPalette(LONG palette) = 0;
    virtual HRESULT get_BackgroundPalette(LONG* palette) = 0;
    virtual HRESULT put_Visible(LONG visible) = 0;
    virtual HRESULT get_Visible(LONG* visible) = 0;
    virtual HRESULT put_Left(LONG left) = 0;
    virtual HRESULT get_Left(LONG* left) = 0;
    virtual HRESULT put_Width(LONG width) = 0;
    virtual HRESULT get_Width(LONG* width) = 0;
    virtual HRESULT put_Top(LONG top) = 0;
    virtual HRESULT get_Top(LONG* top) = 0;
    virtual HRESULT put_Height(LONG height) = 0;
    virtual HRESULT get_Height(LONG* height) = 0;
    virtual HRESULT put_Owner(OAHWND_T owner) = 0;
    virtual HRESULT get_Owner(OAHWND_T* owner) = 0;
    virtual HRESULT put_MessageDrain(OAHWND_T drain) = 0;
    virtual HRESULT get_MessageDrain(OAHWND_T* drain) = 0;
    virtual HRESULT get_BorderColor(LONG* color) = 0;
    virtual HRESULT put_BorderColor(LONG color) = 0;
    virtual HRESULT get_FullScreenMode(LONG* mode) = 0;
    virtual HRESULT put_FullScreenMode(LONG mode) = 0;
    virtual HRESULT SetWindowForeground(LONG focus) = 0;
    virtual HRESULT NotifyOwnerMessage(OAHWND_T window, LONG message, LONG_PTR wParam, LONG_PTR lParam) = 0;
    virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
    virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    virtual HRESULT GetMinIdealImageSize(LONG* width, LONG* height) = 0;
    virtual HRESULT GetMaxIdealImageSize(LONG* width, LONG* height) = 0;
    virtual HRESULT GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
    virtual HRESULT HideCursor(LONG hide) = 0;
    virtual HRESULT IsCursorHidden(LONG* hidden) = 0;
};

// How many pictures the renderer has shown since it was made.
struct DISCARO_COM_INTERFACE IPreviewFrames : IUnknown {
    virtual std::int64_t FramesShown() = 0;
};

namespace Varnis {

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

// The renderer's window, made by the windowing side: a child of the owner
// that paints the newest picture over itself. ShowFrame may come from any
// thread; the rest from the owner's.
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
    // A 32-bit picture is kept as it comes and stretched as it is painted; a
    // planar one is scaled and converted once, straight to the window's size.
    virtual void ShowFrame(const PreviewPicture& picture) = 0;
};
PreviewWindowOps* MakePreviewWindow();

// The two process classes (once; later calls do nothing).
void RegisterPreviewFilters();
// The video renderer also under the video mixing renderer's class id, the
// renderer the start-up's playback check builds its graph with; registered
// while the answer lives (null when the class table refused it).
std::unique_ptr<Discaro::Com::ProcessClass> RegisterMixingRendererClass();

} // namespace Varnis
