// The composing step on a project that the real plan built: the DVD tree of
// the same one-title disc (filled call by call, as the IFOML feed fills it,
// from the multiplexer test program's script of a one-title disc) laid out
// from the scheduler's and the bit generator's files, then judged by lsdvd,
// libdvdread and dvdnav-walk.
#include <gtest/gtest.h>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "AssembloTestSupport.h"
#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "BuildSteps/Compose.h"
#include "DVDBuild.h"
#include "Orbisant/cVMGI.h"

using namespace AssembloTest;

namespace {

// Plays a script of field calls ("SetHex 0011", "SetArraySize 18 1", ...)
// into the tree; false at the first line the tree refuses.
bool Replay(Orbisant::CDVD& dvd, const std::string& script, std::string& failed)
{
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        const std::size_t blank = line.find(' ');
        const std::string call = line.substr(0, blank);
        const std::string arg = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        try {
            if (call == "SetHex")
                dvd.SetHex(Discaro::Text::Utf8ToUtf16(arg));
            else if (call == "SetUnresolvedHex")
                dvd.SetUnresolvedHex(Discaro::Text::Utf8ToUtf16(arg));
            else if (call == "SetText")
                dvd.SetText(Discaro::Text::Utf8ToUtf16(arg));
            else if (call == "SetHint")
                dvd.SetHint(std::atoi(arg.c_str()));
            else if (call == "SetArraySize" || call == "SetExists") {
                int id = 0, n = 1;
                std::sscanf(arg.c_str(), "%d %d", &id, &n);
                dvd.SetArraySize(static_cast<Orbisant::DVDFieldId>(id), n);
            } else if (call == "MuxDVD") {
                break; // the preview the script ends with is not made here
            } else if (!line.empty())
                throw std::runtime_error("unknown call");
        } catch (...) {
            failed = line;
            return false;
        }
    }
    return true;
}

std::string Ifoml(const std::string& video, const std::string& audio)
{
    return std::string(R"(<?xml version="1.0"?><DVD><VTS><VTSI><VTS_PGCIT><VTS_PGCI>)"
                       R"(<PGC_PGMAP><EN_CN value="01"/></PGC_PGMAP>)"
                       R"(<C_POSIT><C_POSI><C_VOB_IDN value="0001"/><C_IDN value="01"/></C_POSI></C_POSIT>)"
                       R"(</VTS_PGCI></VTS_PGCIT></VTSI><VTSTT_VOBS><VOB_BLK><VOB><CELL><V><VU><Source value=")") +
        video + R"("/><In value="00000040"/><Out value="00000140"/></VU></V><A Stream="0"><AU><Source value=")" +
        audio + R"("/></AU></A></CELL></VOB></VOB_BLK></VTSTT_VOBS></VTS></DVD>)";
}

