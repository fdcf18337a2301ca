// The bridge image, judged by outside readers: genisoimage's isoinfo (ISO
// 9660), udftools' udfinfo and libdvdread's UDF reader (UDF), xorriso
// (libisofs import) and lsdvd (the DVD-Video structure through UDF).
#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>
#include <dvdread/ifo_read.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libisofs/libisofs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BurnellMedia.h"
#include "Burn/DvdImageWriter.h"
#include "Base/testing/TempDir.h"

using Discaro::Burn::DvdImageWriter;
using Discaro::Burn::ImageError;
using namespace BurnellTest;

namespace {

// Layout runs before WriteTo, as in the other tests that stream an image. A failed open ends this
// helper alone: ASSERT_GE returns from here, and the caller goes on with an image that was not
// written.
void WriteImage(DvdImageWriter& writer, const std::string& path)
{
    writer.Layout();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    writer.WriteTo(fd);
    ::close(fd);
}

// Hands the image path back so that a test can pass the call straight to a reader.
std::string MakeImage(const std::string& folder, const std::string& image, const std::string& label)
{
    DvdImageWriter writer(label);
    writer.AddTree(folder);
    WriteImage(writer, image);
    return image;
}

// ISO 9660 view: file identifier -> (sector, size), per listed folder.
std::map<std::string, std::pair<std::uint32_t, std::uint64_t>> IsoListing(const std::string& image)
{
    std::map<std::string, std::pair<std::uint32_t, std::uint64_t>> out;
    std::istringstream in(Shell("isoinfo -l -i " + Quote(image)));
    std::string line, folder;
    const std::regex header("^Directory listing of (.*)$");
    // The groups come as size, sector, name, while the map stores sector first. A row such as
    // "---------- 0 0 0 2048 Jan 1 2026 [ 300 00] VIDEO_TS.IFO;1" gives size 2048, sector 300 and
    // the name with its version. Rows for subfolders match too and stay in the map.
    const std::regex entry("^\\S+\\s+\\d+\\s+\\d+\\s+\\d+\\s+(\\d+) .*\\[\\s*(\\d+) \\d+\\]\\s+(\\S+)\\s*$");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, header)) {
            folder = m[1];
        } else if (std::regex_match(line, m, entry) && m[3] != "." && m[3] != "..") {
            // The folder in isoinfo's heading already ends in a slash, so the key is joined
            // without one: "/VIDEO_TS/" and "VIDEO_TS.IFO;1".
            out[folder + std::string(m[3])] = {std::uint32_t(std::stoul(m[2])), std::stoull(m[1])};
        }
    }
    return out;
}

struct UdfFile {
    std::uint32_t sector = 0;
    std::uint32_t size = 0;
};

// Sector 0 means not found, both when the image does not open and when UDFFindFile has no such
// path. Tests that compare sectors rely on a real file lying beyond sector 0.
UdfFile UdfFind(const std::string& image, const std::string& path)
{
    UdfFile f;
    dvd_reader_t* dvd = DVDOpen(image.c_str());
    if (!dvd) return f;
    f.sector = UDFFindFile(dvd, path.c_str(), &f.size);
    DVDClose(dvd);
    return f;
}

// The order is whatever the file system gives, so callers treat the names one by one and do not
// depend on their sequence.
std::vector<std::string> VideoTsFiles(const std::string& dvd)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dvd + "/VIDEO_TS")) names.push_back(e.path().filename());
    return names;
}

class BurnellImageWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This folder is shared by the tests and by other test processes, so a test that changes a
        // file copies the tree into dir first. The fatal check below keeps the test body from
        // running without a DVD.
        dvd = DvdauthorFolder();
        ASSERT_FALSE(dvd.empty()) << "ffmpeg and dvdauthor could not make the test DVD";
    }
    std::string dvd;
    TestSupport::TempDir dir;
};

