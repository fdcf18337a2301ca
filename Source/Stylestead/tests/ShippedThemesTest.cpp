// The suite's own themes as the build renders them: judged by outside tools
// (xmllint, fc-match, ImageMagick), read whole by the catalogue and the theme
// reader, also from a read-only copy by an unprivileged process.
#include <gtest/gtest.h>

#include <cstdlib>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/testing/Commands.h"
#include "Stylestead/DvdThemeList.h"
#include "Stylestead/DvdThemeLogic.h"
#include "ImageToolkit/TImageBmp.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "StylesteadTestSupport.h"

using namespace StylesteadTest;
using namespace Varnis;
namespace fs = std::filesystem;

namespace {

// The build passes this folder in as a macro. Paths below it are made by adding a slash and the
// rest.
const std::string kThemes = DISCARO_THEME_FOLDER;

// Standard error is merged into the result and a non-zero exit puts FAILED in front, so comparing
// with the expected output also catches a tool that failed or complained. A silent success, as
// from xmllint, gives the empty string.
std::string RunTool(const std::string& command)
{
    int status = 0;
    const std::string out = TestSupport::Output(command + " 2>&1", &status);
    return status != 0 ? "FAILED: " + out : out;
}

// Makes one shell word of any text. A quote inside closes the word, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Native(const LString& path)
{
    return path.GetMBCSString();
}

// What one variant's theme file names, read the way the menu builders read
// it. Failures are reported through check.
struct VariantContents {
    // Sets, because groups and variants share files and fonts, and each needs to be judged just
    // once.
    std::set<std::string> files; // every file named
    std::set<std::string> faces; // every font face
    std::map<std::string, std::pair<ThemePicture, int>> subPictures; // group -> picture, buttons
    std::map<std::string, int> buttonCounts;
};

// A theme file that cannot be opened ends the call at once. After that a failed group check is
// reported and noted in ok, but reading goes on, so one run lists the problems of all three
// groups.
bool ReadVariant(ILDvdTheme& theme, VariantContents& contents, const std::function<void(const std::string&)>& fail)
{
    // Held by pointer so that construction can sit inside the try block while the object lives on
    // after it.
    std::unique_ptr<DvdThemeLogic> logic;
    try {
        logic = std::make_unique<DvdThemeLogic>(theme);
    } catch (const std::exception& e) {
        fail(std::string("theme file: ") + e.what());
        return false;
    }
    auto text = [&](const ThemeTextInformation& t) {
        contents.faces.insert(Native(t.singleByteFontFace));
        contents.faces.insert(Native(t.multiByteFontFace));
    };
    auto button = [&](const ThemeButtonInformation& b) {
        text(b.text);
        contents.files.insert(Native(b.picture.path));
        // A frame may come without a picture, so its path is collected only when there is one; its
        // area is required either way.
        if (!b.frame.path.IsEmpty()) contents.files.insert(Native(b.frame.path));
        // The frame is the button's highlight area on the disc: an empty one
        // is a button no player can select.
        if (b.frame.area.width <= 0 || b.frame.area.height <= 0) fail("a button without a highlight area");
    };
    // Member pointers let one loop body serve the three groups. The name beside each is the prefix
    // of its messages and its key in the result maps.
    const std::pair<const char*, void (DvdThemeLogic::*)()> groups[] = {
        {"Top", &DvdThemeLogic::SelectTopMenuGroup},
        {"Chapter", &DvdThemeLogic::SelectChapterMenuGroup},
        {"Still", &DvdThemeLogic::SelectStillMenuGroup}};
    bool ok = true;
    for (const auto& [name, select] : groups) {
        auto failed = [&](const std::string& what) {
            fail(std::string(name) + ": " + what);
            ok = false;
        };
        ((*logic).*select)();
        ThemeColorInformation colors;
        if (logic->ReadThemeColors(colors) != S_OK) failed("colours");
        // Added without a test for emptiness: a missing path enters the set as an empty name,
        // which the later stat of every collected file rejects.
        contents.files.insert(Native(colors.attackMoviePath));
        contents.files.insert(Native(colors.attackBgmPath));
        ThemeMenuInformation menu;
        if (logic->ReadMenu(menu) != S_OK) failed("menu");
        // ReadMenu succeeds without a navigation group and reports the index as -1, so its result
        // code alone would not reveal the gap.
        if (menu.naviColorIndex < 0) failed("navigation buttons");
        for (const LString& title : menu.titles)
            if (title.IsEmpty()) failed("a menu title caption is empty");
        contents.files.insert(Native(menu.bgmPath));
        contents.files.insert(Native(menu.backgroundPicturePath));
        if (theme.UsesMotionMenu() && menu.backgroundMoviePath.IsEmpty()) failed("motion menu without movie");
        if (!menu.backgroundMoviePath.IsEmpty()) contents.files.insert(Native(menu.backgroundMoviePath));
        text(menu.title);
        for (const auto* b : {&menu.previousButton, &menu.nextButton, &menu.topButton}) button(*b);
        std::list<std::unique_ptr<ThemeButtonInformation>> buttons;
        if (logic->ReadButtons(buttons) != S_OK) failed("buttons");
        // ReadButtons returns S_OK with nothing added when the number of buttons differs from the
        // maximum, so the size has to be compared as well. The maximum comes from ReadMenu and
        // thus includes the catalogue's override.
        if (int(buttons.size()) != menu.maxButtonsPerPage || buttons.empty())
            failed("button count " + std::to_string(buttons.size()));
        for (const auto& b : buttons) button(*b);
        contents.buttonCounts[name] = int(buttons.size());
        ThemePicture picture;
        if (logic->ReadSubPicture(picture) != S_OK || picture.path.IsEmpty()) failed("sub-picture");
        contents.files.insert(Native(picture.path));
        contents.subPictures[name] = {picture, int(buttons.size())};
    }
    return ok;
}

// The loader finds the catalogue through these two settings, so this must run before Load, and
// after the settings stores of the test are in place.
void PointSettingsAt(const std::string& folder)
{
    DvdThemeRegistry registry;
    registry.Save(u"ThemeFolder", L(folder));
    registry.Save(u"ThemeListXmlFileName", u"ThemeList.xml");
}

TEST(ShippedThemes, CatalogueAndEveryGroupRead)
{
    SettingsTest::ScopedHives hives("stylestead-shipped");
    PointSettingsAt(kThemes);
    DvdThemeFileManager manager;
    ASSERT_TRUE(DvdThemeCatalogLoader().Load(manager));
    ASSERT_EQ(manager.GetThemeCategoryCount(), 2u);
    // The first category holds two themes with still menus, the second one theme with motion
    // menus. These three themes are also the 3 in the file counts of FilesPassOutsideJudges.
    EXPECT_FALSE(manager.GetThemeCategory(0)->UsesMotionMenu());
    EXPECT_EQ(manager.GetThemeCategory(0)->GetThemeCount(), 2u);
    EXPECT_TRUE(manager.GetThemeCategory(1)->UsesMotionMenu());
    EXPECT_EQ(manager.GetThemeCategory(1)->GetThemeCount(), 1u);

    std::set<std::string> faces, files;
    for (unsigned c = 0; c < manager.GetThemeCategoryCount(); ++c) {
        for (unsigned t = 0; t < manager.GetThemeCategory(c)->GetThemeCount(); ++t) {
            ILDvdTheme& theme = *manager.GetThemeCategory(c)->GetTheme(t);
            for (bool pal : {false, true}) {
                SCOPED_TRACE(Native(theme.GetName()) + (pal ? " PAL" : " NTSC"));
                // The selection decides which variant's files the theme hands out, so it comes
                // before everything read from the theme below.
                pal ? theme.SelectPal() : theme.SelectNtsc();
                EXPECT_TRUE(theme.HasThemeSampleMovie());
                EXPECT_TRUE(theme.HasThemeSampleBgm());
                EXPECT_FALSE(theme.GetThemeSamplePicture().IsNullFile());
                VariantContents contents;
                EXPECT_TRUE(ReadVariant(theme, contents, [](const std::string& m) { ADD_FAILURE() << m; }));
                // A Top group that was not read has no entry; the lookup then makes one with 0,
                // which fails here.
                EXPECT_GE(contents.buttonCounts["Top"], 6);
                faces.insert(contents.faces.begin(), contents.faces.end());
                files.insert(contents.files.begin(), contents.files.end());
                const int height = pal ? 576 : 480;
                for (const auto& [group, entry] : contents.subPictures) {
                    SCOPED_TRACE(group);
                    const ThemePicture& picture = entry.first;
                    EXPECT_EQ(picture.area.height, height);
                    // An 8-bit RLE8 bitmap two lines taller than its area.
                    EXPECT_EQ(RunTool("identify -format '%m %z %[compression] %w %h' " + Quote(Native(picture.path))),
                              "BMP3 8 RLE " + std::to_string(picture.area.width) + " " +
                                  std::to_string(picture.area.height + 2));
                }
            }
        }
    }
    // Checked after the loops, once per distinct name. An empty path or a directory fails just
    // like a missing file, and so does a file of zero bytes.
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        struct stat st;
        EXPECT_TRUE(::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0);
    }
    const std::map<std::string, std::string> expected = {{"DejaVu Sans", "DejaVu Sans"},
                                                         {"Liberation Sans", "Liberation Sans"},
                                                         {"Liberation Serif", "Liberation Serif"},
                                                         {"IPAPGothic", "IPAPGothic"}};
    for (const std::string& face : faces) {
        SCOPED_TRACE(face);
        ASSERT_TRUE(expected.count(face)) << "a face outside the suite's fonts";
        // fc-match answers with the closest font even when the wanted one is not installed, so its
        // answer has to be compared with the face. It may list several names of one family, hence
        // the comparison of the start only.
        const std::string family = RunTool("fc-match -f '%{family}' " + Quote(face));
        EXPECT_EQ(family.substr(0, face.size()), face) << family;
    }
    // Each face was found in the table above, so equal sizes mean that both sets are the same.
    EXPECT_EQ(faces.size(), expected.size()) << "every shipped face is used";
}

