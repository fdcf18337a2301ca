/*
 * Builds the kit's modal message boxes and runs them. A static function turns a string id into
 * text, constructs a box with an icon type (0 warning, 1 information, 2 error) and runs it
 * modally, either through Run, which ties a media observer and a meddler to the run, or through
 * RunPlain, which does neither. While the dialog initialises, FittedMessageBox takes over the
 * buttons, fits the window to the text and sets the icon. Boxes with a check box share a registry
 * value: ShouldShow reads it before a box is built, and SaveCheck writes it while the box is still
 * open.
 */
#include "WidgetKit/VarnisMessageBox.h"

#include <algorithm>
#include <type_traits>

#include "User/Controls.h"
#include "User/Monitors.h"
#include "WidgetKit/DriveWatch.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitResourceIds.h"

#ifndef MB_ICONWARNING
// One test covers all three names, so they are expected to be defined or absent together.
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONERROR MB_ICONHAND
#endif

namespace {

constexpr int kButtonGap = 30; // text bottom to buttons (and check box)
// The check box's top sits kButtonGap below the text, so 30 of these 60 pixels end up between its
// bottom and the buttons. With the text ending at 100 and a check box 20 high, the check box spans
// 130 to 150 and the buttons start at 180.
constexpr int kCheckGap = 60; // text bottom to buttons, beside the check box's height
constexpr int kBottomMargin = 15;

// Gives a control's rectangle in the dialog's client coordinates, the ones MoveChildTo expects. A
// control the template lacks gives an all-zero rectangle.
RECT ChildRect(CWnd* dialog, int id)
{
    RECT r{};
    HWND child = ::GetDlgItem(dialog->m_hWnd, id);
    if (!child) return r;
    ::GetWindowRect(child, &r);
    dialog->ScreenToClient(&r);
    return r;
}

// Position is in client coordinates. An id without a control is skipped, so callers need not check
// first.
void MoveChildTo(CWnd* dialog, int id, int x, int y, int width, int height)
{
    if (HWND child = ::GetDlgItem(dialog->m_hWnd, id)) ::MoveWindow(child, x, y, width, height, TRUE);
}

CString Loaded(UINT stringId)
{
    CString text;
    text.LoadString(stringId);
    return text;
}

} // namespace

// ---- Fitting -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(FittedMessageBox, VarnisDialog)
ON_COMMAND_RANGE(FittedMessageBox::kYes, FittedMessageBox::kNo, OnButton)
END_MESSAGE_MAP()

FittedMessageBox::FittedMessageBox(UINT templateId, int iconType, const CString& message, CWnd* parent, int textId,
                                   int iconId)
    : VarnisDialog(templateId, parent), m_message(message), m_iconType(iconType), m_textId(textId), m_iconId(iconId)
{ }

// The order matters: the base call comes first, the template width is read before FitToText
// resizes the text control, and the buttons are attached before they are moved.
BOOL FittedMessageBox::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    if (m_keepTemplateWidth) {
        // The wrapping width stays the template's, whatever the text.
        const RECT text = ChildRect(this, m_textId);
        // Has to be taken before the first fit. Later fits, as from SetMessage, reuse this stored
        // width instead of the control's current one.
        m_keptTextWidth = text.right - text.left;
    }
    for (int id : ButtonIds()) {
        // The window stays bound to this C++ object, so the object must keep its address and
        // outlive the subclassing. Holding it by unique_ptr lets m_buttons grow without moving it;
        // a button that cannot be attached is simply dropped.
        auto button = std::make_unique<RoundButton>();
        if (button->SubclassDlgItem(static_cast<UINT>(id), this)) {
            // The button type is a value within the masked bits, not a separate flag, so the old
            // type is cleared before owner drawing is set.
            button->ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
            m_buttons.push_back(std::move(button));
        }
    }
    FitToText();
    ShowIcon();
    return TRUE;
}

// The message map sends just the ids kYes to kNo here, so whatever is not kYes is No. The call is
// virtual, which lets the yes/no check box variant save first.
void FittedMessageBox::OnButton(UINT id)
{
    EndDialog(id == kYes ? IDYES : IDNO);
}

