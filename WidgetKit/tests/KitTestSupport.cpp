/*
 * Puts kit tests on known pictures and checks the result pixel by pixel. The fixtures point the
 * process-wide MFC resource handle, kit host and id table at test values in SetUp and put back
 * defaults in TearDown, so tests share that state one after another. Pictures are checked either
 * in-process on a memory DC or by running the gallery program and reading back its PNG.
 */
#include "KitTestSupport.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "Base/testing/TempDir.h"
#include "Mfc/Afx.h"
#include "Resource/Resource.h"
#include "WidgetKit/BitmapFactory.h"

namespace KitTesting {

HMODULE LoadModule(const char16_t* name) { return ::LoadLibraryExW(name, nullptr, 0); }

void KitProbeTest::SetUp()
{
    HeadlessTest::SetUp();
    HMODULE probe = LoadModule(u"kit-probe");
    ASSERT_NE(probe, nullptr) << "kit-probe.so beside the test program";
    AfxSetResourceHandle(probe);
    InstallKitHost(&host);
    InstallKitProgram("editing");
    // Bitmaps cached under an earlier resource module must not answer for ids of this one.
    BitmapFactory::ReleaseAll();
}

void KitProbeTest::TearDown()
{
    HeadlessTest::TearDown();
    BitmapFactory::ReleaseAll();
    InstallKitHost(nullptr);
    InstallKitResourceIds(EditingKitResourceIds());
    AfxSetResourceHandle(nullptr);
}

void KitArtTest::SetUp()
{
    KitProbeTest::SetUp();
    HMODULE art = LoadModule(u"qdpRes-e");
    ASSERT_NE(art, nullptr) << "qdpRes-e.so beside the test program";
    // Replaces the probe handle set by the base SetUp, so this must come after it.
    AfxSetResourceHandle(art);
}

COLORREF ProbeColour(unsigned id) { return RGB(id & 0xFF, (id >> 8) & 0xFF, 165); }

Surface::Surface(int width, int height, COLORREF fill)
{
    screen_ = ::GetDC(nullptr);
    dc_.Attach(::CreateCompatibleDC(screen_));
    bitmap_.CreateBitmap32(width, height);
    old_ = dc_.SelectObject(&bitmap_);
    dc_.FillSolidRect(0, 0, width, height, fill);
}

Surface::~Surface()
{
    // GDI will not delete a bitmap that is still selected into a DC, so the old one goes back
    // before the members are destroyed.
    dc_.SelectObject(old_);
    dc_.DeleteDC();
    ::ReleaseDC(nullptr, screen_);
}

std::uint32_t Rgb(int r, int g, int b) { return static_cast<std::uint32_t>(r << 16 | g << 8 | b); }

// Same channels as ProbeColour, but red is in the high byte: id 258 gives 0x0201A5 here and
// 0xA50102 as a COLORREF.
std::uint32_t ProbePixel(unsigned id) { return Rgb(id & 0xFF, (id >> 8) & 0xFF, 165); }

bool RunGallery(const std::string& mode, const std::string& dir, const std::vector<std::string>& names)
{
    std::string command = std::string("'") + DISCARO_KIT_GALLERY + "' " + mode + " --png '" + dir + "'";
    for (const std::string& name : names) command += " '" + name + "'";
    const int status = std::system(command.c_str());
    // The status is a wait status, not an exit code, so a start failure and death by signal are
    // ruled out before the code is read.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << command << " failed (" << status << ")";
        return false;
    }
    return true;
}

void ExpectProbePixels(const std::string& entry, const std::vector<PixelCheck>& checks, const std::string& profile)
{
    TestSupport::TempDir dir;
    // RunGallery has already recorded the failure.
    if (!RunGallery("--probe --profile " + profile, dir.path(), {entry})) return;
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(Discaro::User::Testing::ReadPng(dir.path() + "/" + entry + ".png", pixels, width, height)) << entry;
    for (const PixelCheck& c : checks) {
        ASSERT_TRUE(c.x >= 0 && c.y >= 0 && c.x < width && c.y < height) << entry << " (" << c.x << "," << c.y << ")";
        // Pixels lie row by row: at width 10, point (3,2) is index 23.
        EXPECT_EQ(pixels[static_cast<std::size_t>(c.y) * width + c.x], c.rgb)
            << entry << " at (" << c.x << "," << c.y << ")" << std::hex;
    }
}

} // namespace KitTesting