TEST_F(BurnellImageWriter, OutsideReadersAgreeOnADvdauthorFolder)
{
    const std::string image = MakeImage(dvd, dir / "dvd.iso", "Holiday 2026");

    const std::string info = Shell("isoinfo -d -i " + Quote(image));
    EXPECT_NE(info.find("Volume id: HOLIDAY_2026"), std::string::npos) << info;

    const auto iso = IsoListing(image);
    for (const char* name : {"VIDEO_TS.IFO;1", "VIDEO_TS.BUP;1", "VIDEO_TS.VOB;1", "VTS_01_0.IFO;1", "VTS_01_0.VOB;1",
                             "VTS_01_1.VOB;1", "VTS_02_1.VOB;1", "VTS_02_0.BUP;1"})
        EXPECT_TRUE(iso.count(std::string("/VIDEO_TS/") + name)) << name;

    const std::string udf = Shell("udfinfo " + Quote(image));
    // udfinfo shows the label as it was given, while isoinfo above and lsdvd below show the
    // upper-case form with an underscore for the space.
    EXPECT_NE(udf.find("label=Holiday 2026"), std::string::npos) << udf;
    EXPECT_NE(udf.find("udfrev=1.02"), std::string::npos) << udf;
    // An integrity state of closed says the UDF volume was finished; one left open marks a volume
    // still being changed.
    EXPECT_NE(udf.find("integrity=closed"), std::string::npos) << udf;

    const std::string found = Shell("xorriso -indev " + Quote(image) + " -find / 2>&1");
    EXPECT_NE(found.find("'/VIDEO_TS'"), std::string::npos) << found;
    EXPECT_NE(found.find("'/AUDIO_TS'"), std::string::npos) << found;
    EXPECT_NE(found.find("'/VIDEO_TS/VTS_02_1.VOB'"), std::string::npos) << found;

    const std::string titles = Shell("lsdvd " + Quote(image));
    EXPECT_NE(titles.find("Disc Title: HOLIDAY_2026"), std::string::npos) << titles;
    EXPECT_NE(titles.find("Title: 02"), std::string::npos) << titles;
}

TEST_F(BurnellImageWriter, FilesReadBackThroughBothViewsFromOneExtent)
{
    const std::string image = MakeImage(dvd, dir / "dvd.iso", "DVD");
    const auto iso = IsoListing(image);
    for (const std::string& name : VideoTsFiles(dvd)) {
        SCOPED_TRACE(name);
        const std::string source = dvd + "/VIDEO_TS/" + name;
        const std::string extracted = dir / ("x-" + name);
        Shell("isoinfo -i " + Quote(image) + " -x '/VIDEO_TS/" + name + ";1' > " + Quote(extracted));
        EXPECT_EQ(TestSupport::ReadFile(extracted), TestSupport::ReadFile(source));

        // The listing names files with their ISO version, hence the ";1" that the UDF path lacks.
        // A missing entry makes at() throw, which fails the test.
        const auto isoEntry = iso.at("/VIDEO_TS/" + name + ";1");
        const UdfFile udf = UdfFind(image, "/VIDEO_TS/" + name);
        // Equal sectors show that the file's data is stored once and that both directory trees
        // point at it.
        EXPECT_EQ(udf.sector, isoEntry.first);
        EXPECT_EQ(udf.size, isoEntry.second);
        EXPECT_EQ(udf.size, std::filesystem::file_size(source));
    }
}

TEST_F(BurnellImageWriter, VideoTsIsContiguousInDvdOrderWhereTheIfosSayTitleSetsStart)
{
    const std::string image = MakeImage(dvd, dir / "dvd.iso", "DVD");
    // For a title set the order is IFO, menu VOB, title VOBs, BUP. The second set was authored
    // without a menu, so it has no VTS_02_0.VOB.
    const std::vector<std::string> order = {"VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP", "VTS_01_0.IFO",
                                            "VTS_01_0.VOB", "VTS_01_1.VOB", "VTS_01_0.BUP", "VTS_02_0.IFO",
                                            "VTS_02_1.VOB", "VTS_02_0.BUP"};
    std::uint32_t next = 0;
    for (const std::string& name : order) {
        const UdfFile f = UdfFind(image, "/VIDEO_TS/" + name);
        ASSERT_NE(f.sector, 0u) << name;
        // next is 0 for the first file, whose place is free; from the second on, a file has to
        // start exactly where the one before it ended.
        if (next) {
            EXPECT_EQ(f.sector, next) << name;
        }
        // Rounds the size up to whole sectors: 2048 bytes give 4095 / 2048 = 1 and 2049 bytes give
        // 4096 / 2048 = 2.
        next = f.sector + (f.size + 2047) / 2048;
    }
    // The manager's title table puts each title set relative to its own IFO.
    dvd_reader_t* reader = DVDOpen(image.c_str());
    ASSERT_NE(reader, nullptr);
    ifo_handle_t* vmg = ifoOpen(reader, 0);
    ASSERT_NE(vmg, nullptr);
    const std::uint32_t vmgSector = UdfFind(image, "/VIDEO_TS/VIDEO_TS.IFO").sector;
    for (int i = 0; i < vmg->tt_srpt->nr_of_srpts; ++i) {
        const title_info_t& t = vmg->tt_srpt->title[i];
        char name[16];
        std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", t.title_set_nr);
        // title_set_sector counts from the start of the manager, not of the disc: with
        // VIDEO_TS.IFO at sector 300 and an entry of 50, the title set's IFO has to lie at 350.
        EXPECT_EQ(UdfFind(image, std::string("/VIDEO_TS/") + name).sector, vmgSector + t.title_set_sector) << name;
    }
    ifoClose(vmg);
    DVDClose(reader);
}