// Measures the message, then places text, check box and buttons from top to bottom and resizes the
// window around them. It needs a live window and may run again when the message changes. If there
// is no DC or text control, the layout stays as it was.
void FittedMessageBox::FitToText()
{
    SetDlgItemText(m_textId, m_message.GetString());
    CClientDC dc(this);
    if (!dc.m_hDC) return;
    HWND text = ::GetDlgItem(m_hWnd, m_textId);
    if (!text) return;
    // A fresh DC holds the system font, so without the dialog's own font the measured size would
    // not match the text on screen. The old font goes back before the DC is released.
    HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
    // DT_CALCRECT reads the control's current width as the wrapping width and writes back the size
    // needed. Only differences of the edges are used later, so the screen coordinates do no harm.
    RECT measured{};
    ::GetWindowRect(text, &measured);
    ::DrawTextW(dc, m_message.GetString(), m_message.GetLength(), &measured, DT_CALCRECT | DT_WORDBREAK);
    ::SelectObject(dc, oldFont);

    const RECT place = ChildRect(this, m_textId);
    // The measured width can be smaller than the wrapping width. If a 300 pixel control holds
    // lines of at most 180, it shrinks to 180, and a second fit would wrap there; a kept width
    // avoids that.
    const int width = m_keptTextWidth > 0 ? m_keptTextWidth : measured.right - measured.left;
    int textHeight = measured.bottom - measured.top;
    const std::vector<int> buttons = ButtonIds();
    const RECT check = HasCheckBox() ? ChildRect(this, kCheck) : RECT{};
    const int checkHeight = check.bottom - check.top;
    // ButtonIds must return at least one id, since front() is used here and again for the final
    // height.
    const int firstButtonHeight = [&] {
        const RECT r = ChildRect(this, buttons.front());
        return r.bottom - r.top;
    }();
    // Predicts the window height for a text height h, with the same sums as the placement below.
    // With the text at 20, h of 40, no check box, a caption of 22 and a button of 24, the buttons
    // start at 90 and the height is 151.
    auto heightFor = [&](int h) {
        const int buttonsTop = place.top + h + (HasCheckBox() ? checkHeight + kCheckGap : kButtonGap);
        return ::GetSystemMetrics(SM_CYCAPTION) + buttonsTop + firstButtonHeight + kBottomMargin;
    };

    // The box stays on its monitor's work area: a box too tall cuts its text.
    RECT window{};
    GetWindowRect(&window);
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is filled in beforehand.
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromRect(&window, MONITOR_DEFAULTTONEAREST), &info);
    const int workHeight = info.rcWork.bottom - info.rcWork.top;
    // The height grows pixel for pixel with the text, so taking the excess off the text is enough:
    // text of 900 in a box of 1100 on a work area of 1040 becomes 840. The text never goes below
    // 0.
    if (heightFor(textHeight) > workHeight) textHeight = std::max(0, textHeight - (heightFor(textHeight) - workHeight));

    MoveChildTo(this, m_textId, place.left, place.top, width, textHeight);
    const int textBottom = ChildRect(this, m_textId).bottom;
    int buttonsTop = textBottom + kButtonGap;
    if (HasCheckBox()) {
        MoveChildTo(this, kCheck, check.left, textBottom + kButtonGap, check.right - check.left, checkHeight);
        buttonsTop = textBottom + checkHeight + kCheckGap;
    }
    // Only the vertical position changes; each button keeps its template column and size, and all
    // share one top edge.
    for (int id : buttons) {
        const RECT r = ChildRect(this, id);
        MoveChildTo(this, id, r.left, buttonsTop, r.right - r.left, r.bottom - r.top);
    }
    const int height = ::GetSystemMetrics(SM_CYCAPTION) + ChildRect(this, buttons.front()).bottom + kBottomMargin;
    // Keep the corner the template-sized box was placed at, unless the box
    // would leave the work area at the bottom.
    const int top = std::max<int>(info.rcWork.top, std::min<int>(window.top, info.rcWork.bottom - height));
    // Left edge and width stay as they were. With a work area from 0 to 1040, a box at 800 that
    // needs 300 moves up to 740.
    MoveWindow(window.left, top, window.right - window.left, height, TRUE);
}

