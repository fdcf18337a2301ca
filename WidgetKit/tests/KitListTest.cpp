// The custom header, list and tree: sorting by header presses with the
// owner's compare function on pre-sort rows, item properties, the texts of
// the date, duration and size columns, column widths in the settings, and
// what the painting shows (pictures, disabled and selected rows, drop
// targets).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <clocale>
#include <string>
#include <vector>

#include "KitPixels.h"
#include "KitTestSupport.h"
#include "WidgetKit/CustomList.h"
#include "WidgetKit/CustomTree.h"
#include "WidgetKit/KitDrawing.h"

namespace {

using KitTesting::ExpectProbePixels;
using KitTesting::ProbePixel;
using KitTesting::Rgb;

using KitTesting::ToRgb;

// Smoothed black text comes no nearer than 16 to the disabled grey.
bool Shows(HWND window, const RECT& r, COLORREF colour)
{
    // The tolerance of 8 is half that distance, so the edges of black letters are not taken for
    // disabled text.
    return KitTesting::ShowsColour(window, r, colour, 8);
}

std::uint32_t PixelAt(HWND window, int x, int y)
{
    return KitTesting::WindowPixel(window, x, y);
}

// One call of the compare function as the list made it, kept so that a test can check the
// arguments as well as the resulting order.
struct Comparison {
    int first, second, column;
    bool ascending;
};
// CompareTitles is handed over as a plain function pointer and can carry no state, so its record
// lives at file scope. SetUp empties it for each test.
std::vector<Comparison> comparisons;
std::vector<std::u16string> titlesByRow; // the owner's view of the rows before a sort

// The rows index titlesByRow, the titles as they stood before the sort, because the numbers the
// list passes are pre-sort rows. PressHeader must have filled that vector first, or the indexing
// runs out of range.
int32_t CompareTitles(CWnd*, int first, int second, int column, bool ascending)
{
    comparisons.push_back({first, second, column, ascending});
    const int order = titlesByRow[static_cast<size_t>(first)].compare(titlesByRow[static_cast<size_t>(second)]);
    // The compare function itself honours the direction: for a descending sort it swaps the sign,
    // and equal titles stay at 0.
    return ascending ? order : -order;
}

// Holds a popup parent and a list object that has no window yet. A test calls MakeList, or Create
// in one case, and then fills the list; PressHeader plays the user's click on a column.
class KitList : public KitTesting::KitProbeTest {
protected:
    void SetUp() override
    {
        KitProbeTest::SetUp();
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 420, 220, nullptr, nullptr));
        list = std::make_unique<CVarnisCustomListCtrl>();
        comparisons.clear();
    }
    void TearDown() override
    {
        // A test may have destroyed the window itself, as the column width test does, so the
        // handle is checked first. The list goes before its parent.
        if (list->m_hWnd) list->DestroyWindow();
        list.reset();
        parent.DestroyWindow();
        KitProbeTest::TearDown();
    }
    // Creates a plain list window and then attaches the object to it by subclassing. Initialize
    // needs the window, so it comes last. The control id 7 is the one PressHeader puts in its
    // notification.
    void MakeList()
    {
        HWND window =
            ::CreateWindowExW(0, u"SysListView32", u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0,
                              400, 200, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(7)), nullptr, nullptr);
        ASSERT_TRUE(list->SubclassWindow(window));
        ASSERT_TRUE(list->Initialize());
    }
    std::vector<std::u16string> Titles()
    {
        std::vector<std::u16string> titles;
        for (int i = 0; i < list->GetItemCount(); ++i) titles.push_back(list->GetItemText(i, 0).GetString());
        return titles;
    }
    void PressHeader(int column)
    {
        // Taken before the notification goes out, because the sort it sets off asks about rows in
        // this order.
        titlesByRow = Titles();
        NMLISTVIEW n{};
        n.hdr.hwndFrom = list->m_hWnd;
        n.hdr.idFrom = 7;
        n.hdr.code = LVN_COLUMNCLICK;
        n.iItem = -1;
        n.iSubItem = column;
        // The notification goes to the parent, as the real control sends it, and not to the list.
        // The test therefore also covers its way back from the parent to the list.
        parent.SendMessage(WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&n));
    }

    CWnd parent;
    // Made after the fixture has emptied the bitmap cache.
    std::unique_ptr<CVarnisCustomListCtrl> list;
};

} // namespace