TEST_F(BurnellImageWriter, ATitleSetTheManagerPutsFurtherOnIsMovedThere)
{
    const std::string copy = dir / "dvd";
    // The edit below goes into the copy; the shared folder keeps its table for the other tests.
    CopyTree(dvd, copy);
    // Move title set 2 four sectors on in the manager's title table.
    std::string ifo = TestSupport::ReadFile(copy + "/VIDEO_TS/VIDEO_TS.IFO");
    // IFO numbers are big-endian. The casts matter where char is signed: a byte of 0x80 or more
    // would otherwise widen to a negative number and spoil the bytes above it.
    auto be32 = [&](std::size_t at) {
        return std::uint32_t((unsigned char)ifo[at]) << 24 | (unsigned char)ifo[at + 1] << 16 |
            (unsigned char)ifo[at + 2] << 8 | (unsigned char)ifo[at + 3];
    };
    // The word at 0xC4 holds the table's place in sectors from the start of the IFO, so a value of
    // 3 puts the table at byte 6144. Its first two bytes are the number of titles.
    const std::size_t table = std::size_t(be32(0xC4)) * 2048;
    const unsigned count = (unsigned char)ifo[table] << 8 | (unsigned char)ifo[table + 1];
    std::uint32_t moved = 0;
    for (unsigned i = 0; i < count; ++i) {
        // Entries are 12 bytes long after an 8-byte header, so the second begins at table + 20.
        // Byte 6 of an entry is its title set number and bytes 8 to 11 are the set's start sector.
        const std::size_t e = table + 8 + 12 * i;
        if (ifo[e + 6] != 2) continue;
        moved = be32(e + 8) + 4;
        // Stores the number high byte first, with shifts of 24, 16, 8 and 0, the reverse of be32.
        for (int k = 0; k < 4; ++k) ifo[e + 8 + k] = char(moved >> (24 - 8 * k));
    }
    // Still 0 if no title belongs to set 2, in which case nothing was moved and the checks below
    // would prove nothing.
    ASSERT_NE(moved, 0u);
    TestSupport::WriteFile(copy + "/VIDEO_TS/VIDEO_TS.IFO", ifo);

    const std::string image = MakeImage(copy, dir / "moved.iso", "DVD");
    const std::uint32_t vmg = UdfFind(image, "/VIDEO_TS/VIDEO_TS.IFO").sector;
    EXPECT_EQ(UdfFind(image, "/VIDEO_TS/VTS_02_0.IFO").sector, vmg + moved);
    // The VOB behind the moved IFO has to follow it: its directory entry must point at the new
    // place, or other bytes come out here.
    EXPECT_EQ(Shell("isoinfo -i " + Quote(image) + " -x '/VIDEO_TS/VTS_02_1.VOB;1'"),
              TestSupport::ReadFile(copy + "/VIDEO_TS/VTS_02_1.VOB"));
}

