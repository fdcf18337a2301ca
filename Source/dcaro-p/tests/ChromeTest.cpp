// The window chrome on the running dialog: image buttons (their text pressed
// in, their images by name) and the tool tips' settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PreviewerFixture.h"
#include "User/UserBackend.h"

namespace PreviewerTest {
namespace {

using Previewer::CPreviewerDlg;

// The box around the button's black text pixels, as drawn now.
RECT TextBox(HWND button, const std::string& path)
{
    RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_TRUE(Discaro::User::RenderToPng(button, path));
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    EXPECT_TRUE(Discaro::User::Testing::ReadPng(path, pixels, w, h));
    RECT box{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y) * w + x];
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 40) continue;
            box.left = std::min<LONG>(box.left, x);
            box.top = std::min<LONG>(box.top, y);
            box.right = std::max<LONG>(box.right, x);
            box.bottom = std::max<LONG>(box.bottom, y);
        }
    return box;
}

class DcaroPChrome : public PreviewerFixture {};

TEST_F(DcaroPChrome, PressedTextMovesTwoPixelsRightAndDown)
{
    RunDialog([&](CPreviewerDlg& dialog) {
        HWND title = GetDlgItem(dialog.m_hWnd, 1018);
        ASSERT_EQ(dialog.Button(1018).Text(), u"Title");
        const RECT up = TextBox(title, dir->path() + "/up.png");
        ASSERT_GE(up.right, up.left) << "the text is drawn";
        SendMessageW(title, BM_SETSTATE, TRUE, 0);
        const RECT down = TextBox(title, dir->path() + "/down.png");
        SendMessageW(title, BM_SETSTATE, FALSE, 0);
        EXPECT_EQ(down.left - up.left, 2);
        EXPECT_EQ(down.top - up.top, 2);
        EXPECT_EQ(down.right - up.right, 2);
    });
}

TEST_F(DcaroPChrome, ImagesComeByNameAndAMissingSetLoadsNothing)
{
    RunDialog([&](CPreviewerDlg& dialog) {
        Previewer::CImageButton& play = dialog.Button(1007);
        EXPECT_EQ(play.ImageCount(), 4);
        // The same button, images loaded again by another base name that
        // the module does not hold: none, and the button says so.
        EXPECT_FALSE(play.LoadImages(1007, &dialog, nullptr, u"IDB_NO_SUCH_BT"));
        EXPECT_EQ(play.ImageCount(), 0);
        EXPECT_TRUE(play.LoadImages(1007, &dialog, Previewer::kLargeSuffix, nullptr));
        RECT r{};
        GetWindowRect(play.m_hWnd, &r);
        EXPECT_EQ(r.right - r.left, 54) << "the first image sets the size";
        EXPECT_EQ(r.bottom - r.top, 27);
    });
}

TEST_F(DcaroPChrome, ToolTipsPopLateShowAtOnceAndWearTheDialogsColours)
{
    RunDialog([&](CPreviewerDlg& dialog) {
        CToolTipCtrl& tips = dialog.ToolTips().Control();
        ASSERT_NE(tips.m_hWnd, nullptr);
        EXPECT_EQ(tips.GetDelayTime(TTDT_AUTOPOP), 30000);
        EXPECT_EQ(tips.GetDelayTime(TTDT_INITIAL), 0);
        EXPECT_EQ(tips.GetDelayTime(TTDT_RESHOW), 0);
        EXPECT_EQ(tips.GetMaxTipWidth(), 500);
        EXPECT_EQ(tips.GetTipBkColor(), 0xF7F5F5u);
        EXPECT_EQ(tips.GetTipTextColor(), 0x402B27u);
    });
}

} // namespace
} // namespace PreviewerTest