TEST_F(KitList, HeaderPressesSortAscendingThenFlipThenStartAgain)
{
    MakeList();
    for (const char16_t* t : {u"cherry", u"apple", u"banana"}) list->AddItem(list->GetItemCount(), 1, t);
    list->SetCompareFunction(&CompareTitles, &parent);
    // The presses build on each other. The first on column 2 sorts ascending, the second on the
    // same column flips to descending, and a press on column 0 starts ascending again although the
    // last sort was descending. The titles decide the order whatever the column.
    const struct {
        int column;
        bool ascending;
        std::vector<std::u16string> order;
    } presses[] = {
        {2, true, {u"apple", u"banana", u"cherry"}},
        {2, false, {u"cherry", u"banana", u"apple"}},
        {0, true, {u"apple", u"banana", u"cherry"}},
    };
    for (const auto& p : presses) {
        comparisons.clear();
        PressHeader(p.column);
        EXPECT_EQ(list->SortColumn(), p.column);
        EXPECT_EQ(list->SortAscending(), p.ascending);
        EXPECT_EQ(Titles(), p.order);
        // Without any recorded call the loop below would check nothing and still pass.
        ASSERT_FALSE(comparisons.empty());
        for (const Comparison& c : comparisons) {
            EXPECT_EQ(c.column, p.column);
            EXPECT_EQ(c.ascending, p.ascending);
            EXPECT_GE(c.first, 0);
            EXPECT_LT(c.second, 3);
        }
    }
}

TEST_F(KitList, WithoutACompareFunctionEveryItemIsEqual)
{
    MakeList();
    for (const char16_t* t : {u"c", u"a", u"b"}) list->AddItem(list->GetItemCount(), 1, t);
    // The rows go in as c, a, b, out of order on purpose. A sort that fell back on the texts would
    // give a, b, c and be noticed.
    list->Sort(0, true);
    EXPECT_EQ(Titles(), (std::vector<std::u16string>{u"c", u"a", u"b"}));
}

