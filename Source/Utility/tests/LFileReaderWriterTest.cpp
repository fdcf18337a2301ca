/*
 * Tests the file reader and writer on real files, pipes and a device. Failures come back as false
 * or a count of zero, not as exceptions, and calls on a handler that is not open do nothing. The
 * two also exclude each other: several readers may hold a file together, but a writer needs it
 * alone. Opening to write empties the file, though only once access is granted.
 */
#include "Utility/LFileReader.h"
#include "Utility/LFileWriter.h"

#include <gtest/gtest.h>

#include "Utility/testing/FileTestSupport.h"

using namespace Varnis;
using namespace FileTest;

namespace {
std::u16string U(const std::string& path)
{
    return Utf8ToUtf16(path);
}
} // namespace

TEST(LFileReaderWriter, NeverOpenedHandlersDoNothing)
{
    TempDir dir;
    LFileReader reader;
    LFileWriter writer;
    char buffer[4];
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0u);
    // The cast picks one of two Seek overloads; a plain 0 would be ambiguous between the signed
    // 64-bit and the unsigned 32-bit form.
    EXPECT_FALSE(reader.Seek(std::int64_t{0}));
    EXPECT_FALSE(writer.Write("abc", 3));
    EXPECT_FALSE(writer.SetSize(1));
    EXPECT_FALSE(reader.Open(U(dir / "missing").c_str()));
    EXPECT_FALSE(reader.Open(U(dir.path()).c_str()));
    // The writer creates a missing file, but not a missing folder on the way to it.
    EXPECT_FALSE(writer.Open(U(dir / "no/folder").c_str()));
    // Equality with the end iterator means that the folder is still empty, so the failed opens
    // created nothing.
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator());
}

TEST(LFileReaderWriter, PipesWithNoPeerDoNotHoldTheOpen)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    LFileWriter writer;
    EXPECT_FALSE(writer.Open(U(dir / "pipe").c_str())); // no reader: refused at once
    LFileReader reader;
    ASSERT_TRUE(reader.Open(U(dir / "pipe").c_str()));
    char buffer[4];
    EXPECT_EQ(reader.Read(buffer, sizeof buffer), 0u); // no writer: end of data
}

TEST(LFileReaderWriter, WriterEmptiesSizesAndRewindsReaderReads)
{
    TempDir dir;
    WriteFile(dir / "f", "old content that goes");
    LFileWriter writer;
    ASSERT_TRUE(writer.Open(LFile(dir.L("f"))));
    EXPECT_EQ(ReadFile(dir / "f"), "");
    EXPECT_TRUE(writer.Write("0123456789", 10));
    EXPECT_TRUE(writer.Write("", 0));
    // SetSize cuts the ten bytes to "0123" and moves the position to the start, so the next write
    // puts "ab" over "01".
    EXPECT_TRUE(writer.SetSize(4));
    EXPECT_TRUE(writer.Write("ab", 2)); // back at the start
    writer.Close();
    EXPECT_EQ(ReadFile(dir / "f"), "ab23");

    LFileReader reader;
    ASSERT_TRUE(reader.Open(U(dir / "f").c_str()));
    char buffer[8] = {};
    EXPECT_EQ(reader.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "ab2");
    // Only one of the four bytes is left. A short count is not an error, and 0 marks the end.
    EXPECT_EQ(reader.Read(buffer, 8), 1u);
    EXPECT_EQ(reader.Read(buffer, 8), 0u);
    EXPECT_TRUE(reader.Seek(std::uint32_t{1}));
    EXPECT_EQ(reader.Read(buffer, 8), 3u);
    EXPECT_EQ(std::string(buffer, 3), "b23");
    EXPECT_FALSE(reader.Seek(std::int64_t{-1}));
}

TEST(LFileReaderWriter, ReadersShareWritersDoNot)
{
    TempDir dir;
    WriteFile(dir / "f", "data");
    const std::u16string path = U(dir / "f");
    LFileReader first, second;
    LFileWriter writer;
    ASSERT_TRUE(first.Open(path.c_str()));
    EXPECT_TRUE(second.Open(path.c_str()));
    EXPECT_FALSE(writer.Open(path.c_str()));
    EXPECT_EQ(ReadFile(dir / "f"), "data"); // a refused writer empties nothing
    first.Close();
    second.Close();
    ASSERT_TRUE(writer.Open(path.c_str()));
    EXPECT_FALSE(first.Open(path.c_str()));
    writer.Close();
    EXPECT_TRUE(first.Open(path.c_str()));
    // Opening again lets go of the earlier file.
    WriteFile(dir / "g", "other");
    EXPECT_TRUE(first.Open(U(dir / "g").c_str()));
    EXPECT_TRUE(writer.Open(path.c_str()));
}

TEST(LFileReaderWriter, FailedWriteClosesTheWriter)
{
    LFileWriter writer;
    // /dev/full can be opened like a file, but Linux answers writes to it with "no space left".
    ASSERT_TRUE(writer.Open(u"/dev/full"));
    EXPECT_FALSE(writer.Write("x", 1));
    EXPECT_FALSE(writer.Write("x", 1));
    EXPECT_FALSE(writer.SetSize(0));
}

TEST(LFileReaderWriter, SeekBeyondFourGigabytes)
{
    TempDir dir;
    // This offset is 4294967306; cut to 32 bits it would become 10.
    const std::int64_t far = (std::int64_t{1} << 32) + 10;
    LFileWriter writer;
    ASSERT_TRUE(writer.Open(U(dir / "big").c_str()));
    ASSERT_TRUE(writer.SetSize(far + 1)); // sparse
    ASSERT_TRUE(writer.Seek(far));
    ASSERT_TRUE(writer.Write("z", 1));
    writer.Close();
    LFileReader reader;
    ASSERT_TRUE(reader.Open(U(dir / "big").c_str()));
    ASSERT_TRUE(reader.Seek(far));
    char c = 0;
    EXPECT_EQ(reader.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'z');
    // The unsigned overload takes the full 32-bit range: 0xFFFFFFFF is offset 4294967295 and not
    // -1, which would be refused.
    EXPECT_TRUE(reader.Seek(std::uint32_t{0xFFFFFFFFu}));
}
