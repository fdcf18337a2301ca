// Whole previews judged by the readers outside this project: the preview
// folder's information files by lsdvd and libdvdread, and the VOBs that
// discaro-materialise rebuilds from its tables by libdvdread's navigation
// reader, ffmpeg, ffprobe and the libdvdnav player.
#include <gtest/gtest.h>

#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "IfoDvdReadCheck.h"
#include "IfoTestSupport.h"
#include "MuxSimpleDisc.h"
#include "Orbisant/cVMGI.h"
#include "PreviewMedia.h"

using namespace Orbisant;
using PreviewTest::Media;
using PreviewTest::Shell;
using PreviewTest::W;
using TestSupport::TempDir;
namespace fs = std::filesystem;

namespace {

using Pack = std::vector<std::uint8_t>;

std::vector<Pack> ReadPacks(const std::vector<std::string>& files)
{
    std::vector<Pack> packs;
    for (const std::string& f : files) {
        const std::string bytes = TestSupport::ReadFile(f);
        EXPECT_EQ(bytes.size() % 2048, 0u) << f;
        for (std::size_t at = 0; at + 2048 <= bytes.size(); at += 2048)
            packs.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + 2048));
    }
    return packs;
}

bool IsNavigation(const Pack& p)
{
    return p[38] == 0 && p[39] == 0 && p[40] == 1 && p[41] == 0xBF && p[44] == 0;
}

// The stream a pack carries: its PES stream id, or the sub-stream byte of
// private stream 1 (0x100 + byte).
int StreamOf(const Pack& p)
{
    const std::size_t at = 14 + (p[13] & 7);
    if (p[at + 3] != 0xBD) return p[at + 3];
    return 0x100 + p[at + 9 + p[at + 8]];
}

struct VobSet {
    std::string name;
    std::vector<std::string> files;
};