void FittedMessageBox::ShowIcon()
{
    // Stays null for an unknown or refused type. The icon control is then cleared and there is no
    // beep.
    const char16_t* icon = nullptr;
    UINT beep = 0;
    switch (m_iconType) {
    case 0: icon = IDI_WARNING, beep = MB_ICONWARNING; break;
    case 1: icon = IDI_INFORMATION, beep = MB_ICONINFORMATION; break;
    case 2:
        // Of the boxes here, just VarnisOkMessageBox allows this type.
        if (AllowsErrorIcon()) icon = IDI_ERROR, beep = MB_ICONERROR;
        break;
    default: break;
    }
    ::SendDlgItemMessageW(m_hWnd, m_iconId, STM_SETICON,
                          reinterpret_cast<WPARAM>(icon ? LoadIconW(nullptr, icon) : nullptr), 0);
    if (icon) ::MessageBeep(beep);
}

// ---- The boxes -----------------------------------------------------------------

VarnisOkMessageBox::VarnisOkMessageBox(int iconType, const CString& message, CWnd* parent)
    : FittedMessageBox(KitIds().okBoxTemplate, iconType, message, parent)
{ }

VarnisOkCancelMessageBox::VarnisOkCancelMessageBox(int iconType, const CString& message, CWnd* parent)
    : FittedMessageBox(KitIds().okCancelBoxTemplate, iconType, message, parent)
{ }

// Only stores the captions; OnInitDialog applies them, so call this before the box is run.
void VarnisOkCancelMessageBox::SetTexts(const CString& okCaption, const CString& cancelCaption)
{
    m_okCaption = okCaption;
    m_cancelCaption = cancelCaption;
}

BOOL VarnisOkCancelMessageBox::OnInitDialog()
{
    // The captions are set after the fit, which does not measure them: button widths remain the
    // template's, and a long caption does not widen its button.
    FittedMessageBox::OnInitDialog();
    if (!m_okCaption.IsEmpty()) SetDlgItemText(IDOK, m_okCaption.GetString());
    if (!m_cancelCaption.IsEmpty()) SetDlgItemText(IDCANCEL, m_cancelCaption.GetString());
    return TRUE;
}

VarnisYesNoMessageBox::VarnisYesNoMessageBox(int iconType, const CString& message, CWnd* parent)
    : FittedMessageBox(KitIds().yesNoBoxTemplate, iconType, message, parent)
{
    // Must be set before OnInitDialog, which stores the width on seeing it. SetMessage relies on
    // this for its repeated fits.
    m_keepTemplateWidth = true;
}

void VarnisYesNoMessageBox::EnableYes(bool enable)
{
    // The state is not remembered, so a call before the window exists has no effect.
    if (HWND yes = ::GetDlgItem(m_hWnd, kYes)) ::EnableWindow(yes, enable);
}

void VarnisYesNoMessageBox::SetMessage(UINT stringId)
{
    const CString text = Loaded(stringId);
    // Returning here spares the box a new measurement, move and repaint when nothing has changed.
    if (text == m_message) return;
    m_message = text;
    LayoutMessage();
}

VarnisYesNoCancelMessageBox::VarnisYesNoCancelMessageBox(int iconType, const CString& message, CWnd* parent)
    : FittedMessageBox(KitIds().yesNoCancelBoxTemplate, iconType, message, parent)
{ }

VarnisCancelMessageBox::VarnisCancelMessageBox(int iconType, const CString& message, CWnd* parent)
    : FittedMessageBox(KitIds().cancelBoxTemplate, iconType, message, parent)
{ }

CheckedMessageBox::CheckedMessageBox(UINT templateId, int iconType, const CString& message,
                                     const CString& valueName, CWnd* parent)
    : FittedMessageBox(templateId, iconType, message, parent), m_valueName(valueName), m_check(false, kFaceColour)
{ }

BOOL CheckedMessageBox::OnInitDialog()
{
    // The controls already exist at this point, so the check box can be attached before the base
    // class measures and moves it.
    m_check.SubclassDlgItem(kCheck, this);
    return FittedMessageBox::OnInitDialog();
}

// Stores the inverse of the tick: ticked (1) writes 0 and ShouldShow then refuses the box,
// unticked (0) writes 1 and it appears again. The state comes from the live control, so call this
// before the dialog is gone.
void CheckedMessageBox::SaveCheck()
{
    const LRESULT state = ::SendDlgItemMessageW(m_hWnd, kCheck, BM_GETCHECK, 0, 0);
    SaveRegistryDword(Varnis::LString(VarnisMessageBox::kGeneralKey), Varnis::LString(m_valueName.GetString()),
                      static_cast<DWORD>(1 - state));
}