// The manager's IFO is outside input: whatever its title table says, the
// image stays whole and readable, and title sets are only ever moved on a
// little.
TEST_F(BurnellImageWriter, AnIfoThatLiesCannotBreakTheLayout)
{
    const std::string original = TestSupport::ReadFile(dvd + "/VIDEO_TS/VIDEO_TS.IFO");
    auto put32 = [](std::string& data, std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) data[at + k] = char(v >> (24 - 8 * k));
    };
    // The table's place is taken from the unspoilt IFO, and the cases below use it to aim their
    // changes.
    const std::size_t table = 2048 *
        (std::uint32_t((unsigned char)original[0xC4]) << 24 | (unsigned char)original[0xC5] << 16 |
         (unsigned char)original[0xC6] << 8 | (unsigned char)original[0xC7]);
    // The expression table + 8 + 12 + 8 is the start sector in the second title's entry: past the
    // header, past one entry, 8 bytes in. The value 100000 there means 100000 * 2048 = 204800000
    // bytes, and 0xFFFFFF00 lies far beyond 4 GiB.
    const struct {
        const char* what;
        std::function<void(std::string&)> change;
    } cases[] = {
        {"cut short", [](std::string& d) { d.resize(200); }},
        {"table beyond the file", [&](std::string& d) { put32(d, 0xC4, 0x7FFFFFFF); }},
        {"table at the file's end", [&](std::string& d) { put32(d, 0xC4, std::uint32_t(d.size() / 2048)); }},
        {"more titles than the file holds",
         [&](std::string& d) {
             // These two bytes are the title count. It becomes 65535, which at 12 bytes an entry
             // would take 786420 bytes.
             d[table] = char(0xFF);
             d[table + 1] = char(0xFF);
         }},
        {"a title set 200 MB on", [&](std::string& d) { put32(d, table + 8 + 12 + 8, 100000); }},
        {"a title set past 4 GiB", [&](std::string& d) { put32(d, table + 8 + 12 + 8, 0xFFFFFF00); }},
        {"no manager signature", [](std::string& d) { d[0] = 'X'; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string copy = dir / "lying";
        // Each case needs a fresh tree: CopyTree does not overwrite, so copying onto the last
        // case's files would throw.
        std::filesystem::remove_all(copy);
        CopyTree(dvd, copy);
        std::string ifo = original;
        c.change(ifo);
        TestSupport::WriteFile(copy + "/VIDEO_TS/VIDEO_TS.IFO", ifo);
        DvdImageWriter writer("DVD");
        writer.AddTree(copy);
        WriteImage(writer, dir / "lying.iso");
        // Caps the image by the size of the test DVD. With a VOB of 1000000 bytes the limit is
        // 8000000 + 16777216 = 24777216, so a layout that followed the entry 200 MB on would fail
        // here.
        EXPECT_LE(writer.ByteSize(), std::filesystem::file_size(copy + "/VIDEO_TS/VTS_02_1.VOB") * 8 + (16u << 20));
        EXPECT_EQ(Shell("isoinfo -i " + Quote(dir / "lying.iso") + " -x '/VIDEO_TS/VTS_02_1.VOB;1'"),
                  TestSupport::ReadFile(copy + "/VIDEO_TS/VTS_02_1.VOB"));
    }
}

TEST_F(BurnellImageWriter, StreamsTheSameBytesWhateverTheReadSizes)
{
    DvdImageWriter whole("DVD");
    whole.AddTree(dvd);
    WriteImage(whole, dir / "whole.iso");
    const std::string expected = TestSupport::ReadFile(dir / "whole.iso");
    // An image is made of whole sectors, so its length has no remainder.
    ASSERT_EQ(expected.size() % 2048, 0u);

    // 2047 makes the read boundary slip by a byte in each sector, 2048 keeps it on the sector
    // edge, and 65539 spans many sectors and ends inside one.
    for (std::size_t chunk : {std::size_t(1), std::size_t(2047), std::size_t(2048), std::size_t(65536 + 3)}) {
        DvdImageWriter writer("DVD");
        writer.AddTree(dvd);
        writer.Layout();
        EXPECT_EQ(writer.ByteSize(), expected.size());
        std::string got;
        std::vector<char> buffer(chunk);
        // Reading byte by byte is slow; a prefix and the tail show the seams.
        const std::size_t limit = chunk == 1 ? 600 * 2048 : expected.size();
        // Single bytes stop after 600 sectors, 1228800 bytes; the larger sizes run through the
        // whole image. A read of 0 bytes means the stream has ended.
        while (got.size() < limit) {
            const std::size_t n = writer.Read(buffer.data(), std::min(chunk, limit - got.size()));
            if (n == 0) break;
            got.append(buffer.data(), n);
        }
        // Compares with as much of the expected image as was read. For the larger sizes, the
        // length check below catches a stream that stops early.
        EXPECT_EQ(got, expected.substr(0, got.size())) << chunk;
        if (chunk != 1) {
            EXPECT_EQ(got.size(), expected.size()) << chunk;
        }
    }
}

// Small trees: names, empty files and folders, the ISO level-1 forms.
TEST_F(BurnellImageWriter, NamesKeepTheirTextInUdfAndGetLevelOneFormsInIso)
{
    const std::string tree = dir / "tree";
    std::filesystem::create_directories(tree + "/VIDEO_TS");
    std::filesystem::create_directories(tree + "/extras/empty");
    TestSupport::WriteFile(tree + "/VIDEO_TS/VIDEO_TS.IFO", std::string(2048, 'i'));
    TestSupport::WriteFile(tree + "/extras/Read me.txt", "hello");
    TestSupport::WriteFile(tree + "/extras/a-very-long-name.text", "long");
    TestSupport::WriteFile(tree + "/extras/a-very-long-name.texture", "other");
    TestSupport::WriteFile(tree + "/extras/zero", "");
    TestSupport::WriteFile(tree + "/extras/notes", "lower");
    TestSupport::WriteFile(tree + "/extras/NOTES", "upper!");
    const std::string image = MakeImage(tree, dir / "tree.iso", "x");

    const auto iso = IsoListing(image);
    // ISO names are upper case, eight characters and three, with an underscore for a space. Both
    // long names shorten to A_VERY_L.TEX, since .text and .texture share their first three
    // letters, so one has its eighth character replaced by a number. UDF keeps the full names.
    const struct {
        const char* udf;
        const char* iso;
        std::uint64_t size;
    } cases[] = {
        {"/extras/Read me.txt", "/EXTRAS/READ_ME.TXT;1", 5},
        {"/extras/a-very-long-name.text", "/EXTRAS/A_VERY_L.TEX;1", 4},
        {"/extras/a-very-long-name.texture", "/EXTRAS/A_VERY_1.TEX;1", 5},
        {"/extras/zero", "/EXTRAS/ZERO.;1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.udf);
        ASSERT_TRUE(iso.count(c.iso));
        EXPECT_EQ(iso.at(c.iso).second, c.size);
        const UdfFile udf = UdfFind(image, c.udf);
        // An empty file has no data to point at, so its sector is not compared.
        if (c.size) {
            EXPECT_EQ(udf.sector, iso.at(c.iso).first);
        }
        EXPECT_EQ(udf.size, c.size);
    }
    // Names that differ in case only: two ISO names (libdvdread looks UDF
    // names up regardless of case; pycdlib reads both below).
    EXPECT_EQ(iso.at("/EXTRAS/NOTES.;1").second, 6u);
    // The sizes tell the two apart: 6 bytes is NOTES with "upper!", 5 is notes with "lower". A
    // base shorter than eight characters has the number added to it, giving NOTES1, instead of
    // losing a letter.
    EXPECT_EQ(iso.at("/EXTRAS/NOTES1.;1").second, 5u);
    const std::string found = Shell("xorriso -indev " + Quote(image) + " -find / 2>&1");
    EXPECT_NE(found.find("'/AUDIO_TS'"), std::string::npos) << "a DVD-Video tree gets AUDIO_TS";
    EXPECT_NE(found.find("'/EXTRAS/EMPTY'"), std::string::npos) << found;
    // The five are the root, VIDEO_TS, extras, extras/empty and the AUDIO_TS that the writer
    // added.
    EXPECT_NE(Shell("udfinfo " + Quote(image)).find("numdirs=5"), std::string::npos);
}

// Level-one names of a folder whose names all share their first eight
// characters: every one numbered, none twice (the layout once searched a
// list of taken names for every number it tried, which took hours here).
TEST_F(BurnellImageWriter, ManyCollidingNamesGetDistinctIsoNames)
{
    const std::string tree = dir / "colliding";
    std::filesystem::create_directories(tree + "/VIDEO_TS");
    std::filesystem::create_directories(tree + "/photos");
    TestSupport::WriteFile(tree + "/VIDEO_TS/VIDEO_TS.IFO", std::string(2048, 'i'));
    constexpr int kNames = 5000;
    for (int i = 0; i < kNames; ++i)
        TestSupport::WriteFile(tree + "/photos/holiday-picture-" + std::to_string(i) + ".jpg", "");
    const auto iso = IsoListing(MakeImage(tree, dir / "colliding.iso", "x"));
    std::set<std::string> names;
    for (const auto& [path, extent] : iso) {
        if (path.rfind("/PHOTOS/", 0) != 0) continue;
        // 8 is the length of "/PHOTOS/".
        const std::string name = path.substr(8);
        // However many digits a number takes, the base has to stay within eight characters. A name
        // without a dot fails as well, because find then gives npos.
        EXPECT_LE(name.find('.'), 8u) << name;
        names.insert(name);
    }
    // Two files under one ISO name would fall together in the map, so a full count shows that no
    // name was used twice.
    EXPECT_EQ(names.size(), std::size_t(kNames));
    // One file keeps the plain form: "holiday-" is the first eight characters, and its hyphen
    // becomes an underscore.
    EXPECT_TRUE(names.count("HOLIDAY_.JPG;1"));
}

// pycdlib checks the checksum and CRC of every UDF descriptor tag it reads,
// and reads files through UDF alone, names in 8- and 16-bit CS0 included.
TEST_F(BurnellImageWriter, PycdlibReadsEveryFileThroughUdf)
{
    const std::string tree = dir / "tree";
    CopyTree(dvd, tree);
    std::filesystem::create_directories(tree + "/Bonus/Été");
    // The accented letters here fit in 8 bits a character, while the Japanese name below needs 16,
    // so both CS0 forms get written.
    TestSupport::WriteFile(tree + "/Bonus/Été/café.txt", "latin");
    TestSupport::WriteFile(tree + "/Bonus/日本語.txt", "wide");
    TestSupport::WriteFile(tree + "/Bonus/empty", "");
    TestSupport::WriteFile(tree + "/Bonus/notes", "lower");
    TestSupport::WriteFile(tree + "/Bonus/NOTES", "upper!");
    const std::string image = MakeImage(tree, dir / "tree.iso", "Bonus disc");

    // The script prints a line for each file it finds through UDF: the path, a space and the MD5
    // of the content.
    TestSupport::WriteFile(dir / "walk.py",
                           "import hashlib, sys, pycdlib\n"
                           "iso = pycdlib.PyCdlib()\n"
                           "iso.open(sys.argv[1])\n"
                           "for path, dirs, files in iso.walk(udf_path='/'):\n"
                           "    for f in sorted(files):\n"
                           "        p = path.rstrip('/') + '/' + f\n"
                           "        import io\n"
                           "        out = io.BytesIO()\n"
                           "        iso.get_file_from_iso_fp(out, udf_path=p)\n"
                           "        print(p, hashlib.md5(out.getvalue()).hexdigest())\n"
                           "iso.close()\n");
    int status = -1;
    const std::string listing = Shell("/usr/bin/python3 " + Quote(dir / "walk.py") + " " + Quote(image), &status);
    // Shell drops standard error, so when pycdlib raises, the exit code is what shows it; the
    // traceback is lost.
    ASSERT_EQ(status, 0) << listing;
    std::size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tree)) {
        if (!e.is_regular_file()) continue;
        ++files;
        const std::string relative = "/" + std::filesystem::relative(e.path(), tree).string();
        // md5sum prints 32 hex digits and then a dash for standard input; the digits are all that
        // is needed.
        const std::string md5 = Shell("md5sum < " + Quote(e.path())).substr(0, 32);
        EXPECT_NE(listing.find(relative + " " + md5), std::string::npos) << relative << "\n" << listing;
    }
    // The loop found a line for each source file, so an equal number of lines means that the image
    // holds no file beyond them.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), std::ptrdiff_t(files));
}