// What libdvdread's navigation reader makes of every navigation pack of a
// VOB set, held against the set's own packs.
void CheckNavigationPacks(const VobSet& set, const std::string& scratch)
{
    SCOPED_TRACE(set.name);
    const std::vector<Pack> packs = ReadPacks(set.files);
    ASSERT_FALSE(packs.empty());
    std::set<std::uint32_t> starts;
    for (std::uint32_t s = 0; s < packs.size(); ++s)
        if (IsNavigation(packs[s])) starts.insert(s);
    ASSERT_EQ(*starts.begin(), 0u);
    std::string problems;
    const std::string printed = IfoTest::CaptureOutput(scratch, [&] {
        for (const std::uint32_t s : starts) {
            pci_t pci{};
            dsi_t dsi{};
            Pack p = packs[s];
            navRead_PCI(&pci, p.data() + 0x2D);
            navRead_DSI(&dsi, p.data() + 0x407);
            auto problem = [&](const std::string& what) { problems += std::to_string(s) + ": " + what + "\n"; };
            if (pci.pci_gi.nv_pck_lbn != s || dsi.dsi_gi.nv_pck_lbn != s) problem("NV_PCK_LBN");
            const std::uint32_t last = s + dsi.dsi_gi.vobu_ea;
            if (last >= packs.size() || (last + 1 < packs.size() && !IsNavigation(packs[last + 1])) ||
                (last > s && IsNavigation(packs[last])))
                problem("VOBU_EA " + std::to_string(dsi.dsi_gi.vobu_ea));
            std::vector<std::uint32_t> forward, backward;
            for (int i = 0; i < 19; ++i) {
                forward.push_back(dsi.vobu_sri.fwda[i]);
                backward.push_back(dsi.vobu_sri.bwda[i]);
            }
            forward.push_back(dsi.vobu_sri.next_video);
            forward.push_back(dsi.vobu_sri.next_vobu);
            backward.push_back(dsi.vobu_sri.prev_video);
            backward.push_back(dsi.vobu_sri.prev_vobu);
            for (const auto& [values, sign] : {std::pair{forward, 1}, std::pair{backward, -1}})
                for (const std::uint32_t v : values) {
                    const std::uint32_t d = v & 0x3FFFFFFF;
                    if (d == 0x3FFFFFFF) continue;
                    const std::int64_t target = std::int64_t(s) + sign * std::int64_t(d);
                    if (starts.count(static_cast<std::uint32_t>(target)) == 0) problem("VOBU_SRI " + std::to_string(v));
                }
            for (int k = 0; k < 8; ++k) {
                const std::uint16_t a = dsi.synci.a_synca[k];
                if (a == 0 || a == 0x3FFF || a == 0x7FFF) continue;
                const std::int64_t target = std::int64_t(s) + ((a & 0x8000) ? -1 : 1) * std::int64_t(a & 0x7FFF);
                if (target < 0 || target >= static_cast<std::int64_t>(packs.size())) {
                    problem("A_SYNCA outside");
                    continue;
                }
                const int stream = StreamOf(packs[static_cast<std::size_t>(target)]);
                const bool audio =
                    stream == 0xC0 + k || stream == 0x180 + k || stream == 0x1A0 + k || stream == 0x188 + k;
                if (!audio) problem("A_SYNCA " + std::to_string(k) + " on stream " + std::to_string(stream));
            }
            for (int k = 0; k < 32; ++k) {
                const std::uint32_t v = dsi.synci.sp_synca[k];
                if (v == 0 || v == 0x7FFFFFFF || (v & 0x80000000u) == 0) continue;
                const std::int64_t target = std::int64_t(s) - std::int64_t(v & 0x7FFFFFFF);
                // The VOBU the stream's current unit began in holds a pack of it.
                bool found = false;
                for (std::int64_t q = target; q >= 0 && q < static_cast<std::int64_t>(packs.size()); ++q) {
                    if (q > target && IsNavigation(packs[static_cast<std::size_t>(q)])) break;
                    found = found || StreamOf(packs[static_cast<std::size_t>(q)]) == 0x120 + k;
                }
                if (starts.count(static_cast<std::uint32_t>(target)) == 0 || !found) problem("SP_SYNCA");
            }
        }
    });
    EXPECT_EQ(problems, "");
    EXPECT_EQ(printed.find("CHECK_VALUE"), std::string::npos) << printed;
}

// The shape of a disc as libdvdread reads it: its titles (title set,
// chapters, angles) and, per program chain of title set 1, its programs and
// per cell its block bits and how many VOBUs of the VOBU map it spans.
std::string Structure(const std::string& folder, const std::string& scratch)
{
    std::string out;
    IfoTest::DvdRead vmg(folder, 0, scratch);
    if (vmg.ifo == nullptr || vmg.ifo->tt_srpt == nullptr) return "unreadable video manager";
    const tt_srpt_t* titles = vmg.ifo->tt_srpt;
    out += "titles " + std::to_string(titles->nr_of_srpts) + "\n";
    for (int t = 0; t < titles->nr_of_srpts; ++t) {
        const title_info_t& i = titles->title[t];
        out += "title " + std::to_string(t + 1) + ": set " + std::to_string(i.title_set_nr) + ", chapters " +
            std::to_string(i.nr_of_ptts) + ", angles " + std::to_string(i.nr_of_angles) + "\n";
    }
    IfoTest::DvdRead vts(folder, 1, scratch);
    if (vts.ifo == nullptr || vts.ifo->vts_pgcit == nullptr || vts.ifo->vts_vobu_admap == nullptr)
        return out + "unreadable title set";
    const vobu_admap_t* map = vts.ifo->vts_vobu_admap;
    const std::size_t vobus = (map->last_byte + 1 - VOBU_ADMAP_SIZE) / 4;
    for (int g = 0; g < vts.ifo->vts_pgcit->nr_of_pgci_srp; ++g) {
        const pgc_t* pgc = vts.ifo->vts_pgcit->pgci_srp[g].pgc;
        out += "pgc " + std::to_string(g + 1) + ": programs " + std::to_string(pgc->nr_of_programs) + ", cells";
        for (int c = 0; c < pgc->nr_of_cells; ++c) {
            const cell_playback_t& cell = pgc->cell_playback[c];
            std::size_t n = 0;
            for (std::size_t v = 0; v < vobus; ++v)
                n += map->vobu_start_sectors[v] >= cell.first_sector &&
                    map->vobu_start_sectors[v] <= cell.last_vobu_start_sector;
            out += " " + std::to_string(n) + (cell.block_type != 0 ? "b" : "");
        }
        out += "\n";
    }
    return out;
}

