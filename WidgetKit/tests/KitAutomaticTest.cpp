// The automatic-mode program's kit: its id table against its library and
// the probe bundle, the painters' renumbering, the profile's empty frames,
// and the probe pictures drawn with its ids.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KitTestSupport.h"
#include "Resource/Resource.h"
#include "User/UserBackend.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "WidgetKit/tests/KitDialogTestSupport.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/TaskList.h"
#include "WidgetKit/TaskListTemplateDialog.h"
#include "WidgetKit/VarnisProgressCtrl.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;

// Checks the automatic program's id table against loaded resource modules, then runs frames,
// controls and message boxes under an installed program, and last looks at single pixels of
// gallery pictures. InstallKitProgram switches the ids and the profile for the whole process, so a
// test that installs "automatic" has to put "editing" back. The message boxes are modal: the
// clicks, keys and calls that answer one are queued before it is opened and run while it is up.
// The check-box forms also keep state between calls in a stored DWORD, which makes the order of
// the steps in their test matter.
bool Holds(HMODULE module, KitIdKind kind, UINT id)
{
    // String resources are stored in blocks of sixteen, so FindResource cannot find one by its own
    // id and the text has to be loaded. Four characters are enough: LoadStringW cuts a longer text
    // and still returns a count above 0. An empty string counts as missing.
    if (kind == KitIdKind::String) {
        char16_t text[4];
        return ::LoadStringW(module, id, text, 4) > 0;
    }
    const auto type = kind == KitIdKind::Bitmap ? RT_BITMAP : kind == KitIdKind::Dialog ? RT_DIALOG : RT_ICON;
    return ::FindResourceA(module, MAKEINTRESOURCEA(id), type) != nullptr;
}

TEST(KitAutomaticIds, EveryIdIsInTheProgramsLibraryAndEveryBitmapInTheProbe)
{
    for (const char16_t* name : {u"qdpRes-a", u"kit-probe"}) {
        HMODULE module = KitTesting::LoadModule(name);
        ASSERT_NE(module, nullptr);
        // The first letter tells the two modules apart: only the library is asked for every kind
        // of id, the probe for bitmaps alone.
        const bool library = name[0] == u'q';
        AutomaticKitResourceIds().ForEachId([&](KitIdKind kind, UINT id, const char* field) {
            EXPECT_NE(id, 0u) << field;
            if (!library && kind != KitIdKind::Bitmap) return; // the probe holds the editing program's texts
            EXPECT_TRUE(Holds(module, kind, id)) << field << " (" << id << ") missing from "
                                                 << (library ? "qdpRes-a" : "kit-probe");
        });
    }
}

TEST(KitAutomaticIds, PainterIdsFollowTheRenumbering)
{
    const KitResourceIds& editing = EditingKitResourceIds();
    const KitResourceIds& automatic = AutomaticKitResourceIds();
    EXPECT_EQ(automatic.frame[4], 1009u); // 146
    // Two offsets are at work: frame ids move by 863 (146 becomes 1009), arrow and thumb ids by
    // 858 (308 becomes 1166 and 374 becomes 1232).
    for (std::size_t i = 0; i < 9; ++i) {
        if (editing.frame[i] != 146) {
            EXPECT_EQ(automatic.frame[i], editing.frame[i] + 863) << i;
        }
        EXPECT_EQ(automatic.arrowNormal[i], editing.arrowNormal[i] + 858) << i;
        EXPECT_EQ(automatic.thumbPressed[i], editing.thumbPressed[i] + 858) << i;
    }
    EXPECT_EQ(automatic.editFrame, automatic.frame);
    EXPECT_EQ(automatic.glyphLeft, 1166u); // 308, the run's first
    EXPECT_EQ(automatic.arrowNormal[7], 1232u); // 374, its last
    // Index 14 is the sixth entry of the second nine; the picture of the disabled rectangular
    // button below shows the same id.
    EXPECT_EQ(automatic.rectButton[9 + 5], 10038u);
    // Ids the automatic program does not renumber stay the editing ones.
    EXPECT_EQ(automatic.spinNormal, editing.spinNormal);
    EXPECT_EQ(automatic.hddIndicator, editing.hddIndicator);
}

TEST(KitAutomaticIds, ProgramsInstallByName)
{
    ASSERT_TRUE(InstallKitProgram("automatic"));
    EXPECT_EQ(KitIds().progressRunning, 1243u);
    EXPECT_TRUE(CurrentKitProfile().emptyFramesBeyondStyle3);
    // Tried while the automatic program is installed, so that the ids can show whether a refused
    // name left the tables as they were.
    EXPECT_FALSE(InstallKitProgram("other"));
    EXPECT_EQ(KitIds().progressRunning, 1243u) << "an unknown name installs nothing";
    // The installed program outlives the test and no fixture restores it here, so the test itself
    // has to end on "editing".
    ASSERT_TRUE(InstallKitProgram("editing"));
    EXPECT_EQ(KitIds().progressRunning, EditingKitResourceIds().progressRunning);
    EXPECT_FALSE(CurrentKitProfile().emptyFramesBeyondStyle3);
}

