/*
 * Checks the Exif reader against blocks built in memory and against files written by exiftool. The
 * in-memory tests add entries to an ExifBlock in a chosen byte order, turn it into JPEG bytes and
 * pass them to readerOf, which gives exact control over values, fall-backs and broken offsets. The
 * date formatter is tested apart, under a fixed locale and time zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "ExifBlock.h"
#include "ImageToolkit/TExifReader.h"
#include "PictureFiles.h"

using namespace PictureFiles;

namespace {

constexpr bool kIfd0 = false;
constexpr bool kExif = true;

// Many callers pass a temporary string that is gone before the getters run, so the reader must
// have taken all it needs by the time its constructor returns.
TExifReader readerOf(const std::string& bytes)
{
    return TExifReader(bytes.data(), bytes.size());
}

TEST(TExifReader, SameValuesInBothByteOrders)
{
    for (bool motorola : {false, true}) {
        ExifBlock block(motorola);
        block
            .Text(kIfd0, 271, "Abc") // fits in the entry itself
            .Text(kIfd0, 272, "Model Seventeen")
            .Text(kIfd0, 270, "A description")
            .Short(kIfd0, 274, 6)
            .Short(kExif, 34855, 400)
            .Text(kExif, 36867, "2004:07:15 10:20:30")
            .Rational(kExif, 33434, 10, 600)
            .Rational(kExif, 33437, 28, 10);
        TExifReader exif = readerOf(block.Jpeg());
        SCOPED_TRACE(motorola ? "MM" : "II");
        ASSERT_TRUE(exif.IsValid());
        EXPECT_STREQ(exif.GetMaker().GetBuffer(), "Abc");
        EXPECT_STREQ(exif.GetModel().GetBuffer(), "Model Seventeen");
        EXPECT_STREQ(exif.GetDescription().GetBuffer(), "A description");
        EXPECT_EQ(exif.GetOrientation(), 6);
        EXPECT_STREQ(exif.GetIso().GetBuffer(), "400");
        EXPECT_STREQ(exif.GetDateTime().GetBuffer(), "2004:07:15 10:20:30");
        // The fraction is expected as stored, not reduced to 1/60.
        EXPECT_STREQ(exif.GetShutterSpeed().GetBuffer(), "10/600");
        EXPECT_STREQ(exif.GetFNumber().GetBuffer(), "F2.8");
    }
}

TEST(TExifReader, ExposureAndApertureRules)
{
    struct Rational {
        unsigned tag;
        std::int32_t num, den;
    };
    // An empty string means that no value is expected. Tag 37377 counts only when 33434 is absent,
    // and 37378 only when 33437 is. The expected texts follow whole steps of a power scale: 59/10
    // gives 1/30, close to 1/2^5, and 95/10 gives F22, close to 2^(9/2) = 22.6.
    struct Case {
        std::vector<Rational> entries;
        const char* shutter;
        const char* fnumber;
    } cases[] = {
        {{{33434, 1, 60}}, "1/60", ""},
        {{{33434, 2, 1}}, "2.0", ""},
        {{{33434, 0, 0}, {37377, 59, 10}}, "", ""}, // no fall-back past a present ExposureTime
        {{{37377, 59, 10}}, "1/30", ""},
        {{{37377, -2, 1}}, "4.0", ""},
        {{{37377, 13, 1}}, "", ""},
        {{{37377, 7, 0}}, "", ""},
        {{{37378, 3, 1}}, "", "F2.8"},
        {{{37378, 95, 10}}, "", "F22"},
        {{{37378, 10, 1}}, "", ""},
        {{{33437, 28, 10}}, "", "F2.8"},
        {{{33437, 28, 0}, {37378, 3, 1}}, "", ""}, // a zero denominator stops the fall-back
    };
    for (const Case& c : cases) {
        for (bool motorola : {false, true}) {
            ExifBlock block(motorola);
            // Collects the entries as text, so that a failure message names the row of the table.
            std::string what;
            for (const Rational& r : c.entries) {
                // The last argument is true only for 37377, the one tag whose rows include a
                // negative numerator.
                block.Rational(kExif, r.tag, r.num, r.den, r.tag == 37377);
                what += std::to_string(r.tag) + "=" + std::to_string(r.num) + "/" + std::to_string(r.den) + " ";
            }
            TExifReader exif = readerOf(block.Jpeg());
            EXPECT_STREQ(exif.GetShutterSpeed().GetBuffer(), c.shutter) << what << (motorola ? "MM" : "II");
            EXPECT_STREQ(exif.GetFNumber().GetBuffer(), c.fnumber) << what << (motorola ? "MM" : "II");
        }
    }
}

TEST(TExifReader, DateFallsBackToDateTimeThenDigitized)
{
    ExifBlock all(false);
    // The year shows which tag was chosen: 2001 for 36867, 2002 for 306 and 2003 for 36868. Each
    // later block leaves out the tag that won before.
    all.Text(kExif, 36868, "2003:01:01 00:00:03")
        .Text(kIfd0, 306, "2002:01:01 00:00:02")
        .Text(kExif, 36867, "2001:01:01 00:00:01");
    EXPECT_STREQ(readerOf(all.Jpeg()).GetDateTime().GetBuffer(), "2001:01:01 00:00:01");
    ExifBlock two(true);
    two.Text(kExif, 36868, "2003:01:01 00:00:03").Text(kIfd0, 306, "2002:01:01 00:00:02");
    EXPECT_STREQ(readerOf(two.Jpeg()).GetDateTime().GetBuffer(), "2002:01:01 00:00:02");
    ExifBlock one(false);
    one.Text(kExif, 36868, "2003:01:01 00:00:03");
    EXPECT_STREQ(readerOf(one.Jpeg()).GetDateTime().GetBuffer(), "2003:01:01 00:00:03");
}

TEST(TExifReader, HeadersItRefuses)
{
    const std::string good = ExifBlock(false).Text(kIfd0, 271, "Maker").Jpeg();
    ASSERT_TRUE(readerOf(good).IsValid());
    // Puts a JFIF segment between the start marker and the Exif segment. The explicit length of 16
    // keeps the zero bytes, at which a plain literal would end, and substr(2) drops the good
    // file's own start marker so that it is not there twice.
    std::string jfifFirst =
        "\xFF\xD8\xFF\xE0" + std::string("\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 16) + good.substr(2);
    // Two bytes of start marker, two of segment marker, two of length and six of Exif identifier
    // put the byte order mark at 12 and 13. IM is neither II nor MM.
    std::string badOrder = good;
    badOrder[12] = 'I';
    badOrder[13] = 'M';
    std::string notExif = good;
    notExif[6] = 'e';
    // The 15-byte piece ends inside the 8-byte TIFF header, which runs from 12 to 19.
    for (const std::string& bytes : {jfifFirst, badOrder, notExif, good.substr(0, 15), std::string()}) {
        TExifReader exif = readerOf(bytes);
        EXPECT_FALSE(exif.IsValid());
        EXPECT_STREQ(exif.GetMaker().GetBuffer(), "");
        EXPECT_EQ(exif.GetOrientation(), 0);
    }
    EXPECT_FALSE(TExifReader(nullptr, 100).IsValid());
    EXPECT_FALSE(TExifReader("/nonexistent/picture.jpg").IsValid());
}

TEST(TExifReader, OffsetsOutsideTheDataLeaveValuesUnset)
{
    for (bool motorola : {false, true}) {
        ExifBlock block(motorola);
        // Raw stores type, count and offset as given, without data behind them. The offsets near
        // the top of the range test for wrap-around: a rational needs 8 bytes, and 0xFFFFFFFC + 8
        // is 4 in 32 bits, which would look like a position inside the data.
        block
            .Raw(kIfd0, 271, 2, 40, 0x7FFFFFF0) // text far outside
            .Raw(kIfd0, 272, 2, 0xFFFFFFFF, 8) // count beyond the data
            .Text(kIfd0, 270, "kept")
            .Raw(kExif, 33434, 5, 1, 0xFFFFFFFC) // rational at the very end of the range
            .Raw(kExif, 33437, 5, 1, 0xFFFFFFFF);
        std::string bytes = block.Jpeg();
        TExifReader exif = readerOf(bytes);
        ASSERT_TRUE(exif.IsValid());
        EXPECT_STREQ(exif.GetMaker().GetBuffer(), "");
        EXPECT_STREQ(exif.GetModel().GetBuffer(), "");
        // The sound entry must still be read although its neighbours are broken.
        EXPECT_STREQ(exif.GetDescription().GetBuffer(), "kept");
        EXPECT_STREQ(exif.GetShutterSpeed().GetBuffer(), "");
        EXPECT_STREQ(exif.GetFNumber().GetBuffer(), "");

        // An IFD0 offset past the end, and a block cut inside the entries.
        std::string farIfd = bytes;
        // The offset fills bytes 16 to 19. Both indexes hit its lowest byte, which comes last in
        // Motorola order, so a small offset becomes 127 either way.
        farIfd[motorola ? 19 : 16] = '\x7f';
        EXPECT_STREQ(readerOf(farIfd).GetDescription().GetBuffer(), "");
        // Tries each length from nothing to one byte short of the whole; no value is compared, as
        // the reading itself is the test.
        for (std::size_t n = 0; n < bytes.size(); ++n)
            readerOf(bytes.substr(0, n)); // nothing read beyond n (checked under ASan)
    }
}

// Fixes the locale and the time zone before each test, since a short date and a local time vary
// with them. tzset makes the C library take up the new TZ. The settings hold for the whole process
// and stay after the test.
class FormatDateTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
};

TEST_F(FormatDateTime, ShortDateAndMinutesOrNothing)
{
    // February 2004 has 29 days, so the 30th is 1 March, and hour 25 moves it on to 01:00 on 2
    // March. The start of 1970 is time 0 in UTC and gives nothing, like the earlier date and those
    // from 2038 on.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"2004:07:15 10:20:30", "07/15/04 10:20"},
        {"2004:7:15 10:20:30", "07/15/04 10:20"},
        {"2004:02:30 25:00:00", "03/02/04 01:00"}, // normalised by the calendar
        {"1970:02:01 00:00:00", "02/01/70 00:00"},
        {"1970:01:01 00:00:00", ""},
        {"1969:01:01 12:00:00", ""},
        {"2040:01:01 00:00:00", ""},
        {"2038:01:01 00:00:00", ""},
        {"0000:00:00 00:00:00", ""},
        {"", ""},
        {"2004:07:15", ""},
        {"2004                  :07:15 10:20:30", ""}, // separators beyond the scan range
    };
    for (const Case& c : cases) EXPECT_STREQ(TExifReader::FormatDateTime(c.text).GetBuffer(), c.expected) << c.text;
    EXPECT_STREQ(TExifReader::FormatDateTime(nullptr).GetBuffer(), "");
}

// Camera facts as exiftool writes and reads them, in both byte orders.
TEST(TExifReader, AgreesWithExiftool)
{
    const std::string base = Make("exif-base.jpg", "convert -size 32x24 plasma:fractal -seed 5 {}");
    for (const char* order : {"II", "MM"}) {
        const std::string name = std::string("exif-") + order + ".jpg";
        const std::string& file = Make(name,
                                       "cp " + Q(base) +
                                           " {} && exiftool -q -overwrite_original -JFIF:all= "
                                           "-ExifByteOrder=" +
                                           order +
                                           " -Make=Abc -Model='Camera X100' "
                                           "-ImageDescription='Garden, June' -Orientation#=8 -ISO=250 "
                                           "-DateTimeOriginal='2011:03:04 05:06:07' -ExposureTime=1/125 "
                                           "-FNumber=5.6 {}");
        TExifReader exif(file.c_str());
        ASSERT_TRUE(exif.IsValid()) << order;
        // -s3 prints the bare value and -n leaves it unconverted, so the orientation comes as 8
        // and not as words.
        auto tool = [&](const char* tag) { return Output("exiftool -s3 -n -" + std::string(tag) + " " + Q(file)); };
        EXPECT_EQ(exif.GetMaker().GetBuffer(), tool("Make"));
        EXPECT_EQ(exif.GetModel().GetBuffer(), tool("Model"));
        EXPECT_EQ(exif.GetDescription().GetBuffer(), tool("ImageDescription"));
        EXPECT_EQ(std::to_string(exif.GetOrientation()), tool("Orientation"));
        EXPECT_EQ(exif.GetIso().GetBuffer(), tool("ISO"));
        EXPECT_EQ(exif.GetDateTime().GetBuffer(), tool("DateTimeOriginal"));
        // Asked without -n, because the readable form 1/125 is the one the reader returns, not the
        // decimal number. The F-number below is asked the same way.
        EXPECT_EQ(exif.GetShutterSpeed().GetBuffer(), Output("exiftool -s3 -ExposureTime " + Q(file)));
        EXPECT_EQ(exif.GetFNumber().GetBuffer(), "F" + Output("exiftool -s3 -FNumber " + Q(file)));
    }
}

} // namespace
