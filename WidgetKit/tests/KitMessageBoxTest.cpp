// The message boxes: the do-not-show-again values, keys and buttons of each
// box, icons and beeps, fitting to the text, ending on a media change, the
// meddler's calls, and a new message laid out again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "Base/testing/TempDir.h"
#include "User/Devices.h"
#include "User/UserBackend.h"
#include "WidgetKit/DriveWatch.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "WidgetKit/tests/KitDialogTestSupport.h"
#include "WidgetKit/tests/KitTestSupport.h"

namespace {

// The boxes are modal and do not return until they are closed. Each test therefore queues its
// keys, clicks and calls first, and they run inside the box's own message loop once it is open.
class KitMessageBox : public KitTesting::KitProbeTest {
protected:
    static HWND Box() { return KitTesting::TopDialog(); }
    static void Click(int id) { KitTesting::ScriptPress(id); }
    static void SetValue(const char16_t* name, DWORD value)
    {
        SaveRegistryDword(Varnis::LString(VarnisMessageBox::kGeneralKey), Varnis::LString(name), value);
    }
    static DWORD Value(const char16_t* name)
    {
        // Starts from a number that no test expects, so that a value which could not be read is
        // not mistaken for 0 or 1.
        DWORD value = 99;
        LoadRegistryDword(Varnis::LString(VarnisMessageBox::kGeneralKey), Varnis::LString(name), value);
        return value;
    }
};

TEST_F(KitMessageBox, CheckBoxesShowOnlyWhileTheirValueIsOne)
{
    using Check = std::function<INT_PTR()>;
    // All three boxes share one value name, so what one of them writes decides whether the next
    // one appears.
    const Check checks[] = {
        [] { return VarnisMessageBox::CheckWarning(CString(u"w"), CString(u"ShowStillTurnWarning")); },
        [] { return VarnisMessageBox::CheckInformation(CString(u"i"), CString(u"ShowStillTurnWarning")); },
        [] { return VarnisMessageBox::OkCheck(CString(u"o"), CString(u"ShowStillTurnWarning")); },
    };
    // Missing, 0 and anything but 1: IDOK at once, no window, no beep.
    for (DWORD value : {DWORD{99}, DWORD{0}, DWORD{2}}) {
        // 99 stands for the missing value and is not written. It must come first, since the later
        // rounds leave a value behind.
        if (value != 99) SetValue(u"ShowStillTurnWarning", value);
        for (const Check& check : checks) {
            const std::size_t beeps = Discaro::User::RecordedBeeps().size();
            // No input is queued here, so a box that did open would have nothing to close it.
            EXPECT_EQ(check(), IDOK);
            EXPECT_EQ(Discaro::User::RecordedBeeps().size(), beeps);
        }
    }
    EXPECT_FALSE(VarnisMessageBox::ShouldShow(u"ShowStillTurnWarning"));
    SetValue(u"ShowStillTurnWarning", 1);
    EXPECT_TRUE(VarnisMessageBox::ShouldShow(u"ShowStillTurnWarning"));
    // Shown: Cancel leaves the value whatever the check box shows.
    Discaro::User::ScriptCall([] { ::SendDlgItemMessageW(Box(), 1159, BM_CLICK, 0, 0); });
    Discaro::User::ScriptKey(VK_ESCAPE);
    // The box was ticked before Escape, and the value still stays 1.
    EXPECT_EQ(checks[0](), IDCANCEL);
    EXPECT_EQ(Value(u"ShowStillTurnWarning"), 1u);
    // OK without the tick writes 1, with it 0; then the box stays away.
    Discaro::User::ScriptKey(VK_RETURN);
    EXPECT_EQ(checks[2](), IDOK);
    EXPECT_EQ(Value(u"ShowStillTurnWarning"), 1u);
    Discaro::User::ScriptCall([] { ::SendDlgItemMessageW(Box(), 1159, BM_CLICK, 0, 0); });
    Discaro::User::ScriptKey(VK_RETURN);
    // This time the tick is followed by OK, so the value turns to 0.
    EXPECT_EQ(checks[1](), IDOK);
    EXPECT_EQ(Value(u"ShowStillTurnWarning"), 0u);
    // Returns at once without any queued input. The 0 written by the information box keeps the
    // warning box away too, as they share the name.
    EXPECT_EQ(checks[0](), IDOK);
}

TEST_F(KitMessageBox, KeysAndButtonsGiveEachBoxsAnswers)
{
    using Show = std::function<INT_PTR()>;
    // Wrapped in functions so that a box opens only after the input for its case has been queued.
    const Show yesNo = [] { return VarnisMessageBox::YesNo(CString(u"?")); };
    const Show yesNoCancel = [] { return VarnisMessageBox::YesNoCancel(CString(u"?")); };
    const Show info = [] { return VarnisMessageBox::Information(CString(u"!")); };
    const Show okCancel = [] { return VarnisMessageBox::OkCancel(CString(u"?")); };
    const Show cancel = [] { return VarnisMessageBox::Cancel(CString(u"wait")); };
    const auto key = [](int k) { return [k] { Discaro::User::ScriptKey(k); }; };
    const auto close = [] { KitTesting::ScriptClose(); };
    // A letter typed alone, or a key pressed with Alt held.
    const auto letter = [](const char16_t* typed) { return [typed] { Discaro::User::ScriptText(typed); }; };
    // Alt is released again at the end, or the cases after this one would run with it still held
    // down.
    const auto alt = [](int k) {
        return [k] {
            Discaro::User::ScriptKeyDown(VK_MENU);
            Discaro::User::ScriptKey(k);
            Discaro::User::ScriptKeyUp(VK_MENU);
        };
    };
    // Escape and closing give the mildest answer a box has: IDNO in the yes/no box, which has no
    // Cancel, and IDCANCEL in the others. Closing the information box is therefore not the same as
    // pressing its OK.
    struct Case {
        const char* what;
        Show show;
        std::function<void()> script;
        INT_PTR result;
    } cases[] = {
        {"yes/no Escape", yesNo, key(VK_ESCAPE), IDNO},
        {"yes/no close", yesNo, close, IDNO},
        {"yes/no Yes", yesNo, [] { Click(1162); }, IDYES},
        {"yes/no No", yesNo, [] { Click(1163); }, IDNO},
        {"yes/no n", yesNo, letter(u"n"), IDNO},
        {"yes/no Y", yesNo, letter(u"Y"), IDYES},
        {"yes/no/cancel Alt+N", yesNoCancel, alt('N'), IDNO},
        {"yes/no/cancel Enter", yesNoCancel, key(VK_RETURN), IDYES},
        {"yes/no/cancel Escape", yesNoCancel, key(VK_ESCAPE), IDCANCEL},
        {"yes/no/cancel No", yesNoCancel, [] { Click(1163); }, IDNO},
        {"information Enter", info, key(VK_RETURN), IDOK},
        {"information close", info, close, IDCANCEL},
        {"ok/cancel Escape", okCancel, key(VK_ESCAPE), IDCANCEL},
        {"cancel Escape", cancel, key(VK_ESCAPE), IDCANCEL},
    };
    for (const Case& c : cases) {
        // Queued before the call below, which returns only when this input has ended the box.
        c.script();
        EXPECT_EQ(c.show(), c.result) << c.what;
    }
    // Enter does nothing in the yes/no box.
    Discaro::User::ScriptKey(VK_RETURN);
    // Runs between the two keys: the box must still be there after Enter, and the Escape that
    // follows ends it.
    Discaro::User::ScriptCall([] { EXPECT_NE(Box(), nullptr); });
    Discaro::User::ScriptKey(VK_ESCAPE);
    EXPECT_EQ(yesNo(), IDNO);
}

TEST_F(KitMessageBox, IconsAndBeepsByIconType)
{
    // The cases hold functions that make a box and not the boxes themselves, so that each box is
    // built just before it is shown and deleted before the next.
    struct Case {
        const char* what;
        std::function<FittedMessageBox*()> make;
        bool icon;
        std::vector<UINT> beep;
    } cases[] = {
        {"ok 0", [] { return new VarnisOkMessageBox(0, CString(u"a"), nullptr); }, true, {MB_ICONEXCLAMATION}},
        {"ok 1", [] { return new VarnisOkMessageBox(1, CString(u"a"), nullptr); }, true, {MB_ICONASTERISK}},
        {"ok 2", [] { return new VarnisOkMessageBox(2, CString(u"a"), nullptr); }, true, {MB_ICONHAND}},
        {"ok 5", [] { return new VarnisOkMessageBox(5, CString(u"a"), nullptr); }, false, {}},
        {"yes/no 2", [] { return new VarnisYesNoMessageBox(2, CString(u"a"), nullptr); }, false, {}},
        {"cancel 2", [] { return new VarnisCancelMessageBox(2, CString(u"a"), nullptr); }, false, {}},
    };
    // In the OK box the types 0, 1 and 2 bring an icon and a matching beep, while 5 brings
    // neither. The yes/no and cancel boxes stay silent and without an icon even for type 2.
    for (const Case& c : cases) {
        std::unique_ptr<FittedMessageBox> box(c.make());
        // The record of beeps goes on growing, so only those added after this point belong to the
        // case.
        const std::size_t before = Discaro::User::RecordedBeeps().size();
        bool hadIcon = false;
        // The icon can be asked for only while the window exists, so the question runs inside the
        // modal loop and the box is then ended from there.
        Discaro::User::ScriptCall([&] {
            hadIcon = ::SendDlgItemMessageW(Box(), 1164, STM_GETICON, 0, 0) != 0;
            box->EndDialog(IDOK);
        });
        box->DoModal();
        const std::vector<UINT> beeps = Discaro::User::RecordedBeeps();
        EXPECT_EQ(std::vector<UINT>(beeps.begin() + static_cast<std::ptrdiff_t>(before), beeps.end()), c.beep) << c.what;
        EXPECT_EQ(hadIcon, c.icon) << c.what;
    }
}

TEST_F(KitMessageBox, BoxesFitTheirText)
{
    const CString longText(u"The disc in the drive cannot be written. Put a blank DVD-R or DVD-RW into the drive, "
                           u"or choose another drive, and try again.");
    struct Measure {
        RECT text, button, window;
        int buttonBottomInClient;
    };
    // Opens the box, takes the rectangles of its text, first button and window in screen
    // coordinates, and closes it. The numbers outlive the windows, so boxes shown one after the
    // other can be compared.
    auto measure = [](FittedMessageBox& box) {
        Measure m{};
        Discaro::User::ScriptCall([&] {
            HWND w = Box();
            // The yes/no box has no IDOK button, so its Yes button, 1162, is measured instead.
            HWND first = ::GetDlgItem(w, IDOK) ? ::GetDlgItem(w, IDOK) : ::GetDlgItem(w, 1162);
            ::GetWindowRect(::GetDlgItem(w, 1160), &m.text);
            ::GetWindowRect(first, &m.button);
            ::GetWindowRect(w, &m.window);
            POINT corner{0, 0};
            ::ClientToScreen(w, &corner);
            // Takes the top of the client area away from a screen position. With the client area
            // starting at 40, a button that ends at 150 on the screen ends at 110 in the box.
            m.buttonBottomInClient = m.button.bottom - corner.y;
            box.EndDialog(IDOK);
        });
        box.DoModal();
        return m;
    };
    VarnisOkMessageBox shortBox(1, CString(u"A"), nullptr);
    VarnisOkMessageBox longBox(1, longText, nullptr);
    VarnisYesNoMessageBox yesNoShort(1, CString(u"A"), nullptr);
    const Measure s = measure(shortBox), l = measure(longBox), y = measure(yesNoShort);
    // A one-line text makes its control narrower; the yes/no box keeps the
    // template width (284).
    EXPECT_LT(s.text.right - s.text.left, 40);
    EXPECT_EQ(y.text.right - y.text.left, 284);
    // A long text wraps within the template width and does not widen the box.
    EXPECT_LE(l.text.right - l.text.left, 284);
    // Wrapped: taller text, buttons 30 below it, the box as tall as the
    // caption, the buttons' bottom and 15.
    EXPECT_GT(l.text.bottom - l.text.top, 2 * (s.text.bottom - s.text.top));
    for (const Measure* m : {&s, &l}) {
        EXPECT_EQ(m->button.top - m->text.bottom, 30);
        EXPECT_EQ(m->window.bottom - m->window.top, ::GetSystemMetrics(SM_CYCAPTION) + m->buttonBottomInClient + 15);
    }
    // The added lines of text must make the window taller, not push the buttons out of it.
    EXPECT_GT(l.window.bottom - l.window.top, s.window.bottom - s.window.top);
}

// Records each call and whether the box had a window at that moment. The test below expects plain
// "attach" and "detach", so the first comes before the window is made and the second after it is
// gone.
class RecordingMeddler : public VarnisMessageBox::DialogMeddler {
public:
    std::vector<std::string> calls;
    void Attach(VarnisDialog* box) override { calls.push_back(box->m_hWnd ? "attach open" : "attach"); }
    void Detach(VarnisDialog* box) override { calls.push_back(box->m_hWnd ? "detach open" : "detach"); }
};

TEST_F(KitMessageBox, AMediaChangeEndsAWaitingBoxWithOk)
{
    TestSupport::TempDir dir;
    const std::string node = dir.path() + "/sr0";
    ::close(::open(node.c_str(), O_CREAT | O_WRONLY, 0600));
    // Replaces the machine's drives with a single made-up one, so the counts at the end do not
    // depend on the hardware.
    Discaro::User::SetOpticalDrivesForTesting(true, {node});
    // Reports a disc put into the made-up drive. The other event adds a disk that is not this
    // drive and carries no media change.
    const Discaro::User::UdevEvent discIn{
        "change", {{"DEVTYPE", "disk"}, {"DEVNAME", node}, {"DISK_MEDIA_CHANGE", "1"}, {"ID_CDROM_MEDIA", "1"}}};
    const Discaro::User::UdevEvent driveAdded{"add", {{"DEVTYPE", "disk"}, {"DEVNAME", "/dev/sdz"}}};

    RecordingMeddler meddler;
    Discaro::User::ScriptCall([&] { Discaro::User::InjectUdevEvent(discIn); });
    // The yes/no box's own buttons and keys give IDYES or IDNO, so IDOK can come only from the
    // media change.
    EXPECT_EQ(VarnisMessageBox::YesNo(CString(u"Insert a disc"), nullptr, true, &meddler), IDOK);
    EXPECT_EQ(meddler.calls, (std::vector<std::string>{"attach", "detach"}));
    // A drive coming leaves the box open.
    Discaro::User::ScriptCall([&] { Discaro::User::InjectUdevEvent(driveAdded); });
    // The queue runs in order, so this looks at the box after the event and before Escape closes
    // it.
    Discaro::User::ScriptCall([] { EXPECT_NE(Box(), nullptr); });
    Discaro::User::ScriptKey(VK_ESCAPE);
    EXPECT_EQ(VarnisMessageBox::Cancel(CString(u"Insert a disc"), nullptr, true), IDCANCEL);
    // Without the flag a disc changes nothing.
    Discaro::User::ScriptCall([&] { Discaro::User::InjectUdevEvent(discIn); });
    Discaro::User::ScriptCall([] { EXPECT_NE(Box(), nullptr); });
    Discaro::User::ScriptKey(VK_ESCAPE);
    EXPECT_EQ(VarnisMessageBox::YesNo(CString(u"Sure?")), IDNO);
    // Two observers in a row left one set of registrations.
    EXPECT_EQ(MediaInsertObserver::Drives().Count(), 1u);
    EXPECT_EQ(Discaro::User::DeviceNotificationCount(), 1);
    // The window that receives the device messages exists only while a box is watching.
    EXPECT_EQ(MediaInsertObserver::HiddenWindow(), nullptr);
    // The registrations are static and outlive the boxes, so they are cleared here, before the
    // machine's real drives come back.
    MediaInsertObserver::Drives().Clear();
    Discaro::User::SetOpticalDrivesForTesting(false, {});
}

TEST_F(KitMessageBox, ANewMessageIsLaidOutAgainAtTheTemplateWidth)
{
    // The box opens with an empty message and gets its text while it is on the screen.
    VarnisYesNoMessageBox box(0, CString(), nullptr);
    CString shown;
    Discaro::User::ScriptCall([&] {
        box.SetMessage(EditingKitResourceIds().okCancelOkCaption);
        CString text;
        CWnd::FromHandle(::GetDlgItem(box.m_hWnd, 1160))->GetWindowText(text);
        // Copied out because the control is gone by the time the text is compared, after DoModal.
        shown = text;
        RECT before{};
        box.GetWindowRect(&before);
        // The same message again must give the same height. A layout that started from the size
        // left by the first call, and not from the template width, could wrap differently and move
        // the bottom edge.
        box.SetMessage(EditingKitResourceIds().okCancelOkCaption);
        RECT after{};
        box.GetWindowRect(&after);
        EXPECT_EQ(before.bottom, after.bottom);
        box.EnableYes(false);
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(box.m_hWnd, 1162)));
        box.EndDialog(IDNO);
    });
    box.DoModal();
    // Loaded from the same id, so the test does not depend on the wording of the string.
    CString expected;
    expected.LoadString(EditingKitResourceIds().okCancelOkCaption);
    EXPECT_EQ(shown, expected);
}

} // namespace