TEST(ShippedThemes, FilesPassOutsideJudges)
{
    // Counted so that an empty or incomplete folder cannot pass merely because the loop had
    // nothing to reject.
    int xml = 0, links = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kThemes)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        if (entry.path().extension() == ".xml") {
            ++xml;
            EXPECT_EQ(RunTool("xmllint --noout --nonet " + Quote(path)), "");
        } else if (entry.path().extension() == ".txt") {
            ++links;
            const std::string bytes = TestSupport::ReadFile(path);
            EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
            // The line end in UTF-16, low byte first. The length is given because the literal
            // contains zero bytes, at which it would otherwise be cut.
            EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));
        } else if (entry.path().filename() == "Attack.mpg") {
            // The model takes no intro shorter than a second, measured from
            // its first to its last picture.
            const double seconds =
                std::atof(RunTool("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(path)).c_str());
            // If ffprobe fails, its text starts with a word, atof makes 0 of it and the check
            // fails as it should.
            EXPECT_GE(seconds, 1.5);
        }
        // A separate test and not another else, so that Attack.mpg is measured above and still
        // goes through the picture checks here.
        if (entry.path().extension() == ".mpg") {
            // Square pixels (3:2, 5:4) are no DVD picture: the model refuses
            // such a movie as a menu background or an intro.
            EXPECT_EQ(RunTool("ffprobe -v error -select_streams v -show_entries stream=display_aspect_ratio -of "
                              "csv=p=0 " +
                              Quote(path))
                          .substr(0, 4),
                      "4:3,");
            // The preview multiplexer makes a VOBU of each GOP and counts a
            // one-picture first GOP as a still: every GOP but the last
            // lasts a VOBU's 0.4 s at least (a scene cut in a fade must not
            // start a GOP of its own).
            const std::string types =
                RunTool("ffprobe -v error -select_streams v -show_entries frame=pict_type -of csv=p=0 " + Quote(path));
            // In pictures, 0.4 s is 10 at PAL's 25 per second and 12 at NTSC's 29.97, which last
            // 0.4004 s.
            const std::size_t least = path.find("/PAL/") != std::string::npos ? 10 : 12;
            std::vector<std::size_t> gops;
            for (char type : types)
                if (type == 'I')
                    gops.push_back(1);
                else if ((type == 'P' || type == 'B') && !gops.empty())
                    ++gops.back();
            ASSERT_FALSE(gops.empty());
            // Writing g + 1 < size leaves out the last group without subtracting from an unsigned
            // size.
            for (std::size_t g = 0; g + 1 < gops.size(); ++g) EXPECT_GE(gops[g], least) << "GOP " << g;
        }
    }
    // One catalogue and a theme file for each of three themes in two variants make 7. Three links
    // per variant make 18.
    EXPECT_EQ(xml, 1 + 3 * 2);
    EXPECT_EQ(links, 3 * 2 * 3);
}

