// The date-time wrapper with its notification in a map, the file dialog
// object, drag and drop through the class layer's objects, the tracker's
// pixels and the DC's text calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Mfc/AfxCommon.h"
#include "Mfc/AfxFrame.h"
#include "Mfc/AfxOle.h"
#include "User/UserBackend.h"
#include "User/testing/Headless.h"

namespace {

// The tests drive message loops with scripted input: they queue keys, text, clicks and calls
// through the Discaro::User script functions, then let a loop play them. Where the call under test
// blocks, as DoModal does, the script has to be queued before it; in the picker and drag tests
// Pump plays it. The small window and target classes record what reached them, and the tests
// compare those records with literal lists. The tracker and text tests need no input: they draw
// into a memory bitmap and read its pixels back.
class UiMfcCommon : public Discaro::User::Testing::HeadlessTest { };

// Empties the message queue first, then plays the script one step at a time and empties the queue
// after each, so a step's messages are handled before the next step begins. It ends when the
// script is empty or a step returns false.
void Pump()
{
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
    while (!Discaro::User::ScriptEmpty() && Discaro::User::RunScriptStep()) {
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
    }
}

// The fields not set here stay zero, so each date stands for midnight, with the weekday left at 0.
SYSTEMTIME Day(int year, int month, int day)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    return t;
}

class DateParent : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<int> days; // the day each change told
    // The map sends only DTN_DATETIMECHANGE here, which is what makes the cast to the larger
    // structure valid: its NMHDR is its first member.
    void OnChange(NMHDR* header, LRESULT* result)
    {
        days.push_back(reinterpret_cast<NMDATETIMECHANGE*>(header)->st.wDay);
        *result = 0;
    }
};
BEGIN_MESSAGE_MAP(DateParent, CWnd)
ON_NOTIFY(DTN_DATETIMECHANGE, 44, OnChange)
END_MESSAGE_MAP()

} // namespace

TEST_F(UiMfcCommon, DateTimeWrapperSetsItsRangeAndItsChangesReachTheParentsMap)
{
    DateParent parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    CDateTimeCtrl picker;
    // The id 44 must match the one in DateParent's message map, or no change would reach OnChange.
    ASSERT_TRUE(picker.Create(WS_VISIBLE, CRect(10, 10, 150, 32), &parent, 44));
    const SYSTEMTIME low = Day(2026, 5, 1), high = Day(2026, 5, 31);
    EXPECT_TRUE(picker.SetRange(&low, &high));
    SYSTEMTIME gotLow{}, gotHigh{};
    // The return value tells which limits are set, here both.
    EXPECT_EQ(picker.GetRange(&gotLow, &gotHigh), static_cast<DWORD>(GDTR_MIN | GDTR_MAX));
    EXPECT_EQ(gotHigh.wDay, 31);
    // A null pointer clears that limit, so only GDTR_MAX is left. The next calls also show that
    // GetRange takes null for dates the caller does not want.
    EXPECT_TRUE(picker.SetRange(nullptr, &high));
    EXPECT_EQ(picker.GetRange(nullptr, nullptr), static_cast<DWORD>(GDTR_MAX));
    EXPECT_TRUE(picker.SetRange(&low, &high));
    const SYSTEMTIME start = Day(2026, 5, 30);
    // Setting the time from code adds no entry to parent.days: the expected list starts at 31, the
    // first key's result, and not at 30.
    EXPECT_TRUE(picker.SetTime(&start));
    picker.SetFocus();
    // The two Rights have to bring the selection to the day part, because each of the three Ups
    // must then change the day. The wrap to 1 May is still allowed, being the low limit itself.
    for (int key : {VK_RIGHT, VK_RIGHT, VK_UP, VK_UP, VK_UP}) Discaro::User::ScriptKey(key);
    Pump();
    // 30 → 31 → 1 (the day wraps within its month) → 2.
    EXPECT_EQ(parent.days, (std::vector<int>{31, 1, 2}));
    SYSTEMTIME now{};
    EXPECT_EQ(picker.GetTime(&now), static_cast<DWORD>(GDT_VALID));
    EXPECT_EQ(now.wDay, 2);
    // The drop-down calendar was never opened, so there is no control to return.
    EXPECT_EQ(picker.GetMonthCalCtrl(), nullptr);
    parent.DestroyWindow();
}

