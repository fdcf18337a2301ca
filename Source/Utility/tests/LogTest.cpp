#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>

#include "Utility/FileLogHook.h"
#include "Utility/LDebug.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "Utility/TempFolder.h"

using namespace Varnis;
using namespace SettingsTest;

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Decodes UTF-16LE; false when a unit is not ASCII (every test line is).
bool AsciiFromUtf16(const std::string& bytes, std::string& text)
{
    if (bytes.size() % 2) return false;
    text.clear();
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        if (bytes[i + 1] != 0 || static_cast<unsigned char>(bytes[i]) > 0x7F) return false;
        text.push_back(bytes[i]);
    }
    return true;
}

std::string ThreadHex()
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(syscall(SYS_gettid)));
    return buf;
}

class LogTest : public ::testing::Test {
protected:
    ScopedHives hives;
    std::string file = hives.root + "/debug.txt";
    LString path = LString(Utf8ToUtf16(file));
};

} // namespace

TEST_F(LogTest, ALineIsTickThreadAndMessageInUtf16WithCrLf)
{
    LDebug2File(path, u"Delete file succeeded. (%s)\n", u"/work/a.mpg");
    const std::string bytes = ReadBytes(file);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_NE(bytes.substr(0, 2), std::string("\xFF\xFE", 2)); // no byte-order mark
    std::string text;
    ASSERT_TRUE(AsciiFromUtf16(bytes, text));
    EXPECT_TRUE(std::regex_match(
        text, std::regex("[ ]*[0-9]+: " + ThreadHex() + ": Delete file succeeded\\. \\(/work/a\\.mpg\\)\r\n")))
        << text;
    EXPECT_EQ(text.find(": "), 10u); // the tick fills ten columns
}

TEST_F(LogTest, LineEndsAreWrittenAsCrLfOnce)
{
    struct Case {
        const char16_t* format;
        const char* expected; // message part of the file
    };
    const Case cases[] = {
        {u"a\r\n", "a\r\n"},
        {u"a\nb\n", "a\r\nb\r\n"},
        {u"\n", "\r\n"},
        {u"no end", "no end"},
    };
    for (const Case& c : cases) {
        std::remove(file.c_str());
        LDebug2File(path, c.format);
        std::string text;
        ASSERT_TRUE(AsciiFromUtf16(ReadBytes(file), text));
        EXPECT_EQ(text.substr(22), c.expected);
    }
    // Without "\n" the next line continues the same text line.
    LDebug2File(path, u"more\n");
    std::string text;
    ASSERT_TRUE(AsciiFromUtf16(ReadBytes(file), text));
    EXPECT_TRUE(std::regex_match(text, std::regex(".{22}no end.{22}more\r\n")));
}

TEST_F(LogTest, LongMessagesAreCutAt1023Units)
{
    const std::u16string longText(2000, u'x');
    LDebug2File(path, u"%s\n", longText.c_str());
    std::string text;
    ASSERT_TRUE(AsciiFromUtf16(ReadBytes(file), text));
    EXPECT_EQ(text.size(), 22u + 1023u); // the cut also drops the line end
    EXPECT_EQ(text.find_first_not_of('x', 22), std::string::npos);
}

TEST_F(LogTest, ConcurrentLinesStayWhole)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) LDebug2File(path, u"thread %d line %d of a longer text\n", t, i);
        });
    }
    for (auto& th : threads) th.join();
    std::string text;
    ASSERT_TRUE(AsciiFromUtf16(ReadBytes(file), text));
    const std::regex line("[ 0-9]{10}: [0-9A-F]{8}: thread [0-3] line [0-9]+ of a longer text\r");
    std::size_t count = 0, start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line));
        start = end + 1;
        ++count;
    }
    EXPECT_EQ(count, 400u);
    EXPECT_EQ(start, text.size());
}

TEST_F(LogTest, DebugOutputGoesToStandardError)
{
    ::testing::internal::CaptureStderr();
    LDebugOut(u"value %d\n", 42);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(err, std::regex("[ 0-9]{10}: [0-9A-F]{8}: value 42\n"))) << err;
}

TEST(ApplicationLog, WritesToQdplogAndReceivesFileFailures)
{
    EXPECT_FRESH_PROCESS([](ScopedHives& hives) {
        // Before the settings or the log are used, a file failure creates neither.
        LogFileFailure(LString(u"unheard\r\n"));
        CHILD_CHECK(!std::filesystem::exists(hives.tmp + "/QDPLOG.txt"));
        CHILD_CHECK(!std::filesystem::exists(Discaro::Registry::HiveFile(Discaro::Registry::Hive::CurrentUser)));
        LFILE_LOG(u"first %d\n", 1);
        LogFileFailure(LString(u"CreateFile to '/x' failed. cause : No such file or directory\r\n"));
        std::string text;
        CHILD_CHECK(AsciiFromUtf16(ReadBytes(hives.tmp + "/QDPLOG.txt"), text));
        CHILD_CHECK(std::regex_match(
            text,
            std::regex("[ 0-9]{10}: [0-9A-F]{8}: first 1\r\n"
                       "[ 0-9]{10}: [0-9A-F]{8}: CreateFile to '/x' failed\\. cause : No such file or directory\r\n")));
        return true;
    });
}