// libisofs imports the image and finds each file at the sector both views
// name.
TEST_F(BurnellImageWriter, LibisofsImportsTheImage)
{
    // Built by hand instead of through MakeImage because the writer is asked for its extents
    // further down.
    DvdImageWriter writer("DVD");
    writer.AddTree(dvd);
    WriteImage(writer, dir / "dvd.iso");

    ASSERT_EQ(iso_init(), 1);
    IsoDataSource* source = nullptr;
    ASSERT_EQ(iso_data_source_new_from_file((dir / "dvd.iso").c_str(), &source), 1);
    IsoImage* image = nullptr;
    iso_image_new("import", &image);
    IsoReadOpts* options = nullptr;
    iso_read_opts_new(&options, 0);
    IsoReadImageFeatures* features = nullptr;
    // libisofs reports errors as negative numbers, so zero and above count as success.
    ASSERT_GE(iso_image_import(image, source, options, &features), 0);

    std::map<std::string, std::pair<std::uint32_t, std::uint64_t>> found;
    // A stack of folders still to visit. The root starts with an empty path, so its children come
    // out as "/VIDEO_TS" and not "//VIDEO_TS".
    std::vector<std::pair<std::string, IsoDir*>> folders{{"", iso_image_get_root(image)}};
    while (!folders.empty()) {
        // Copies the pair out before pop_back destroys it; the loop below may also grow the
        // vector.
        auto [path, folder] = folders.back();
        folders.pop_back();
        IsoDirIter* it = nullptr;
        iso_dir_get_children(folder, &it);
        IsoNode* node = nullptr;
        while (iso_dir_iter_next(it, &node) == 1) {
            const std::string name = path + "/" + iso_node_get_name(node);
            if (iso_node_get_type(node) == LIBISO_DIR) {
                folders.emplace_back(name, reinterpret_cast<IsoDir*>(node));
            } else if (iso_node_get_type(node) == LIBISO_FILE) {
                std::uint32_t lba = 0;
                // Asks for the sector the file had in the imported image, which is the one to
                // compare with the writer's own account.
                iso_file_get_old_image_lba(reinterpret_cast<IsoFile*>(node), &lba, 0);
                found[name] = {lba, std::uint64_t(iso_file_get_size(reinterpret_cast<IsoFile*>(node)))};
            }
        }
        iso_dir_iter_free(it);
    }
    for (const std::string& name : VideoTsFiles(dvd)) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(found.count("/VIDEO_TS/" + name));
        // Compares sector and size together, as ExtentOf gives both in one pair.
        EXPECT_EQ(found["/VIDEO_TS/" + name], writer.ExtentOf("/VIDEO_TS/" + name));
        EXPECT_EQ(found["/VIDEO_TS/" + name].first, UdfFind(dir / "dvd.iso", "/VIDEO_TS/" + name).sector);
    }
    // The library's objects are released first, and iso_finish closes the library after them.
    iso_read_image_features_destroy(features);
    iso_read_opts_free(options);
    iso_image_unref(image);
    iso_data_source_unref(source);
    iso_finish();
}

