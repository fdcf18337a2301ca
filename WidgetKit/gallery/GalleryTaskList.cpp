// Task buttons on their own.
#include "KitGallery.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/TaskList.h"
#include "WidgetKit/TaskListTemplateDialog.h"

namespace {

// The caller makes the button, so it chooses both the class and the constructor arguments; the
// creation and the enabled state are the same for each.
template <typename Button>
std::shared_ptr<void> TaskButton(CWnd& host, const char16_t* text, bool enabled, std::shared_ptr<Button> button)
{
    button->Create(u"Button", text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 200, 40), &host, 1);
    button->EnableWindow(enabled);
    return button;
}

// A panel of three task buttons in its balloon host.
struct Panel {
    // The buttons are members of the view, so they last exactly as long as it does.
    struct View : TaskListArrangementView {
        View(int style) : TaskListArrangementView(KitIds().taskTemplateDialog, style, 0) { SetCaption(u"Movie tasks"); }
        TaskListExecutableButton run[2];
        TaskListHelpButton help;
    };
    View* view; // deleted with its window
    TaskListTemplateDialog host;
    // Members are initialised in the order of their declaration, not of this list. The view has to
    // stay declared before the host, which takes its pointer.
    explicit Panel(int style) : view(new View(style)), host(view, style, 0, nullptr) { }
};

std::shared_ptr<void> MakePanel(CWnd& parent, int style)
{
    // The order matters: the host creates the view's window, and the buttons then need that window
    // as their parent.
    auto panel = std::make_shared<Panel>(style);
    panel->host.Create(&parent);
    CRect area;
    parent.GetClientRect(&area);
    panel->host.MoveWindow(area, TRUE);
    const char16_t* texts[] = {u"Capture from the camcorder", u"Import movie files", u"How to edit movies"};
    TaskListButton* buttons[] = {&panel->view->run[0], &panel->view->run[1], &panel->view->help};
    for (int i = 0; i < 3; ++i) {
        // The 10 by 10 rectangle is only a start, as Arrange lays the controls out later. The ids
        // run from 3000 to 3002.
        buttons[i]->Create(u"Button", texts[i], WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 10, 10), panel->view,
                           static_cast<UINT>(3000 + i));
        panel->view->AddControl(buttons[i]);
    }
    panel->host.ShowWindow(SW_SHOW);
    // Comes after the three AddControl calls and the final size of the host, so that the layout
    // takes both into account.
    panel->view->Arrange(true);
    return panel;
}

} // namespace

KIT_GALLERY_AREA(TaskList)
{
    // The builder runs after this loop has ended, so it holds its own copy of the style.
    for (int style : {1, 2, 3})
        KitGalleryWindow("tasklist-" + std::to_string(style), 200, 300, "tasklist",
                         [style](CWnd& host) { return MakePanel(host, style); });
    KitGalleryWindow("taskbutton-normal", 200, 40, "tasklist", [](CWnd& host) {
        return TaskButton(host, u"Make a DVD from these movies", true, std::make_shared<TaskListExecutableButton>());
    });
    KitGalleryWindow("taskbutton-disabled", 200, 40, "tasklist", [](CWnd& host) {
        return TaskButton(host, u"Make a DVD", false, std::make_shared<TaskListExecutableButton>());
    });
    KitGalleryWindow("taskbutton-help", 200, 40, "tasklist", [](CWnd& host) {
        return TaskButton(host, u"How to edit movies", true, std::make_shared<TaskListHelpButton>());
    });
    // The plain base class with four zeros, against the derived classes of the entries above.
    KitGalleryWindow("taskbutton-nobitmaps", 200, 40, "tasklist", [](CWnd& host) {
        return TaskButton(host, u"Plain task", true, std::make_shared<TaskListButton>(0, 0, 0, 0));
    });
}
