// The navigation packs as an outside reader sees them: libdvdread's own
// PCI and DSI readers, which check the reserved fields as they read.
#include <gtest/gtest.h>

#include <filesystem>

extern "C" {
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
}

#include "ComposeFixture.h"
#include "Vobsmith/BitgenContext.h"

using namespace Vobsmith;
using namespace VobsmithTest;

namespace {

// Each case runs the whole bit generator on a small working folder with one navigation record,
// then reads the first pack of the VOB it wrote. The reader's printed complaints are judged along
// with the decoded fields.
TEST(VobsmithNavPack, ReadBackByLibdvdread)
{
    struct Case {
        const char* name;
        NaviFields fields;
        std::uint32_t base; // the VOB's first SCR
        std::uint32_t seEPtm; // as written
        std::uint32_t nsml[9];
        std::uint32_t sml[9];
        int discType = 0;
    };
    NaviFields plain;
    NaviFields nonSeamless;
    // Modes 5 and 6 take the same nine destinations but fill different tables, 5 the non-seamless
    // one in the PCI and 6 the seamless one in the DSI. The other table is expected to be all
    // zero.
    nonSeamless.angleMode = 5;
    const std::uint32_t dests[9] = {0, 5, 0x7FFFFFFF, 0, 0, 0, 0, 0, 0};
    std::copy(dests, dests + 9, nonSeamless.angleDest);
    NaviFields seamless = nonSeamless;
    seamless.angleMode = 6;
    // Goes in as 0xFFFFFFFF and is expected back as 0x7FFFFFFF, the value that the non-seamless
    // case passes unchanged.
    seamless.angleDest[2] = 0xFFFFFFFF;
    NaviFields noEnd;
    noEnd.seEPtm = 0;
    const Case cases[] = {
        {"sequence end inside the unit", plain, 0, 0x5000, {}, {}},
        {"no sequence end", noEnd, 0, 0, {}, {}},
        {"non-seamless angles", nonSeamless, 0, 0x5000, {0, 5, 0x7FFFFFFF}, {}},
        {"seamless angles", seamless, 0, 0x5000, {}, {0, 5, 0x7FFFFFFF}},
        // The adapted-disc mark sits in a byte the format reserves: readers
        // notice it, so only recordable discs carry it.
        {"adapted disc", plain, 0, 0x5000, {}, {}, 1},
    };
    for (const Case& c : cases) {
        TestSupport::TempDir dir;
        WorkingFolder folder(dir.path());
        Put(dir / "VOB1/BITGEN/navi.dat", NaviRecord(c.fields));
        if (c.seEPtm == 0) {
            // Without an end code the last picture is all stream bytes.
            Put(dir / "VOB1/video.aui", "0 0 0 100 0 0\n1 2000 1000 3000 0 0\n2 5000 4000 1962 0 0\n");
            // These sizes must match those in video.aui above: 100, 3000 and 1962.
            Put(dir / "ENC/ENC1/Video.0.eaui",
                "0 00000000 00000000 100 0 0\r\n1 00000000 00000000 3000 0 0\r\n"
                "2 00000000 00000000 1962 0 0\r\n");
            Put(dir / "src/v.m2v", VideoStream() + "tail");
        }
        std::filesystem::create_directories(dir / "out");
        RecordingCall call;
        std::u16string param = Discaro::Text::Utf8ToUtf16(folder.Options("", c.discType));
        ASSERT_EQ(S_OK, BitgenContext::ForThisThread().Run(&call, 0, param)) << c.name;
        std::string vob = TestSupport::ReadFile(dir / "out/VTS_01_1.VOB");
        // Has to stop the test, because the readers below work on raw pointers into this first
        // sector.
        ASSERT_GE(vob.size(), 2048u);
        auto* pack = reinterpret_cast<unsigned char*>(vob.data());
        pci_t pci{};
        dsi_t dsi{};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Skips the pack header (14), the system header (24), the PES header (6) and the substream
        // number (1), since the reader wants the bare PCI. The DSI lies one 980-byte payload and
        // another header further on.
        navRead_PCI(&pci, pack + 14 + 24 + 6 + 1);
        navRead_DSI(&dsi, pack + 14 + 24 + 6 + 980 + 6 + 1);
        // Both captures must be ended in each round: googletest allows one capture per stream at a
        // time, so one left open would break the next case.
        const std::string complaints =
            ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
        // Works in both directions: an ordinary disc must draw no complaint, and the adapted one
        // must draw at least one.
        EXPECT_EQ(c.discType != 0,
                  complaints.find("check failed") != std::string::npos ||
                      complaints.find("CHECK_VALUE failed") != std::string::npos)
            << c.name << "\n"
            << complaints;
        EXPECT_EQ(0u, pci.pci_gi.nv_pck_lbn) << c.name;
        EXPECT_EQ(0x1000u, pci.pci_gi.vobu_s_ptm) << c.name;
        EXPECT_EQ(0x5000u, pci.pci_gi.vobu_e_ptm) << c.name;
        EXPECT_EQ(c.seEPtm, pci.pci_gi.vobu_se_e_ptm) << c.name;
        EXPECT_EQ(0u, dsi.dsi_gi.nv_pck_lbn) << c.name;
        // Counted from the navigation pack, so the unit is 8 sectors long.
        EXPECT_EQ(7u, dsi.dsi_gi.vobu_ea) << c.name;
        EXPECT_EQ(1u, dsi.dsi_gi.vobu_vob_idn) << c.name;
        EXPECT_EQ(1u, dsi.dsi_gi.vobu_c_idn) << c.name;
        EXPECT_EQ(0x1000u, dsi.sml_pbi.vob_v_s_s_ptm) << c.name;
        // The end-of-cell value of libdvdread: there is no unit to jump to at this distance.
        EXPECT_EQ(0x3FFFFFFFu, dsi.vobu_sri.fwda[0]) << c.name;
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(c.nsml[i], pci.nsml_agli.nsml_agl_dsta[i]) << c.name << " " << i;
            EXPECT_EQ(c.sml[i], dsi.sml_agli.data[i].address) << c.name << " " << i;
        }
    }
}

} // namespace
