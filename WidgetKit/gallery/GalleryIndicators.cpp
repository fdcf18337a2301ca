// The picture monitor, the fill indicators and the screen title.
#include "KitGallery.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/TImageFactory.h"

namespace {

// The colour counts only when withPicture is true, so the empty entry passes 0. The return type
// shared_ptr<void> lets the gallery hold widgets of different classes, and it still deletes each
// one as the class that make_shared built.
std::shared_ptr<void> Monitor(CWnd& host, int w, int h, COLORREF colour, bool withPicture, bool enabled)
{
    auto monitor = std::make_shared<TImageMonitor>();
    monitor->Create(u"Static", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, w, h), &host, 1);
    if (withPicture) {
        TImage picture;
        picture.Create(8, 6, 24);
        // The DC is borrowed from the picture, so it goes back with ReleaseDC before the monitor
        // is given the picture. The rectangle has the same 8 by 6 size as the picture, which
        // leaves no pixel unfilled.
        HDC dc = picture.GetDC();
        RECT all{0, 0, 8, 6};
        HBRUSH brush = ::CreateSolidBrush(colour);
        ::FillRect(dc, &all, brush);
        ::DeleteObject(brush);
        picture.ReleaseDC();
        monitor->SetImage(&picture);
    }
    // Set before the gallery paints the entry, so the picture shows the enabled or disabled look
    // from the start.
    monitor->EnableWindow(enabled);
    return monitor;
}

// A template because the disc and disk indicators are separate classes that are created and set in
// the same way. The window is made first, then the state.
template <typename Indicator>
std::shared_ptr<void> Level(CWnd& host, int state)
{
    auto indicator = std::make_shared<Indicator>();
    indicator->Create(u"Static", u"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, CRect(0, 0, 40, 40), &host,
                      1);
    indicator->SetState(state);
    return indicator;
}

} // namespace

KIT_GALLERY_AREA(Indicators)
{
    KitGalleryWindow("monitor-empty", 80, 60, "indicators",
                     [](CWnd& host) { return Monitor(host, 80, 60, 0, false, true); });
    KitGalleryWindow("monitor-red", 80, 60, "indicators",
                     [](CWnd& host) { return Monitor(host, 80, 60, RGB(255, 0, 0), true, true); });
    KitGalleryWindow("monitor-disabled-red", 80, 60, "indicators",
                     [](CWnd& host) { return Monitor(host, 80, 60, RGB(255, 0, 0), true, false); });
    KitGalleryWindow("dvdindicator-25", 40, 40, "indicators", [](CWnd& host) { return Level<DvdIndicator>(host, 25); });
    KitGalleryWindow("dvdindicator-7", 40, 40, "indicators", [](CWnd& host) { return Level<DvdIndicator>(host, 7); });
    KitGalleryWindow("hddindicator-7", 40, 40, "indicators", [](CWnd& host) { return Level<HddIndicator>(host, 7); });
    KitGalleryWindow("viewtitle-icon", 300, 30, "indicators", [](CWnd& host) -> std::shared_ptr<void> {
        auto title = std::make_shared<ViewTitleText>(true);
        title->Create(u"Static", u"Edit movies", WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 30), &host, 1);
        return title;
    });
    KitGalleryWindow("working-running", 320, 96, "indicators", [](CWnd& host) -> std::shared_ptr<void> {
        auto animation = std::make_shared<WorkingAnimation>();
        animation->Create(u"Static", u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 320, 96), &host, 1);
        // Start comes first, then one step is made by hand inside the build, without waiting for a
        // message.
        animation->Start();
        animation->Step();
        return animation;
    });
}
