// discaro-kit-list-bench [--emit DIR]: full paints of a 400 x 300
// CVarnisCustomListCtrl with 10, 1,000 and 10,000 rows against the
// windowing layer's plain report list of the same rows and pictures, in the
// same run, best of several rounds (target: at most 2x at 10,000 rows; rows
// outside the clip box are skipped).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Resource/Resource.h"
#include "User/UserBackend.h"
#include "WidgetKit/CustomList.h"
#include "WidgetKit/KitResourceIds.h"
#include "Base/testing/BenchProgram.h"

namespace {

// Measures how long two list windows with identical rows take to repaint, and turns the ratio into
// the exit code. For each row count main builds the rows once, puts them through Fill into a
// custom list and a plain one, then times each with the other hidden. The plain list takes its
// font and column widths from the custom one, so the custom list has to be set up first.
// BestSeconds keeps the fastest round, which leaves out rounds slowed by other work; with no runs
// it returns 1e9.
double BestSeconds(int runs, const std::function<void()>& body)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// RDW_UPDATENOW has the paint done before the call returns, so it falls inside the timed span.
// Without RDW_INVALIDATE the window would be clean after the first paint and later calls would
// measure next to nothing.
void FullPaint(HWND window)
{
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

HWND MakeList(HWND parent)
{
    return ::CreateWindowExW(0, u"SysListView32", u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0,
                             400, 300, parent, nullptr, nullptr, nullptr);
}

struct Row {
    int picture;
    std::u16string title, date, length, size;
};

std::vector<Row> Rows(int count)
{
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        // Values follow from the index, so repeated runs get the same rows: row 27 has picture 4,
        // title "Recording B", 999,000 passed as duration and 27,648 as size. The duration product
        // is unsigned 32-bit and would wrap from about 116,000 rows.
        rows.push_back({1 + i % 4, u"Recording " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)),
                        u"08/14/26 10:42", CVarnisCustomListCtrl::FormatDuration(u"%H:%M:%S", 1000u * (i * 37u)),
                        CVarnisCustomListCtrl::FormatSize(u"%.1f MB", 1024u * static_cast<unsigned>(i))});
    }
    return rows;
}

// The first column and the picture go in through the insert callback, since the two lists take
// them differently; the row has to exist before SetItemText can fill columns 1 to 3. The selection
// goes to the second row, so at least two rows are needed.
void Fill(CListCtrl& list, const std::vector<Row>& rows, const std::function<void(int, const Row&)>& insert)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        insert(static_cast<int>(i), rows[i]);
        list.SetItemText(static_cast<int>(i), 1, rows[i].date.c_str());
        list.SetItemText(static_cast<int>(i), 2, rows[i].length.c_str());
        list.SetItemText(static_cast<int>(i), 3, rows[i].size.c_str());
    }
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-kit-list-bench [--emit DIR]\n";

int main(int argc, char** argv)
{
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--emit"}); status >= 0) return status;
    std::string emit;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--emit" && i + 1 < argc) {
            emit = argv[++i];
        } else {
            std::fprintf(stderr, "usage: discaro-kit-list-bench [--emit DIR]\n");
            return 1;
        }
    }
    ::setenv("DISCARO_UI_BACKEND", "headless", 1);
    ::setenv("FONTCONFIG_FILE", DISCARO_KIT_FONTS_CONF, 0);
    HMODULE resources = LoadLibraryExW(u"qdpRes-e", nullptr, 0);
    if (!resources) {
        std::fprintf(stderr, "discaro-kit-list-bench: qdpRes-e is not beside the program\n");
        return 1;
    }
    AfxSetResourceHandle(resources);
    InstallKitResourceIds(EditingKitResourceIds());

    CWnd parent;
    if (!parent.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr)) return 1;
    std::string report;
    // Set only by the 10,000 round; if that count left the list below, this would stay 0 and the
    // program would return success.
    double ratioAtMost = 0;
    for (int count : {10, 1000, 10000}) {
        const std::vector<Row> rows = Rows(count);
        CVarnisCustomListCtrl custom;
        custom.SubclassWindow(MakeList(parent));
        custom.Initialize();
        Fill(custom, rows, [&](int i, const Row& r) { custom.AddItem(i, r.picture, r.title.c_str()); });

        // The plain list: the same columns, pictures and rows, drawn by the layer.
        CListCtrl plain;
        plain.SubclassWindow(MakeList(parent));
        CImageList pictures;
        pictures.Create(24, 24, ILC_COLOR24 | ILC_MASK, 10, 10);
        std::vector<std::unique_ptr<CBitmap>> bitmaps;
        // The pictures are added in table order, so Row::picture, 1 to 4 here, is a place in
        // listPictures. Magenta pixels become the transparent mask.
        for (UINT id : KitIds().listPictures) {
            bitmaps.push_back(std::make_unique<CBitmap>());
            bitmaps.back()->Attach(LoadBitmapW(resources, MAKEINTRESOURCEW(id)));
            pictures.Add(bitmaps.back().get(), 0xFF00FF);
        }
        plain.SetImageList(&pictures, LVSIL_SMALL);
        plain.SendMessage(WM_SETFONT, custom.SendMessage(WM_GETFONT), FALSE);
        for (int c = 0; c < 4; ++c) {
            LVCOLUMNW column{};
            column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
            column.fmt = c == 3 ? LVCFMT_RIGHT : LVCFMT_LEFT;
            column.cx = custom.GetColumnWidth(c);
            column.pszText = const_cast<char16_t*>(u"Column");
            plain.InsertColumn(c, &column);
        }
        Fill(plain, rows, [&](int i, const Row& r) {
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_IMAGE;
            item.iItem = i;
            item.iImage = r.picture;
            item.pszText = const_cast<char16_t*>(r.title.c_str());
            plain.InsertItem(&item);
        });

        // A round is 20 paints, so a best round of 0.05 s is printed as 0.05 * 1000 / 20 = 2.5 ms
        // a paint.
        constexpr int kPaints = 20;
        const auto paints = [](HWND window) {
            return [window] {
                for (int i = 0; i < kPaints; ++i) FullPaint(window);
            };
        };
        ::ShowWindow(plain, SW_HIDE);
        // Both lists cover the same 400 x 300 of the parent; the other one is hidden so that it
        // does not take part in the paint.
        const double customSeconds = BestSeconds(5, paints(custom));
        ::ShowWindow(plain, SW_SHOW);
        ::ShowWindow(custom, SW_HIDE);
        const double plainSeconds = BestSeconds(5, paints(plain));
        const double ratio = customSeconds / plainSeconds;
        if (count == 10000) ratioAtMost = ratio;
        char line[256];
        std::snprintf(line, sizeof line, "rows %5d: custom %.3f ms, plain %.3f ms a paint, ratio %.2f%s\n", count,
                      customSeconds * 1000 / kPaints, plainSeconds * 1000 / kPaints, ratio,
                      count == 10000 ? " (target: at most 2)" : "");
        std::fputs(line, stdout);
        report += line;
        // The custom list keeps its widths out of the settings here.
        ::DestroyWindow(custom.UnsubclassWindow());
        ::DestroyWindow(plain.UnsubclassWindow());
    }
    parent.DestroyWindow();
    if (!emit.empty()) {
        std::ofstream out(emit + "/kit-list-bench.txt");
        out << report;
    }
    // Exit code 3 means too slow, apart from 1 for a failed setup; a ratio of exactly 2 passes.
    return ratioAtMost <= 2.0 ? 0 : 3;
}
