// Sub-picture units from palette BMPs that ImageMagick writes, decoded
// again by spuunmux (dvdauthor).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "Com/Object.h"
#include "IfoTestSupport.h"
#include "Orbisant/DVDMuxer.h"
#include "Orbisant/IfoVobContent.h"
#include "Orbisant/MuxSpu.h"
#include "ToolRunner.h"

using namespace Orbisant;
using Discaro::Com::Ptr;

namespace {

using OrbisantTest::RunTool;

// The test's own look at the bitmap ImageMagick wrote: its palette
// indices, top line first (4 or 8 bits, bottom-up or top-down rows).
std::vector<int> IndicesOf(const std::string& bytes, int& width, int& height)
{
    // Puts four little-endian bytes together as a signed value, since a BMP may store its height
    // as a negative number.
    auto u32 = [&](std::size_t at) {
        return static_cast<std::int32_t>(static_cast<unsigned char>(bytes[at]) |
                                         static_cast<unsigned char>(bytes[at + 1]) << 8 |
                                         static_cast<unsigned char>(bytes[at + 2]) << 16 |
                                         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24);
    };
    const std::int32_t offset = u32(10);
    width = u32(18);
    const std::int32_t stored = u32(22);
    // The sign only tells the row order: negative means the top line is stored first, positive the
    // bottom line. The caller gets the plain height either way.
    height = stored < 0 ? -stored : stored;
    const int bits = static_cast<unsigned char>(bytes[28]);
    // Rows are padded to whole 4-byte words, so 24 pixels of 4 bits (96 bits) take 12 bytes, while
    // 25 would take 16.
    const int stride = (width * bits + 31) / 32 * 4;
    std::vector<int> out;
    for (int y = 0; y < height; ++y) {
        const int row = stored < 0 ? y : height - 1 - y;
        const std::size_t at = static_cast<std::size_t>(offset + row * stride);
        for (int x = 0; x < width; ++x) {
            const unsigned char b = static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(x * bits / 8)]);
            // At 4 bits two pixels share a byte, the left one in the high half: x = 3 reads the
            // low half of byte 1.
            out.push_back(bits == 8 ? b : ((x & 1) == 0 ? b >> 4 : b & 15));
        }
    }
    return out;
}

// The setters a fill needs, kept apart from their receiver so that FillUnit can send the same
// sequence to the COM object and to a CSpuTarget.
struct Calls {
    std::function<void(const std::u16string&)> hex;
    std::function<void(std::int32_t)> hint;
    std::function<void(DVDFieldId, int)> size;
    std::function<void(const std::u16string&)> text;
};

// One bitmap shown from time 0 (colours 0..3 to palette entries 0..3, all
// opaque, over a width x height area) and hidden at time 100.
void FillUnit(const Calls& c, const std::u16string& bitmap, int width, int height)
{
    // Unit size and command table address are placeholders. They depend on the coded bitmap and
    // are filled in once that is known.
    c.hex(u"0000");
    c.hex(u"0000");
    c.size(PXD_COLLECTION_ID, 1);
    c.text(bitmap);
    c.size(SP_DCSQ_COLLECTION_ID, 2);
    c.hex(u"0000");
    c.hex(u"0000");
    // The count has to match the commands that follow, closing FF included: 03, 04, 05, the
    // display address, 01 and FF.
    c.size(SP_DCCMD_COLLECTION_ID, 6);
    c.hex(u"033210");
    c.hex(u"04FFFF");
    // Two command digits, four coordinates of three digits and the terminator fill the 15
    // characters exactly. The right and bottom edges are inclusive, so 24 x 10 gives
    // 05000017000009.
    char area[15];
    std::snprintf(area, sizeof area, "05000%03X000%03X", width - 1, height - 1);
    c.hex(Discaro::Text::Utf8ToUtf16(area));
    // Names the bitmap by its number, counted from 1, because its pixel addresses are not known
    // during the fill.
    c.hint(1);
    c.hex(u"01");
    c.hex(u"FF");
    // 0x64 is the time 100 at which the second sequence stops the display; the test reads it back
    // as the end time.
    c.hex(u"0064");
    c.hex(u"0000");
    c.size(SP_DCCMD_COLLECTION_ID, 2);
    c.hex(u"02");
    c.hex(u"FF");
}

// The parameter is a list of options separated by single spaces, whose last word is the output
// format prefix.
class MuxSpuBitmap : public ::testing::TestWithParam<const char*> { };

} // namespace

// The ImageMagick picture options of each case.
INSTANTIATE_TEST_SUITE_P(Pictures, MuxSpuBitmap,
                         ::testing::Values("-colors 4 -type Palette BMP3:",
                                           "-colors 4 -type Palette -define bmp:format=bmp3 -compress none BMP3:",
                                           "-colors 16 -type Palette BMP3:"));

