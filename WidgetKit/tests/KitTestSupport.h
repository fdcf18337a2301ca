#pragma once
// What the kit's tests share: a headless fixture with a resource module
// (the probe bundle or qdpRes-e) as the resource source, a settable host
// and the editing program's id table installed; the gallery run for
// pictures; the probe colour of an id as a pixel of those pictures.
#include <cstdint>
#include <string>
#include <vector>

#include "Mfc/AfxGdi.h"
#include "User/testing/Headless.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/KitResourceIds.h"

namespace KitTesting {

// The module beside the test program ("kit-probe" or "qdpRes-e").
HMODULE LoadModule(const char16_t* name);

// Draws with the probe bundle: bitmap id N is a solid RGB(N mod 256,
// N div 256, 165). Empties the bitmap cache before and after each test.
class KitProbeTest : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override;
    void TearDown() override;
    SettableKitHost host;
};

// The same over qdpRes-e, the program's own pictures.
class KitArtTest : public KitProbeTest {
protected:
    void SetUp() override;
};

// The probe colour of an id as a COLORREF (GetPixel's answer).
COLORREF ProbeColour(unsigned id);

// A memory DC over a 32-bit picture filled with one colour.
class Surface {
public:
    Surface(int width, int height, COLORREF fill = RGB(1, 2, 3));
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    CDC* dc() { return &dc_; }
    COLORREF at(int x, int y) const { return dc_.GetPixel(x, y); }

private:
    HDC screen_;
    CDC dc_;
    CBitmap bitmap_;
    HGDIOBJ old_;
};

// 0x00RRGGBB as PNG pixels read by Discaro::User::Testing::ReadPng.
std::uint32_t ProbePixel(unsigned id);
std::uint32_t Rgb(int r, int g, int b);

// Runs discaro-kit-gallery MODE --png DIR NAMES... ("--probe" or "--art");
// false (with the reason added as a failure) when it does not succeed.
bool RunGallery(const std::string& mode, const std::string& dir, const std::vector<std::string>& names = {});

struct PixelCheck {
    int x, y;
    std::uint32_t rgb;
};
// Draws the entry with the probe bundle and expects the pixels; a profile
// other than "editing" draws with that program's ids.
void ExpectProbePixels(const std::string& entry, const std::vector<PixelCheck>& checks,
                       const std::string& profile = "editing");

} // namespace KitTesting