namespace {

// A fresh folder under the test's temporary folder, its path canonical.
std::string MadeFolder(const char* prefix)
{
    // An unset TMPDIR and an empty one both fall back to /tmp.
    const char* base = getenv("TMPDIR");
    std::string made = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    // mkdtemp writes the chosen letters over the six X's, so it needs a writable buffer with its
    // own closing zero.
    std::vector<char> buffer(made.begin(), made.end());
    buffer.push_back(0);
    // An empty string means failure. Callers must check for it before they build paths from the
    // result or remove the folder.
    if (!mkdtemp(buffer.data())) return std::string();
    // The tests compare whole path strings, so the folder's name must not depend on a symbolic
    // link in the base folder.
    return std::filesystem::weakly_canonical(buffer.data()).string();
}

} // namespace

TEST_F(UiMfcCommon, FileDialogGivesTheChosenPathsOneByOne)
{
    const std::string root = MadeFolder("mfcfiles");
    ASSERT_FALSE(root.empty());
    for (const char* name : {"/one.mpg", "/two.vob"}) std::fclose(std::fopen((root + name).c_str(), "w"));
    // Each byte becomes one char16_t, which gives the same text as long as the path is ASCII.
    const std::u16string folder(root.begin(), root.end());

    // The filter is a label and its patterns split by a bar, with two bars at the end. The initial
    // name ends in a slash, so it gives a folder to start in and no file name.
    CFileDialog single(TRUE, nullptr, (folder + u"/").c_str(), OFN_FILEMUSTEXIST, u"Video|*.mpg;*.vob||");
    Discaro::User::ScriptText(u"two.vob");
    Discaro::User::ScriptKey(VK_RETURN);
    ASSERT_EQ(single.DoModal(), IDOK);
    EXPECT_EQ(std::u16string(single.GetPathName()), folder + u"/two.vob");
    EXPECT_EQ(std::u16string(single.GetFileName()), u"two.vob");
    EXPECT_EQ(std::u16string(single.GetFileExt()), u"vob");
    EXPECT_EQ(std::u16string(single.GetFolderPath()), folder);

    CFileDialog several(TRUE, nullptr, (folder + u"/").c_str(), OFN_ALLOWMULTISELECT, u"Video|*.mpg;*.vob||");
    // Several names are typed in quotes with a space between them.
    Discaro::User::ScriptText(u"\"one.mpg\" \"two.vob\"");
    Discaro::User::ScriptKey(VK_RETURN);
    ASSERT_EQ(several.DoModal(), IDOK);
    std::vector<std::u16string> paths;
    // GetNextPathName moves p on to the next path and sets it to null after the last, which ends
    // the loop.
    for (POSITION p = several.GetStartPosition(); p;) paths.emplace_back(several.GetNextPathName(p));
    EXPECT_EQ(paths, (std::vector<std::u16string>{folder + u"/one.mpg", folder + u"/two.vob"}));

    // A save dialog takes a name not there yet; an open one would not.
    CFileDialog save(FALSE, nullptr, (folder + u"/").c_str(), OFN_FILEMUSTEXIST, u"Video|*.mpg||");
    Discaro::User::ScriptText(u"new.mpg");
    Discaro::User::ScriptKey(VK_RETURN);
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(std::u16string(save.GetFileName()), u"new.mpg");
    CFileDialog cancelled(TRUE);
    Discaro::User::ScriptKey(VK_ESCAPE);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    // A cancelled dialog has no paths, so a loop like the one above would not run at all.
    EXPECT_EQ(cancelled.GetStartPosition(), nullptr);
    std::filesystem::remove_all(root);
}

