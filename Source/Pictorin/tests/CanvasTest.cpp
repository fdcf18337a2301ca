// The canvas: sizes, the dirty rectangle, drawing passes, the still-list
// layout, the observer, and the driver's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AuthorlyResults/ILAuthorlyObservable.h"
#include "AuthorlyResults/LAuthorlyCommandResult.h"
#include "Base/testing/TempDir.h"
#include "Cutlane/ILCutlaneObservable.h"
#include "Cutlane/LMovieCommandResult.h"
#include "ImageToolkit/TImage.h"
#include "ImageToolkit/TImageBmp.h"
#include "ImageToolkit/testing/TestPictures.h"
#include "Keelform/GlyphMenu.h"
#include "Photarch/ILPhotarchObservable.h"
#include "Photarch/LStillListCommandResult.h"
#include "Pictorin/ILCanvas.h"
#include "Pictorin/testing/MenuGlyphs.h"

using namespace Varnis;
using namespace Varnis::Testing;
using TestSupport::TempDir;

// Sanitizer builds: fontconfig's configuration parser keeps one block
// unreachable from its first use on; that leak is the library's, not ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook by its name, which is why it needs C linkage and default
    // visibility. The text after "leak:" is matched against the names in a leak's stack.
    return "leak:libfontconfig.so\n";
}