// What dvdauthor builds of the same pictures: one title of one chain, a
// chapter of one cell for each run [first, end) of the clip's GOPs. Only
// the video goes in: the shape does not depend on the audio.
std::string DvdauthorStructure(const std::string& clip, const std::vector<std::pair<int, int>>& cells, bool pal,
                               const std::string& work)
{
    const std::string bytes = TestSupport::ReadFile(clip);
    std::vector<std::size_t> gops;
    for (std::size_t at = bytes.find(std::string("\0\0\1\xB3", 4)); at != std::string::npos;
         at = bytes.find(std::string("\0\0\1\xB3", 4), at + 4))
        gops.push_back(at);
    gops.push_back(bytes.size());
    fs::create_directories(work);
    std::string vobs;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const auto [first, end] = cells[c];
        if (static_cast<std::size_t>(end) >= gops.size()) return "the clip has too few GOPs";
        const std::string es = work + "/cell" + std::to_string(c) + ".m2v";
        const std::string mpg = work + "/cell" + std::to_string(c) + ".mpg";
        TestSupport::WriteFile(
            es,
            bytes.substr(gops[static_cast<std::size_t>(first)],
                         gops[static_cast<std::size_t>(end)] - gops[static_cast<std::size_t>(first)]));
        if (Shell("mplex -v 0 -f 8 -o '" + mpg + "' '" + es + "' >/dev/null 2>&1 && echo ok") != "ok\n")
            return "mplex failed";
        vobs += "<vob file=\"" + mpg + "\" chapters=\"0\"/>";
    }
    const std::string format = pal ? "pal" : "ntsc";
    const std::string disc = work + "/disc";
    TestSupport::WriteFile(work + "/disc.xml",
                           "<dvdauthor dest=\"" + disc + "\"><vmgm><menus><video format=\"" + format +
                               "\"/></menus></vmgm><titleset><titles><video format=\"" + format + "\"/><pgc>" + vobs +
                               "</pgc></titles></titleset></dvdauthor>");
    if (Shell("dvdauthor -x '" + work + "/disc.xml' >/dev/null 2>&1 && echo ok") != "ok\n") return "dvdauthor failed";
    return Structure(disc, work + "/dvdread.log");
}

struct DiscCase {
    const char* name;
    bool pal;
    std::string video;
    std::string audio;
    std::vector<std::string> moreAudio;
    std::vector<std::u16string> audioAttributes;
    int chapters;
    int cellFrames;
    bool menu;
    bool angles;
    // lsdvd -x: lines it must print.
    std::vector<std::string> listed;
    // ffprobe: the stream ids of the title VOB.
    std::set<std::string> streams;
    // What the title VOB's streams must decode or copy out to.
    std::function<void(const std::string& vob, const std::string& scratch)> content;
    // The clip's GOPs [first, end) of each cell of the title, for dvdauthor
    // to build the same shape; none for a disc dvdauthor cannot make.
    std::vector<std::pair<int, int>> cellGops = {};
    // The shape of a disc dvdauthor cannot make (it has no angle blocks).
    const char* shape = nullptr;
};

// The bytes from the start of a video clip to its n-th sequence header.
std::string ClipUpToSequence(const std::string& clip, int n)
{
    const std::string bytes = TestSupport::ReadFile(clip);
    std::size_t at = 0;
    for (int k = 0; k <= n && at != std::string::npos; ++k)
        at = bytes.find(std::string("\0\0\1\xB3", 4), k == 0 ? 0 : at + 4);
    return bytes.substr(0, at);
}