TEST(ApplicationLog, StaysOffWhenThereWasNoLogFileAtTheFirstLine)
{
    EXPECT_FRESH_PROCESS([](ScopedHives& hives) {
        // A temporary folder where no file can be made: no log file. As root,
        // an ordinary user is needed for that; it works in a child so that
        // this process can still clean up.
        CHILD_CHECK(chmod(hives.root.c_str(), 0755) == 0);
        if (geteuid() == 0) {
            CHILD_CHECK(chown(hives.tmp.c_str(), 65534, 65534) == 0);
            for (const char* sub : {"/user", "/machine"}) {
                std::filesystem::create_directories(hives.root + sub);
                CHILD_CHECK(chown((hives.root + sub).c_str(), 65534, 65534) == 0);
            }
        }
        return InChild([&] {
            if (geteuid() == 0) CHILD_CHECK(setgid(65534) == 0 && setuid(65534) == 0);
            CHILD_CHECK(chmod(hives.tmp.c_str(), 0500) == 0);
            LFILE_LOG(u"lost\n");
            CHILD_CHECK(LUnique::GetInstance()->GetLogFile() == nullptr);
            // A log file made later is not used.
            CHILD_CHECK(chmod(hives.tmp.c_str(), 0700) == 0);
            std::ofstream(hives.tmp + "/QDPLOG.txt").flush();
            LFILE_LOG(u"also lost\n");
            CHILD_CHECK(std::filesystem::exists(hives.tmp + "/QDPLOG.txt"));
            CHILD_CHECK(ReadBytes(hives.tmp + "/QDPLOG.txt").empty());
            return true;
        });
    });
}

// Another user may plant names in a temporary folder before the log is
// made: a link must not carry the lines into another file, nor a pipe hold
// the program; and a log made here is readable by its user only.
TEST(ApplicationLog, PlantedNamesAreNeverWrittenThrough)
{
    EXPECT_FRESH_PROCESS([](ScopedHives& hives) {
        const std::string victim = hives.root + "/victim.txt";
        std::ofstream(victim) << "keep";
        CHILD_CHECK(symlink(victim.c_str(), (hives.tmp + "/QDPLOG.txt").c_str()) == 0);
        LFILE_LOG(u"through the link\n");
        CHILD_CHECK(ReadBytes(victim) == "keep");

        const std::string pipe = hives.root + "/pipe.txt";
        CHILD_CHECK(mkfifo(pipe.c_str(), 0600) == 0);
        const std::string link = hives.root + "/link.txt";
        CHILD_CHECK(symlink(victim.c_str(), link.c_str()) == 0);
        for (const std::string& planted : {pipe, link}) {
            LDebug2File(LString(Utf8ToUtf16(planted)), u"planted\n");
        }
        CHILD_CHECK(ReadBytes(victim) == "keep");
        return true;
    });
    EXPECT_FRESH_PROCESS([](ScopedHives& hives) {
        LFILE_LOG(u"mine\n");
        LDebug2File(LString(Utf8ToUtf16(hives.root + "/debug.txt")), u"mine\n");
        for (const std::string& made : {hives.tmp + "/QDPLOG.txt", hives.root + "/debug.txt"}) {
            struct stat st;
            CHILD_CHECK(lstat(made.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) == 0600);
        }
        return true;
    });
}

// A temporary folder that others may write to is passed over, whoever owns it.
TEST(TempFolder, TmpdirWritableByOthersIsNotUsed)
{
    ScopedHives hives;
    struct stat before;
    const std::string own = "/tmp/discaro-" + std::to_string(geteuid());
    const bool ownExisted = lstat(own.c_str(), &before) == 0;
    for (mode_t mode : {01777, 0777, 0770, 0720}) {
        ASSERT_EQ(0, chmod(hives.tmp.c_str(), mode));
        LString path;
        ASSERT_TRUE(GetUserTempFolder(path));
        EXPECT_EQ(own + "/", Utf16ToUtf8(path.str())) << std::oct << mode;
    }
    ASSERT_EQ(0, chmod(hives.tmp.c_str(), 0755));
    LString path;
    ASSERT_TRUE(GetUserTempFolder(path));
    EXPECT_EQ(hives.tmp + "/", Utf16ToUtf8(path.str()));
    if (!ownExisted) rmdir(own.c_str());
}

TEST(TempFolder, IsTmpdirWhenItIsOursElseAPrivateFolder)
{
    ScopedHives hives;
    LString path;
    ASSERT_TRUE(GetUserTempFolder(path));
    EXPECT_EQ(Utf16ToUtf8(path.str()), hives.tmp + "/");

    // A TMPDIR of someone else is not used.
    EXPECT_TRUE(InChild([&] {
        CHILD_CHECK(chmod(hives.root.c_str(), 0755) == 0);
        if (geteuid() == 0) {
            CHILD_CHECK(setgid(65534) == 0 && setuid(65534) == 0);
        } else {
            return true; // cannot make a folder of another user here
        }
        ScopedEnv tmpdir("TMPDIR", hives.tmp); // owned by root
        LString fallback;
        CHILD_CHECK(GetUserTempFolder(fallback));
        const std::string own = "/tmp/discaro-65534";
        CHILD_CHECK(Utf16ToUtf8(fallback.str()) == own + "/");
        struct stat st;
        CHILD_CHECK(lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 &&
                    st.st_uid == 65534);
        std::filesystem::remove(own);
        return true;
    }));
}
