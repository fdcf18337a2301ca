#pragma once
// The program's message boxes: seven small dialogs over the dialog base
// with a text, a system icon with its beep, and round buttons, fitted to
// their text. Boxes with a check box are shown only while their DWORD value
// under "Software\Tervane\Discaro\1.3\General" is 1, and their OK writes it;
// the yes/no and cancel-only boxes can end by themselves (IDOK) when a disc
// goes in or out; callers may watch a box's run through a DialogMeddler.
//
// A fitted box keeps the top-left corner its template-sized dialog was
// centred at, moved up (never above the work area) when it would leave the
// work area; a box still too tall cuts its text so the buttons stay shown.
#include <memory>
#include <vector>

#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisRadioCheck.h"

#ifndef IDYES
#define IDYES 6
#endif
#ifndef IDNO
#define IDNO 7
#endif

// What the boxes have in common: the text control 1160, the icon control
// 1164, round buttons, an optional check box 1159, fitting to the text.
class FittedMessageBox : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    enum Control { kText = 1160, kIcon = 1164, kCheck = 1159, kYes = 1162, kNo = 1163 };

    FittedMessageBox(UINT templateId, int iconType, const CString& message, CWnd* parent, int textId = kText,
                     int iconId = kIcon);
    BOOL OnInitDialog() override;
    const CString& Message() const { return m_message; }
    // Fits the box to the message (the text control's width as the
    // wrapping width; the stored template width when one is kept).
    void FitToText();

protected:
    // The buttons in template order, the first being the one the height
    // follows; and whether icon type 2 (error) is allowed.
    virtual std::vector<int> ButtonIds() const = 0;
    virtual bool AllowsErrorIcon() const { return false; }
    virtual bool HasCheckBox() const { return false; }
    void ShowIcon();
    virtual void OnButton(UINT id);

    CString m_message;
    int m_iconType;
    int m_textId;
    int m_iconId;
    bool m_keepTemplateWidth = false;
    int m_keptTextWidth = 0; // 0: take the measured width
    std::vector<std::unique_ptr<RoundButton>> m_buttons;
};

class VarnisOkMessageBox : public FittedMessageBox {
public:
    VarnisOkMessageBox(int iconType, const CString& message, CWnd* parent);

protected:
    std::vector<int> ButtonIds() const override { return {IDOK}; }
    bool AllowsErrorIcon() const override { return true; }
};

class VarnisOkCancelMessageBox : public FittedMessageBox {
public:
    VarnisOkCancelMessageBox(int iconType, const CString& message, CWnd* parent);
    // Empty keeps the template's caption.
    void SetTexts(const CString& okCaption, const CString& cancelCaption);
    BOOL OnInitDialog() override;

protected:
    std::vector<int> ButtonIds() const override { return {IDOK, IDCANCEL}; }
    CString m_okCaption;
    CString m_cancelCaption;
};

class VarnisYesNoMessageBox : public FittedMessageBox {
public:
    VarnisYesNoMessageBox(int iconType, const CString& message, CWnd* parent);
    void EnableYes(bool enable);
    // A different string becomes the message and the box is fitted again
    // at the template width; the same string changes nothing.
    void SetMessage(UINT stringId);
    void LayoutMessage() { FitToText(); }
    void OnOK() override { } // Enter does nothing
    void OnCancel() override { EndDialog(IDNO); }

protected:
    std::vector<int> ButtonIds() const override { return {kYes, kNo}; }
};

class VarnisYesNoCancelMessageBox : public FittedMessageBox {
public:
    VarnisYesNoCancelMessageBox(int iconType, const CString& message, CWnd* parent);
    void OnOK() override { EndDialog(IDYES); }

protected:
    std::vector<int> ButtonIds() const override { return {kYes, kNo, IDCANCEL}; }
};

class VarnisCancelMessageBox : public FittedMessageBox {
public:
    VarnisCancelMessageBox(int iconType, const CString& message, CWnd* parent);

protected:
    std::vector<int> ButtonIds() const override { return {IDCANCEL}; }
};

// A box whose OK writes 1 - (check box ticked) to its value.
class CheckedMessageBox : public FittedMessageBox {
public:
    CheckedMessageBox(UINT templateId, int iconType, const CString& message, const CString& valueName,
                      CWnd* parent);
    BOOL OnInitDialog() override;
    void OnOK() override;

protected:
    bool HasCheckBox() const override { return true; }
    // Writes 1 - (check box ticked) to the value.
    void SaveCheck();
    CString m_valueName;
    VarnisCheckBox m_check;
};

class CheckMessageBox : public CheckedMessageBox {
public:
    CheckMessageBox(int iconType, const CString& message, const CString& valueName, CWnd* parent);

protected:
    std::vector<int> ButtonIds() const override { return {IDOK, IDCANCEL}; }
};

class VarnisOkCheckMessageBox : public CheckedMessageBox {
public:
    VarnisOkCheckMessageBox(int iconType, const CString& message, const CString& valueName, CWnd* parent);

protected:
    std::vector<int> ButtonIds() const override { return {IDOK}; }
};

// A yes/no question the user may silence: Yes saves the check box and
// answers IDYES; No, Esc and the close box answer IDNO without saving;
// Enter does nothing.
class VarnisYesNoCheckMessageBox : public CheckedMessageBox {
public:
    VarnisYesNoCheckMessageBox(int iconType, const CString& message, const CString& valueName, CWnd* parent);
    void OnOK() override { }
    void OnCancel() override { EndDialog(IDNO); }

protected:
    std::vector<int> ButtonIds() const override { return {kYes, kNo}; }
    void OnButton(UINT id) override;
};

