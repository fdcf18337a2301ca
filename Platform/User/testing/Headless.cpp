/*
 * Renders a window to a PNG, reads it back and compares it with a stored reference, leaving the
 * drawn picture and a difference picture behind on a mismatch. The fixture surrounds each test
 * with process-wide state: the headless screen, the virtual clock, the script and the idle
 * handler. SetUp establishes that state before the test draws, and TearDown removes windows and
 * messages before it gives the real clock back.
 */
#include "Headless.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Events/Clock.h"

namespace Discaro::User::Testing {

namespace {

// The run's temporary folder as the program started: a test may point
// TMPDIR at a folder of its own that goes with it, and a mismatch's pictures
// must outlive the test.
const std::string g_runTemp = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp");
}();

} // namespace

// Follows libpng's simplified reading: begin parses the header, the caller picks a format, finish
// converts to it. The output parameters are touched only once the whole picture has been read.
bool ReadPng(const std::string& path, std::vector<std::uint32_t>& pixels, int& width, int& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Has to be set between begin and finish, and before PNG_IMAGE_SIZE, which works out the
    // buffer size from it.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.resize(static_cast<std::size_t>(width) * height);
    // Three packed bytes make one pixel: 0x12, 0x34, 0x56 become 0x00123456.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (static_cast<std::uint32_t>(rgb[i * 3]) << 16) | (rgb[i * 3 + 1] << 8) | rgb[i * 3 + 2];
    return true;
}

void ExpectMatchesReference(HWND window, const std::string& folder, const std::string& name)
{
    const std::string reference = folder + "/" + name + ".png";
    const std::string actual = g_runTemp + "/" + name + ".actual.png";
    // The ASSERT macros return from this function only, so the calling test carries on after a
    // failure here.
    ASSERT_TRUE(RenderToPng(window, actual)) << "cannot render " << name;
    const char* update = std::getenv("DISCARO_UPDATE_REFERENCES");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(actual, reference, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(actual);
        return;
    }
    std::vector<std::uint32_t> want, got;
    int ww = 0, wh = 0, gw = 0, gh = 0;
    ASSERT_TRUE(ReadPng(reference, want, ww, wh)) << "no reference picture " << reference
                                                  << " (DISCARO_UPDATE_REFERENCES=1 writes it)";
    ASSERT_TRUE(ReadPng(actual, got, gw, gh));
    // The sizes are compared as well as the pixels, because a 2x3 and a 3x2 picture of one colour
    // hold equal vectors.
    if (ww == gw && wh == gh && want == got) {
        std::filesystem::remove(actual);
        return;
    }
    std::size_t differing = 0;
    // Covers both pictures, so a pixel that only one of them has counts as differing: 10x10
    // against 12x10 gives at least 20.
    const int width = std::max(ww, gw), height = std::max(wh, gh);
    std::vector<std::uint32_t> diff(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inWant = x < ww && y < wh, inGot = x < gw && y < gh;
            const bool same = inWant && inGot &&
                want[static_cast<std::size_t>(y) * ww + x] == got[static_cast<std::size_t>(y) * gw + x];
            if (!same) ++differing;
            // Differences in red over a faded copy of the reference.
            const std::uint32_t base = inWant ? want[static_cast<std::size_t>(y) * ww + x] : 0;
            // Half the mean plus 64 keeps the grey between 64 (black) and 191 (white: 255 / 2 =
            // 127, + 64), so a matching pixel can't be taken for the pure red of a differing one.
            const std::uint32_t grey = (((base >> 16 & 0xFF) + (base >> 8 & 0xFF) + (base & 0xFF)) / 3) / 2 + 64;
            diff[static_cast<std::size_t>(y) * width + x] = same ? (grey << 16 | grey << 8 | grey) : 0xFF0000u;
        }
    }
    const std::string diffPath = g_runTemp + "/" + name + ".diff.png";
    WriteRgbPng(diffPath, diff.data(), width, width, height);
    ADD_FAILURE() << name << ": " << differing << " pixels differ from " << reference << " (" << ww << "x" << wh
                  << " wanted, " << gw << "x" << gh << " drawn); see " << actual << " and " << diffPath;
}

void HeadlessTest::SetUp()
{
    // Does not overwrite, so a different back end chosen outside stays and the assertion below
    // reports it.
    setenv("DISCARO_UI_BACKEND", "headless", 0);
    // Read when fontconfig first starts, before anything is drawn.
    setenv("FONTCONFIG_FILE", (std::string(DISCARO_USER_TESTING_DIR) + "/fonts.conf").c_str(), 1);
    ASSERT_EQ(CurrentBackend(), BackendKind::Headless) << "set DISCARO_UI_BACKEND=headless";
    SetHeadlessScreen(1024, 768);
    Discaro::Events::Clock::UseVirtual(1000);
    ClearScript();
    SetIdleFailureHandler([](const std::string& loop) { ADD_FAILURE() << "the " << loop << " went idle with nothing scripted or due"; });
}

void HeadlessTest::TearDown()
{
    // Asks for the top window anew each time, since destroying one can take others with it. Stops
    // when a destroy fails, as the same window would otherwise come back for ever.
    for (HWND top = GetTopWindow(nullptr); top; top = GetTopWindow(nullptr))
        if (!DestroyWindow(top)) break;
    MSG m;
    // Messages still queued would otherwise reach the next test on this thread.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) { }
    ClearScript();
    SetIdleFailureHandler(nullptr);
    if (GetCapture()) ReleaseCapture();
    Discaro::Events::Clock::UseReal();
}

} // namespace Discaro::User::Testing
