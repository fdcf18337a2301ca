// What the glyphs made from a material share: none made without one.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Utility/Exceptions.h"
#include "Keelform/GlyphAudio.h"
#include "Keelform/GlyphPicture.h"
#include "Keelform/GlyphVideo.h"

using namespace Varnis;

// Four ways of building a glyph get a null material and must throw NullPointerException with an
// empty message.
TEST(GlyphMaterial, NoMaterialIsANullPointerWithEmptyText)
{
    const struct {
        const char* kind;
        // Wrapped in functions so that the constructor runs inside the loop's try block, not while
        // the table is built.
        std::function<void()> make;
    } cases[] = {
        {"video by segment", [] { GlyphVideo(nullptr, 0, 100, LMpegState()); }},
        {"video by frame", [] { GlyphVideo(nullptr, LFrame(LFrame::NTSC_FRAME), LMpegState()); }},
        {"audio", [] { GlyphAudio(nullptr, 0, 100); }},
        {"picture", [] { GlyphPicture(nullptr); }},
    };
    for (const auto& c : cases) {
        try {
            c.make();
            // ADD_FAILURE does not leave the test, so the remaining kinds are still tried.
            ADD_FAILURE() << c.kind << ": made without a material";
        } catch (const NullPointerException& e) {
            EXPECT_STREQ(e.what(), "") << c.kind;
        }
    }
}