// The multiplexer later reads the sub-pictures through the toolkit and needs
// the palette indices themselves, not colours.
TEST(ShippedThemes, SubPicturesKeepTheirPaletteIndicesInTheToolkit)
{
    const std::string path = kThemes + "/Harbour/NTSC/SubPictureTop.bmp";
    TImageBmp picture;
    ASSERT_EQ(picture.Open(path.c_str(), TImage::kSourceFile, 0, 0), S_OK);
    ASSERT_EQ(picture.Read(0), S_OK);
    // The checks below take one byte as one pixel, which holds at 8 bits. The height is the 480
    // lines of the picture area plus the two extra ones.
    ASSERT_EQ(picture.GetBitCount(), 8);
    ASSERT_EQ(picture.GetWidth(), 720);
    ASSERT_EQ(picture.GetHeight(), 482);
    auto at = [&](int x, int y) { // y from the top; rows are stored bottom-up
        return picture.GetBits()[std::size_t(picture.GetHeight() - 1 - y) * picture.GetStride() + x];
    };
    std::set<int> indices;
    for (int y = 0; y < 482; ++y)
        for (int x = 0; x < 720; ++x) indices.insert(at(x, y));
    // Exactly these four values: the pixels must come through as palette indices, not translated
    // to colours or renumbered.
    EXPECT_EQ(indices, (std::set<int>{0, 1, 2, 3}));
    // The first button's picture sits at (70, 110), outlined 4 pixels out.
    EXPECT_EQ(at(66, 150), 1);
    EXPECT_EQ(at(70, 150), 0);
    // Its caption (70, 214, 180 x 30) is underlined at the bottom.
    EXPECT_EQ(at(150, 242), 2);
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(0, 481), 0) << "the two extra lines are empty";
    const RGBQUAD* colours = picture.GetColorTable();
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours[1].rgbRed, 255);
    EXPECT_EQ(colours[1].rgbBlue, 255);
}