class KitAutomaticFrames : public KitTesting::KitProbeTest {
protected:
    void TearDown() override
    {
        // Done here and not at the end of each test, because TearDown also runs after a failed
        // ASSERT has left the test body early.
        InstallKitProgram("editing");
        KitProbeTest::TearDown();
    }
};

TEST_F(KitAutomaticFrames, StylesPickTheirSetsAndBeyondThreeNone)
{
    // Styles 0 and 2 share one set, 1 and 3 have their own. Style 4 separates the profiles: the
    // automatic program answers with zeros, the editing one still with real ids.
    const struct {
        const char* program;
        int style;
        UINT topLeft, right;
    } cases[] = {
        {"automatic", 0, 1305, 1300}, {"automatic", 2, 1305, 1300}, {"automatic", 1, 1314, 1309},
        {"automatic", 3, 1089, 1077}, {"automatic", 4, 0, 0},       {"editing", 4, 738, 733},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(InstallKitProgram(c.program));
        // The ids depend on the program installed at the time of the call, so they are fetched
        // again after each install.
        const UINT* ids = TaskListTemplateDialog::FrameIdsOf(c.style);
        EXPECT_EQ(ids[0], c.topLeft) << c.program << " style " << c.style;
        EXPECT_EQ(ids[5], c.right) << c.program << " style " << c.style;
    }
}

TEST_F(KitAutomaticFrames, StepStateCountsOnPastTheLastLookAndResetReturns)
{
    ASSERT_TRUE(InstallKitProgram("automatic"));
    Varnis3StateProgressCtrl bar;
    ASSERT_TRUE(bar.CreateEx(0, u"msctls_progress32", u"", WS_POPUP, 0, 0, 100, 16, nullptr, nullptr));
    bar.SetRange32(0, 100);
    bar.SetPos(40);
    bar.ResetState();
    EXPECT_EQ(bar.GetPos(), 40) << "a reset in the first look sends nothing";
    // Four steps from the first look run past the last one, and each must still clear the
    // position. It is set to 40 again every time, since a bar left at 0 by the step before would
    // pass without a new reset.
    for (int step = 1; step <= 4; ++step) {
        bar.SetPos(40);
        bar.StepState();
        EXPECT_EQ(bar.GetPos(), 0) << step;
    }
    // However far the counter has run, this sets it to a fixed value instead of stepping it, so
    // the state is a known look again.
    bar.SetCompletedState();
    EXPECT_EQ(bar.GetState(), Varnis3StateProgressCtrl::kCompleted) << "the counter comes back to 2";
    bar.SetPos(40);
    // Away from the first look the same call does act: the state returns to running and the
    // position drops from 40 to 0.
    bar.ResetState();
    EXPECT_EQ(bar.GetState(), Varnis3StateProgressCtrl::kRunning);
    EXPECT_EQ(bar.GetPos(), 0);
    bar.DestroyWindow();
}

using KitAutomaticControls = KitTesting::KitProbeTest;

TEST_F(KitAutomaticControls, StaticColleaguesEnableAndTaskStaticsAlsoShow)
{
    CWnd parent;
    // The parent must be visible itself: IsWindowVisible is false for a child with a hidden
    // ancestor, whatever the child's own style says.
    ASSERT_TRUE(parent.CreateEx(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    ColleagueStatic plain;
    plain.Enable(false); // no window yet: nothing happens
    ASSERT_TRUE(plain.Create(u"Static", u"text", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &parent, 1));
    plain.Enable(false);
    EXPECT_FALSE(plain.IsWindowEnabled());
    EXPECT_TRUE(plain.IsWindowVisible()) << "a plain colleague only disables";
    plain.Enable(true);
    EXPECT_TRUE(plain.IsWindowEnabled());

    TaskListStatic task;
    ASSERT_TRUE(task.Create(u"Static", u"text", WS_CHILD | WS_VISIBLE, CRect(0, 20, 50, 40), &parent, 2));
    task.Enable(false);
    EXPECT_FALSE(task.IsWindowVisible());
    EXPECT_FALSE(task.IsAvailable());
    task.Enable(true);
    EXPECT_TRUE(task.IsWindowVisible());
    EXPECT_TRUE(task.IsAvailable());
    parent.DestroyWindow();
}

TEST_F(KitAutomaticControls, IconButtonFitsItsCaption)
{
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, nullptr, nullptr));
    IconButton button(1, 2, 3, 4, RGB(255, 255, 255));
    ASSERT_TRUE(button.Create(u"Button", u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 200, 34), &parent, 1));
    // The button starts 190 wide and 24 high (200 - 10 by 34 - 10). Fitting changes the width
    // only, to 34 with no text, and that base stays part of the width once a caption is set.
    button.FitWidthToText();
    CRect rect;
    button.GetWindowRect(&rect);
    EXPECT_EQ(rect.Width(), 34) << "an empty caption: the icon part and 2";
    EXPECT_EQ(rect.Height(), 24);
    button.SetWindowText(u"Settings");
    button.FitWidthToText();
    // The expected text width is measured with the font a fresh window DC of the button comes
    // with, so fitting has to measure with the same font.
    CWindowDC dc(&button);
    const CSize text = dc.GetTextExtent(CString(u"Settings"));
    button.GetWindowRect(&rect);
    EXPECT_EQ(rect.Width(), 34 + text.cx);
    parent.DestroyWindow();
}