TEST_F(BurnellImageWriter, TheLabelOnBothSides)
{
    // An empty label becomes DVD_VIDEO on both sides. In ISO a character outside A to Z, 0 to 9
    // and underscore turns into one underscore, counted by character and not by UTF-8 byte: "Été
    // à" gives "_T___". The ISO name is cut at 32 characters, the UDF one keeps all forty.
    const struct {
        const char* label;
        const char* iso;
        const char* udf;
    } cases[] = {
        {"", "DVD_VIDEO", "DVD_VIDEO"},
        {"Holiday 2026", "HOLIDAY_2026", "Holiday 2026"},
        {"Été à Köln", "_T____K_LN", "Été à Köln"},
        {"A label of forty characters, well nearly", "A_LABEL_OF_FORTY_CHARACTERS__WEL",
         "A label of forty characters, well nearly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string image = MakeImage(dvd, dir / "label.iso", c.label);
        // The line end is part of the search, so a longer name that merely begins with the
        // expected text does not pass.
        EXPECT_NE(Shell("isoinfo -d -i " + Quote(image)).find(std::string("Volume id: ") + c.iso + "\n"),
                  std::string::npos);
        EXPECT_NE(Shell("udfinfo " + Quote(image)).find(std::string("lvid=") + c.udf + "\n"), std::string::npos);
    }
}

// Every descriptor byte of a small fixed tree against a reviewed dump
// (tests/testdata/bridge-small.dump; DISCARO_UPDATE_REFERENCE=1 rewrites it,
// for a change that means to move bytes). Lines of zeros are left out.
TEST_F(BurnellImageWriter, DescriptorsMatchTheReviewedDump)
{
    const std::string tree = dir / "ref";
    std::filesystem::create_directories(tree + "/VIDEO_TS");
    std::filesystem::create_directories(tree + "/extras");
    TestSupport::WriteFile(tree + "/VIDEO_TS/VIDEO_TS.IFO", std::string(2048, 'i'));
    TestSupport::WriteFile(tree + "/VIDEO_TS/VTS_01_1.VOB", std::string(4096, 'v'));
    TestSupport::WriteFile(tree + "/extras/read me.txt", "reference\n");
    const std::time_t fixed = 1767225600; // 2026-01-01 00:00:00 UTC
    // File times go into the descriptors and would change the dump from run to run. They are set
    // after the last file is written, because creating a file renews its folder's time. The empty
    // path is the tree itself.
    for (const char* path :
         {"/VIDEO_TS/VIDEO_TS.IFO", "/VIDEO_TS/VTS_01_1.VOB", "/extras/read me.txt", "/VIDEO_TS", "/extras", ""}) {
        struct timespec times[2] = {{fixed, 0}, {fixed, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (tree + path).c_str(), times, 0), 0) << path;
    }
    DvdImageWriter writer("Reference");
    writer.AddTree(tree);
    WriteImage(writer, dir / "ref.iso");
    const std::string image = TestSupport::ReadFile(dir / "ref.iso");
    // What lies before the first file's data is dumped in full. From there on, the last sector
    // alone is taken.
    const std::uint32_t firstData = writer.ExtentOf("/VIDEO_TS/VIDEO_TS.IFO").first;

    std::string dump;
    char line[128];
    auto dumpSector = [&](std::uint32_t sector) {
        bool named = false;
        for (std::uint32_t row = 0; row < 2048; row += 16) {
            const char* p = image.data() + std::size_t(sector) * 2048 + row;
            if (std::all_of(p, p + 16, [](char c) { return c == 0; })) continue;
            // The heading is held back until a row has something in it, so a sector of zeros
            // leaves no trace in the dump.
            if (!named) {
                std::snprintf(line, sizeof line, "sector %u\n", sector);
                dump += line;
                named = true;
            }
            int n = std::snprintf(line, sizeof line, "%04x:", row);
            // A row takes 5 + 16 * 3 = 53 characters, well within the buffer.
            for (int k = 0; k < 16; ++k) n += std::snprintf(line + n, sizeof line - n, " %02x", (unsigned char)p[k]);
            dump += std::string(line) + "\n";
        }
    };
    for (std::uint32_t sector = 0; sector < firstData; ++sector) dumpSector(sector);
    dumpSector(writer.SectorCount() - 1);

    const std::string reference = std::string(SOURCE_DIR) + "/tests/testdata/bridge-small.dump";
    const char* update = std::getenv("DISCARO_UPDATE_REFERENCE");
    // The rewrite comes before the comparison, which then passes by itself. In such a run the
    // change to the dump file is what has to be read.
    if (update && std::string(update) == "1") TestSupport::WriteFile(reference, dump);
    EXPECT_EQ(dump, TestSupport::ReadFile(reference));
}

TEST_F(BurnellImageWriter, RefusesWhatTheFormatsCannotHold)
{
    const std::string tree = dir / "bad";
    std::string deep = tree;
    for (int i = 0; i < 8; ++i) deep += "/d" + std::to_string(i);
    std::filesystem::create_directories(deep);
    TestSupport::WriteFile(tree + "/big", "");
    // Setting the length makes a file one byte over the limit without writing its contents.
    std::filesystem::resize_file(tree + "/big", DvdImageWriter::MAX_FILE_BYTES + 1);
    TestSupport::WriteFile(tree + "/ok", "x");

    DvdImageWriter writer("x");
    // AddFile refuses at the call, not at Layout: a file too large, a missing source, a parent
    // folder that was not added, and a path without its leading slash.
    EXPECT_THROW(writer.AddFile("/big", tree + "/big"), ImageError);
    EXPECT_THROW(writer.AddFile("/missing", tree + "/missing"), ImageError);
    EXPECT_THROW(writer.AddFile("/nofolder/ok", tree + "/ok"), ImageError);
    EXPECT_THROW(writer.AddFile("relative", tree + "/ok"), ImageError);
    // The writer still takes a good file after four refusals; a second one under the same path is
    // refused.
    writer.AddFile("/ok", tree + "/ok");
    EXPECT_THROW(writer.AddFile("/ok", tree + "/ok"), ImageError);

    DvdImageWriter nested("x");
    std::string path;
    // The root is level one, so d7 lies at level nine, one more than the eight that ISO 9660
    // allows. AddFolder accepts the whole chain, and the depth is refused by Layout.
    for (int i = 0; i < 8; ++i) {
        path += "/d" + std::to_string(i);
        nested.AddFolder(path);
    }
    EXPECT_THROW(nested.Layout(), ImageError);
}

TEST_F(BurnellImageWriter, ASourceThatShrinksOrGoesFailsTheStream)
{
    for (const bool remove : {false, true}) {
        const std::string file = dir / "part.vob";
        TestSupport::WriteFile(file, std::string(3 * 2048, 'v'));
        DvdImageWriter writer("x");
        writer.AddFolder("/VIDEO_TS");
        writer.AddFile("/VIDEO_TS/VTS_01_1.VOB", file);
        // The layout is settled while the file has three sectors. It then shrinks to one or
        // disappears, and WriteTo has to throw instead of filling the gap.
        writer.Layout();
        if (remove)
            std::filesystem::remove(file);
        else
            std::filesystem::resize_file(file, 2048);
        const int fd = ::open((dir / "out.iso").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_THROW(writer.WriteTo(fd), ImageError) << (remove ? "removed" : "shrunk");
        ::close(fd);
    }
}

TEST_F(BurnellImageWriter, TheToolWritesTheSameImage)
{
    // The tool is looked for in the folder of the running test program, so both have to be built
    // into the same place.
    const std::string tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "discaro-mkdvdimage";
    int status = -1;
    Shell(Quote(tool) + " " + Quote(dvd) + " " + Quote(dir / "tool.iso") + " LABEL", &status);
    ASSERT_EQ(status, 0);
    MakeImage(dvd, dir / "lib.iso", "LABEL");
    // Holds as long as the image depends on its input alone; a byte taken from the clock would
    // differ as soon as it ticked between the two runs.
    EXPECT_EQ(TestSupport::ReadFile(dir / "tool.iso"), TestSupport::ReadFile(dir / "lib.iso"));
    // An image named by a link planted in its place is not written through it.
    TestSupport::WriteFile(dir / "precious", "keep");
    std::filesystem::create_symlink(dir / "precious", dir / "planted.iso");
    // The parentheses keep the tool's error text: without them the 2>/dev/null that Shell appends
    // would come after 2>&1 and discard it.
    const std::string said = Shell("(" + Quote(tool) + " " + Quote(dvd) + " " + Quote(dir / "planted.iso") + " 2>&1)", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(said.find(dir / "planted.iso"), std::string::npos) << said;
    EXPECT_EQ(TestSupport::ReadFile(dir / "precious"), "keep");
    // The link is still there too, so the tool neither wrote through it nor put a file in its
    // place.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "planted.iso"));
}

} // namespace