// Directories are listed with size 0, so a new or vanished one is noticed although its own size is
// not compared.
std::map<std::string, std::uintmax_t> Listing(const std::string& folder)
{
    std::map<std::string, std::uintmax_t> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
    return out;
}

TEST(ShippedThemes, LoadFromAReadOnlyFolderByAnUnprivilegedUser)
{
    TestSupport::TempDir pub(TestSupport::TempDir::Public);
    ::chmod(pub.path().c_str(), 0777);
    const std::string themes = pub / "themes";
    // The order matters: copy, remove the two samples, and only then take the write permission
    // away, since removing a file needs a writable folder.
    fs::copy(kThemes, themes, fs::copy_options::recursive);
    // An installation that lost files: they read as missing, nothing is made.
    fs::remove(themes + "/Harbour/PAL/SampleBgm.txt");
    fs::remove(themes + "/Harbour/PAL/Sample.png");
    // Directories keep their execute bit, without which nothing inside could be opened. The
    // iterator does not visit the starting folder, so that one is changed separately afterwards.
    for (const auto& entry : fs::recursive_directory_iterator(themes))
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
    ::chmod(themes.c_str(), 0555);
    // The one place the unprivileged user may write to: its settings stores and temporary files go
    // here, beside the themes and not among them.
    fs::create_directories(pub / "state/tmp");
    ::chmod((pub / "state").c_str(), 0777);
    ::chmod((pub / "state/tmp").c_str(), 0777);
    // Taken after the removals, so it describes the damaged installation that loading must leave
    // as it is.
    const auto before = Listing(themes);

    // Handed to InChild because giving up root and changing the environment must not reach the
    // tests that follow.
    auto loadAsNobody = [&] {
        // Root would ignore the permission bits. The user id goes last, because without root the
        // process could no longer change its groups. When not started as root it is already
        // unprivileged and nothing is dropped.
        if (::geteuid() == 0) CHILD_CHECK(::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
        ::setenv("DISCARO_REGISTRY_USER", (pub / "state/user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (pub / "state/machine.sqlite").c_str(), 1);
        ::setenv("TMPDIR", (pub / "state/tmp").c_str(), 1);
        // Comes after the environment variables, so that the settings go to the stores in the
        // writable folder.
        PointSettingsAt(themes);
        DvdThemeFileManager manager;
        CHILD_CHECK(DvdThemeCatalogLoader().Load(manager));
        CHILD_CHECK(manager.GetThemeCategoryCount() == 2);
        bool ok = true;
        for (unsigned c = 0; c < 2; ++c) {
            ThemeCategory& category = *manager.GetThemeCategory(c);
            for (unsigned t = 0; t < category.GetThemeCount(); ++t) {
                ILDvdTheme& theme = *category.GetTheme(t);
                for (bool pal : {false, true}) {
                    pal ? theme.SelectPal() : theme.SelectNtsc();
                    // Only the PAL variant of Harbour lost its samples. There both must read as
                    // missing, and in all other variants both must be present.
                    const bool lost = pal && theme.GetName() == u"Harbour";
                    CHILD_CHECK(theme.HasThemeSampleBgm() != lost);
                    CHILD_CHECK(theme.GetThemeSamplePicture().IsNullFile() == lost);
                    VariantContents contents;
                    // ReadVariant stands to the left of the && so that it runs for the remaining
                    // variants even after one has failed. Messages go to standard error, because a
                    // gtest failure recorded in the child would not count in the parent.
                    ok = ReadVariant(theme, contents,
                                     [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); }) &&
                        ok;
                }
            }
        }
        return ok;
    };
    EXPECT_TRUE(SettingsTest::InChild(loadAsNobody));
    // The lost samples must not have been made anew, and nothing else added, removed or resized.
    EXPECT_EQ(Listing(themes), before);
}

} // namespace