class KitAutomaticBoxes : public KitTesting::KitProbeTest {
protected:
    static constexpr const char16_t* kValue = u"ShowAutomaticQuestion";
    static void SetValue(DWORD value)
    {
        SaveRegistryDword(Varnis::LString(VarnisMessageBox::kGeneralKey), Varnis::LString(kValue), value);
    }
    static DWORD Value()
    {
        // 99 is neither of the values the boxes write. Loading leaves the variable alone when the
        // value is missing, so 99 coming back means nothing is stored.
        DWORD value = 99;
        LoadRegistryDword(Varnis::LString(VarnisMessageBox::kGeneralKey), Varnis::LString(kValue), value);
        return value;
    }
    static void Tick()
    {
        // The dialog is looked up when the queued call runs, not now. The tick must be queued
        // before the press that closes the box.
        Discaro::User::ScriptCall([] { ::SendDlgItemMessageW(KitTesting::TopDialog(), 1159, BM_CLICK, 0, 0); });
    }
};

TEST_F(KitAutomaticBoxes, YesNoCheckSavesOnlyOnYesAndASilencedOneAnswersOk)
{
    const auto ask = [] { return VarnisMessageBox::YesNoCheckInformation(CString(u"?"), CString(kValue)); };
    EXPECT_EQ(ask(), IDOK) << "no value: silenced";
    // Only with a stored 1 does the box appear; before this line the call returns without showing
    // anything.
    SetValue(1);
    Tick();
    // In this box 1163 answers No and 1162 answers Yes. The box was ticked first, so the unchanged
    // value below shows that No drops the tick.
    KitTesting::ScriptPress(1163);
    EXPECT_EQ(ask(), IDNO);
    EXPECT_EQ(Value(), 1u) << "No writes nothing";
    // Return is queued ahead of Escape: if it answered the box, the result would no longer be the
    // IDNO that Escape gives.
    Discaro::User::ScriptKey(VK_RETURN); // does nothing
    Discaro::User::ScriptKey(VK_ESCAPE);
    EXPECT_EQ(ask(), IDNO);
    KitTesting::ScriptPress(1162);
    EXPECT_EQ(ask(), IDYES);
    EXPECT_EQ(Value(), 1u) << "Yes unticked writes 1";
    Tick();
    KitTesting::ScriptPress(1162);
    // The warning form gets the same value name, so ticking it here also silences the information
    // form asked below.
    EXPECT_EQ(VarnisMessageBox::YesNoCheckWarning(CString(u"?"), CString(kValue)), IDYES);
    EXPECT_EQ(Value(), 0u);
    EXPECT_EQ(ask(), IDOK) << "silenced from then on: 1, not IDYES";
}

TEST_F(KitAutomaticBoxes, TheTerminatorEndsOnlyTheBoxItIsAttachedTo)
{
    VarnisMessageBox::DialogTerminator terminator;
    terminator.Terminate(IDYES); // idle: nothing
    // Queued first because YesNo does not return until it is answered; the call then runs while
    // the box is up and supplies its result.
    Discaro::User::ScriptCall([&] { terminator.Terminate(IDNO); });
    EXPECT_EQ(VarnisMessageBox::YesNo(CString(u"?"), nullptr, false, &terminator), IDNO);
    terminator.Terminate(IDYES); // the box is gone: nothing
    // The same terminator serves a second box. The code is passed through as given: even the
    // Cancel box returns IDYES.
    Discaro::User::ScriptCall([&] { terminator.Terminate(IDYES); });
    EXPECT_EQ(VarnisMessageBox::Cancel(CString(u"wait"), nullptr, false, &terminator), IDYES);
}

