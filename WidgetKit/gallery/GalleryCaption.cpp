// A frame whose caption the caption painter draws, active, over the host.
#include <memory>

#include "KitGallery.h"
#include "WidgetKit/tests/KitCaptionTestFrame.h"

namespace {

void Frame(const std::string& name, int width, int height, DWORD style, const char16_t* title)
{
    KitGalleryWindow(name, width, height, "caption", [=](CWnd& host) -> std::shared_ptr<void> {
        auto frame = std::make_shared<KitCaptionTestFrame>();
        RECT at{};
        host.GetWindowRect(&at);
        if (!frame->Make(style, title, at.left, at.top, width, height, host.m_hWnd)) return frame;
        frame->ShowWindow(SW_SHOWNA);
        frame->SendMessage(WM_NCPAINT, 1, 0);
        frame->UpdateWindow();
        // Destroyed with the entry, before its owner goes.
        return std::shared_ptr<void>(frame.get(), [frame](void*) {
            if (frame->m_hWnd) frame->DestroyWindow();
        });
    });
}

} // namespace

KIT_GALLERY_AREA(Caption)
{
    Frame("caption-frame", 300, 100, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, u"");
    Frame("caption-frame-title", 300, 100, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
          u"Discaro - Untitled");
}