TEST_F(UiMfcCommon, SaveAsAsksBeforeReplacingAFile)
{
    const std::string root = MadeFolder("mfcsave");
    ASSERT_FALSE(root.empty());
    std::fclose(std::fopen((root + "/one.mpg").c_str(), "w"));
    const std::u16string folder(root.begin(), root.end());
    // The question's Yes, clicked where it stands once it is up.
    const auto clickYes = [] {
        // The button has no place on the screen until the question is up, so the lookup is queued
        // as a call and runs only after the name and Return have been played.
        Discaro::User::ScriptCall([] {
            HWND question = GetActiveWindow();
            RECT r{};
            // Control 6 is IDYES, the message box's Yes button.
            GetWindowRect(GetDlgItem(question, 6), &r);
            // The click is queued in its turn, at the middle of the button in screen coordinates.
            Discaro::User::ScriptClick((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        });
    };
    struct Case {
        const char16_t* name;
        std::function<void()> answer; // what follows the name and Return
        INT_PTR result;
    } cases[] = {
        // Return on the question is its No: the chooser stays, Escape leaves.
        {u"one.mpg", [] { Discaro::User::ScriptKey(VK_RETURN); Discaro::User::ScriptKey(VK_ESCAPE); }, IDCANCEL},
        {u"one.mpg", [] { Discaro::User::ScriptKey(VK_ESCAPE); Discaro::User::ScriptKey(VK_ESCAPE); }, IDCANCEL},
        {u"one.mpg", clickYes, IDOK},
        {u"new.mpg", [] { }, IDOK}, // nothing to replace, nothing asked
    };
    for (const Case& c : cases) {
        // No flags are passed, so the question must come from the constructor's default flags.
        CFileDialog save(FALSE, nullptr, (folder + u"/").c_str());
        Discaro::User::ScriptText(c.name);
        Discaro::User::ScriptKey(VK_RETURN);
        // The answer's steps have to follow the name and Return, and all of them must be queued
        // before DoModal blocks.
        c.answer();
        EXPECT_EQ(save.DoModal(), c.result) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        if (c.result == IDOK) {
            EXPECT_EQ(std::u16string(save.GetPathName()), folder + u"/" + c.name);
        }
        // Steps a case left unplayed would otherwise go to the next case's dialog.
        Discaro::User::ClearScript();
    }
    std::filesystem::remove_all(root);
}

namespace {

// A target that takes one format and records what it was asked.
class ChapterTarget : public COleDropTarget {
public:
    explicit ChapterTarget(CLIPFORMAT format) : m_format(format) { }
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject* data, DWORD, CPoint point) override
    {
        // The point is relative to the window: a pointer at 225,40 over a window whose left edge
        // is at 200 gives "enter 25,40".
        events.push_back("enter " + std::to_string(point.x) + "," + std::to_string(point.y));
        return data->IsDataAvailable(m_format) ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
    }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD, CPoint) override
    {
        // Repeated calls are folded into one "over", since their number depends on how the drag
        // loop runs. Reading back() needs an earlier entry, which OnDragEnter always leaves.
        if (events.back() != "over") events.push_back("over");
        return data->IsDataAvailable(m_format) ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
    }
    void OnDragLeave(CWnd*) override { events.push_back("leave"); }
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint) override
    {
        // The block returned here belongs to the caller, which is why it is freed below.
        HGLOBAL block = data->GetGlobalData(m_format);
        if (!block) return FALSE;
        // The length comes from the block's size, so the data needs no closing zero.
        dropped.assign(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
        GlobalUnlock(block);
        GlobalFree(block);
        // DROPEFFECT_MOVE is 2, so a move is recorded as "drop 2".
        events.push_back("drop " + std::to_string(effect));
        return TRUE;
    }
    std::vector<std::string> events;
    std::string dropped;

private:
    CLIPFORMAT m_format;
};

// A view takes drops by its own handlers through the plain target.
class DropView : public CView {
public:
    int drops = 0;
    DROPEFFECT OnDragEnter(COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
    DROPEFFECT OnDragOver(COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
    BOOL OnDrop(COleDataObject*, DROPEFFECT, CPoint) override { return ++drops, TRUE; }
    // CView's own version deletes the object. This view lives on the test's stack, so the override
    // must do nothing.
    void PostNcDestroy() override { }
};

// Starts the source's drag on the left button.
class DragStarter : public CWnd {
public:
    // Borrowed, not owned. It must point to a live source before the button is pressed.
    COleDataSource* source = nullptr;
    // A value no case expects, so a drag that never started can't pass for DROPEFFECT_NONE.
    DROPEFFECT result = 12345;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Presses at one place in quick turns arrive as double clicks.
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) result = source->DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

} // namespace

TEST_F(UiMfcCommon, ADataSourceDragsItsBlockToTargetsAndViews)
{
    const auto format = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(u"CF_DISCARO_TEST"));
    DragStarter from;
    ASSERT_TRUE(from.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    CWnd to;
    ASSERT_TRUE(to.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, nullptr, nullptr));
    CWnd plain;
    ASSERT_TRUE(plain.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 400, 0, 100, 100, nullptr, nullptr));
    DropView view;
    ASSERT_TRUE(view.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 200, 100, 100, nullptr, nullptr));
    ChapterTarget target(format);
    ASSERT_TRUE(target.Register(&to));
    EXPECT_FALSE(target.Register(&plain)); // one window per target
    // Both are plain COleDropTarget objects. The class turns drops down for an ordinary window but
    // hands them to the view's own handlers when the window is a CView.
    COleDropTarget refusing, viewTarget;
    ASSERT_TRUE(refusing.Register(&plain));
    ASSERT_TRUE(viewTarget.Register(&view));

    struct Case {
        const char* name;
        POINT over;
        bool escape;
        DROPEFFECT result;
        std::vector<std::string> events;
        int viewDrops;
    } cases[] = {
        {"on the target", {230, 40}, false, DROPEFFECT_MOVE, {"enter 25,40", "over", "drop 2"}, 0},
        {"Escape over the target", {230, 40}, true, DROPEFFECT_NONE, {"enter 25,40", "over", "leave"}, 0},
        {"on a plain window's target: refused", {430, 40}, false, DROPEFFECT_NONE, {}, 0},
        {"on a view: its own handlers", {30, 240}, false, DROPEFFECT_COPY, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COleDataSource source;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
        std::memcpy(GlobalLock(block), "ch-9", 4);
        GlobalUnlock(block);
        // The source takes over the block here, so the test does not free it.
        source.CacheGlobalData(format, block);
        // The source lives for one pass of the loop only, so the pointer is set anew each time.
        from.source = &source;
        from.result = 12345;
        target.events.clear();
        target.dropped.clear();
        view.drops = 0;
        // The press falls inside the first window and starts DoDragDrop from within Pump. The
        // moves, Escape and release queued after it are then played while the drag is running.
        Discaro::User::ScriptButtonDown(50, 50);
        // The first move stops five pixels short, so the target sees an enter at 225 - 200 = 25
        // and then an over at the final point.
        Discaro::User::ScriptMouseMove(c.over.x - 5, c.over.y);
        Discaro::User::ScriptMouseMove(c.over.x, c.over.y);
        if (c.escape) Discaro::User::ScriptKey(VK_ESCAPE);
        Discaro::User::ScriptButtonUp(c.over.x, c.over.y);
        Pump();
        EXPECT_EQ(from.result, c.result);
        EXPECT_EQ(target.events, c.events);
        EXPECT_EQ(target.dropped, c.result == DROPEFFECT_MOVE ? "ch-9" : "");
        EXPECT_EQ(view.drops, c.viewDrops);
    }
    target.Revoke();
    EXPECT_TRUE(target.Register(&to)); // free again once revoked
    view.DestroyWindow();
    from.DestroyWindow();
    to.DestroyWindow();
    plain.DestroyWindow();
}

