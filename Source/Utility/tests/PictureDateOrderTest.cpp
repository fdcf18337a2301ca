/*
 * Checks how pictures are put in order by date: first the parser that turns an Exif date text into
 * seconds since 1970, then the lookup that falls back to a file's creation time, then the
 * comparison handed to a list's sort. The fixture sets the time zone to UTC before each test and
 * makes real JPEG files in a temporary folder through the convert and exiftool commands, so both
 * must be installed. The expected seconds hold in UTC alone.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "Base/testing/TempDir.h"
#include "Utility/LFile.h"
#include "Utility/LFileList.h"
#include "Utility/PictureDateOrder.h"

namespace {

class PictureDateOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // Widens each byte to one UTF-16 unit, which gives the right path only while it is ASCII.
    static Varnis::LString wide(const std::string& text)
    {
        return Varnis::LString(std::u16string(text.begin(), text.end()));
    }
    // A small JPEG, with the Exif date given (none when empty).
    std::string jpeg(const std::string& name, const std::string& date)
    {
        const std::string path = dir / name;
        std::string command = "convert -size 8x8 xc:gray '" + path + "'";
        if (!date.empty())
            command += " && exiftool -q -overwrite_original -JFIF:all= '-DateTimeOriginal=" + date + "' '" + path + "'";
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this method
        // returns a string.
        EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
        return path;
    }
    TestSupport::TempDir dir;
};

TEST_F(PictureDateOrder, ParsesExifDates)
{
    struct Case {
        const char* text;
        bool accepted;
        long seconds;
    } cases[] = {
        {"2004:07:15 10:20:30", true, 1089886830},
        {"2004:7:15 10:20:30", true, 1089886830},
        {"1970:02:01 00:00:00", true, 2678400},
        {"2004:13:01 00:00:00", true, 1104537600}, // month 13 is January of the next year
        {"2037:12:31 23:59:59", true, 2145916799},
        {"1970:01:01 00:00:00", false, 0},
        {"1970:01:01 23:00:00", false, 0},
        {"1969:00:00 00:00:00", false, 0},
        {"0000:00:00 00:00:00", false, 0},
        {"2038:01:01 00:00:00", false, 0},
        {"2104:07:15 10:20:30", false, 0},
        {"2004:07:15 10:20", false, 0},
        {"2004:07:15 10:20     :30", true, 1089886830}, // the fifth colon at character 22
        {"2004:07:15 10:20      :30", false, 0}, // and at character 23
        {"", false, 0},
        {"photo", false, 0},
    };
    for (const Case& c : cases) {
        // The -7 shows that a refused text leaves the variable alone; 1970:01:01 23:00:00, for
        // one, must not store its 82800.
        long time = -7;
        EXPECT_EQ(ParseExifDateTime(c.text, &time), c.accepted) << c.text;
        EXPECT_EQ(time, c.accepted ? c.seconds : -7) << c.text;
    }
}

TEST_F(PictureDateOrder, SortsOldestFirstWithCreationTimesStandingIn)
{
    const std::string late = jpeg("late.jpg", "2011:05:01 08:00:00");
    const std::string early = jpeg("early.jpg", "2001:01:20 12:00:00");
    const std::string middle = jpeg("middle.jpg", "2006:11:30 17:45:10");
    const std::string undated = jpeg("undated.jpg", ""); // no Exif: created now
    const std::string unset = jpeg("unset.jpg", "1970:01:01 00:00:00"); // unusable: created now
    const std::string gone = TestSupport::WriteFile(dir / "gone.jpg", "x");

    Varnis::LFile goneFile(wide(gone));
    ::unlink(gone.c_str()); // its times can no longer be read
    EXPECT_EQ(GetPictureDateTime(&goneFile), 0);
    Varnis::LFile lateFile(wide(late));
    EXPECT_EQ(GetPictureDateTime(&lateFile), 1304236800);
    Varnis::LFile undatedFile(wide(undated));
    EXPECT_GE(GetPictureDateTime(&undatedFile), std::time(nullptr) - 600);

    Varnis::LFileList list;
    for (const std::string* path : {&late, &undated, &early, &gone, &middle, &unset})
        list.AddFile(Varnis::LFile(wide(*path)));
    ::unlink(gone.c_str());
    // Expected order: gone with time 0, then 2001, 2006 and 2011. The undated and unset files both
    // count as made just now, so their order between themselves is not checked.
    list.Sort(CompareFilesByExifDate);
    ASSERT_EQ(list.GetCount(), 6u);
    EXPECT_EQ(list.GetFile(0).GetPathName(), wide(gone));
    EXPECT_EQ(list.GetFile(1).GetPathName(), wide(early));
    EXPECT_EQ(list.GetFile(2).GetPathName(), wide(middle));
    EXPECT_EQ(list.GetFile(3).GetPathName(), wide(late));
}

TEST_F(PictureDateOrder, NullEntriesAndSelf)
{
    Varnis::LFile file(wide(jpeg("one.jpg", "2004:07:15 10:20:30")));
    const Varnis::LFile* a = &file;
    const Varnis::LFile* none = nullptr;
    const Varnis::LFile* none2 = nullptr;
    EXPECT_TRUE(CompareFilesByExifDate(none, a));
    EXPECT_FALSE(CompareFilesByExifDate(a, none));
    // A sort needs a comparison that is false for equal entries, so null against null and a file
    // against itself both give false.
    EXPECT_FALSE(CompareFilesByExifDate(none, none2));
    EXPECT_FALSE(CompareFilesByExifDate(a, a));
}

} // namespace