TEST_F(KitAutomaticBoxes, WarningAndInformationFormsBeepAndCaptionAsNamed)
{
    struct Case {
        const char* what;
        std::function<INT_PTR()> show;
        UINT beep;
        bool labelled;
    } cases[] = {
        {"ok/cancel warning", [] { return VarnisMessageBox::OkCancelWarning(CString(u"a")); }, MB_ICONEXCLAMATION, false},
        {"ok/cancel information labelled",
         [] { return VarnisMessageBox::OkCancelInformationLabelled(CString(u"a")); }, MB_ICONASTERISK, true},
        {"yes/no information", [] { return VarnisMessageBox::YesNoInformation(CString(u"a")); }, MB_ICONASTERISK, false},
        {"yes/no/cancel information", [] { return VarnisMessageBox::YesNoCancelInformation(CString(u"a")); },
         MB_ICONASTERISK, false},
    };
    for (const Case& c : cases) {
        std::u16string okCaption;
        // The caption has to be read before the queued Escape closes the box. A form without an OK
        // button leaves the string empty, which is fine because only labelled forms compare it.
        Discaro::User::ScriptCall([&] {
            HWND box = KitTesting::TopDialog();
            if (HWND ok = ::GetDlgItem(box, IDOK)) {
                char16_t text[64] = {};
                ::GetWindowTextW(ok, text, 64);
                okCaption = text;
            }
        });
        Discaro::User::ScriptKey(VK_ESCAPE);
        // Recorded beeps add up over the whole test, so each form is held to exactly one more than
        // before it was shown.
        const std::size_t before = Discaro::User::RecordedBeeps().size();
        c.show();
        const std::vector<UINT> beeps = Discaro::User::RecordedBeeps();
        ASSERT_EQ(beeps.size(), before + 1) << c.what;
        EXPECT_EQ(beeps.back(), c.beep) << c.what;
        if (c.labelled) {
            char16_t expected[64] = {};
            ::LoadStringW(AfxGetResourceHandle(), KitIds().okCancelOkCaption, expected, 64);
            EXPECT_EQ(okCaption, std::u16string(expected)) << c.what;
        }
    }
    // A value of its own: test programs running side by side share the store.
    constexpr const char16_t* kWarningValue = u"ShowAutomaticWarning";
    SaveRegistryDword(Varnis::LString(VarnisMessageBox::kGeneralKey), Varnis::LString(kWarningValue), 1);
    // Return answers this OK box, while it does nothing in the yes/no form with a check box.
    Discaro::User::ScriptKey(VK_RETURN);
    EXPECT_EQ(VarnisMessageBox::OkCheckWarning(CString(u"a"), CString(kWarningValue)), IDOK);
    EXPECT_EQ(Discaro::User::RecordedBeeps().back(), static_cast<UINT>(MB_ICONEXCLAMATION));
}

// ---- The gallery's probe renders with the automatic ids ----

TEST(KitAutomaticProbe, ButtonsProgressAndPanels)
{
    // ProbePixel gives the colour of an id's probe bitmap, so a pixel at a given place tells which
    // bitmap was drawn there.
    ExpectProbePixels("roundbutton-normal", {{0, 0, ProbePixel(1288)}, {40, 12, ProbePixel(1284)}}, "automatic");
    ExpectProbePixels("rectbutton-disabled", {{89, 15, ProbePixel(10038)}, {0, 0, ProbePixel(1122)}}, "automatic");
    // At 50 percent x 5 lies in the filled half and x 113 past the middle of a bar that reaches x
    // 201; x 0 and x 201 are its two ends.
    ExpectProbePixels("progress-running-50",
                      {{5, 9, ProbePixel(1243)}, {113, 9, ProbePixel(1244)}, {0, 5, ProbePixel(1245)},
                       {201, 5, ProbePixel(1246)}},
                      "automatic");
    ExpectProbePixels("progress-step1-50", {{5, 9, ProbePixel(1248)}}, "automatic");
    ExpectProbePixels("progress-step3-50", {{5, 9, ProbePixel(1247)}}, "automatic");
    ExpectProbePixels("tasklist-3", {{0, 0, ProbePixel(1089)}}, "automatic");
}

TEST(KitAutomaticProbe, CheckAndRadioMarksByState)
{
    // Both tables are indexed by state and are not in id order: state 3 draws 1051 and 1364, the
    // lowest id of each. Sorting them would pair states with the wrong marks.
    const unsigned check[6] = {1052, 1054, 1053, 1051, 1249, 1250};
    const unsigned radio[6] = {1366, 1365, 1367, 1364, 1369, 1368};
    for (int state = 0; state < 6; ++state) {
        ExpectProbePixels("checkbox-" + std::to_string(state), {{7, 9, ProbePixel(check[state])}}, "automatic");
        ExpectProbePixels("radio-" + std::to_string(state), {{7, 9, ProbePixel(radio[state])}}, "automatic");
    }
}

} // namespace
