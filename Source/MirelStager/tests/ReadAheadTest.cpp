// The read-ahead of the video analysis: whatever the helpers and the ring,
// the consumer gets the file's bytes in order, pieces whole up to the end,
// then nothing; a consumer that stops early does not wait for the rest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "Base/UniqueFd.h"
#include "Base/testing/TempDir.h"
#include "MirelStager/ReadAhead.h"

using MirelStager::ReadAhead;

TEST(ReadAhead, HandsOutTheFileInOrderThenNothing)
{
    TestSupport::TempDir dir;
    constexpr std::size_t kPiece = 16, kStripe = 64;
    for (const std::size_t size : {std::size_t{0}, std::size_t{5}, kPiece, kStripe, 3 * kStripe, 3 * kStripe + kPiece,
                                   7 * kStripe + 37}) {
        std::string content(size, '\0');
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 + i / 251);
        const std::string path = TestSupport::WriteFile(dir / "stream", content);
        for (const unsigned helpers : {0u, 1u, 2u, 3u}) {
            for (const std::size_t slots : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
                const Discaro::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
                ASSERT_TRUE(fd);
                ReadAhead reader(fd.get(), kStripe, slots, helpers);
                std::string seen;
                std::size_t got = 0;
                do {
                    const std::uint8_t* data = reader.Next(kPiece, got);
                    seen.append(reinterpret_cast<const char*>(data), got);
                } while (got == kPiece);
                const std::string where =
                    std::to_string(size) + " bytes, " + std::to_string(helpers) + " helpers, " + std::to_string(slots);
                EXPECT_EQ(content, seen) << where;
                EXPECT_EQ(size % kPiece, got) << where << ": the last piece is the rest, empty when none is left";
                reader.Next(kPiece, got);
                EXPECT_EQ(0u, got) << where;
            }
        }
    }
    // A consumer leaving after its first piece (an analysis refusing the
    // stream) ends the helpers' reading.
    const std::string path = TestSupport::WriteFile(dir / "long", std::string(200 * kStripe, 'x'));
    const Discaro::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ReadAhead reader(fd.get(), kStripe, 2, 2);
    std::size_t got = 0;
    reader.Next(kPiece, got);
    EXPECT_EQ(kPiece, got);
}
