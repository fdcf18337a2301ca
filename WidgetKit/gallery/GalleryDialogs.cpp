// The message boxes, the balloon base and the small dialogs, each made
// modeless over the entry's host and moved to its corner; the host takes
// the dialog's size, since a box's height follows its text.
#include "KitGallery.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/SmallDialogs.h"

namespace {

// Builds message boxes and small dialogs for the gallery without running a modal loop. Each
// callback constructs the dialog object, and Place then creates its window from the template,
// measures it, sizes the host to match and only then shows the dialog, without activating it. If
// Create fails, the object is returned with no window and the host keeps its size. A null caption
// keeps the title the dialog has after creation. The template id is given separately from the
// class, so the two have to be kept in step.
template <class Dialog>
std::shared_ptr<void> Place(CWnd& host, std::shared_ptr<Dialog> dialog, UINT templateId,
                            const char16_t* caption = nullptr)
{
    if (!dialog->Create(templateId, &host)) return dialog;
    if (caption) dialog->SetWindowText(caption);
    RECT r{};
    dialog->GetWindowRect(&r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    host.MoveWindow(0, 0, w, h, TRUE);
    dialog->SetWindowPos(nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return dialog;
}

const char16_t kLong[] = u"The disc in the drive cannot be written. Put a blank DVD-R or DVD-RW into the drive, "
                         u"or choose another drive, and try again.";

} // namespace

KIT_GALLERY_AREA(Dialogs)
{
    // The callbacks capture this reference, not a copy, so the ids have to outlive them, and a
    // change to the ids is seen by entries built later.
    const KitResourceIds& ids = EditingKitResourceIds();
    KitGalleryWindow("dialog-okbox", 366, 126, "dialogs", [&ids](CWnd& host) {
        // The one entry that passes a caption, which replaces the created dialog's title before it
        // is shown.
        return Place(host, std::make_shared<VarnisOkMessageBox>(1, CString(u"A"), &host), ids.okBoxTemplate, u"B");
    });
    KitGalleryWindow("dialog-error", 366, 126, "dialogs", [&ids](CWnd& host) {
        return Place(host, std::make_shared<VarnisOkMessageBox>(2, CString(kLong), &host), ids.okBoxTemplate);
    });
    KitGalleryWindow("dialog-okcancel", 366, 126, "dialogs", [&ids](CWnd& host) {
        auto box = std::make_shared<VarnisOkCancelMessageBox>(0, CString(u"Delete the selected chapters?"), &host);
        // Runs before Place creates the window, so at this point SetTexts has only the object to
        // work on.
        box->SetTexts(CString(u"Continue"), CString());
        return Place(host, box, ids.okCancelBoxTemplate);
    });
    KitGalleryWindow("dialog-yesno", 366, 140, "dialogs", [&ids](CWnd& host) {
        return Place(host, std::make_shared<VarnisYesNoMessageBox>(0, CString(kLong), &host), ids.yesNoBoxTemplate);
    });
    KitGalleryWindow("dialog-yesnocancel", 366, 126, "dialogs", [&ids](CWnd& host) {
        return Place(host, std::make_shared<VarnisYesNoCancelMessageBox>(0, CString(u"Save the project first?"), &host),
                     ids.yesNoCancelBoxTemplate);
    });
    KitGalleryWindow("dialog-cancel", 366, 126, "dialogs", [&ids](CWnd& host) {
        return Place(host, std::make_shared<VarnisCancelMessageBox>(1, CString(u"Insert a blank disc."), &host),
                     ids.cancelBoxTemplate);
    });
    KitGalleryWindow("dialog-check", 366, 170, "dialogs", [&ids](CWnd& host) {
        return Place(host,
                     std::make_shared<CheckMessageBox>(0, CString(u"The pictures are turned for good."),
                                                       CString(u"ShowStillTurnWarning"), &host),
                     ids.checkBoxTemplate);
    });
    KitGalleryWindow("dialog-okcheck", 366, 170, "dialogs", [&ids](CWnd& host) {
        return Place(host,
                     std::make_shared<VarnisOkCheckMessageBox>(1, CString(u"The title now reflects the menu."),
                                                               CString(u"ShowTitleReflectWarning"), &host),
                     ids.okCheckBoxTemplate);
    });
    KitGalleryWindow("dialog-importduplicate", 446, 140, "dialogs", [&ids](CWnd& host) {
        return Place(host,
                     std::make_shared<ImportDuplicateDialog>(
                         CString(u"/home/user/Videos/holiday/2026-08-14 beach and harbour.mpg is already in the "
                                 u"project. Import it again?"),
                         &host),
                     ids.importDuplicateTemplate);
    });
    KitGalleryWindow("dialog-textinput", 346, 132, "dialogs", [&ids](CWnd& host) {
        return Place(host, std::make_shared<TextInputDialog>(CString(u"Summer 2026"), 0, &host), ids.textInputTemplate);
    });
    KitGalleryWindow("dialog-workfinish", 366, 132, "dialogs", [&ids](CWnd& host) {
        return Place(host, std::make_shared<WorkFinishDialog>(&host), ids.workFinishTemplate);
    });
    KitGalleryWindow("balloon", 346, 132, "dialogs", [&ids](CWnd& host) {
        // The anchor is a local that ends with the callback, so its address is good only while the
        // dialog is constructed and created. Its x of 400 lies to the right of the 346-wide entry,
        // but Place moves the window to 0, 0 whatever position the anchor led to.
        const POINT anchor{400, 40};
        return Place(host, std::make_shared<BalloonDialog>(ids.textInputTemplate, &host, 0, &anchor),
                     ids.textInputTemplate);
    });
}