// The sample data of a WAV file (its "data" chunk).
std::string WavSamples(const std::string& wav)
{
    const std::string bytes = TestSupport::ReadFile(wav);
    const std::size_t at = bytes.find("data");
    return at == std::string::npos ? std::string() : bytes.substr(at + 8);
}

CDVD& MakeDisc(CDVD& dvd, const DiscCase& c, const std::string& root)
{
    Media& m = Media::Get();
    MuxTest::SimpleDisc disc;
    disc.video = W(c.video);
    disc.audio = W(c.audio);
    for (const std::string& a : c.moreAudio) disc.moreAudio.push_back(W(a));
    disc.audioAttributes = c.audioAttributes;
    disc.chapters = c.chapters;
    disc.cellFrames = c.cellFrames;
    disc.pal = c.pal;
    if (c.menu) {
        // Three VOBUs of a one-picture GOP: one of its own, two imaginary.
        disc.menuOut = MuxTest::TimeCodeOf(c.pal ? 30 : 36, c.pal);
        disc.menuVideo = W(m.Still());
        disc.menuPicture = W(m.Picture());
        disc.pictureWidth = 600;
        disc.pictureHeight = 80;
    }
    if (c.angles) disc.angleVideo = W(c.video);
    for (const IfoTest::FillOp& op : disc.Calls()) IfoTest::Apply(dvd, op);
    dvd.CreatePreview(W(root));
    return dvd;
}