namespace {

// Blue, green, red, as the bytes lie in the buffer. Ink is counted as every pixel that differs
// from this exactly, so test pictures must not use this colour.
const Bgr kBackground{200, 190, 188};

// Gives its one reference back with Release at the end of the scope. It must not be copied, or the
// same canvas would be released twice.
struct CanvasHolder {
    ILCanvas* canvas = CreateCanvas();
    ~CanvasHolder() { canvas->Release(); }
    ILCanvas* operator->() { return canvas; }
    TImage& image() { return *canvas->GetImage(); }
};

// Each side is the page size times its scale unless a pixel size other than -1 is given: 720 at
// 0.5 makes 360, while a given 100 replaces the width alone and the height stays 576. A page side
// of 0 or 100001, or a scale that leaves less than one pixel (720 * 0.0001), is refused, and the
// canvas still has a usable 1 x 1 image.
TEST(Canvas, CreateSizesTheBackBuffer)
{
    struct Case {
        int dvdW, dvdH;
        float sx, sy;
        int pixW, pixH;
        bool ok;
        int width, height;
    } cases[] = {
        {720, 480, 1.0f, 1.0f, -1, -1, true, 720, 480},  {720, 480, 0.5f, 0.5f, -1, -1, true, 360, 240},
        {720, 576, 1.0f, 1.0f, 100, -1, true, 100, 576}, {0, 480, 1.0f, 1.0f, -1, -1, false, 1, 1},
        {100001, 480, 1.0f, 1.0f, -1, -1, false, 1, 1},  {720, 480, 0.0001f, 1.0f, -1, -1, false, 1, 1},
    };
    for (const Case& k : cases) {
        CanvasHolder c;
        EXPECT_EQ(c->Create(k.dvdW, k.dvdH, k.sx, k.sy, k.pixW, k.pixH, 24), k.ok) << k.dvdW;
        EXPECT_EQ(c.image().GetWidth(), k.width) << k.dvdW;
        // The sign of a bitmap's height can tell its row order, so only the magnitude is compared.
        EXPECT_EQ(std::abs(c.image().GetHeight()), k.height) << k.dvdW;
        EXPECT_EQ(c.image().GetBitCount(), 24);
        EXPECT_EQ(Get(c.image(), k.width - 1, k.height - 1), kBackground);
    }
}

// Rectangles are given in page units, and the canvas keeps one dirty rectangle, slightly larger
// than what was asked for. Drawing clears it, and Draw returns 0 when nothing was dirty.
TEST(Canvas, InvalidationsWidenAndUnite)
{
    CanvasHolder c;
    ASSERT_TRUE(c->Create(720, 480, 0.5f, 0.5f, -1, -1, 24));
    c->Draw(); // the whole canvas, dirty after Create
    EXPECT_EQ(c->Draw(), 0);
    RECT r{100, 100, 200, 200}, got;
    c->Invalidate(&r);
    ASSERT_TRUE(c->GetNextDirtyRect(&got));
    // The margin depends on the scale: 3 units on each side here at half scale, 1 unit in the
    // full-scale case below.
    EXPECT_EQ(got.left, 97);
    EXPECT_EQ(got.top, 97);
    EXPECT_EQ(got.right, 203);
    EXPECT_EQ(got.bottom, 203);
    // Drawn as pixels (49, 49) to (102, 102), right and bottom outside.
    Fill(c.image(), Grey(0));
    EXPECT_EQ(c->Draw(), 1);
    // Halved, 97 is 48.5 and 203 is 101.5, and both are rounded up, so pixels 49 to 101 are
    // repainted. The grey fill beforehand makes each untouched pixel show.
    EXPECT_EQ(Get(c.image(), 49, 49), kBackground);
    EXPECT_EQ(Get(c.image(), 101, 101), kBackground);
    EXPECT_EQ(Get(c.image(), 48, 49), Grey(0));
    EXPECT_EQ(Get(c.image(), 102, 102), Grey(0));
    EXPECT_FALSE(c->GetNextDirtyRect(&got));

    CanvasHolder d;
    ASSERT_TRUE(d->Create(720, 480, 1.0f, 1.0f, -1, -1, 24));
    d->Draw();
    RECT a{0, 0, 10, 10}, b{100, 100, 110, 110};
    d->Invalidate(&a);
    d->Invalidate(&b);
    ASSERT_TRUE(d->GetNextDirtyRect(&got));
    // Two separate corners become one rectangle around both, including the space between them. The
    // left and top edges, widened past 0, are cut off at the page, while 110 grows to 111.
    EXPECT_EQ(got.left, 0);
    EXPECT_EQ(got.top, 0);
    EXPECT_EQ(got.right, 111);
    EXPECT_EQ(got.bottom, 111);
    RECT outside{800, 800, 900, 900};
    // The united rectangle has to be drawn first, or it would still be dirty and hide what the
    // outside one does.
    d->Draw();
    d->Invalidate(&outside);
    EXPECT_FALSE(d->GetNextDirtyRect(&got));
}

// Stills are laid out by the canvas's observer when a list result arrives, seven to a row in cells
// of 80 x 80. Cell centres are 90 apart across and 100 apart down, starting at 50, 60: still 8 is
// in row 1, column 1, with its centre at 140, 160.
TEST(Canvas, StillListLayoutFillsRowsOfCells)
{
    CanvasHolder c;
    ASSERT_TRUE(c->Create(720, 480, 1.0f, 1.0f, -1, -1, 24));
    TestStillList list;
    std::vector<TestStill*> stills;
    for (int i = 0; i < 20; ++i) {
        // Still 1 is upright and still 2 has no width; the others are 640 x 480.
        int w = i == 1 ? 480 : i == 2 ? 0 : 640, h = i == 1 ? 640 : 480;
        stills.push_back(new TestStill(LFile(), w, h));
        list.AddLastChild(stills.back());
    }
    ILPhotarchObservable package;
    package.addObserver(c->GetObserver());
    LStillListCommandResult result(&list);
    package.setChanged();
    package.notifyObservers(&result);
    package.deleteObserver(c->GetObserver());
    for (int i = 0; i < 20; ++i) {
        int row = i / 7, column = i % 7;
        // Half a cell is added or taken off whatever the still's own size, since the position is
        // the centre of the cell even when the picture does not fill it.
        EXPECT_EQ(stills[i]->GetPositionX() + 40, 90 + 90 * column) << i;
        EXPECT_EQ(stills[i]->GetPositionY() - 40, 20 + 100 * row) << i;
    }
    // The longer side is brought to 80 and the other follows: 640 x 480 is divided by 8 to make 80
    // x 60, and the upright one makes 60 x 80.
    EXPECT_EQ(stills[0]->GetWidth(), 80);
    EXPECT_EQ(stills[0]->GetHeight(), 60);
    EXPECT_EQ(stills[1]->GetWidth(), 60);
    EXPECT_EQ(stills[1]->GetHeight(), 80);
    EXPECT_EQ(stills[2]->GetWidth(), 80); // no picture size: the whole cell
    EXPECT_EQ(stills[2]->GetHeight(), 80);
}

// The root is declared before the canvas, so the canvas, which refers to it, is released first.
// Glyphs added to the root live as long as the Menu.
struct Menu {
    TestRoot root;
    CanvasHolder c;
    explicit Menu(float scale = 1.0f)
    {
        Place(root, 360, 240, 720, 480);
        EXPECT_TRUE(c->Create(720, 480, scale, scale, -1, -1, 24));
        c->SetRootGlyph(&root);
    }
    // Counts the pixels that differ from the background, with right and bottom outside the area.
    // Coordinates are canvas pixels, which equal page units only at scale 1.
    int inkIn(int left, int top, int right, int bottom)
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += !(Get(c.image(), x, y) == kBackground);
        return n;
    }
};