void CheckedMessageBox::OnOK()
{
    SaveCheck();
    FittedMessageBox::OnOK();
}

VarnisYesNoCheckMessageBox::VarnisYesNoCheckMessageBox(int iconType, const CString& message,
                                                       const CString& valueName, CWnd* parent)
    : CheckedMessageBox(KitIds().yesNoCheckBoxTemplate, iconType, message, valueName, parent)
{ }

void VarnisYesNoCheckMessageBox::OnButton(UINT id)
{
    // This box's OnOK is empty, so this is its one path to SaveCheck. Saving comes before the base
    // call that ends the dialog.
    if (id == kYes) SaveCheck();
    FittedMessageBox::OnButton(id);
}

CheckMessageBox::CheckMessageBox(int iconType, const CString& message, const CString& valueName, CWnd* parent)
    : CheckedMessageBox(KitIds().checkBoxTemplate, iconType, message, valueName, parent)
{ }

VarnisOkCheckMessageBox::VarnisOkCheckMessageBox(int iconType, const CString& message, const CString& valueName,
                                                 CWnd* parent)
    : CheckedMessageBox(KitIds().okCheckBoxTemplate, iconType, message, valueName, parent)
{ }

// ---- The static functions -------------------------------------------------------

INT_PTR VarnisMessageBox::Run(VarnisDialog& box, bool closeOnMediaChange, DialogMeddler* meddler)
{
    // Lives for one modal run only, and only when the caller asked for it.
    std::unique_ptr<MediaInsertObserver> observer;
    if (closeOnMediaChange) {
        observer = std::make_unique<MediaInsertObserver>();
        MediaInsertObserver::SetWaitingBox(&box);
    }
    // The box has no window yet at this point; a meddler that acts on it early must check the
    // handle, as DialogTerminator does.
    if (meddler) meddler->Attach(&box);
    const INT_PTR result = box.DoModal();
    // The box is a local of the calling function, so the meddler and the observer must both let go
    // of its address before Run returns.
    if (meddler) meddler->Detach(&box);
    if (observer) {
        observer->Destroy();
        observer.reset();
        MediaInsertObserver::SetWaitingBox(nullptr);
    }
    return result;
}

void VarnisMessageBox::DialogTerminator::Terminate(INT_PTR result)
{
    // An attached box may not have its window yet, or may have lost it, hence the handle tests
    // before EndDialog.
    if (m_box && m_box->m_hWnd && ::IsWindow(m_box->m_hWnd)) m_box->EndDialog(static_cast<int>(result));
    // Cleared even if nothing was ended, so a second call does nothing until the next Attach.
    m_box = nullptr;
}

bool VarnisMessageBox::ShouldShow(const char16_t* valueName)
{
    // Starting from 0 means that a load that leaves the variable untouched counts as silenced, not
    // as shown.
    DWORD value = 0;
    LoadRegistryDword(Varnis::LString(kGeneralKey), Varnis::LString(valueName), value);
    return value == 1;
}

// As with the other pairs below, the string id form loads the text and hands over to the text
// form, which picks the box and icon.
INT_PTR VarnisMessageBox::Warning(UINT stringId, CWnd* owner, DialogMeddler* meddler)
{
    return Warning(Loaded(stringId), owner, meddler);
}

INT_PTR VarnisMessageBox::Warning(const CString& text, CWnd* owner, DialogMeddler* meddler)
{
    VarnisOkMessageBox box(0, text, owner);
    return Run(box, false, meddler);
}

INT_PTR VarnisMessageBox::Information(UINT stringId, CWnd* owner)
{
    return Information(Loaded(stringId), owner);
}

INT_PTR VarnisMessageBox::Information(const CString& text, CWnd* owner)
{
    VarnisOkMessageBox box(1, text, owner);
    return Run(box, false, nullptr);
}

INT_PTR VarnisMessageBox::Error(UINT stringId, CWnd* owner)
{
    return Error(Loaded(stringId), owner);
}

INT_PTR VarnisMessageBox::Error(const CString& text, CWnd* owner)
{
    // Type 2 needs a box class whose AllowsErrorIcon returns true; another class would show no
    // icon and stay silent.
    VarnisOkMessageBox box(2, text, owner);
    return Run(box, false, nullptr);
}

