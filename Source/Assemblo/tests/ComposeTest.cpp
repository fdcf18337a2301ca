// The composing step on a project that the real plan built: the DVD tree of
// the same one-title disc (filled call by call as the IFOML feed fills it)
// laid out from the scheduler's and the bit generator's files, then judged
// by lsdvd, libdvdread, dvdnav-walk and ffmpeg.
#include <gtest/gtest.h>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <cstdlib>
#include <filesystem>

#include "../../Orbisant/tests/MuxSimpleDisc.h"
#include "AssembloTestSupport.h"
#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "BuildSteps/Compose.h"
#include "DVDBuild.h"
#include "Orbisant/cVMGI.h"

using namespace AssembloTest;

namespace {

std::string Ifoml(const std::string& video, const std::string& audio)
{
    return std::string(R"(<?xml version="1.0"?><DVD><VTS><VTSI><VTS_PGCIT><VTS_PGCI>)"
                       R"(<PGC_PGMAP><EN_CN value="01"/></PGC_PGMAP>)"
                       R"(<C_POSIT><C_POSI><C_VOB_IDN value="0001"/><C_IDN value="01"/></C_POSI></C_POSIT>)"
                       R"(</VTS_PGCI></VTS_PGCIT></VTSI><VTSTT_VOBS><VOB_BLK><VOB><CELL><V><VU><Source value=")") +
        video + R"("/><In value="000000C0"/><Out value="000001C9"/></VU></V><A Stream="0"><AU><Source value=")" +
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
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=2 "
                               "-c:v mpeg2video -aspect 4:3 -b:v 4M -maxrate 8M -bufsize 1835k -g 15 -bf 2 "
                               "-flags +cgop -sc_threshold 1000000000 -f mpeg2video '" +
                               d + "/v.m2v'"));
    ASSERT_EQ(0,
              TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=f=440:d=2:sample_rate=48000 -ac 2 -c:a ac3 "
                               "-b:a 192k '" +
                               d + "/a.ac3'"));
    for (const char* module : {DISCARO_VELMORA_MODULE, DISCARO_VOBSMITH_MODULE, DISCARO_BUILDSTEPS_MODULE})
        ASSERT_EQ(0, TestSupport::Run(std::string("'" DISCARO_REGSVR "' --user '") + module + "'")) << module;
    // The plan without its composite stage: the tree below is composed here.
    ASSERT_TRUE(UsePlanWithoutComposite(DISCARO_TEMPLATE_FOLDER_U, d + "/xml"));

    const std::string project = d + "/p";
    std::filesystem::create_directories(project);
    TestSupport::WriteFile(project + "/ifoml.xml", Ifoml(d + "/v.m2v", d + "/a.ac3"));
    TestCall call;
    Discaro::Com::Bstr path(Discaro::Text::Utf8ToUtf16(project));
    ASSERT_EQ(S_OK, Assemblo::RunBuild(&call, path.Get()));

    MuxTest::SimpleDisc disc;
    disc.video = Discaro::Text::Utf8ToUtf16(d + "/v.m2v");
    disc.audio = Discaro::Text::Utf8ToUtf16(d + "/a.ac3");
    disc.pal = false;
    disc.cellOut = MuxTest::TimeCodeOf(39, false);
    Orbisant::CDVD dvd;
    for (const IfoTest::FillOp& op : disc.Calls()) IfoTest::Apply(dvd, op);
    ASSERT_NO_THROW(BuildSteps::ComposeTree(dvd, project));

    const std::string image = project + "/VIDEO_TS";
    for (const char* name : {"VIDEO_TS", "VTS_01_0"}) {
        const std::string ifo = TestSupport::ReadFile(image + "/" + name + ".IFO");
        ASSERT_FALSE(ifo.empty()) << name;
        EXPECT_TRUE(ifo == TestSupport::ReadFile(image + "/" + name + ".BUP")) << name;
    }
    const std::string listing = TestSupport::Capture("lsdvd -x '" + project + "' 2>&1");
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
    EXPECT_EQ("rc=0\n", TestSupport::Capture("'" DVDNAV_WALK "' '" + project + "' >/dev/null 2>&1; echo rc=$?"));
}

} // namespace