// Menu frame 0 is the thumbnail frame, and a clip's last frame is skipped because the next clip
// starts there. The first clip thus shows 10 to 98, which is 89 frames, and the second 0 to 98,
// which is 99. Menu frame 89 is therefore the second clip's frame 0, and 188 is back at frame 10
// of the first.
TEST(CanvasVisitors, FramesWalkTheChainFromTheThumbnail)
{
    struct Case {
        int frame;
        int clip; // 0 first, 1 second
        int at;
    } cases[] = {{0, 0, 10}, {88, 0, 98}, {89, 1, 0}, {188, 0, 10}};
    for (const Case& k : cases) {
        Menu m;
        std::vector<std::pair<const TestVideo*, int>> asked;
        auto* first = new TestVideo(100, [](int f, int w, int h) { return MakeBars(w, h, f); });
        auto* second = first->Append(new TestVideo(100, [](int f, int w, int h) { return MakeBars(w, h, f); }));
        first->SetThumbnailFrame(10);
        first->requests = second->requests = &asked;
        Place(*first, 100, 100, 80, 60);
        m.root.AddLastChild(first);
        m.c->DrawSnapShotByFrame(k.frame);
        // Exactly one snapshot per drawing: a second request would mean work done twice for one
        // picture.
        ASSERT_EQ(asked.size(), 1u) << k.frame;
        EXPECT_EQ(asked[0].first, k.clip == 0 ? first : second) << k.frame;
        EXPECT_EQ(asked[0].second, k.at) << k.frame;
        EXPECT_GT(m.inkIn(60, 70, 140, 130), 80 * 60 - 10);
    }
    // A video with no thumbnail set is neither asked for a picture nor painted.
    Menu none;
    std::vector<std::pair<const TestVideo*, int>> asked;
    auto* video = new TestVideo(100, [](int f, int w, int h) { return MakeBars(w, h, f); });
    video->requests = &asked;
    Place(*video, 100, 100, 80, 60);
    none.root.AddLastChild(video);
    none.c->DrawSnapShotByFrame(5);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(none.inkIn(0, 0, 720, 480), 0);
}

// By time, a clip counts in full, unlike in the frame pass: 1999 asks for 2999 in the first clip,
// 2000 is the start of the second, and 5000 (2000 left of the first plus 3000) returns to the
// thumbnail. The logged values are milliseconds, not frame numbers.
TEST(CanvasVisitors, TimesWalkTheChainFromTheThumbnailTime)
{
    // Clips of 90 frames at 30 per second: 3000 ms each; thumbnail at
    // frame 30 (1000 ms) of the first. The editor shows the thumbnail.
    struct Case {
        bool editor;
        int time;
        int clip;
        int at;
    } cases[] = {
        {true, 0, 0, 1000}, {false, 0, 0, 1000}, {false, 1999, 0, 2999}, {false, 2000, 1, 0}, {false, 5000, 0, 1000}};
    for (const Case& k : cases) {
        Menu m;
        std::vector<std::pair<const TestVideo*, int>> asked;
        auto* first = new TestVideo(90, [](int f, int w, int h) { return MakeBars(w, h, f); });
        auto* second = first->Append(new TestVideo(90, [](int f, int w, int h) { return MakeBars(w, h, f); }));
        first->SetThumbnailFrame(30);
        first->requests = second->requests = &asked;
        Place(*first, 100, 100, 80, 60);
        m.root.AddLastChild(first);
        if (k.editor)
            m.c->Draw();
        else
            m.c->DrawSnapShot(k.time);
        ASSERT_EQ(asked.size(), 1u) << k.time;
        EXPECT_EQ(asked[0].first, k.clip == 0 ? first : second) << k.time;
        EXPECT_EQ(asked[0].second, k.at) << k.time;
    }
}

