// The skinned standard controls: progress bars in their three looks, check
// boxes and radio buttons in states 0 to 5, the spin button, the classic
// border.
#include "KitGallery.h"
#include "User/Controls.h"
#include "WidgetKit/VarnisProgressCtrl.h"
#include "WidgetKit/ClassicBorder.h"
#include "WidgetKit/VarnisRadioCheck.h"
#include "WidgetKit/ScrollBarPainter.h"
#include "WidgetKit/VarnisComboBox.h"
#include "WidgetKit/VarnisDateTimeCtrl.h"
#include "WidgetKit/VarnisEdit.h"
#include "WidgetKit/VarnisSliderSpin.h"

namespace {

// A plain window whose border is the classic one.
class ClassicBorderWindow : public CWnd {
protected:
    // Only WM_NCPAINT is taken over; returning 0 without the base call keeps the default frame
    // from being drawn as well. CWindowDC is used because it reaches the border, which a
    // client-area DC does not.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_NCPAINT) return CWnd::WindowProc(message, wParam, lParam);
        CWindowDC dc(this);
        DrawClassicWindowBorder(&dc, m_hWnd);
        return 0;
    }
};

} // namespace

// Each callback builds its control on the host and returns it as shared_ptr<void>, which keeps the
// deleter of the real type. Loop variables are captured by value, so a callback has its own value
// whenever it is run.
KIT_GALLERY_AREA(Controls)
{
    const char* looks[] = {"running", "stopped", "completed"};
    for (int look = 0; look < 3; ++look)
        KitGalleryWindow(std::string("progress-") + looks[look] + "-50", 202, 18, "controls",
                         [look](CWnd& host) -> std::shared_ptr<void> {
                             auto bar = std::make_shared<Varnis3StateProgressCtrl>();
                             bar->Create(u"msctls_progress32", u"", WS_CHILD | WS_VISIBLE | WS_BORDER,
                                         CRect(0, 0, 202, 18), &host, 100);
                             // Look 0 calls neither setter and so shows the state the bar is
                             // constructed with; "running" has to stay first in looks.
                             if (look == 1) bar->SetStoppedState();
                             if (look == 2) bar->SetCompletedState();
                             // The range is set before the position, because a position is held
                             // within the current range; 50 of 0 to 100 fills half the bar.
                             bar->SetRange32(0, 100);
                             bar->SetPos(50);
                             return bar;
                         });
    // Stepped through the looks once and three times (past the last look).
    for (int steps : {1, 3})
        KitGalleryWindow("progress-step" + std::to_string(steps) + "-50", 202, 18, "controls",
                         [steps](CWnd& host) -> std::shared_ptr<void> {
                             auto bar = std::make_shared<Varnis3StateProgressCtrl>();
                             bar->Create(u"msctls_progress32", u"", WS_CHILD | WS_VISIBLE | WS_BORDER,
                                         CRect(0, 0, 202, 18), &host, 100);
                             for (int i = 0; i < steps; ++i) bar->StepState();
                             bar->SetRange32(0, 100);
                             bar->SetPos(50);
                             return bar;
                         });

    // States 0 to 5: plain, pushed, checked, checked and pushed, disabled,
    // disabled and checked.
    for (int state = 0; state < 6; ++state) {
        // A generic lambda, so the check box and the radio button share one set of steps; its auto
        // parameter takes either shared_ptr type. The callbacks below copy build, and with it the
        // state.
        const auto build = [state](auto button, DWORD style, CWnd& host) -> std::shared_ptr<void> {
            button->Create(u"Button", u"", WS_CHILD | WS_VISIBLE | style, CRect(0, 0, 120, 20), &host, 100);
            // The tests combine: state 3 is checked here and pushed below, state 5 is checked here
            // and disabled below, and state 0 passes all three untouched.
            if (state == 2 || state == 3 || state == 5) button->SetCheck(BST_CHECKED);
            if (state >= 4) button->EnableWindow(FALSE);
            if (state == 1 || state == 3) button->SetState(TRUE);
            return button;
        };
        KitGalleryWindow("checkbox-" + std::to_string(state), 120, 20, "controls", [build](CWnd& host) {
            return build(std::make_shared<VarnisCheckBox>(), BS_AUTOCHECKBOX, host);
        });
        KitGalleryWindow("radio-" + std::to_string(state), 120, 20, "controls", [build](CWnd& host) {
            return build(std::make_shared<VarnisRadioButton>(), BS_AUTORADIOBUTTON, host);
        });
    }
    // Vertical is 17 x 30 and horizontal 30 x 17; the name, the entry size, the control's
    // rectangle and UDS_HORZ all follow the one flag and must change together.
    for (const bool horizontal : {false, true})
        KitGalleryWindow(horizontal ? "spin-horizontal" : "spin", horizontal ? 30 : 17, horizontal ? 17 : 30, "controls",
                         [horizontal](CWnd& host) -> std::shared_ptr<void> {
                             auto spin = std::make_shared<VarnisSpinButton>();
                             spin->Create(u"msctls_updown32", u"", WS_CHILD | WS_VISIBLE | (horizontal ? UDS_HORZ : 0),
                                          CRect(0, 0, horizontal ? 30 : 17, horizontal ? 17 : 30), &host, 100);
                             return spin;
                         });
    KitGalleryWindow("border-clientedge", 120, 40, "controls", [](CWnd& host) -> std::shared_ptr<void> {
        auto window = std::make_shared<ClassicBorderWindow>();
        // WS_EX_CLIENTEDGE gives the window a border area for WindowProc to paint. The class
        // KitGalleryHost has to be registered by the time this runs.
        window->CreateEx(WS_EX_CLIENTEDGE, u"KitGalleryHost", u"", WS_CHILD | WS_VISIBLE, 0, 0, 120, 40, host.m_hWnd,
                         nullptr);
        return window;
    });
    KitGalleryWindow("listbox-scrollbars", 140, 90, "controls", [](CWnd& host) -> std::shared_ptr<void> {
        // Holds the list and its painter under one shared_ptr. Members are destroyed in reverse
        // order, so the painter goes before the list it was installed on; swapping the two would
        // turn that round.
        struct Kept {
            CListBox list;
            VarnisScrollBarPainter bars;
        };
        auto kept = std::make_shared<Kept>();
        kept->list.CreateEx(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0, 0, 140, 90,
                            host.m_hWnd, nullptr);
        kept->list.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        // The empty list put its bar away; it is asked for again before the
        // last item comes.
        for (int i = 0; i < 20; ++i) {
            // 19 is the last index of the 20 items, "Item A" to "Item T"; it has to follow the
            // loop's limit.
            if (i == 19) kept->list.ModifyStyle(0, WS_VSCROLL);
            kept->list.AddString((u"Item " + std::u16string(1, static_cast<char16_t>(u'A' + i))).c_str());
        }
        kept->bars.Install(&kept->list);
        // The flags leave position, size and order alone; SWP_FRAMECHANGED makes the window work
        // out its frame again now that the painter is installed.
        kept->list.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        return kept;
    });
    KitGalleryWindow("combo", 120, 20, "controls", [](CWnd& host) -> std::shared_ptr<void> {
        auto combo = std::make_shared<VarnisComboBox>();
        combo->Create(u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, CRect(0, 0, 120, 24),
                      &host, 100);
        combo->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        combo->AddString(u"Widescreen 16:9");
        // Needs the string added first: a CBS_DROPDOWNLIST box shows only a chosen item, and with
        // none there its face would stay blank.
        combo->SetCurSel(0);
        return combo;
    });
    KitGalleryWindow("edit", 120, 24, "controls", [](CWnd& host) -> std::shared_ptr<void> {
        auto edit = std::make_shared<VarnisEdit>();
        edit->CreateEx(WS_EX_CLIENTEDGE, u"Edit", u"Title", WS_CHILD | WS_VISIBLE, 0, 0, 120, 24, host.m_hWnd, nullptr);
        edit->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        return edit;
    });
    KitGalleryWindow("datetime", 120, 24, "controls", [](CWnd& host) -> std::shared_ptr<void> {
        auto date = std::make_shared<VarnisDateTimeCtrl>();
        // The window is a plain Static, not the system date picker, so the date face has to come
        // from VarnisDateTimeCtrl.
        date->CreateEx(WS_EX_CLIENTEDGE, u"Static", u"", WS_CHILD | WS_VISIBLE, 0, 0, 120, 24, host.m_hWnd, nullptr);
        return date;
    });
    for (const bool withText : {false, true})
        KitGalleryWindow(withText ? "groupbox" : "groupbox-empty", 160, 60, "controls",
                         [withText](CWnd& host) -> std::shared_ptr<void> {
                             // The colours are COLORREF values with blue in the high byte:
                             // 0x402B27 is red 39, green 43, blue 64.
                             auto box = std::make_shared<GroupBox>(0x402B27, 0x878280, 0xF7F5F5);
                             box->Create(u"Button", withText ? u"Chapters" : u"", WS_CHILD | WS_VISIBLE | BS_GROUPBOX,
                                         CRect(0, 0, 160, 60), &host, 100);
                             box->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)),
                                              FALSE);
                             return box;
                         });
    KitGalleryWindow("checkbox-text", 160, 20, "controls", [](CWnd& host) -> std::shared_ptr<void> {
        auto box = std::make_shared<VarnisCheckBox>();
        box->Create(u"Button", u"Show again", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(0, 0, 160, 20), &host, 100);
        // TRUE asks for a redraw along with the new font; the check mark is set after it.
        box->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), TRUE);
        box->SetCheck(BST_CHECKED);
        return box;
    });
}