TEST_F(KitList, ItemsInsertedByTheBaseHaveNoProperty)
{
    MakeList();
    LVITEMW plain{};
    plain.mask = LVIF_TEXT;
    plain.pszText = const_cast<char16_t*>(u"plain");
    // The qualified call goes straight to the base class, so this row lacks the property that
    // AddItem gives its rows.
    ASSERT_EQ(list->CListCtrl::InsertItem(&plain), 0);
    ASSERT_EQ(list->AddItem(1, 1, u"owned"), 1);
    // -1 is the answer for a row without a property. Such a row takes no value and counts as
    // disabled.
    EXPECT_EQ(list->GetItemValue(0), -1);
    EXPECT_FALSE(list->SetItemValue(0, 5));
    EXPECT_FALSE(list->IsItemEnabled(0));
    EXPECT_TRUE(list->SetItemValue(1, 42));
    EXPECT_EQ(list->GetItemValue(1), 42);
    EXPECT_TRUE(list->IsItemEnabled(1));
    // Two rows exist, so 2 is just past the end and -1 just before the start. Both must be
    // answered like a row without a property, not fail.
    EXPECT_EQ(list->GetItemValue(2), -1);
    EXPECT_FALSE(list->IsItemEnabled(-1));
    // The plain item is drawn in the disabled colour, the owned one not.
    RECT row0{}, row1{};
    list->GetItemRect(0, &row0, LVIR_BOUNDS);
    list->GetItemRect(1, &row1, LVIR_BOUNDS);
    // A COLORREF holds blue in its high byte, so 0x897C79 is red 121, green 124, blue 137.
    EXPECT_TRUE(Shows(*list, row0, 0x897C79));
    EXPECT_FALSE(Shows(*list, row1, 0x897C79));
    EXPECT_TRUE(Shows(*list, row1, 0x000000));
    // The list still holds a row with a property and one without, and clearing it must cope with
    // both.
    EXPECT_TRUE(list->DeleteAllItems());
    EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(KitList, AvailabilitySwapsPicturesAndGreysTheText)
{
    MakeList();
    // Pictures 1 and 2 form a pair, as do 3 and 4: the odd one is for an available item, the even
    // one for an unavailable item. 0 and 5 have no partner and stay. Picture 2 made unavailable is
    // already right and stays 2.
    const struct {
        int picture;
        bool available;
        int after;
    } cases[] = {{1, false, 2}, {3, false, 4}, {2, true, 1}, {4, true, 3}, {0, false, 0}, {2, false, 2}, {5, true, 5}};
    for (const auto& c : cases) {
        // A new row for each case, so that the picture and the state left by the case before do
        // not count.
        list->DeleteAllItems();
        list->AddItem(0, c.picture, u"item");
        list->SetItemAvailable(0, c.available);
        // The zeroed structure asks for item 0, column 0, the only row there is.
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        list->GetItem(&item);
        EXPECT_EQ(item.iImage, c.after) << c.picture << c.available;
        EXPECT_EQ(list->IsItemEnabled(0), c.available);
    }
    list->SetItemAvailable(7, false); // outside the items: nothing
}

TEST_F(KitList, SelectedRowsShowTheirSelectedPictureAndColours)
{
    // Both pictures of a pair share one selected picture: 1 and 2 give 6, 3 and 4 give 7. Picture
    // 0 gives 5, and 6 is already a selected picture and maps to itself. Without selection the
    // number comes back unchanged.
    const struct {
        int picture, shown;
    } table[] = {{0, 5}, {1, 6}, {2, 6}, {3, 7}, {4, 7}, {6, 6}};
    for (const auto& t : table) {
        EXPECT_EQ(CCustomListCtrl::PictureOf(t.picture, true), t.shown);
        EXPECT_EQ(CCustomListCtrl::PictureOf(t.picture, false), t.picture);
    }
    MakeList();
    list->AddItem(0, 2, u"selected");
    list->AddItem(1, 2, u"other");
    // Both rows hold picture 2, so the selection alone makes the first one show picture 6.
    list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    const auto& pictures = EditingKitResourceIds().listPictures;
    RECT icon0{}, icon1{};
    list->GetItemRect(0, &icon0, LVIR_ICON);
    list->GetItemRect(1, &icon1, LVIR_ICON);
    EXPECT_EQ(PixelAt(*list, icon0.left + 2, icon0.top + 2), ProbePixel(pictures[6]));
    EXPECT_EQ(PixelAt(*list, icon1.left + 2, icon1.top + 2), ProbePixel(pictures[2]));
    RECT bounds{};
    list->GetItemRect(0, &bounds, LVIR_BOUNDS);
    // A point near the row's upper right corner, away from the icon and the short text, shows the
    // selection's background.
    EXPECT_EQ(PixelAt(*list, bounds.right - 2, bounds.top + 1), Rgb(52, 165, 194));
    // The disabled colour wins on a selected row.
    list->SetItemEnabled(0, false);
    EXPECT_TRUE(Shows(*list, bounds, 0x897C79));
}

TEST(KitListTexts, DurationsAndSizes)
{
    // 3725000 ms are 3725 seconds, that is 1 hour, 2 minutes and 5 seconds. Parts of a second are
    // cut, not rounded, so 59999 gives 59 seconds. Hours do not wrap at 24 or stop at two digits:
    // the largest 32-bit value is 4294967 seconds, 1193:02:47.
    const struct {
        unsigned ms;
        const char16_t* text;
    } durations[] = {{3725000u, u"01:02:05"}, {0u, u"00:00:00"},          {999u, u"00:00:00"},
                     {59999u, u"00:00:59"},   {360000000u, u"100:00:00"}, {4294967295u, u"1193:02:47"}};
    for (const auto& d : durations) EXPECT_EQ(CVarnisCustomListCtrl::FormatDuration(u"%H:%M:%S", d.ms), d.text) << d.ms;
    // A field may occur twice, and the characters between the fields are copied as they are.
    EXPECT_EQ(CVarnisCustomListCtrl::FormatDuration(u"%Hh %M' %S\" %H", 3725000u), u"01h 02' 05\" 01");
    // The size comes in kilobytes and is shown divided by 1024, so 1536 gives 1.5 and 512 gives
    // 0.5. A format without exactly one floating point conversion is not used at all: the bare
    // number comes out, and even the unit in "%s MB" is lost.
    const struct {
        const char16_t* format;
        unsigned kb;
        const char16_t* text;
    } sizes[] = {{u"%.1f MB", 1536u, u"1.5 MB"}, {u"%.2f", 1024u, u"1.00"}, {u"%g%%", 512u, u"0.5%"},
                 {u"%s MB", 1536u, u"1.5"},      {u"%d %f", 1536u, u"1.5"}, {u"", 1536u, u"1.5"},
                 {u"%.1f %.1f", 1536u, u"1.5"},  {u"size %", 1536u, u"1.5"}};
    for (const auto& s : sizes)
        EXPECT_EQ(CVarnisCustomListCtrl::FormatSize(s.format, s.kb), s.text)
            << std::string(s.format, s.format + std::char_traits<char16_t>::length(s.format));
}

TEST(KitListTexts, RecordingTimeIsTheLocalesShortDateAndTimeWithoutSeconds)
{
    const char* oldTz = std::getenv("TZ");
    // Copied because the setenv below may invalidate the pointer. Whether the pointer was null
    // still matters at the end, where an unset variable is unset again and not made empty.
    const std::string savedTz = oldTz ? oldTz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // setlocale's result may be overwritten by the next call, so it is copied too.
    const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    // These are EXPECT and not ASSERT, so that a failure still reaches the lines below that
    // restore the locale and the time zone.
    EXPECT_EQ(CVarnisCustomListCtrl::FormatRecordedTime(0), u"01/01/70 00:00");
    // The full time is 09:06:07, and the seconds are dropped.
    EXPECT_EQ(CVarnisCustomListCtrl::FormatRecordedTime(1786871167), u"08/16/26 09:06");
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    // In a TZ string a minus sign means east of Greenwich. JST-9 is nine hours ahead, and midnight
    // UTC becomes 09:00.
    EXPECT_EQ(CVarnisCustomListCtrl::FormatRecordedTime(0), u"01/01/70 09:00");
    std::setlocale(LC_ALL, savedLocale.c_str());
    if (oldTz)
        ::setenv("TZ", savedTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Adds nothing to its base, but the test needs that fixture, and a suite cannot mix TEST with
// TEST_F, so KitListTexts could not take it in.
class KitListStrings : public KitTesting::KitArtTest { };

TEST_F(KitListStrings, TheLibrarysTextsFitTheirUse)
{
    const KitResourceIds& ids = EditingKitResourceIds();
    // ASSERT cannot be used in a function that returns a value, so a string that fails to load is
    // reported and the test goes on.
    const auto text = [](UINT id) {
        CString s;
        EXPECT_TRUE(s.LoadString(id)) << id;
        return std::u16string(s.GetString());
    };
    const std::u16string duration = text(ids.listDurationPattern);
    // The three fields must be present, but a translation may place them in any order.
    for (const char16_t* field : {u"%H", u"%M", u"%S"}) EXPECT_NE(duration.find(field), std::u16string::npos);
    // A text that failed here would make FormatSize drop the unit and show the bare number.
    EXPECT_TRUE(CVarnisCustomListCtrl::IsSizeFormat(text(ids.listSizeFormat)));
    // These sizes and widths are kept as string resources and read as decimal numbers.
    std::vector<UINT> numbers = {ids.treeFontSize, ids.listFirstFontSize, ids.listOtherFontSize,
                                 ids.listHeaderPaintSize, ids.listHeaderWindowSize};
    numbers.insert(numbers.end(), ids.listColumnWidths.begin(), ids.listColumnWidths.end());
    for (UINT id : numbers) {
        const std::u16string n = text(id);
        // An empty text would slip through the digit check below, which would have no character to
        // look at.
        ASSERT_FALSE(n.empty()) << id;
        for (char16_t c : n) EXPECT_TRUE(c >= u'0' && c <= u'9') << id;
        // The fallback is 0, so a text that cannot be read fails here, as does a size of zero.
        EXPECT_GT(LoadDecimalString(id, 0), 0) << id;
    }
    for (UINT id : {ids.treeFontFace, ids.listFontFace, ids.listHeaderFontFace}) EXPECT_FALSE(text(id).empty()) << id;
}

TEST(KitListTexts, OnlyOneFloatingPointConversionMakesASizeFormat)
{
    // "%%" is a literal percent sign and does not count, so "100%% %5.2e" has one conversion and
    // passes. Two conversions would read an argument that is not passed, and "%s" or "%n" would
    // take the number for a pointer.
    const struct {
        const char16_t* format;
        bool ok;
    } cases[] = {{u"%.1f MB", true}, {u"%g", true}, {u"100%% %5.2e", true}, {u"%s", false},
                 {u"%f %f", false},  {u"", false},  {u"%", false},          {u"%n", false}};
    for (const auto& c : cases) EXPECT_EQ(CVarnisCustomListCtrl::IsSizeFormat(c.format), c.ok);
}

TEST_F(KitList, DetailedItemsFillTheirColumns)
{
    MakeList();
    const std::string savedLocale = std::setlocale(LC_ALL, nullptr);
    // The C locale fixes the decimal point, so that 1536 KB reads "1.5 MB" on any machine.
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(list->AddDetailedItem(0, 1, u"Holiday", 0, 3725000u, 1536u), 0);
    std::setlocale(LC_ALL, savedLocale.c_str());
    EXPECT_EQ(list->GetItemText(0, 0), u"Holiday");
    // Only checked for being filled, because the date shown for time 0 depends on the machine's
    // time zone.
    EXPECT_FALSE(list->GetItemText(0, 1).GetLength() == 0);
    EXPECT_EQ(list->GetItemText(0, 2), u"01:02:05");
    EXPECT_EQ(list->GetItemText(0, 3), u"1.5 MB");
    EXPECT_TRUE(list->IsItemEnabled(0));
}

TEST_F(KitList, ColumnWidthsComeFromTheSettingsAndGoBackAtDestruction)
{
    // A settings store of this test's own: lists of tests running beside it
    // write their widths into the shared one when they go.
    const char* shared = std::getenv("DISCARO_REGISTRY_USER");
    const std::string saved = shared ? shared : "";
    const char* temporary = std::getenv("TMPDIR");
    // The process id in the name keeps test processes that run at the same time apart.
    const std::string own =
        std::string(temporary ? temporary : "/tmp") + "/kit-list-widths-" + std::to_string(::getpid()) + ".sqlite";
    ::setenv("DISCARO_REGISTRY_USER", own.c_str(), 1);
    // The clean-up sits in a destructor because a failed ASSERT returns from the test early, and
    // the changed variable would then reach later tests in this process.
    struct Restore {
        std::string saved, own;
        bool had;
        ~Restore()
        {
            if (had)
                ::setenv("DISCARO_REGISTRY_USER", saved.c_str(), 1);
            else
                ::unsetenv("DISCARO_REGISTRY_USER");
            // SQLite may keep two side files next to the database, and they go with it. Removing
            // one that does not exist does no harm.
            for (const char* suffix : {"", "-wal", "-shm"}) std::remove((own + suffix).c_str());
        }
    } restore{saved, own, shared != nullptr};
    // Saved before MakeList, because the widths are read while the list is being set up.
    ASSERT_TRUE(SaveRegistryDword(CVarnisCustomListCtrl::kWidthKey, u"ListHeaderRecDateWidth", 77));
    MakeList();
    EXPECT_EQ(list->GetColumnWidth(1), 77);
    // Nothing was saved for this column, so its width is the list's own default. It is kept here
    // to compare with what is written at the end.
    const int sizeWidth = list->GetColumnWidth(3);
    EXPECT_GT(sizeWidth, 0);
    // Changes the width by message, past the list's own methods, so the value saved later must
    // come from the control itself.
    list->SendMessage(LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(123, 0));
    // Destroying the window is what writes the widths, so it happens here and not in TearDown: the
    // store must be read before the Restore object removes it.
    list->DestroyWindow();
    DWORD width = 0;
    ASSERT_TRUE(LoadRegistryDword(CVarnisCustomListCtrl::kWidthKey, u"ListHeaderNameWidth", width));
    EXPECT_EQ(width, 123u);
    ASSERT_TRUE(LoadRegistryDword(CVarnisCustomListCtrl::kWidthKey, u"ListHeaderSizeWidth", width));
    // Columns that were not touched are saved as well, here with the default width.
    EXPECT_EQ(width, static_cast<DWORD>(sizeWidth));
}

TEST_F(KitList, AListMadeByCreateGetsTheKitsHeaderToo)
{
    // Here the object creates its own window and SubclassWindow is not called on it, so the header
    // must be taken over on this path too.
    ASSERT_TRUE(
        list->Create(u"SysListView32", u"", WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 400, 200), &parent, 8));
    ASSERT_TRUE(list->Initialize());
    HWND header = list->GetHeaderWindow();
    ASSERT_NE(header, nullptr);
    // FromHandlePermanent finds only objects really attached to a window, never a temporary
    // wrapper. Equality therefore proves that the list's header object has taken over the window.
    EXPECT_EQ(CWnd::FromHandlePermanent(header), &list->Header());
    EXPECT_EQ(PixelAt(header, 0, 5), Rgb(181, 199, 222)); // the kit's light frame line
}

TEST_F(KitList, HeaderTextsKeepTheirMarginsAndAlignment)
{
    HWND window = ::CreateWindowExW(0, u"SysHeader32", u"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 20, parent, nullptr,
                                    nullptr, nullptr);
    CCustomHeaderCtrl header;
    ASSERT_TRUE(header.SubclassWindow(window));
    header.SetFonts(u"Arial", 9, 9);
    header.SetTextColor(0x000000);
    header.SetBkColor(0xF7F7F7);
    const struct {
        const char16_t* text;
        int width, format;
    } items[] = {{u"L", 100, HDF_LEFT}, {u"R", 100, HDF_RIGHT}, {u"C", 100, HDF_CENTER}, {u"W", 9, HDF_LEFT}};
    // The cells lie side by side: L from 0 to 100, R to 200, C to 300 and the narrow W from 300 to
    // 309.
    for (int i = 0; i < 4; ++i) {
        HDITEMW item{};
        item.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
        item.cxy = items[i].width;
        item.pszText = const_cast<char16_t*>(items[i].text);
        item.fmt = items[i].format | HDF_STRING;
        header.InsertItem(i, &item);
    }
    // The margin is a quarter of the header's height of 20, so 5 pixels.
    const int margin = 20 / 4;
    const auto textIn = [&](int left, int right) {
        // Only the text of this cell: search its columns.
        KitTesting::Repaint(header);
        HDC dc = ::GetDC(header);
        // The box starts inside out, and the first matching pixel turns it the right way round. A
        // cell without text keeps left greater than right: for 300 to 309 that is 309 and 299.
        RECT box{right, 20, left - 1, -1};
        // The scan stays inside the cell's frame lines. A tolerance of 200 accepts smoothed
        // letters, but not the background, whose channels are 247 away from black.
        for (int y = 2; y < 17; ++y)
            for (int x = left + 1; x < right - 1; ++x)
                if (KitTesting::NearColour(::GetPixel(dc, x, y), 0x000000, 200)) {
                    box.left = std::min<LONG>(box.left, x), box.right = std::max<LONG>(box.right, x + 1);
                    box.top = std::min<LONG>(box.top, y), box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        ::ReleaseDC(header, dc);
        return box;
    };
    const RECT left = textIn(0, 100), right = textIn(100, 200), centre = textIn(200, 300), narrow = textIn(300, 309);
    EXPECT_GE(left.left, margin);
    // A letter may leave a little space before its first dark pixel, so two pixels of play are
    // allowed, and the same on the right side.
    EXPECT_LE(left.left, margin + 2);
    EXPECT_LE(right.right, 200 - margin);
    EXPECT_GE(right.right, 200 - margin - 2);
    EXPECT_NEAR((centre.left + centre.right) / 2, 250, 2);
    EXPECT_GT(narrow.left, narrow.right); // 9 pixels, less than two margins: no text
    // Colours wait for the next paint.
    ::ValidateRect(header, nullptr);
    header.SetBkColor(0x00FF00);
    header.SetTextColor(0xFF0000);
    RECT update{};
    // The new colours alone must not invalidate the header. Only the next painting, read in the
    // line below, shows them.
    EXPECT_FALSE(::GetUpdateRect(header, &update, FALSE));
    EXPECT_EQ(PixelAt(header, 50, 2), Rgb(0, 255, 0));
    header.DestroyWindow();
}

TEST(KitListProbe, HeaderFramesEveryCellAndTheSpaceAfter)
{
    // Three cells of 100 end at x = 299. The points at 300 and 301 lie in the space after them,
    // which has its own frame.
    ExpectProbePixels("header-3x100",
                      {{0, 5, Rgb(181, 199, 222)},
                       {99, 10, Rgb(255, 255, 255)},
                       {50, 19, Rgb(115, 125, 132)},
                       {300, 5, Rgb(212, 208, 200)},
                       {301, 5, Rgb(181, 199, 222)}});
}

// ---- Tree ----

class KitTree : public KitTesting::KitProbeTest {
protected:
    void SetUp() override
    {
        KitProbeTest::SetUp();
        ASSERT_TRUE(parent.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 220, 220, nullptr, nullptr));
        tree = std::make_unique<CVarnisCustomTreeCtrl>();
    }
    void TearDown() override
    {
        // ThePartlyVisibleItemBelowIsPaintedToo makes two trees, so the handle is checked rather
        // than relying on a fixed course.
        if (tree->m_hWnd) tree->DestroyWindow();
        tree.reset();
        parent.DestroyWindow();
        KitProbeTest::TearDown();
    }
    // The height is a parameter because one test needs a window that ends in the middle of a row.
    void MakeTree(int height)
    {
        HWND window = ::CreateWindowExW(0, u"SysTreeView32", u"", WS_CHILD | WS_VISIBLE | TVS_SHOWSELALWAYS, 0, 0, 200,
                                        height, parent, nullptr, nullptr, nullptr);
        ASSERT_TRUE(tree->SubclassWindow(window));
        ASSERT_TRUE(tree->Initialize());
    }
    // Reads one pixel inside the corner of the text's rectangle, where the background shows and
    // not a letter. The item must be visible, or it has no rectangle and the expectation fails.
    std::uint32_t LabelPixel(HTREEITEM item)
    {
        RECT label{};
        EXPECT_TRUE(tree->GetItemRect(item, &label, TRUE));
        return PixelAt(*tree, label.left + 1, label.top + 1);
    }
    CWnd parent;
    std::unique_ptr<CVarnisCustomTreeCtrl> tree;
};

TEST_F(KitTree, ADropTargetTakesTheSelectionsLook)
{
    MakeTree(200);
    HTREEITEM a = tree->InsertItem(u"Server A", 0, 0);
    HTREEITEM b = tree->InsertItem(u"Server B", 1, 1);
    tree->SelectItem(a);
    const std::uint32_t selected = Rgb(52, 165, 194), normal = Rgb(231, 231, 231);
    EXPECT_FALSE(tree->IsDropTargetVisible());
    // Only one item wears the selected look at a time. While b is the drop target, a stays the
    // selected item but is drawn as normal, and clearing the target gives a its look back.
    EXPECT_EQ(LabelPixel(a), selected);
    EXPECT_EQ(LabelPixel(b), normal);
    tree->SelectDropTarget(b);
    EXPECT_TRUE(tree->IsDropTargetVisible());
    EXPECT_EQ(LabelPixel(a), normal);
    EXPECT_EQ(LabelPixel(b), selected);
    tree->SelectDropTarget(nullptr);
    EXPECT_EQ(LabelPixel(a), selected);
    EXPECT_EQ(LabelPixel(b), normal);
}

TEST_F(KitTree, ThePartlyVisibleItemBelowIsPaintedToo)
{
    MakeTree(200);
    // The window needed below is measured in rows, and the row height is known only once a tree
    // with its pictures exists. This first tree serves for measuring only.
    const int height = static_cast<int>(tree->SendMessage(TVM_GETITEMHEIGHT));
    ASSERT_GE(height, 32); // the pictures set the rows' height
    tree->DestroyWindow();
    tree = std::make_unique<CVarnisCustomTreeCtrl>();
    // Two and a half rows: with a row height of 32 this is 80 pixels, and the third item shows
    // only its upper half.
    MakeTree(height * 2 + height / 2);
    std::vector<HTREEITEM> items;
    for (const char16_t* t : {u"one", u"two", u"three", u"four"}) items.push_back(tree->InsertItem(t, 5, 6));
    // The count takes in fully visible rows only, so the third item is not part of it. Painting
    // that stopped at this count would leave that item out.
    ASSERT_EQ(tree->GetVisibleCount(), 2u);
    tree->SelectItem(items[2]);
    // SelectItem scrolled it into view; put the first back on top.
    tree->SendMessage(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(items[0]));
    // The pixel lies at the top of the label, in the half of the row that is inside the window.
    EXPECT_EQ(LabelPixel(items[2]), Rgb(52, 165, 194));
    // The picture comes from the control, the picture of the selected item
    // being its selected picture.
    RECT row{};
    // The first item is not selected, so it must show its normal picture 5 and not 6. The expected
    // colour is made from the resource id, low byte in red and high byte in green, so another
    // picture would give another colour.
    tree->GetItemRect(items[0], &row, FALSE);
    const UINT picture = EditingKitResourceIds().treePictures[5];
    EXPECT_TRUE(Shows(*tree, RECT{0, row.top, 60, row.bottom}, RGB(picture & 0xFF, picture >> 8, 165)));
}
