// The skinned standard controls: progress bars in their three looks, check
// boxes and radio buttons in states 0 to 5, the spin button, the classic
// border.
#include "KitGallery.h"
#include "User/Controls.h"
#include "WidgetKit/VarnisProgressCtrl.h"

KIT_GALLERY_AREA(Controls)
{
    const char* looks[] = {"running", "stopped", "completed"};
    for (int look = 0; look < 3; ++look)
        KitGalleryWindow(std::string("progress-") + looks[look] + "-50", 202, 18, "controls",
                         [look](CWnd& host) -> std::shared_ptr<void> {
                             auto bar = std::make_shared<Varnis3StateProgressCtrl>();
                             bar->Create(u"msctls_progress32", u"", WS_CHILD | WS_VISIBLE | WS_BORDER,
                                         CRect(0, 0, 202, 18), &host, 100);
                             if (look == 1) bar->SetStoppedState();
                             if (look == 2) bar->SetCompletedState();
                             bar->SetRange32(0, 100);
                             bar->SetPos(50);
                             return bar;
                         });
}
