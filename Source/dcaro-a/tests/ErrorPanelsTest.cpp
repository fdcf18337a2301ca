// The automatic screen's warning panels: captions from the construction
// on, lines bound by the first data exchange in the balloon host, the
// visitor's double dispatch, and every resource the panels, the settings
// sheet and the theme dialog ask of qdpRes-a.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuickoraFixture.h"
#include "Resource/DialogTemplate.h"
#include "Resource/Resource.h"
#include "WidgetKit/TaskListTemplateDialog.h"
#include "dcaro-a/ErrorTasklistViews.h"

namespace DcaroATest {
namespace {

using namespace Varnis;

// Starts the program with its screen before each test, so View() is ready to serve as parent and
// as the object under test.
class QuickoraPanelsErrorLists : public QuickoraTest {
protected:
    void SetUp() override
    {
        QuickoraTest::SetUp();
        ASSERT_TRUE(Start({u"/NOCHECK"}));
        Pump();
    }
};

// Records which panel it was handed.
struct PanelVisitor {
    // The prefix records which method was called and the caption which panel came with it, so a
    // swapped dispatch shows up in the string.
    void VisitDvdErrorList(TaskListArrangementView& panel) { seen.push_back("dvd " + Caption(panel)); }
    void VisitDvErrorList(TaskListArrangementView& panel) { seen.push_back("dv " + Caption(panel)); }
    static std::string Caption(TaskListArrangementView& panel)
    {
        std::string text;
        // Narrowing each character is enough for the plain ASCII captions compared here.
        for (char16_t c : std::u16string(panel.GetCaption().GetString())) text += static_cast<char>(c);
        return text;
    }
    std::vector<std::string> seen;
};

// Follows the panels from bare objects to bound windows: caption and style are there at once, the
// line windows only after a host has been created.
TEST_F(QuickoraPanelsErrorLists, CaptionsComeWithTheObjectAndLinesWithTheFirstExchange)
{
    auto* disc = new DvdErrorTasklistView;
    auto* camcorder = new DvErrorTasklistView;
    EXPECT_EQ(std::u16string(disc->GetCaption().GetString()), u"DVD writer");
    EXPECT_EQ(std::u16string(camcorder->GetCaption().GetString()), u"Camcorder");
    EXPECT_EQ(disc->GetStyle(), 3);
    EXPECT_EQ(camcorder->GetStyle(), 3);
    TaskListStatic* lines[] = {&camcorder->GetLine1(), &camcorder->GetLine2(), &camcorder->GetLine3(),
                               &camcorder->GetLine4(), &camcorder->GetLine5(), &disc->GetErrorLine()};
    for (TaskListStatic* line : lines) EXPECT_EQ(line->m_hWnd, nullptr);

    PanelVisitor visitor;
    // Each panel has to pick its own visitor method; the recorded order is the order of these two
    // calls.
    disc->Accept(visitor);
    camcorder->Accept(visitor);
    EXPECT_EQ(visitor.seen, (std::vector<std::string>{"dvd DVD writer", "dv Camcorder"}));

    // Each host gets its panel together with that panel's own style value.
    TaskListTemplateDialog discHost(disc, disc->GetStyle());
    TaskListTemplateDialog camcorderHost(camcorder, camcorder->GetStyle());
    ASSERT_TRUE(discHost.Create(View()));
    ASSERT_TRUE(camcorderHost.Create(View()));
    const int ids[] = {10028, 10029, 10026, 10027, 10030, 10031};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(ids[i]);
        ASSERT_NE(lines[i]->m_hWnd, nullptr);
        EXPECT_EQ(lines[i]->GetDlgCtrlID(), ids[i]);
        // The handle leads back to the very member object, which shows that the line itself is
        // attached and not a temporary wrapper.
        EXPECT_EQ(CWnd::FromHandle(lines[i]->m_hWnd), lines[i]);
    }
    // The screen shows one line and hides the others through the lines.
    camcorder->GetLine4().Enable(true);
    // Enable is checked through WS_VISIBLE, since here it shows or hides a line.
    camcorder->GetLine1().Enable(false);
    EXPECT_TRUE(camcorder->GetLine4().GetStyle() & WS_VISIBLE);
    EXPECT_FALSE(camcorder->GetLine1().GetStyle() & WS_VISIBLE);
    discHost.DestroyWindow();
    camcorderHost.DestroyWindow();
}

// Feeds one status after another through the manager and checks the lines, their hosts and their
// position on the screen that is already running.
TEST_F(QuickoraPanelsErrorLists, TheScreenShowsOnlyTheLinesItsStatusAsksFor)
{
    // The slots hold base pointers, so the casts also prove that each slot carries the right kind
    // of panel.
    auto* disc = dynamic_cast<DvdErrorTasklistView*>(View()->DiscErrorSlot().panel);
    auto* camcorder = dynamic_cast<DvErrorTasklistView*>(View()->CamcorderErrorSlot().panel);
    ASSERT_NE(disc, nullptr);
    ASSERT_NE(camcorder, nullptr);
    ASSERT_NE(disc->m_hWnd, nullptr);
    // Reads the window's own style bit, so a line's answer does not depend on whether its host is
    // shown.
    auto visible = [](CWnd* window) { return (window->GetStyle() & WS_VISIBLE) != 0; };
    // Where the one line shown stands: every line takes the panel's first
    // place, inside what its host shows.
    std::optional<LONG> firstPlace;
    // The rows overlap, which fixes the precedence. The second also has cassette state 1 and a
    // moving tape, yet expects 10029, so playback mode goes before both; the third still has the
    // moving tape but expects 10026, so the cassette goes before the transport.
    struct Case {
        const char* what;
        bool driveFound, connected, playback;
        int cassette;
        bool transport; // the tape moves
        UINT line; // the camcorder line shown, 0 none
    } const cases[] = {
        {"no drive, no camcorder", false, false, true, 0, false, 10027},
        {"not in playback", true, true, false, 1, true, 10029},
        {"no cassette", true, true, true, 1, true, 10026},
        {"tape moving", true, true, true, 0, true, 10030},
        {"ready", true, true, true, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::Quickora::LQuickoraStatus status;
        // Held true in every row, so the disc line varies with driveFound alone.
        status.writerAvailable = true;
        status.driveFound = c.driveFound;
        status.camcorderConnected = c.connected;
        status.playbackMode = c.playback;
        status.cassetteState = c.cassette;
        status.recording = c.transport;
        // The order matters: the manager gets the status, the screen fetches it and waits, and
        // only then are the panels refreshed from it.
        Manager().SetStatus(status);
        ASSERT_TRUE(View()->RequestStatusAndWait());
        View()->RefreshErrorPanels();
        EXPECT_EQ(visible(&disc->GetErrorLine()), !c.driveFound);
        EXPECT_EQ(visible(View()->DiscErrorSlot().host), !c.driveFound);
        TaskListStatic* lines[] = {&camcorder->GetLine1(), &camcorder->GetLine2(), &camcorder->GetLine3(),
                                   &camcorder->GetLine4(), &camcorder->GetLine5()};
        // Exactly the line with the expected id may be visible. For the ready row the id is 0,
        // which matches none of the five, so all must be hidden.
        for (TaskListStatic* line : lines) EXPECT_EQ(visible(line), line->GetDlgCtrlID() == static_cast<int>(c.line));
        EXPECT_EQ(visible(View()->CamcorderErrorSlot().host), c.line != 0);
        // With no line shown there is no position to measure.
        if (c.line == 0) continue;
        // Both rectangles are in screen coordinates, so line and host can be compared directly.
        CRect shown, host;
        camcorder->GetDlgItem(static_cast<int>(c.line))->GetWindowRect(&shown);
        View()->CamcorderErrorSlot().host->GetWindowRect(&host);
        EXPECT_TRUE(shown.top >= host.top && shown.bottom <= host.bottom) << shown.top << " " << host.bottom;
        // The first row that shows a line sets the mark, and the later ones must have the same top
        // edge although they show different controls.
        if (!firstPlace) firstPlace = shown.top;
        EXPECT_EQ(shown.top, *firstPlace);
    }
}

// Needs no running program: it loads the resource module directly and looks up strings, dialogs
// and bitmaps by number.
TEST(QuickoraPanelsResources, EveryIdOfTheSheetDialogAndPanelsIsInTheModule)
{
    HMODULE module = LoadLibraryExW(u"qdpRes-a", nullptr, 0);
    ASSERT_NE(module, nullptr);
    for (unsigned id : {20003u, 20004u, 40001u, 40002u, 40003u, 40004u, 40005u, 12030u, 20001u, 20002u}) {
        SCOPED_TRACE(id);
        char16_t text[512] = {};
        // LoadStringW returns the number of characters copied and 0 for a missing id, so an empty
        // string fails here too.
        ASSERT_GT(LoadStringW(module, id, text, 512), 0);
        // The folder prompts take the gigabytes as their one number.
        const bool prompt = id == 20001 || id == 20002;
        EXPECT_EQ(std::u16string(text).find(u"%d") != std::u16string::npos, prompt);
        // First and last percent sign must be at the same place, so a text has at most one;
        // without any, both searches return npos and still agree.
        EXPECT_EQ(std::u16string(text).find(u'%') == std::u16string(text).rfind(u'%'), true);
    }
    // Each entry pairs a dialog id with the control ids it must contain. Further controls in the
    // template are allowed.
    const std::pair<unsigned, std::set<int>> dialogs[] = {
        {132, {1, 2, 10009, 10017, 10018, 10019, 10032, 10034}},
        {136, {10026, 10027, 10028, 10029, 10030}},
        {137, {10031}},
        {932, {1, 2, 9}},
        {933, {10037, 10038, 10039, 10040, 10041, 10042, 10043, 1416, 1410, 1411}},
        {934, {10013, 10014, 10015, 10016}},
        {935, {1422, 1423, 1424}},
        {936, {1425, 1426, 10067, 10070}},
    };
    for (const auto& [id, controls] : dialogs) {
        SCOPED_TRACE(id);
        Discaro::Resource::DialogTemplate dialog;
        ASSERT_TRUE(LoadDialogTemplate(module, MAKEINTRESOURCEA(id), dialog));
        std::set<int> found;
        // Only listed ids are collected, so a missing control leaves the found set smaller than
        // the expected one and the comparison prints both.
        for (const auto& item : dialog.controls)
            if (controls.count(item.id)) found.insert(item.id);
        EXPECT_EQ(found, controls);
    }
    for (unsigned id : {1099u, 1100u, 1101u, 1102u, 1103u, 1104u, 1105u, 1106u, 1111u, 1112u, 1113u, 1373u, 1374u,
                        1375u}) {
        SCOPED_TRACE(id);
        HBITMAP bitmap = LoadBitmapW(reinterpret_cast<HINSTANCE>(module), MAKEINTRESOURCEW(id));
        EXPECT_NE(bitmap, nullptr);
        // Each loaded bitmap belongs to the test and is released before the next one is loaded.
        if (bitmap) DeleteObject(bitmap);
    }
    FreeLibrary(module);
}

} // namespace
} // namespace DcaroATest