class VarnisMessageBox {
public:
    // Told just before a box's modal run and just after it.
    class DialogMeddler {
    public:
        virtual ~DialogMeddler() = default;
        virtual void Attach(VarnisDialog* box) = 0;
        virtual void Detach(VarnisDialog* box) = 0;
    };

    // Lets its owner end the box it is attached to from outside.
    class DialogTerminator : public DialogMeddler {
    public:
        void Attach(VarnisDialog* box) override { m_box = box; }
        void Detach(VarnisDialog*) override { m_box = nullptr; }
        // Ends the attached box with the result while its window exists,
        // then forgets it; nothing while none is attached.
        void Terminate(INT_PTR result);

    private:
        VarnisDialog* m_box = nullptr;
    };

    virtual ~VarnisMessageBox() = default;

    static INT_PTR Warning(UINT stringId, CWnd* owner = nullptr, DialogMeddler* meddler = nullptr);
    static INT_PTR Warning(const CString& text, CWnd* owner = nullptr, DialogMeddler* meddler = nullptr);
    static INT_PTR Information(UINT stringId, CWnd* owner = nullptr);
    static INT_PTR Information(const CString& text, CWnd* owner = nullptr);
    static INT_PTR Error(UINT stringId, CWnd* owner = nullptr);
    static INT_PTR Error(const CString& text, CWnd* owner = nullptr);
    static INT_PTR OkCancel(UINT stringId, CWnd* owner = nullptr);
    static INT_PTR OkCancel(const CString& text, CWnd* owner = nullptr);
    static INT_PTR OkCancelInformation(UINT stringId, CWnd* owner = nullptr);
    static INT_PTR OkCancelInformation(const CString& text, CWnd* owner = nullptr);
    static INT_PTR YesNo(UINT stringId, CWnd* owner = nullptr, bool closeOnMediaChange = false,
                         DialogMeddler* meddler = nullptr);
    static INT_PTR YesNo(const CString& text, CWnd* owner = nullptr, bool closeOnMediaChange = false,
                         DialogMeddler* meddler = nullptr);
    static INT_PTR YesNoCancel(UINT stringId, CWnd* owner = nullptr);
    static INT_PTR YesNoCancel(const CString& text, CWnd* owner = nullptr);
    // The warning and information forms the list above lacks.
    static INT_PTR OkCancelWarning(UINT stringId, CWnd* owner = nullptr);
    static INT_PTR OkCancelWarning(const CString& text, CWnd* owner = nullptr);
    // OK/Cancel with the information icon and OK captioned as OkCancel's.
    static INT_PTR OkCancelInformationLabelled(UINT stringId, CWnd* owner = nullptr);
    static INT_PTR OkCancelInformationLabelled(const CString& text, CWnd* owner = nullptr);
    static INT_PTR YesNoInformation(UINT stringId, CWnd* owner = nullptr);
    static INT_PTR YesNoInformation(const CString& text, CWnd* owner = nullptr);
    static INT_PTR YesNoCancelInformation(UINT stringId, CWnd* owner = nullptr);
    static INT_PTR YesNoCancelInformation(const CString& text, CWnd* owner = nullptr);
    static INT_PTR OkCheckWarning(UINT stringId, const CString& valueName, CWnd* owner = nullptr);
    static INT_PTR OkCheckWarning(const CString& text, const CString& valueName, CWnd* owner = nullptr);
    // A silenced question answers IDOK, as the other silenced boxes do.
    static INT_PTR YesNoCheckWarning(UINT stringId, const CString& valueName, CWnd* owner = nullptr);
    static INT_PTR YesNoCheckWarning(const CString& text, const CString& valueName, CWnd* owner = nullptr);
    static INT_PTR YesNoCheckInformation(UINT stringId, const CString& valueName, CWnd* owner = nullptr);
    static INT_PTR YesNoCheckInformation(const CString& text, const CString& valueName, CWnd* owner = nullptr);
    static INT_PTR Cancel(UINT stringId, CWnd* owner = nullptr, bool closeOnMediaChange = false,
                          DialogMeddler* meddler = nullptr);
    static INT_PTR Cancel(const CString& text, CWnd* owner = nullptr, bool closeOnMediaChange = false,
                          DialogMeddler* meddler = nullptr);
    static INT_PTR CheckWarning(UINT stringId, const CString& valueName, CWnd* owner = nullptr);
    static INT_PTR CheckWarning(const CString& text, const CString& valueName, CWnd* owner = nullptr);
    static INT_PTR CheckInformation(UINT stringId, const CString& valueName, CWnd* owner = nullptr);
    static INT_PTR CheckInformation(const CString& text, const CString& valueName, CWnd* owner = nullptr);
    static INT_PTR OkCheck(UINT stringId, const CString& valueName, CWnd* owner = nullptr);
    static INT_PTR OkCheck(const CString& text, const CString& valueName, CWnd* owner = nullptr);

    // True only when the value reads as exactly 1.
    static bool ShouldShow(const char16_t* valueName);
    // The key of the values, under "Software\".
    static constexpr const char16_t* kGeneralKey = u"Tervane\\Discaro\\1.3\\General";

private:
    static INT_PTR Run(VarnisDialog& box, bool closeOnMediaChange, DialogMeddler* meddler);
    template <class Box>
    static INT_PTR RunChecked(int iconType, const CString& text, const CString& valueName, CWnd* owner);
};