// Encodes one picture through the COM object and again through CSpuTarget, requires the same bytes
// from both, then lets spuunmux decode the pack file and compares each pixel with the indices read
// straight from the bitmap.
TEST_P(MuxSpuBitmap, SpuunmuxDecodesTheIndices)
{
    TestSupport::TempDir dir;
    const std::string options = GetParam();
    // With the black ground the picture has five colours, so "-colors 4" has to merge some, while
    // the 16-colour case may use an index above 3.
    std::vector<std::string> convert{"convert", "-size",  "24x10", "xc:black",
                                     "-fill",   "red",    "-draw", "rectangle 0,0 11,4",
                                     "-fill",   "blue",   "-draw", "rectangle 12,5 23,9",
                                     "-fill",   "white",  "-draw", "point 3,7",
                                     "-fill",   "yellow", "-draw", "rectangle 20,0 23,2"};
    // The options, the last one naming the output format.
    std::string rest = options;
    // Passes each option as its own argument. What remains after the last space, "BMP3:", becomes
    // the prefix of the file name.
    while (true) {
        const std::size_t sp = rest.find(' ');
        if (sp == std::string::npos) break;
        convert.push_back(rest.substr(0, sp));
        rest = rest.substr(sp + 1);
    }
    convert.push_back(rest + "pic.bmp");
    ASSERT_EQ(RunTool(convert, dir.path()), 0) << TestSupport::ReadFile(dir / "tool.log");
    int width = 0, height = 0;
    const std::vector<int> indices = IndicesOf(TestSupport::ReadFile(dir / "pic.bmp"), width, height);
    ASSERT_EQ(width, 24);
    const std::u16string bitmap = Discaro::Text::Utf8ToUtf16(dir / "pic.bmp");

    // Through the object: EncodeSPU into a buffer.
    Ptr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_DVDMuxer, IID_IClassFactory, factory.OutVoid()), S_OK);
    Ptr<IDVDMuxer> m;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDVDMuxer, m.OutVoid()), S_OK);
    ASSERT_EQ(m->InitialiseCompileSPU(), S_OK);
    // Expects rather than asserts, so a refused call is reported and the fill still runs to its
    // end.
    auto ok = [](HRESULT hr) { EXPECT_EQ(hr, S_OK); };
    auto bstr = [](const std::u16string& s) { return Discaro::Com::AllocBstr(s); };
    // The caller keeps ownership of a BSTR passed in, so each one is freed as soon as its call
    // returns.
    const Calls calls{[&](const std::u16string& h) {
                          BSTR b = bstr(h);
                          ok(m->SetHex(b));
                          SysFreeString(b);
                      },
                      [&](std::int32_t n) { ok(m->SetHint(n)); },
                      [&](DVDFieldId id, int n) { ok(m->SetArraySize(id, n)); },
                      [&](const std::u16string& t) {
                          BSTR b = bstr(t);
                          ok(m->SetText(b));
                          SysFreeString(b);
                      }};
    FillUnit(calls, bitmap, width, height);
    std::vector<unsigned char> buffer(2048, 0xEE);
    int size = 0;
    {
        // Collects the object's error reports during the call, so that a failed encode shows their
        // texts.
        IfoTest::ScopedReportRecorder recorder;
        const HRESULT hr = m->EncodeSPU(buffer.data(), static_cast<int>(buffer.size()), &size);
        std::string texts;
        for (const auto& r : recorder.sink.reports)
            texts += Discaro::Text::Utf16ToUtf8(r.description.value_or(u""), '?') + "\n";
        ASSERT_EQ(hr, S_OK) << texts;
    }
    ASSERT_GT(size, 4);
    EXPECT_EQ(size % 2, 0);
    EXPECT_EQ(buffer[0] << 8 | buffer[1], size) << "SPU_SZ";
    int end = 0;
    ASSERT_EQ(m->GetSpuEndTime(&end), S_OK);
    EXPECT_EQ(end, 100);
    // Kept aside because the failing call below overwrites size with 0.
    const int encoded = size;
    // One byte too few must fail as a whole: no size is reported and the first byte keeps its 0xEE
    // filler.
    std::vector<unsigned char> small(static_cast<std::size_t>(encoded - 1), 0xEE);
    EXPECT_EQ(m->EncodeSPU(small.data(), encoded - 1, &size), E_FAIL);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(small[0], 0xEE);

    // The unit, pack and index files beside the bitmap, as a cell's unit makes them.
    CSpuTarget target;
    target.Restart();
    FillUnit({[&](const std::u16string& h) { target.SetHex(h); }, [&](std::int32_t n) { target.SetHint(n); },
              [&](DVDFieldId id, int n) { target.SetArraySize(id, n); },
              [&](const std::u16string& t) { target.SetText(t); }},
             bitmap, width, height);
    target.spu.BuildFiles();
    EXPECT_EQ(target.spu.GetBaseName(), Discaro::Text::Utf8ToUtf16(dir / "pic")) << "only the extension is dropped";
    const std::string unit = TestSupport::ReadFile(dir / "pic.spu");
    // Both routes have to give the same bytes, any padding byte included.
    EXPECT_EQ(unit, std::string(buffer.begin(), buffer.begin() + encoded));
    EXPECT_EQ(ReadSpuIndex(dir / "pic.ipf", 0).at(0).packs, 1);

    // spuunmux paints colour k with palette entry k (RRGGBB lines): grey 0, 80, 160, 240.
    std::string palette;
    // Four rounds of four greys fill sixteen entries. The greys are 80 apart, so a decoded pixel
    // divided by 80 is its colour number.
    for (int k = 0; k < 4; ++k) palette += "000000\n505050\nA0A0A0\nF0F0F0\n";
    TestSupport::WriteFile(dir / "pal.rgb", palette);
    ASSERT_EQ(RunTool({"spuunmux", "-F", "PAL", "-p", "pal.rgb", "-o", "out", "pic.pvf"}, dir.path()), 0)
        << TestSupport::ReadFile(dir / "tool.log");
    // The tool picks the name of its PNG, so the folder is searched for it.
    std::string png;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().extension() == ".png") png = entry.path().filename().string();
    ASSERT_FALSE(png.empty()) << TestSupport::ReadFile(dir / "tool.log");
    ASSERT_EQ(
        RunTool({"convert", png, "-background", "black", "-flatten", "-depth", "8", "gray:pixels.raw"}, dir.path()), 0);
    const std::string pixels = TestSupport::ReadFile(dir / "pixels.raw");
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width * height)) << png;
    // Only the low two bits of an index survive the coding: index 2 must show as 160, and index 4
    // as 0.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(pixels[i]), 80 * (indices[i] & 3)) << "pixel " << i;
}
