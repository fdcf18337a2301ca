// The menu window: canvas re-creation only on a new DVD size, the text
// frames and press points scaled per coordinate, nothing without a size,
// and a menu as the canvas shows it at the preview's scale.
#include <filesystem>

#include "Keelform/GlyphMenu.h"
#include "Pictorin/ILCanvas.h"
#include "Pictorin/testing/MenuGlyphs.h"
#include "Utility/LRect.h"
#include "WriterFixture.h"
#include "dcaro-e/MenuWindow.h"

using namespace Varnis;

namespace WriterTest {
namespace {

class Rects final : public ILMenuTextRectsListInformation {
public:
    int GetCount() const override { return static_cast<int>(rects.size()); }
    const LRect& GetTextRect(int index) const override { return rects.at(index); }
    std::vector<LRect> rects;
};

class WriterScreenMenuWindow : public WriterScreenFixture {
protected:
    void SetUp() override
    {
        WriterScreenFixture::SetUp();
        parent = ::CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override
    {
        ::DestroyWindow(parent);
        WriterScreenFixture::TearDown();
    }
    // A window of the writer preview's size (480 x 360).
    void Make(MenuWindow& window, int width = 480, int height = 360)
    {
        HWND h = ::CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 10, 10, width, height, parent,
                                   reinterpret_cast<HMENU>(1126), nullptr, nullptr);
        ASSERT_TRUE(window.SubclassWindow(h));
    }
    HWND parent = nullptr;
};

TEST_F(WriterScreenMenuWindow, CanvasIsMadeAgainOnlyForANewSize)
{
    MenuWindow window(MenuWindow::kViewOnly);
    Make(window);
    ASSERT_NE(window.GetCanvas(), nullptr);
    window.CreateCanvas(); // no size yet: nothing
    EXPECT_TRUE(window.NeedsCanvas());
    window.SetDvdSize(720, 480);
    window.CreateCanvas();
    EXPECT_FALSE(window.NeedsCanvas());
    window.SetDvdSize(720, 480);
    EXPECT_FALSE(window.NeedsCanvas());
    window.SetDvdSize(720, 576);
    EXPECT_TRUE(window.NeedsCanvas());
    window.SetDvdSize(720, 480);
    EXPECT_TRUE(window.NeedsCanvas()); // back again is a change too
    window.CreateCanvas();
    EXPECT_FALSE(window.NeedsCanvas());
}

TEST_F(WriterScreenMenuWindow, FramesAndPointsScaleEachCoordinateInIntegers)
{
    MenuWindow window(MenuWindow::kEdit);
    Make(window, 320, 240);
    Rects rects;
    rects.rects = {LRect(RECT{100, 50, 619, 121}), LRect(RECT{0, 0, 720, 576})};
    window.SetTextRects(rects); // no size: no frames
    EXPECT_TRUE(window.GetTextFrames().empty());
    window.SetDvdSize(720, 576);
    window.SetTextRects(rects);
    ASSERT_EQ(window.GetTextFrames().size(), 2u);
    const RECT f = window.GetTextFrames()[0];
    EXPECT_EQ(f.left, 100 * 320 / 720);
    EXPECT_EQ(f.right, 619 * 320 / 720);
    EXPECT_EQ(f.top, 50 * 240 / 576);
    EXPECT_EQ(f.bottom, 121 * 240 / 576);
    EXPECT_EQ(window.GetTextFrames()[1].right, 320);
    const POINT p = window.ToDvd(POINT{161, 119});
    EXPECT_EQ(p.x, 161 * 720 / 320);
    EXPECT_EQ(p.y, 119 * 576 / 240);
}

TEST_F(WriterScreenMenuWindow, AMenuAsTheCanvasDrawsItAtThePreviewScale)
{
    MenuWindow window(MenuWindow::kViewOnly);
    Make(window);
    GlyphMenu menu(0, 0);
    Testing::Place(menu, 360, 240, 720, 480);
    Testing::TextStyle title;
    title.text = u"Summer by the sea";
    title.fontSize = 48;
    // A menu draws its background and its selecting root's glyphs.
    menu.GetSelectingRoot()->AddLastChild(Testing::MakeText(360, 100, 600, 90, 0, title));
    window.SetMenu(&menu); // no canvas made yet: the canvas keeps its 1 x 1
    window.SetDvdSize(720, 480);
    window.CreateCanvas();
    window.SetMenu(&menu);
    const std::filesystem::path saved = std::filesystem::temp_directory_path() / "writer-menu-window.bmp";
    ASSERT_TRUE(window.SaveImage(LString(saved.u16string().c_str())));
    EXPECT_GT(std::filesystem::file_size(saved), 480u * 360u * 3u);
    std::filesystem::remove(saved);
    window.UpdateWindow();
    Discaro::User::Testing::ExpectMatchesReference(window.m_hWnd, DISCARO_WRITER_REFERENCES, "menu-window");
    window.SetMenu(nullptr);
}

} // namespace
} // namespace WriterTest
