// The step-guide bar in both layouts, after one idle update (so the step
// buttons without an allowed step show disabled).
#include "KitGallery.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/StepGuideDialogBar.h"

namespace {

std::shared_ptr<void> StepGuide(CWnd& host, int layoutMode)
{
    auto* settable = dynamic_cast<SettableKitHost*>(TheKitHost());
    const int saved = settable ? settable->layoutMode : 0;
    if (settable) settable->layoutMode = layoutMode;
    auto bar = std::make_shared<CStepGuideDialogBar>();
    bar->Create(&host, KitIds().stepGuideTemplate, CBRS_TOP, 100);
    if (settable) settable->layoutMode = saved;
    CRect area;
    host.GetClientRect(&area);
    bar->MoveWindow(area, TRUE);
    bar->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    return bar;
}

} // namespace

KIT_GALLERY_AREA(StepGuide)
{
    KitGalleryWindow("stepguide-normal", 1024, 66, "stepguide", [](CWnd& host) { return StepGuide(host, 0); });
    KitGalleryWindow("stepguide-compact", 800, 66, "stepguide", [](CWnd& host) { return StepGuide(host, 1); });
}