INT_PTR VarnisMessageBox::OkCancel(UINT stringId, CWnd* owner)
{
    return OkCancel(Loaded(stringId), owner);
}

INT_PTR VarnisMessageBox::OkCancel(const CString& text, CWnd* owner)
{
    VarnisOkCancelMessageBox box(0, text, owner);
    // Only OK gets a new caption; the empty string leaves Cancel with the template's.
    // OkCancelInformation skips this call and keeps both.
    box.SetTexts(Loaded(KitIds().okCancelOkCaption), CString());
    return Run(box, false, nullptr);
}

INT_PTR VarnisMessageBox::OkCancelInformation(UINT stringId, CWnd* owner)
{
    return OkCancelInformation(Loaded(stringId), owner);
}

INT_PTR VarnisMessageBox::OkCancelInformation(const CString& text, CWnd* owner)
{
    VarnisOkCancelMessageBox box(1, text, owner);
    return Run(box, false, nullptr);
}

INT_PTR VarnisMessageBox::YesNo(UINT stringId, CWnd* owner, bool closeOnMediaChange, DialogMeddler* meddler)
{
    return YesNo(Loaded(stringId), owner, closeOnMediaChange, meddler);
}

// With closeOnMediaChange the answer can also be IDOK, so callers should not take it to be just
// IDYES or IDNO.
INT_PTR VarnisMessageBox::YesNo(const CString& text, CWnd* owner, bool closeOnMediaChange, DialogMeddler* meddler)
{
    VarnisYesNoMessageBox box(0, text, owner);
    return Run(box, closeOnMediaChange, meddler);
}

INT_PTR VarnisMessageBox::YesNoCancel(UINT stringId, CWnd* owner)
{
    return YesNoCancel(Loaded(stringId), owner);
}

INT_PTR VarnisMessageBox::YesNoCancel(const CString& text, CWnd* owner)
{
    // Unlike the plain yes/no box, this one takes Enter as Yes.
    VarnisYesNoCancelMessageBox box(0, text, owner);
    return Run(box, false, nullptr);
}

INT_PTR VarnisMessageBox::Cancel(UINT stringId, CWnd* owner, bool closeOnMediaChange, DialogMeddler* meddler)
{
    return Cancel(Loaded(stringId), owner, closeOnMediaChange, meddler);
}

INT_PTR VarnisMessageBox::Cancel(const CString& text, CWnd* owner, bool closeOnMediaChange, DialogMeddler* meddler)
{
    VarnisCancelMessageBox box(0, text, owner);
    return Run(box, closeOnMediaChange, meddler);
}

// Box needs a constructor taking icon type, text, value name and owner. The template is defined in
// this source file, so its uses belong here too.
template <class Box>
INT_PTR VarnisMessageBox::RunChecked(int iconType, const CString& text, const CString& valueName, CWnd* owner)
{
    // Silenced boxes answer OK at once: no window, no beep.
    if (!ShouldShow(valueName.GetString())) return IDOK;
    Box box(iconType, text, valueName, owner);
    return Run(box, false, nullptr);
}

INT_PTR VarnisMessageBox::CheckWarning(UINT stringId, const CString& valueName, CWnd* owner)
{
    // Checking here avoids loading the string for a silenced box. RunChecked checks again, because
    // the text form can be called directly.
    return ShouldShow(valueName.GetString()) ? CheckWarning(Loaded(stringId), valueName, owner) : IDOK;
}

INT_PTR VarnisMessageBox::CheckWarning(const CString& text, const CString& valueName, CWnd* owner)
{
    // This box also has a Cancel button, and the check box is saved on OK only. OkCheck uses the
    // box with OK alone.
    return RunChecked<CheckMessageBox>(0, text, valueName, owner);
}

INT_PTR VarnisMessageBox::CheckInformation(UINT stringId, const CString& valueName, CWnd* owner)
{
    return ShouldShow(valueName.GetString()) ? CheckInformation(Loaded(stringId), valueName, owner) : IDOK;
}

INT_PTR VarnisMessageBox::CheckInformation(const CString& text, const CString& valueName, CWnd* owner)
{
    return RunChecked<CheckMessageBox>(1, text, valueName, owner);
}

INT_PTR VarnisMessageBox::OkCheck(UINT stringId, const CString& valueName, CWnd* owner)
{
    return ShouldShow(valueName.GetString()) ? OkCheck(Loaded(stringId), valueName, owner) : IDOK;
}