// Each case's preview made, materialised and judged; the cases run as
// tests of their own so that CTest spreads them over the cores.
void Judge(int which)
{
    Media& m = Media::Get();
    for (const std::string* clip : {&m.Pal(), &m.Ntsc(), &m.Ac3(), &m.Ac3Long(), &m.Mp2(), &m.Wav(), &m.Pcm(), &m.Dts(),
                                    &m.Still(), &m.Picture()})
        REQUIRE_MEDIA(*clip);
    const DiscCase cases[] = {
        {"NTSC, three chapters, AC-3",
         false,
         m.Ntsc(),
         m.Ac3Long(),
         {},
         {},
         3,
         48,
         false,
         false,
         {"Title: 01, Length: 00:00:04.800 Chapters: 03, Cells: 03, Audio streams: 01",
          "Format: NTSC, Aspect ratio: 4/3, Width: 720, Height: 480",
          "Audio: 1, Language: xx - Unknown, Format: ac3, Frequency: 48000",
          "Chapter: 02, Length: 00:00:01.600, Start Cell: 02"},
         {"0x1e0", "0x80", "0x1bf"},
         [&](const std::string& vob, const std::string& scratch) {
             // Three cells of four GOPs each: the clip's first twelve GOPs.
             Shell("ffmpeg -v error -y -i '" + vob + "' -map 0:v -c copy -f mpeg2video '" + scratch + "'");
             EXPECT_TRUE(TestSupport::ReadFile(scratch) == ClipUpToSequence(m.Ntsc(), 12));
         },
         {{0, 4}, {4, 8}, {8, 12}}},
        {"PAL, WAV LPCM and MP2",
         true,
         m.Pal(),
         m.Wav(),
         {m.Mp2()},
         {u"8001000000000000", u"4001000000000000"},
         2,
         0,
         false,
         false,
         {"Title: 01, Length: 00:00:02.000 Chapters: 02, Cells: 02, Audio streams: 02",
          "Format: PAL, Aspect ratio: 4/3, Width: 720, Height: 576", "Format: lpcm", "Format: mpeg1, Frequency: 48000"},
         {"0x1e0", "0xa0", "0x1c1", "0x1bf"},
         [&](const std::string& vob, const std::string& scratch) {
             // Each chapter plays the WAV's first second.
             Shell("ffmpeg -v error -y -i '" + vob + "' -map 0:a:0 -f s16le '" + scratch + "'");
             const std::string second = WavSamples(m.Wav()).substr(0, 192000);
             EXPECT_TRUE(TestSupport::ReadFile(scratch) == second + second);
         },
         {{0, 1}, {0, 1}}},
        {"PAL, raw PCM",
         true,
         m.Pal(),
         m.Pcm(),
         {},
         {u"8001000000000000"},
         2,
         0,
         false,
         false,
         {"Format: lpcm"},
         {"0x1e0", "0xa0", "0x1bf"},
         [&](const std::string& vob, const std::string& scratch) {
             // The clip is in the stream's own sample order already.
             Shell("ffmpeg -v error -y -i '" + vob + "' -map 0:a:0 -f s16be '" + scratch + "'");
             const std::string second = TestSupport::ReadFile(m.Pcm()).substr(0, 192000);
             EXPECT_TRUE(TestSupport::ReadFile(scratch) == second + second);
         },
         {{0, 1}, {0, 1}}},
        {"PAL still menu with three buttons",
         true,
         m.Pal(),
         m.Ac3(),
         {},
         {},
         1,
         0,
         true,
         false,
         {"Title: 01, Length: 00:00:01.000 Chapters: 01, Cells: 01"},
         {"0x1e0", "0x80", "0x1bf"},
         {},
         {{0, 1}}},
        {"PAL two-angle block",
         true,
         m.Pal(),
         m.Ac3(),
         {},
         {},
         1,
         0,
         false,
         true,
         {"Number of Angles: 2"},
         {"0x1e0", "0x80", "0x1bf"},
         {},
         {},
         // A chapter of one GOP, then the block as the second chapter: a
         // cell of one GOP per angle, both marked as block cells.
         "titles 1\ntitle 1: set 1, chapters 2, angles 2\npgc 1: programs 2, cells 1 1b 1b\n"},
        {"PAL, DTS",
         true,
         m.Pal(),
         m.Dts(),
         {},
         {u"C001000000000000"},
         1,
         0,
         false,
         false,
         {"Format: dts, Frequency: 48000"},
         {"0x1e0", "0x88", "0x1bf"},
         [&](const std::string& vob, const std::string& scratch) {
             // Whole frames from the clip's start, a second of them.
             Shell("ffmpeg -v error -y -i '" + vob + "' -map 0:a:0 -c copy -f dts '" + scratch + "'");
             const std::string got = TestSupport::ReadFile(scratch);
             EXPECT_EQ(got.size() % 1006, 0u);
             EXPECT_GE(got.size(), 93u * 1006);
             EXPECT_TRUE(TestSupport::ReadFile(m.Dts()).substr(0, got.size()) == got);
         },
         {{0, 1}}},
    };
    for (const DiscCase& c : cases) {
        if (&c - cases != which) continue;
        SCOPED_TRACE(c.name);
        TempDir out;
        const std::string root = out / "preview";
        CDVD dvd;
        try {
            MakeDisc(dvd, c, root);
        } catch (const CMuxerException& e) {
            ADD_FAILURE() << e.what() << " " << Discaro::Text::Utf16ToUtf8(IfoTest::FirstIncomplete(dvd), 0xFFFD);
            continue;
        }
        // The preview folder as it is: libdvdread and lsdvd read its
        // lower-case information files.
        for (int title = 0; title <= 1; ++title) {
            IfoTest::DvdRead read(root, title, out / "dvdread.log");
            EXPECT_TRUE(read.ifo != nullptr) << title << read.diagnostics;
            EXPECT_FALSE(IfoTest::HasCheckFailure(read.diagnostics)) << read.diagnostics;
        }
        const std::string listed = Shell("lsdvd -x '" + root + "' 2>/dev/null");
        for (const std::string& line : c.listed)
            EXPECT_NE(listed.find(line), std::string::npos) << line << "\n" << listed;

        // Materialised.
        const std::string disc = out / "disc";
        ASSERT_EQ(Shell(std::string(DISCARO_MATERIALISE) + " '" + root + "' '" + disc + "' 2>&1; echo rc=$?"),
                  "rc=0\n");
        std::vector<VobSet> sets;
        VobSet titles{"title VOBs", {}};
        for (int part = 1; part <= 9; ++part) {
            const std::string vob = disc + "/VIDEO_TS/VTS_01_" + std::to_string(part) + ".VOB";
            if (fs::exists(vob)) titles.files.push_back(vob);
        }
        sets.push_back(titles);
        if (c.menu) sets.push_back({"menu VOB", {disc + "/VIDEO_TS/VTS_01_0.VOB"}});
        for (const VobSet& set : sets) CheckNavigationPacks(set, out / "nav.log");
        if (c.menu) {
            // A new highlight goes out once with status 1, then stays with 2.
            std::vector<int> status;
            for (const Pack& p : ReadPacks(sets.back().files))
                if (IsNavigation(p)) status.push_back((p[0x2D + 96] << 8 | p[0x2D + 97]) & 3);
            EXPECT_EQ(status, (std::vector<int>{1, 2, 2}));
        }
        for (const VobSet& set : sets)
            for (const std::string& vob : set.files)
                EXPECT_EQ(Shell("ffmpeg -v error -i '" + vob + "' -f null - 2>&1"), "") << vob;
        const std::string probed =
            Shell("ffprobe -v error -show_entries stream=id -of default=nw=1:nk=1 '" + titles.files[0] + "' 2>&1");
        std::set<std::string> ids;
        for (std::size_t at = 0; at < probed.size();) {
            const std::size_t end = probed.find('\n', at);
            ids.insert(probed.substr(at, end - at));
            at = end == std::string::npos ? probed.size() : end + 1;
        }
        EXPECT_EQ(ids, c.streams) << probed;
        if (c.content) c.content(titles.files[0], out / "content");
        // dvdunauthor decompiles the commands given: the first play's jump
        // and, on the menu, each button's.
        const std::string unauthored = out / "unauthored";
        fs::create_directories(unauthored);
        Shell("cd '" + unauthored + "' && dvdunauthor '" + disc + "' >/dev/null 2>&1");
        const std::string xml = TestSupport::ReadFile(unauthored + "/dvdauthor.xml");
        EXPECT_NE(xml.find("<fpc>\n      jump title 1;"), std::string::npos) << xml;
        for (int b = 1; c.menu && b <= 3; ++b) {
            const std::string button =
                "<button name=\"" + std::to_string(b) + "\">\n                jump title " + std::to_string(b) + ";";
            EXPECT_NE(xml.find(button), std::string::npos) << button << "\n" << xml;
        }
        EXPECT_EQ(Shell(std::string(DVDNAV_WALK) + " '" + disc + "' >/dev/null 2>&1; echo rc=$?"), "rc=0\n");
        // The titles, chains, cells and VOBUs per GOP that dvdauthor builds
        // of the same pictures (one VOBU per GOP there). A title-set menu is
        // left out: dvdauthor makes none without a menu of its own.
        if (!c.cellGops.empty()) {
            const std::string ours = Structure(disc, out / "structure.log");
            EXPECT_NE(ours.find("pgc 1: programs"), std::string::npos) << ours;
            EXPECT_EQ(ours, DvdauthorStructure(c.video, c.cellGops, c.pal, out / "dvdauthor"));
        }
        if (c.shape != nullptr) {
            EXPECT_EQ(Structure(disc, out / "structure.log"), c.shape);
        }
    }
}

} // namespace

TEST(MuxPreviewDisc, NtscChaptersWithAc3)
{
    Judge(0);
}

TEST(MuxPreviewDisc, PalWithWavLpcmAndMp2)
{
    Judge(1);
}

TEST(MuxPreviewDisc, PalWithRawPcm)
{
    Judge(2);
}

TEST(MuxPreviewDisc, StillMenuWithThreeButtons)
{
    Judge(3);
}

TEST(MuxPreviewDisc, TwoAngleBlock)
{
    Judge(4);
}

TEST(MuxPreviewDisc, PalWithDts)
{
    Judge(5);
}