// The angle is obeyed for a picture with an alpha channel and ignored for a 24-bit one, which
// fills its upright box. A red edge along the top shows which of the two happened.
TEST(CanvasVisitors, PicturesTurnOnlyAtThirtyTwoBits)
{
    for (int bits : {32, 24}) {
        Menu m;
        auto* picture = new TestPicture([bits] {
            TImage* p = MakeBadge(40, 20);
            if (bits == 24) {
                auto* q = new TImage;
                q->Create(40, 20, 24);
                Fill(*q, Bgr{40, 200, 240});
                for (int x = 0; x < 40; ++x) Put(*q, x, 0, Bgr{0, 0, 255});
                delete p;
                return q;
            }
            return p;
        });
        // 900 is a quarter turn, in tenths of a degree.
        Place(*picture, 200, 200, 40, 20, 900);
        m.root.AddLastChild(picture);
        m.c->DrawSnapShot(0);
        const Bgr red{0, 0, 255};
        if (bits == 32) {
            // A quarter turn counter-clockwise: 20 wide, 40 high, the top edge
            // on the left.
            EXPECT_EQ(m.inkIn(185, 175, 215, 225), m.inkIn(0, 0, 720, 480));
            // Turned, the picture covers x from 190 to 210, and its red band, rows 2 to 5 from the
            // top, lies in columns 192 to 195. The next check looks where the band would be
            // without a turn.
            EXPECT_EQ(Get(m.c.image(), 193, 200), red);
            EXPECT_FALSE(Get(m.c.image(), 200, 192) == red);
        } else {
            EXPECT_EQ(Get(m.c.image(), 200, 190), red);
            // The full 800 pixels, so the upright box has no gaps.
            EXPECT_EQ(m.inkIn(180, 190, 220, 210), 40 * 20);
        }
    }
}

// A moving menu's frames: a picture is loaded and stretched for the first
// frame only and shows in every frame as a single drawing shows it; a new
// root, or a drawing of another pass, loads it again.
TEST(CanvasVisitors, FramesKeepTheirPicturesStretchedOnce)
{
    Menu m;
    int loads = 0;
    auto* picture = new TestPicture([&loads] {
        ++loads;
        auto* p = new TImage;
        p->Create(40, 20, 24);
        // Both colour ramps stay within a byte (6 * 39 is 234, 12 * 19 is 228), and neighbouring
        // pixels differ, so a shift or another way of stretching would show.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                Put(*p, x, y, Bgr{static_cast<std::uint8_t>(6 * x), static_cast<std::uint8_t>(12 * y), 90});
        return p;
    });
    // Stretched to 57 x 31 pixels, partly off the canvas's left edge.
    Place(*picture, 10, 200, 57, 31, 0);
    m.root.AddLastChild(picture);
    const auto pixels = [&m] {
        std::vector<Bgr> all;
        for (int y = 180; y < 220; ++y)
            for (int x = 0; x < 60; ++x) all.push_back(Get(m.c.image(), x, y));
        return all;
    };
    // With no rectangle the whole canvas becomes dirty, so each drawing below repaints everything
    // and can be compared with the others.
    m.c->Invalidate(nullptr);
    m.c->Draw();
    const std::vector<Bgr> drawn = pixels();
    EXPECT_EQ(loads, 1);
    for (int frame = 0; frame < 3; ++frame) {
        m.c->Invalidate(nullptr);
        m.c->DrawSnapShotByFrame(frame);
        EXPECT_TRUE(pixels() == drawn) << "frame " << frame;
    }
    // One load for Draw and one for the three frames together.
    EXPECT_EQ(loads, 2);
    // Setting a root drops the kept pictures even when it is the same root, so a changed glyph can
    // be shown by setting its root again.
    m.c->SetRootGlyph(&m.root);
    m.c->Invalidate(nullptr);
    m.c->DrawSnapShotByFrame(3);
    EXPECT_EQ(loads, 3);
    EXPECT_TRUE(pixels() == drawn);
    m.c->Invalidate(nullptr);
    m.c->DrawSnapShot(0);
    m.c->Invalidate(nullptr);
    m.c->DrawSnapShotByFrame(4);
    // The single drawing loads once, and it also ends the run of frames, so the frame after it has
    // to load again.
    EXPECT_EQ(loads, 5);
    EXPECT_TRUE(pixels() == drawn);
}