TEST(AssembloCompose, OneTitleImageForTheOutsideReaders)
{
    TestSupport::TempDir dir;
    const std::string d = dir.path();
    ::setenv("DISCARO_REGISTRY_USER", (d + "/user.sqlite").c_str(), 1);
    ::setenv("DISCARO_REGISTRY_MACHINE", (d + "/machine.sqlite").c_str(), 1);
    ::setenv("LC_ALL", "C", 1);
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25:duration=2 "
                               "-c:v mpeg2video -aspect 4:3 -b:v 4M -maxrate 8M -bufsize 1835k -g 12 -bf 2 "
                               "-flags +cgop -sc_threshold 1000000000 -f mpeg2video '" +
                               d + "/v.m2v'"));
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=f=440:d=2:sample_rate=48000 -ac 2 -c:a ac3 "
                               "-b:a 192k '" +
                               d + "/a.ac3'"));
    for (const char* module : {DISCARO_VELMORA_MODULE, DISCARO_VOBSMITH_MODULE, DISCARO_BUILDSTEPS_MODULE})
        ASSERT_EQ(0, TestSupport::Run(("'" + std::string(DISCARO_REGSVR) + "' --user '") + module + "'")) << module;
    // The plan without its composite stage: the tree below is composed here.
    ASSERT_TRUE(UsePlanWithoutComposite(DISCARO_TEMPLATE_FOLDER_U, d + "/xml"));

    const std::string project = d + "/p";
    std::filesystem::create_directories(project);
    TestSupport::WriteFile(project + "/ifoml.xml", Ifoml(d + "/v.m2v", d + "/a.ac3"));
    TestCall call;
    Discaro::Com::Bstr path(Discaro::Text::Utf8ToUtf16(project));
    ASSERT_EQ(S_OK, Assemblo::RunBuild(&call, path.Get()));

    // The calls of the same disc: one title of one cell from the first frame
    // to one second, the clips the IFOML document names.
    const std::string script = TestSupport::Capture("'" + std::string(DISCARO_MUXPLAY) + "' --title '" + d +
                                                    "/v.m2v' '" + d + "/a.ac3' unused --print");
    ASSERT_NE(std::string::npos, script.find("SetText " + d + "/v.m2v")) << script;
    Orbisant::CDVD dvd;
    std::string failed;
    ASSERT_TRUE(Replay(dvd, script, failed)) << failed;
    // The composite step works in the work folder, where the plan's steps
    // left the VOBs before the server put them in place; so does the server
    // once the information files are there.
    const std::string image = project + "/VIDEO_TS";
    std::filesystem::rename(image, project + "/#VIDEO_TS");
    ASSERT_NO_THROW(BuildSteps::ComposeTree(dvd, project));
    std::filesystem::rename(project + "/#VIDEO_TS", image);
    for (const char* name : {"VIDEO_TS", "VTS_01_0"}) {
        const std::string ifo = TestSupport::ReadFile(image + "/" + name + ".IFO");
        ASSERT_FALSE(ifo.empty()) << name;
        EXPECT_TRUE(ifo == TestSupport::ReadFile(image + "/" + name + ".BUP")) << name;
    }
    const std::string listing = TestSupport::Output("lsdvd -x '" + project + "' 2>&1");
    EXPECT_EQ(std::string::npos, listing.find("CHECK_VALUE")) << listing;
    EXPECT_NE(std::string::npos, listing.find("Title: 01")) << listing;
    EXPECT_NE(std::string::npos, listing.find("Chapters: 01")) << listing;
    EXPECT_NE(std::string::npos, listing.find("ac3")) << listing;
    EXPECT_EQ(std::string::npos, listing.find("Title: 02")) << listing;

    // libdvdread opens both information files and their backups alike.
    dvd_reader_t* reader = DVDOpen(project.c_str());
    ASSERT_NE(nullptr, reader);
    for (int title = 0; title <= 1; ++title) {
        ifo_handle_t* ifo = ifoOpen(reader, title);
        ASSERT_NE(nullptr, ifo) << title;
        if (title == 1) {
            ASSERT_NE(nullptr, ifo->vts_pgcit);
            EXPECT_EQ(1, ifo->vts_pgcit->pgci_srp[0].pgc->nr_of_cells);
            ASSERT_NE(nullptr, ifo->vts_c_adt);
            EXPECT_EQ(std::filesystem::file_size(image + "/VTS_01_1.VOB") / 2048 - 1,
                      ifo->vts_c_adt->cell_adr_table[0].last_sector);
        }
        ifoClose(ifo);
    }
    DVDClose(reader);
    EXPECT_EQ("rc=0\n",
              TestSupport::Capture("'" + std::string(DVDNAV_WALK) + "' '" + project + "' >/dev/null 2>&1; echo rc=$?"));
}

// A title set's VOBs go on from VTS_nn_1.VOB in _2, _3, ... (each below
// 1 GiB); the set's size is theirs together. Sparse files stand in for the
// large parts.
TEST(AssembloCompose, ATitleSetsSizeCountsEveryPartOfItsVobs)
{
    constexpr std::uint64_t kPart = 1073739776; // 524287 sectors
    struct Case {
        const char* name;
        const char* first;
        std::vector<std::pair<const char*, std::uint64_t>> files;
        std::int64_t sectors; // -1: refused
    } cases[] = {
        {"one part", "VTS_01_1.VOB", {{"VTS_01_1.VOB", 4096}}, 2},
        {"three parts",
         "VTS_01_1.VOB",
         {{"VTS_01_1.VOB", kPart}, {"VTS_01_2.VOB", kPart}, {"VTS_01_3.VOB", 2048}},
         2 * 524287 + 1},
        {"a gap ends the set", "VTS_01_1.VOB", {{"VTS_01_1.VOB", kPart}, {"VTS_01_3.VOB", 2048}}, 524287},
        {"another title set's parts are not counted",
         "VTS_01_1.VOB",
         {{"VTS_01_1.VOB", 2048}, {"VTS_02_2.VOB", 2048}},
         1},
        {"a menu's VOB stands alone", "VTS_01_0.VOB", {{"VTS_01_0.VOB", 2048}, {"VTS_01_1.VOB", 2048}}, 1},
        {"a part that is not whole sectors", "VTS_01_1.VOB", {{"VTS_01_1.VOB", kPart}, {"VTS_01_2.VOB", 100}}, -1},
        {"no first part", "VTS_01_1.VOB", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        for (const auto& [name, size] : c.files) {
            std::ofstream(dir / name);
            std::filesystem::resize_file(dir / name, size);
        }
        if (c.sectors < 0) {
            EXPECT_THROW(BuildSteps::VobSetSectors(dir / c.first), std::runtime_error);
        } else {
            EXPECT_EQ(static_cast<std::uint32_t>(c.sectors), BuildSteps::VobSetSectors(dir / c.first));
        }
    }
}

} // namespace