namespace {

// The drawn pixels of a tracker on a white 40 x 40 memory DC, '#' black.
std::vector<std::string> Drawn(const CRectTracker& tracker)
{
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc.m_hDC, 40, 40);
    HGDIOBJ old = dc.SelectObject(bitmap);
    // A new bitmap's contents are undefined, so it must be painted before pixels are compared.
    dc.FillSolidRect(0, 0, 40, 40, RGB(255, 255, 255));
    tracker.Draw(&dc);
    std::vector<std::string> rows;
    for (int y = 0; y < 40; ++y) {
        std::string row;
        for (int x = 0; x < 40; ++x) row += dc.GetPixel(x, y) == RGB(0, 0, 0) ? '#' : '.';
        rows.push_back(row);
    }
    // The bitmap must be selected out of the DC before it can be deleted.
    dc.SelectObject(old);
    ::DeleteObject(bitmap);
    return rows;
}

int Count(const std::vector<std::string>& rows)
{
    int n = 0;
    for (const std::string& r : rows) n += static_cast<int>(std::count(r.begin(), r.end(), '#'));
    return n;
}

} // namespace

TEST_F(UiMfcCommon, TrackerFramesDrawOutsideTheirRectangle)
{
    // The right and bottom edges are exclusive: the rectangle covers x 10 to 19 and y 10 to 15, so
    // a frame just outside it runs from 9,9 to 20,16.
    const CRect r(10, 10, 20, 16);
    struct Case {
        const char* name;
        UINT style;
        int handle;
        std::vector<POINT> black, white;
        // The solid frame has two rows of 12 and two sides of 6, 36 pixels, and the dotted one
        // half of that, 18. Eight 2 x 2 handles inside add 32 to the solid frame; eight 3 x 3
        // handles without a frame make 72. A count of -1 is not checked.
        int count;
    } cases[] = {
        {"solid", CRectTracker::solidLine, 0, {{9, 9}, {20, 16}, {14, 9}}, {{10, 10}, {8, 8}}, 2 * 12 + 2 * 6},
        {"dotted, every other pixel", CRectTracker::dottedLine, 0, {{9, 9}, {11, 9}, {9, 11}}, {{10, 9}, {9, 10}, {12, 12}},
         18},
        {"handles inside", CRectTracker::solidLine | CRectTracker::resizeInside, 2, {{10, 10}, {11, 11}, {19, 15}, {14, 10}},
         {{12, 12}}, 36 + 8 * 4 - 0},
        {"handles outside", CRectTracker::resizeOutside, 3, {{7, 7}, {20, 16}, {22, 18}}, {{10, 10}, {9, 10}}, 8 * 9},
        {"a hatched border", CRectTracker::hatchedBorder, 2, {{8, 8}, {9, 11}}, {{10, 10}, {8, 9}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRectTracker tracker(&r, c.style);
        tracker.m_nHandleSize = c.handle;
        const std::vector<std::string> rows = Drawn(tracker);
        for (POINT p : c.black) EXPECT_EQ(rows[p.y][p.x], '#') << p.x << "," << p.y;
        for (POINT p : c.white) EXPECT_EQ(rows[p.y][p.x], '.') << p.x << "," << p.y;
        if (c.count >= 0) {
            EXPECT_EQ(Count(rows), c.count);
        }
    }
    // The text frames' tracker: dotted, no handles even with handle styles.
    CRectTracker frame(&r, CRectTracker::dottedLine | CRectTracker::resizeInside);
    frame.m_nHandleSize = 0;
    EXPECT_EQ(Count(Drawn(frame)), 18);
}

TEST_F(UiMfcCommon, DcTextCallsMeasureAndDrawInTheTextColour)
{
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc.m_hDC, 200, 40);
    HGDIOBJ old = dc.SelectObject(bitmap);
    dc.FillSolidRect(0, 0, 200, 40, RGB(255, 255, 255));
    dc.SelectStockObject(DEFAULT_GUI_FONT);
    const CString text(u"Chapter 12");
    const CSize extent = dc.GetTextExtent(text);
    TEXTMETRICW metrics{};
    ASSERT_TRUE(dc.GetTextMetrics(&metrics));
    EXPECT_EQ(extent.cy, metrics.tmHeight);
    EXPECT_GT(extent.cx, 40);
    CRect measured(0, 0, 0, 0);
    // DT_CALCRECT only measures: it sizes the rectangle and returns the height but draws nothing,
    // so the bitmap is still white for the pixel check.
    EXPECT_EQ(dc.DrawText(text, &measured, DT_CALCRECT | DT_SINGLELINE), extent.cy);
    EXPECT_EQ(measured.Width(), extent.cx);
    dc.SetTextColor(RGB(255, 0, 0));
    // The gaps between the strokes keep the white fill, so only glyph pixels differ from it.
    dc.SetBkMode(TRANSPARENT);
    EXPECT_TRUE(dc.TextOut(5, 5, text));
    // Only the text's box holds red, and it holds some.
    int inside = 0, outside = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            const COLORREF c = dc.GetPixel(x, y);
            // Anything not pure white counts, so blended edge pixels of a glyph are held to the
            // box as well.
            if (c == RGB(255, 255, 255)) continue;
            // A glyph may reach one pixel past its advance.
            const bool in = x >= 5 && x <= 5 + extent.cx && y >= 5 && y < 5 + extent.cy;
            (in ? inside : outside)++;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
    dc.SelectObject(old);
    ::DeleteObject(bitmap);
}