// A moving menu's buttons loop their clips: each clip frame is made once
// for the frames of one root and shows in every later loop as it showed the
// first time (and as a drawing of that frame alone shows it); a new root, or
// a drawing of another pass, makes the frames again. Kept frames are bounded:
// past the bound, a clip frame is made each time it shows.
TEST(CanvasVisitors, FramesMakeEachClipFrameOnceARoot)
{
    // Three columns a frame: in a width of 80 the bar starts at 3 * f modulo 80, which differs for
    // each frame of one clip. A wrong kept frame would therefore be seen.
    const auto paint = [](int f, int w, int h) { return MakeBars(w, h, 3 * f); };
    const auto pixels = [](Menu& m) {
        std::vector<Bgr> all;
        for (int y = 60; y < 140; ++y)
            for (int x = 40; x < 160; ++x) all.push_back(Get(m.c.image(), x, y));
        return all;
    };
    // Alone: each frame drawn on a canvas of its own.
    const auto alone = [&](int frame) {
        // The same chain and thumbnail as in the looping menu below, but on a fresh canvas that
        // has kept nothing. The two setups must stay alike for the comparison to mean anything.
        Menu single;
        auto* first = new TestVideo(30, paint);
        first->Append(new TestVideo(20, paint));
        first->SetThumbnailFrame(4);
        Place(*first, 100, 100, 80, 60);
        single.root.AddLastChild(first);
        single.c->DrawSnapShotByFrame(frame);
        return pixels(single);
    };

    Menu m;
    std::map<std::pair<const TestVideo*, int>, int> made;
    std::vector<std::pair<const TestVideo*, int>> asked;
    auto* first = new TestVideo(30, paint);
    auto* second = first->Append(new TestVideo(20, paint));
    first->SetThumbnailFrame(4);
    first->requests = second->requests = &asked;
    Place(*first, 100, 100, 80, 60);
    m.root.AddLastChild(first);
    // The chain loops every 25 + 19 frames (a clip's last frame is where the
    // next one starts): 150 menu frames go round it more than three times.
    for (int frame = 0; frame < 150; ++frame) {
        m.c->Invalidate(nullptr);
        m.c->DrawSnapShotByFrame(frame);
        // Steps of 37 against a loop of 44 land on different places in the loop (0, 37, 30, 23,
        // 16), most of them in later rounds, where the frame comes from the kept ones.
        if (frame % 37 == 0 || frame == 149) {
            EXPECT_TRUE(pixels(m) == alone(frame)) << "frame " << frame;
        }
    }
    for (const auto& request : asked) ++made[request];
    // All 44 frames were asked for, and the equal totals below mean none was asked for twice.
    EXPECT_EQ(made.size(), 25u + 19u);
    EXPECT_EQ(asked.size(), made.size());

    asked.clear();
    m.c->SetRootGlyph(&m.root);
    m.c->Invalidate(nullptr);
    m.c->DrawSnapShotByFrame(0);
    m.c->Invalidate(nullptr);
    m.c->DrawSnapShot(0);
    m.c->Invalidate(nullptr);
    m.c->DrawSnapShotByFrame(0);
    // The snapshot pass asks for its time: frame 4 at 30 frames a second.
    const std::vector<std::pair<const TestVideo*, int>> again{{first, 4}, {first, 133}, {first, 4}};
    EXPECT_EQ(asked, again);
    EXPECT_TRUE(pixels(m) == alone(0));

    // Whole-page frames of a hundred-frame clip: the bound holds some, and
    // the rest are made again in the second loop.
    Menu big;
    std::vector<std::pair<const TestVideo*, int>> bigAsked;
    auto* page = new TestVideo(100, paint);
    page->SetThumbnailFrame(0);
    page->requests = &bigAsked;
    Place(*page, 360, 240, 720, 480);
    big.root.AddLastChild(page);
    for (int frame = 0; frame < 2 * 99; ++frame) {
        big.c->Invalidate(nullptr);
        big.c->DrawSnapShotByFrame(frame);
    }
    const std::size_t pageBytes = 720u * 480u * 3u;
    // A page takes 1,036,800 bytes, so 64 whole pages fit into 64 MiB. The first loop asks for 99
    // frames and the second for the 35 that were not kept, 134 in all. This needs the first frames
    // to stay: if the oldest made room for the newest, a loop longer than the store would find
    // nothing and ask 198 times.
    const std::size_t kept = std::min<std::size_t>(99, (64u << 20) / pageBytes);
    EXPECT_EQ(bigAsked.size(), 2 * 99 - kept);
}

