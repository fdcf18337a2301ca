// Task buttons on their own.
#include "KitGallery.h"
#include "WidgetKit/TaskList.h"

namespace {

template <typename Button>
std::shared_ptr<void> TaskButton(CWnd& host, const char16_t* text, bool enabled, std::shared_ptr<Button> button)
{
    button->Create(u"Button", text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 200, 40), &host, 1);
    button->EnableWindow(enabled);
    return button;
}

} // namespace

KIT_GALLERY_AREA(TaskList)
{
    KitGalleryWindow("taskbutton-normal", 200, 40, "tasklist", [](CWnd& host) {
        return TaskButton(host, u"Make a DVD from these movies", true, std::make_shared<TaskListExecutableButton>());
    });
    KitGalleryWindow("taskbutton-disabled", 200, 40, "tasklist", [](CWnd& host) {
        return TaskButton(host, u"Make a DVD", false, std::make_shared<TaskListExecutableButton>());
    });
    KitGalleryWindow("taskbutton-help", 200, 40, "tasklist", [](CWnd& host) {
        return TaskButton(host, u"How to edit movies", true, std::make_shared<TaskListHelpButton>());
    });
    KitGalleryWindow("taskbutton-nobitmaps", 200, 40, "tasklist", [](CWnd& host) {
        return TaskButton(host, u"Plain task", true, std::make_shared<TaskListButton>(0, 0, 0, 0));
    });
}
