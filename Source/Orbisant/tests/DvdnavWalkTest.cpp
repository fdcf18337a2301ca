// The judge of finished discs must itself be right: a disc authored by
// dvdauthor plays through it, its buttons land where they were aimed, and
// the damage a bad writer leaves (a short VOB, sectors that are no packs)
// fails it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    // The command's exit code, or -1 when there is none: no status was obtained, or the process
    // was ended by a signal. A crash therefore never matches an expected 0 or 1.
    int status = -1;
    std::string out;
};

Outcome Shell(const std::string& command)
{
    Outcome r;
    int status = -1;
    r.out = TestSupport::Output(command, &status);
    // The status arrives in the form wait() gives, so it has to be decoded before it is compared:
    // on Linux an exit code of 1 arrives as 256. Without this step the tests that expect 1 would
    // fail.
    if (status != -1) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The sub-picture of a menu's two buttons, (100,100)-(200,150) and
// (300,100)-(400,150), for spumux.
void WriteTwoButtons(const std::string& w)
{
    // The names b1 and b2 must match the button names in the dvd.xml of each disc that uses this
    // file. hl.png is a relative name, so spumux has to run in this folder, after the picture has
    // been drawn there with rectangles at these same coordinates.
    TestSupport::WriteFile(w + "/spu.xml",
                           "<subpictures><stream><spu force=\"yes\" start=\"00:00:00.00\" "
                           "highlight=\"hl.png\" select=\"hl.png\">\n"
                           "<button name=\"b1\" x0=\"100\" y0=\"100\" x1=\"200\" y1=\"150\"/>\n"
                           "<button name=\"b2\" x0=\"300\" y0=\"100\" x1=\"400\" y1=\"150\"/>\n"
                           "</spu></stream></subpictures>\n");
}

// A still menu of two buttons over two titles (the second of two chapters),
// each title returning to the menu, authored by dvdauthor once per run.
std::string AuthoredDisc()
{
    // The static keeps the folder for later calls in this process, including the empty one of a
    // failed build, so each test that needs the disc checks for empty first.
    static const std::string folder = TestSupport::RunFixture("dvdnav-walk-disc", [](const std::string& w) {
        WriteTwoButtons(w);
        TestSupport::WriteFile(w + "/dvd.xml",
                               "<dvdauthor dest=\"DVD\"><vmgm><menus><pgc entry=\"title\">"
                               "<vob file=\"menu.mpg\" pause=\"inf\"/>"
                               "<button name=\"b1\">jump title 1;</button>"
                               "<button name=\"b2\">jump title 2;</button>"
                               "</pgc></menus></vmgm><titleset><titles>"
                               "<pgc><vob file=\"movie.mpg\"/><post>call vmgm menu 1;</post></pgc>"
                               "<pgc><vob file=\"movie.mpg\" chapters=\"0,1.5\"/><post>call vmgm menu 1;</post></pgc>"
                               "</titles></titleset></dvdauthor>\n");
        // The steps depend on each other in this order: spumux reads hl.png and back.mpg, and
        // dvdauthor reads the resulting menu.mpg and movie.mpg. The highlight picture is drawn
        // without antialiasing and cut to two colours because a DVD sub-picture can hold only
        // four, and blended edges would add more. The folder's path stands in single quotes, so it
        // must not contain one itself.
        const std::string made =
            Shell("cd '" + w +
                  "' && export VIDEO_FORMAT=NTSC && "
                  "ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 "
                  "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 -target ntsc-dvd -b:v 2M movie.mpg && "
                  "ffmpeg -v error -f lavfi -i color=c=blue:size=720x480:rate=30000/1001 "
                  "-f lavfi -i anullsrc=r=48000:cl=stereo -t 1 -target ntsc-dvd -b:v 2M back.mpg && "
                  "convert -size 720x480 xc:transparent -fill red -draw 'rectangle 100,100 200,150' "
                  "-draw 'rectangle 300,100 400,150' +antialias -type Palette -colors 2 hl.png && "
                  "spumux -v 0 spu.xml < back.mpg > menu.mpg 2>/dev/null && "
                  "dvdauthor -x dvd.xml >/dev/null 2>&1 && echo made")
                .out;
        // The word is echoed at the end of an && chain, so finding it shows that the steps before
        // it succeeded.
        return made.find("made") != std::string::npos;
    });
    // An empty folder is passed on as it is. With "/DVD" appended it would no longer be empty, and
    // the callers' ASSERT_FALSE would let a failed build through.
    return folder.empty() ? folder : folder + "/DVD";
}

Outcome Walk(const std::string& dir)
{
    // Standard error is merged into the output because the tests also look for the walker's error
    // messages there.
    return Shell("'" + std::string(DVDNAV_WALK) + "' '" + dir + "' 2>&1");
}

TEST(DvdnavWalkTest, AnAuthoredDiscPlaysToTheEndAndItsButtonsLandWhereAimed)
{
    const std::string disc = AuthoredDisc();
    ASSERT_FALSE(disc.empty());
    const Outcome r = Walk(disc);
    EXPECT_EQ(r.status, 0) << r.out;
    // Some of the expected texts stop before a figure, such as the block count of title 1, which
    // depends on how the encoder packed the film. The button lines end in a newline, so "chapter
    // 1" cannot match a chapter 10.
    for (const char* line :
         {"titles 2\n", "title 1: chapters 1, cells 2, blocks ", "title 2: chapters 2, cells 2, ",
          "first menu: 2 buttons\n", "button 1 -> title 1 chapter 1\n", "button 2 -> title 2 chapter 1\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find("end not reached"), std::string::npos) << r.out;
}

// Two discs without menus, authored by dvdauthor once per run: "plays"
// starts title 1 at first play, and title 1 goes on to title 2; "stuck" has
// a first play that leads nowhere.
std::string MenulessDiscs()
{
    return TestSupport::RunFixture("dvdnav-walk-menuless", [](const std::string& w) {
        // The columns are the disc's name, which serves as both XML file and output folder, its
        // first-play command, and what follows title 1. "g0=1;" only sets a register and jumps
        // nowhere, so playback never starts on "stuck".
        const char* const discs[][3] = {{"plays", "jump title 1;", "<post>jump title 2;</post>"},
                                        {"stuck", "g0=1;", ""}};
        std::string script = "cd '" + w +
            "' && export VIDEO_FORMAT=NTSC && "
            "ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 "
            "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 -target ntsc-dvd -b:v 2M movie.mpg";
        for (const auto& disc : discs) {
            TestSupport::WriteFile(w + "/" + disc[0] + ".xml",
                                   std::string("<dvdauthor dest=\"") + disc[0] + "\"><vmgm><fpc>" + disc[1] +
                                       "</fpc></vmgm><titleset><titles><pgc><vob file=\"movie.mpg\"/>" + disc[2] +
                                       "</pgc><pgc><vob file=\"movie.mpg\" chapters=\"0,1.5\"/></pgc>"
                                       "</titles></titleset></dvdauthor>\n");
            // Both discs are made from the one movie.mpg, encoded before the loop, and dvdauthor
            // writes each into a subfolder of the fixture named after it.
            script += std::string(" && dvdauthor -x ") + disc[0] + ".xml >/dev/null 2>&1";
        }
        return Shell(script + " && echo made").out.find("made") != std::string::npos;
    });
}

TEST(DvdnavWalkTest, FirstPlayPlaysOnUntilTheDiscStopsOrWaits)
{
    const std::string discs = MenulessDiscs();
    ASSERT_FALSE(discs.empty());
    const Outcome plays = Walk(discs + "/plays");
    EXPECT_EQ(plays.status, 0) << plays.out;
    // The four lines are searched for as one string, so their order counts and nothing may come
    // between them. Title 2 has no post command, hence the stop after it.
    EXPECT_NE(plays.out.find("first play -> title 1 chapter 1\nfirst play: title 1 played to its end\n"
                             "first play: title 2 played to its end\nfirst play: then stop\n"),
              std::string::npos)
        << plays.out;
    const Outcome stuck = Walk(discs + "/stuck");
    EXPECT_EQ(stuck.status, 1) << stuck.out;
    EXPECT_NE(stuck.out.find("dvdnav-walk: first play"), std::string::npos) << stuck.out;

    // A disc with a menu: first play waits in it.
    const std::string menu = AuthoredDisc();
    ASSERT_FALSE(menu.empty());
    const Outcome waits = Walk(menu);
    EXPECT_NE(waits.out.find("first play: then menu vmgm "), std::string::npos) << waits.out;
}

TEST(DvdnavWalkTest, DamageThatAPlayerMeetsFailsTheWalk)
{
    const std::string disc = AuthoredDisc();
    ASSERT_FALSE(disc.empty());
    TestSupport::TempDir work;
    struct Case {
        const char* name;
        void (*damage)(const std::string& vob);
        const char* says;
    } cases[] = {
        {"short", [](const std::string& vob) { fs::resize_file(vob, 200000); }, "Error reading from DVD"},
        {"garbage",
         [](const std::string& vob) {
             // Opening for both reading and writing keeps the existing contents; out alone would
             // truncate the file. The junk covers sectors 100 to 119, bytes 204800 to 245759, and
             // leaves the file's length as it was.
             std::fstream f(vob, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(2048 * 100);
             const std::string junk(2048 * 20, '\xFF');
             f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         },
         "is not an MPEG-2 pack"},
    };
    for (const Case& c : cases) {
        const std::string dir = work.path() + "/" + c.name;
        // The damage is done to a copy, as the authored disc is shared with the other tests of the
        // run.
        fs::copy(disc, dir, fs::copy_options::recursive);
        c.damage(dir + "/VIDEO_TS/VTS_01_1.VOB");
        const Outcome r = Walk(dir);
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << "\n" << r.out;
    }
}

// Three still menus of three colours, each of two buttons, chained deeper
// than the plain walk goes: menu 1 to menu 2, menu 2 to menu 3 and back to
// menu 1, menu 3 to the title and back to menu 1.
std::string ChainedMenusDisc()
{
    static const std::string folder = TestSupport::RunFixture("dvdnav-walk-chain", [](const std::string& w) {
        WriteTwoButtons(w);
        // One row per menu, one column per button. Both buttons of menu 1 lead to menu 2, and two
        // others lead back to menu 1, so the walker meets menus it has already seen.
        const char* const targets[][2] = {{"jump vmgm menu 2;", "jump vmgm menu 2;"},
                                          {"jump vmgm menu 3;", "jump vmgm menu 1;"},
                                          {"jump title 1;", "jump vmgm menu 1;"}};
        std::string menus, script = "cd '" + w + "' && export VIDEO_FORMAT=NTSC && "
                                    "convert -size 720x480 xc:transparent -fill red "
                                    "-draw 'rectangle 100,100 200,150' -draw 'rectangle 300,100 400,150' "
                                    "+antialias -type Palette -colors 2 hl.png && "
                                    "ffmpeg -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 "
                                    "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -target ntsc-dvd movie.mpg";
        // "lime" is full green, 0,255,0. The colour that ffmpeg calls "green" is only half as
        // bright and would miss the value the test expects.
        const char* const colours[] = {"red", "lime", "blue"};
        for (int m = 0; m < 3; ++m) {
            const std::string n = std::to_string(m + 1);
            // Only the first menu gets the title entry. The file names tie the two strings
            // together: for m = 0 the XML asks for m1.mpg, which the script makes from b1.mpg.
            menus += std::string("<pgc") + (m == 0 ? " entry=\"title\"" : "") + "><vob file=\"m" + n +
                ".mpg\" pause=\"inf\"/><button name=\"b1\">" + targets[m][0] + "</button><button name=\"b2\">" +
                targets[m][1] + "</button></pgc>";
            script += std::string(" && ffmpeg -v error -f lavfi -i color=c=") + colours[m] +
                ":size=720x480:rate=30000/1001 -f lavfi -i anullsrc=r=48000:cl=stereo -t 1 -target ntsc-dvd b" + n +
                ".mpg && spumux -v 0 spu.xml < b" + n + ".mpg > m" + n + ".mpg 2>/dev/null";
        }
        TestSupport::WriteFile(w + "/dvd.xml", "<dvdauthor dest=\"DVD\"><vmgm><menus>" + menus +
                                                   "</menus></vmgm><titleset><titles><pgc><vob file=\"movie.mpg\"/>"
                                                   "<post>call vmgm menu 1;</post></pgc></titles></titleset>"
                                                   "</dvdauthor>\n");
        return Shell(script + " && dvdauthor -x dvd.xml >/dev/null 2>&1 && echo made").out.find("made") !=
               std::string::npos;
    });
    return folder.empty() ? folder : folder + "/DVD";
}

// --menus: every menu once, however deep, each one's picture and button
// rectangles kept under the presses that first reached it.
TEST(DvdnavWalkTest, EveryMenuIsWalkedOnceAndKeepsItsPictureAndButtons)
{
    const std::string disc = ChainedMenusDisc();
    ASSERT_FALSE(disc.empty());
    TestSupport::TempDir out;
    const Outcome r = Shell("'" + std::string(DVDNAV_WALK) + "' --menus '" + out.path() + "' '" + disc + "' 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    // A menu is named after the button presses that first led to it: menu-1.1 is button 1 in the
    // top menu, then button 1 in the next. Button 2 of the top menu reaches the same menu as
    // button 1, so it reports menu-1 and no menu-2 appears.
    for (const char* line : {"button 1: menu-1\n", "button 2: menu-1\n", "button 1.1: menu-1.1\n",
                             "button 1.2: menu-top\n", "button 1.1.1 -> title 1 chapter 1\n",
                             "button 1.1.2: menu-top\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    // Each menu pressed through once: three menus of two buttons.
    std::istringstream lines(r.out);
    std::size_t presses = 0;
    // Only lines with an arrow count as presses; the "button 1: menu-1" lines name the kept menu
    // and are left out. Walking a menu again on a second arrival would push the count above six.
    for (std::string line; std::getline(lines, line);)
        presses += line.rfind("button ", 0) == 0 && line.find(" -> ") != std::string::npos;
    EXPECT_EQ(presses, 6u) << r.out;
    struct Kept {
        const char* name;
        const char* colour; // the picture's middle, "R G B" within 40 a channel
        int r, g, b;
    } kept[] = {{"top", "red", 255, 0, 0}, {"1", "lime", 0, 255, 0}, {"1.1", "blue", 0, 0, 255}};
    for (const Kept& k : kept) {
        const std::string base = out.path() + "/menu-" + k.name;
        std::ifstream buttons(base + ".buttons");
        const std::string listed((std::istreambuf_iterator<char>(buttons)), std::istreambuf_iterator<char>());
        // rfind from position 0 tests for a prefix. Only the left and top edges are compared, and
        // the space after them keeps 100 from matching 1000.
        EXPECT_EQ(listed.rfind("1 100 100 ", 0), 0u) << k.name << ": " << listed;
        EXPECT_NE(listed.find("\n2 300 100 "), std::string::npos) << k.name << ": " << listed;
        // The crop runs from (310,190) to (410,290), around the centre of the 720x480 picture and
        // below the buttons, which end at y = 150. Averaging it to one pixel leaves three bytes,
        // which od prints as decimal numbers.
        const Outcome middle = Shell("ffmpeg -v error -i '" + base + ".vob' -frames:v 1 -vf "
                                     "crop=100:100:310:190,scale=1:1:flags=area -f rawvideo -pix_fmt rgb24 - | od -An -tu1");
        // If ffmpeg yields nothing, these stay -1. That would pass as near 0, but each expected
        // colour has one channel of 255, and there -1 fails.
        int red = -1, green = -1, blue = -1;
        std::sscanf(middle.out.c_str(), "%d %d %d", &red, &green, &blue);
        // The tolerance absorbs the shift from the conversion to YUV and back and from lossy
        // MPEG-2 coding.
        EXPECT_NEAR(red, k.r, 40) << k.name << " " << k.colour << ": " << middle.out;
        EXPECT_NEAR(green, k.g, 40) << k.name << " " << k.colour << ": " << middle.out;
        EXPECT_NEAR(blue, k.b, 40) << k.name << " " << k.colour << ": " << middle.out;
    }
}

TEST(DvdnavWalkTest, AFolderWithoutADiscIsRefused)
{
    TestSupport::TempDir empty;
    // Exactly 1 is asked for, not just any failure: a walker that crashed on the empty folder
    // would give -1.
    EXPECT_EQ(Walk(empty.path()).status, 1);
}

} // namespace