// A moving menu's texts: each frame shows them as a drawing of that frame
// alone does, whether what lies under them stays (a caption over the
// background) or changes from frame to frame (a text over a moving clip,
// one whose box ends where the clip begins).
TEST(CanvasVisitors, FramesPaintTextsAsAloneOverWhatChanges)
{
    // Used for the moving menu and for each single one, so both hold the same glyphs in the same
    // order.
    const auto build = [](Menu& m) {
        auto* video = new TestVideo(100, [](int f, int w, int h) { return MakeBars(w, h, 3 * f); });
        video->SetThumbnailFrame(0);
        Place(*video, 300, 240, 200, 120);
        m.root.AddLastChild(video);
        TextStyle over;
        over.text = u"Over the clip";
        over.fontSize = 20;
        over.shade = true;
        over.shadeX = 3;
        over.shadeY = 3;
        over.edge = true;
        over.edgeWidth = 60;
        over.edgeColour = 0x2020C0;
        m.root.AddLastChild(MakeText(260, 240, 120, 40, 0, over));
        TextStyle beside = over;
        beside.text = u"Beside";
        beside.alignment = 0x24; // right: its ink reaches the clip's edge
        // The box runs from 82 to 202 and the clip starts at 200, so the right-aligned text and
        // its edge meet pixels that change with every frame.
        m.root.AddLastChild(MakeText(142, 250, 120, 40, 0, beside));
        TextStyle caption;
        caption.text = u"Caption";
        caption.gradation = 1;
        caption.gradation1 = 0x20E0E0;
        caption.gradation2 = 0xE02020;
        // Turned by 30 degrees and well to the right of the clip, which ends at 400: what lies
        // under it never changes.
        m.root.AddLastChild(MakeText(560, 100, 200, 60, 300, caption));
    };
    const auto frameOf = [](Menu& m) {
        std::vector<Bgr> all;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 720; ++x) all.push_back(Get(m.c.image(), x, y));
        return all;
    };
    Menu moving;
    build(moving);
    for (int frame = 0; frame < 46; ++frame) {
        moving.c->Invalidate(nullptr);
        moving.c->DrawSnapShotByFrame(frame);
        // Every frame is drawn, so anything kept is carried along, but only frames 0, 1, 2, 20 and
        // 45 are compared, as each comparison builds a menu of its own.
        if (frame > 2 && frame != 20 && frame != 45) continue;
        Menu alone;
        build(alone);
        // No Invalidate is needed: a canvas is dirty all over after Create.
        alone.c->DrawSnapShotByFrame(frame);
        EXPECT_TRUE(frameOf(moving) == frameOf(alone)) << "frame " << frame;
        // The caption must really be there, or two pictures both lacking it would count as equal.
        EXPECT_GT(moving.inkIn(470, 60, 650, 140), 100) << "frame " << frame;
    }
}

TEST(CanvasVisitors, StillFillsExactlyItsBox)
{
    // Declared before the menu so that the folder outlives it: the still holds only the path, and
    // its file is read for the drawing.
    TempDir dir;
    std::string path = dir.path() + "/still.bmp";
    std::unique_ptr<TImage> picture(MakeBars(64, 48, 100));
    ASSERT_GE(picture->SaveTo(new TImageBmp, path.c_str(), true), 0);
    Menu m;
    auto* still = new TestStill(LFile(LString(Utf8ToUtf16(path))), 64, 48);
    Place(*still, 300, 200, 80, 60);
    m.root.AddLastChild(still);
    m.c->DrawSnapShot(0);
    // The 64 x 48 picture is stretched to 80 x 60. The box holds 4800 inked pixels and so does the
    // whole canvas, so it is covered without gaps and nothing is painted beside it.
    EXPECT_EQ(m.inkIn(260, 170, 340, 230), 80 * 60);
    EXPECT_EQ(m.inkIn(0, 0, 720, 480), 80 * 60);
}

// The prompt is a help for editing: Draw shows it while the text is empty, and DrawSnapShot, which
// shows the menu as played, leaves it out. A written text shows in both passes.
TEST(CanvasVisitors, EditorShowsTheDefaultTextOfAnEmptyText)
{
    TextStyle empty;
    empty.prompt = u"Type a title";
    empty.fontSize = 40;
    TextStyle written = empty;
    written.text = u"Title";
    struct Case {
        const TextStyle* style;
        bool editor;
        bool ink;
    } cases[] = {{&empty, true, true}, {&empty, false, false}, {&written, false, true}, {&written, true, true}};
    for (const Case& k : cases) {
        Menu m;
        m.root.AddLastChild(MakeText(360, 240, 400, 60, 0, *k.style));
        if (k.editor)
            m.c->Draw();
        else
            m.c->DrawSnapShot(0);
        int ink = m.inkIn(140, 190, 580, 290);
        EXPECT_EQ(ink > 0, k.ink) << k.editor;
        EXPECT_EQ(m.inkIn(0, 0, 720, 480), ink) << k.editor; // all inside the box
    }
}