INT_PTR VarnisMessageBox::OkCheck(const CString& text, const CString& valueName, CWnd* owner)
{
    return RunChecked<VarnisOkCheckMessageBox>(1, text, valueName, owner);
}

namespace {

// Runs a box without observer or meddler, so these forms do not end on a media change.
template <class Box>
INT_PTR RunPlain(int iconType, const CString& text, CWnd* owner, bool labelled = false)
{
    Box box(iconType, text, owner);
    // SetTexts exists only in VarnisOkCancelMessageBox; the compile-time test drops the call for
    // other box types, which would not compile with it. For them labelled has no effect.
    if constexpr (std::is_same_v<Box, VarnisOkCancelMessageBox>) {
        if (labelled) box.SetTexts(Loaded(KitIds().okCancelOkCaption), CString());
    }
    return box.DoModal();
}

} // namespace

INT_PTR VarnisMessageBox::OkCancelWarning(UINT stringId, CWnd* owner)
{
    return OkCancelWarning(Loaded(stringId), owner);
}

INT_PTR VarnisMessageBox::OkCancelWarning(const CString& text, CWnd* owner)
{
    // Differs from OkCancel, which has the same icon, in leaving the OK caption as the template
    // has it.
    return RunPlain<VarnisOkCancelMessageBox>(0, text, owner);
}

INT_PTR VarnisMessageBox::OkCancelInformationLabelled(UINT stringId, CWnd* owner)
{
    return OkCancelInformationLabelled(Loaded(stringId), owner);
}

INT_PTR VarnisMessageBox::OkCancelInformationLabelled(const CString& text, CWnd* owner)
{
    // The final true gives OK the same loaded caption that OkCancel uses.
    return RunPlain<VarnisOkCancelMessageBox>(1, text, owner, true);
}

INT_PTR VarnisMessageBox::YesNoInformation(UINT stringId, CWnd* owner)
{
    return YesNoInformation(Loaded(stringId), owner);
}

INT_PTR VarnisMessageBox::YesNoInformation(const CString& text, CWnd* owner)
{
    return RunPlain<VarnisYesNoMessageBox>(1, text, owner);
}

INT_PTR VarnisMessageBox::YesNoCancelInformation(UINT stringId, CWnd* owner)
{
    return YesNoCancelInformation(Loaded(stringId), owner);
}

INT_PTR VarnisMessageBox::YesNoCancelInformation(const CString& text, CWnd* owner)
{
    return RunPlain<VarnisYesNoCancelMessageBox>(1, text, owner);
}

INT_PTR VarnisMessageBox::OkCheckWarning(UINT stringId, const CString& valueName, CWnd* owner)
{
    return ShouldShow(valueName.GetString()) ? OkCheckWarning(Loaded(stringId), valueName, owner) : IDOK;
}

INT_PTR VarnisMessageBox::OkCheckWarning(const CString& text, const CString& valueName, CWnd* owner)
{
    return RunChecked<VarnisOkCheckMessageBox>(0, text, valueName, owner);
}

INT_PTR VarnisMessageBox::YesNoCheckWarning(UINT stringId, const CString& valueName, CWnd* owner)
{
    return ShouldShow(valueName.GetString()) ? YesNoCheckWarning(Loaded(stringId), valueName, owner) : IDOK;
}

// Three answers are possible: IDYES, IDNO, and IDOK when the question is silenced. A caller that
// tests only for IDYES would treat a silenced question as a No.
INT_PTR VarnisMessageBox::YesNoCheckWarning(const CString& text, const CString& valueName, CWnd* owner)
{
    return RunChecked<VarnisYesNoCheckMessageBox>(0, text, valueName, owner);
}

INT_PTR VarnisMessageBox::YesNoCheckInformation(UINT stringId, const CString& valueName, CWnd* owner)
{
    return ShouldShow(valueName.GetString()) ? YesNoCheckInformation(Loaded(stringId), valueName, owner) : IDOK;
}

INT_PTR VarnisMessageBox::YesNoCheckInformation(const CString& text, const CString& valueName, CWnd* owner)
{
    // Same answers as YesNoCheckWarning; only the icon and its beep differ.
    return RunChecked<VarnisYesNoCheckMessageBox>(1, text, valueName, owner);
}