// Drawing must stay within the dirty rectangle even when the root holds glyphs elsewhere.
TEST(CanvasVisitors, TextsOutsideTheDirtyRectangleLeaveTheBufferAlone)
{
    Menu m;
    TextStyle s;
    s.text = u"Far away";
    m.root.AddLastChild(MakeText(600, 400, 200, 60, 0, s));
    m.c->Draw();
    // Shows that the text does paint there when its area is dirty; otherwise the check for
    // untouched grey below would prove nothing.
    ASSERT_GT(m.inkIn(480, 360, 720, 440), 0);
    Fill(m.c.image(), Grey(7));
    RECT r{0, 0, 100, 100};
    m.c->Invalidate(&r);
    m.c->Draw();
    EXPECT_EQ(Get(m.c.image(), 600, 400), Grey(7));
    EXPECT_EQ(Get(m.c.image(), 50, 50), kBackground);
}

TEST(CanvasVisitors, AutomaticSizeFitsTheBox)
{
    Menu m;
    TextStyle s;
    s.text = u"WIDE TEXT";
    s.autoSize = true;
    // Four times the height of the box, so the size has to come from the box for the line to fit.
    s.fontSize = 400;
    m.root.AddLastChild(MakeText(360, 240, 300, 100, 0, s));
    m.c->Draw();
    // Left-aligned fitted text starts near the box's left and stays inside
    // the painting box (4 px right, 8 px above and below).
    int ink = m.inkIn(210, 190, 514, 298);
    EXPECT_GT(ink, 500);
    EXPECT_EQ(m.inkIn(0, 0, 720, 480), ink);
    // Ink in both the first 30 columns and the last part of the box: the text was fitted to the
    // width and not merely made small.
    EXPECT_GT(m.inkIn(210, 190, 240, 298), 0);
    EXPECT_GT(m.inkIn(450, 190, 514, 298), 0);
}

// A notification counts by who sends it and what it carries. A movie result may bring any root, a
// producer's result only a menu, and a still list is also laid out. Other senders and results
// without a glyph or list leave the root as it was.
TEST(CanvasObserver, RootsComeFromThePackagesItKnows)
{
    CanvasHolder c;
    ASSERT_TRUE(c->Create(720, 480, 1.0f, 1.0f, -1, -1, 24));
    ILCutlaneObservable movies;
    ILAuthorlyObservable producer;
    ILPhotarchObservable stills;
    SKObservable stranger;
    for (SKObservable* o : std::initializer_list<SKObservable*>{&movies, &producer, &stills, &stranger})
        o->addObserver(c->GetObserver());

    TestRoot board;
    LMovieCommandResult result(&board);
    movies.setChanged();
    movies.notifyObservers(&result);
    EXPECT_EQ(c->GetRootGlyph(), static_cast<ILGlyph*>(&board));
    RECT r;
    // The canvas draws the new root within the notification itself, so nothing is left dirty for
    // the caller.
    EXPECT_FALSE(c->GetNextDirtyRect(&r)); // redrawn

    TestRoot notAMenu;
    LAuthorlyCommandResult notAMenuResult(20);
    notAMenuResult.glyph = &notAMenu;
    producer.setChanged();
    producer.notifyObservers(static_cast<LCommandResult*>(&notAMenuResult));
    // The result has the same number as the accepted one further down, so it is the kind of glyph
    // that decides.
    EXPECT_EQ(c->GetRootGlyph(), static_cast<ILGlyph*>(&board));
    LAuthorlyCommandResult progress(22); // no glyph: the root stays
    producer.setChanged();
    producer.notifyObservers(static_cast<LCommandResult*>(&progress));
    EXPECT_EQ(c->GetRootGlyph(), static_cast<ILGlyph*>(&board));
    GlyphMenu menu(0, 0);
    LAuthorlyCommandResult selected(20);
    selected.glyph = &menu;
    producer.setChanged();
    producer.notifyObservers(static_cast<LCommandResult*>(&selected));
    EXPECT_EQ(c->GetRootGlyph(), static_cast<ILGlyph*>(&menu));

    TestStillList list;
    auto* still = new TestStill(LFile(), 640, 480);
    list.AddLastChild(still);
    LStillListCommandResult listResult(&list);
    stills.setChanged();
    stills.notifyObservers(&listResult);
    EXPECT_EQ(c->GetRootGlyph(), static_cast<ILGlyph*>(&list));
    // The layout ran as part of the notification: 640 x 480 becomes 80 wide, centred in the first
    // cell at 50.
    EXPECT_EQ(still->GetWidth(), 80);
    EXPECT_EQ(still->GetPositionX(), 50);

    LStillListCommandResult nothing;
    stranger.setChanged();
    // The result names the movie board, which a known movie sender would have made the root; from
    // an unknown sender it is ignored.
    stranger.notifyObservers(&result);
    stills.setChanged();
    stills.notifyObservers(&nothing);
    EXPECT_EQ(c->GetRootGlyph(), static_cast<ILGlyph*>(&list));
    for (SKObservable* o : std::initializer_list<SKObservable*>{&movies, &producer, &stills, &stranger})
        o->deleteObserver(c->GetObserver());
}

TEST(Canvas, CopyPaintAndSave)
{
    TempDir dir;
    CanvasHolder c;
    ASSERT_TRUE(c->Create(720, 480, 0.25f, 0.25f, -1, -1, 24));
    c->Draw();
    // CopyBits is given no size, so the caller has to provide the image's stride times its height;
    // a quarter of 480 is 120 rows.
    std::vector<BYTE> bits(static_cast<std::size_t>(c.image().GetStride()) * 120, 0);
    c->CopyBits(bits.data());
    EXPECT_EQ(bits[0], 200);
    EXPECT_EQ(bits[1], 190);
    EXPECT_EQ(bits[2], 188);
    // A null target must be accepted without a crash.
    c->CopyBits(nullptr);

    TImage screen;
    ASSERT_TRUE(screen.Create(200, 200, 24));
    Fill(screen, Grey(0));
    c->Paint(screen.GetDC());
    // The canvas is 180 x 120 and is painted at the top left corner: its last pixel arrives, and
    // the screen beyond it keeps its grey.
    EXPECT_EQ(Get(screen, 179, 119), kBackground);
    EXPECT_EQ(Get(screen, 182, 122), Grey(0));

    // The returned file object belongs to the caller. A null result means the picture could not be
    // written, as with the missing folder below, which is not created.
    std::unique_ptr<LFile> saved(c->SaveImage(LString(Utf8ToUtf16(dir.path() + "/shot.bmp"))));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(c->SaveImage(LString(Utf8ToUtf16(dir.path() + "/no/such/folder/shot.bmp"))), nullptr);
}

// Runs the menu program as a separate process and needs ImageMagick's identify on the path to
// check the file with a reader that is not our own.
TEST(MenuRender, WritesTheMenuAsA24BitBmp)
{
    TempDir dir;
    std::string out = dir.path() + "/menu.bmp";
    // Once as a single drawing and once through the frame pass. Both write to the same file, so
    // each is checked before the next run replaces it.
    for (const char* extra : {"", " --frames 3"}) {
        std::string command = std::string(DISCARO_MENU_RENDER) + " " + out + extra;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::string identify = "identify -format '%w %h %[bit-depth] %[channels]' " + out + " > " + out + ".txt";
        ASSERT_EQ(std::system(identify.c_str()), 0);
        std::ifstream in(out + ".txt");
        std::string line;
        std::getline(in, line);
        // Width, height, 8 bits a channel and the start of an sRGB channel name; what follows is
        // left open.
        EXPECT_EQ(line.substr(0, 12), "720 480 8 sr") << line;
        TImage* picture = nullptr;
        ASSERT_GE(TImage::LoadFromFile(out.c_str(), &picture), 0);
        std::unique_ptr<TImage> p(picture);
        EXPECT_EQ(p->GetBitCount(), 24);
        // The corner is background (bytes C8 BE BC); the title's box has ink.
        EXPECT_EQ(Get(*p, 2, 2), kBackground);
        EXPECT_EQ(Get(*p, 700, 300), kBackground);
        int ink = 0;
        // This is the title's box, 560 x 80 around 360, 70. It has 44,800 pixels, so 5000 asks for
        // about a ninth of it, more than a few stray marks would give.
        for (int y = 30; y < 110; ++y)
            for (int x = 80; x < 640; ++x) ink += !(Get(*p, x, y) == kBackground);
        EXPECT_GT(ink, 5000) << extra;
    }
}

} // namespace
