// The read-ahead of the video analysis: whatever the helpers and the ring,
// the consumer gets the file's bytes in order, pieces whole up to the end,
// then nothing, with the map of their all-zero lines; a consumer that stops
// early does not wait for the rest.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "Base/UniqueFd.h"
#include "Base/testing/TempDir.h"
#include "MirelStager/ReadAhead.h"

using MirelStager::ReadAhead;

TEST(ReadAhead, HandsOutTheFileInOrderThenNothing)
{
    TestSupport::TempDir dir;
    constexpr std::size_t kPiece = 4096, kStripe = 4 * kPiece;
    for (const std::size_t size : {std::size_t{0}, std::size_t{5}, kPiece, kStripe, 3 * kStripe, 3 * kStripe + kPiece,
                                   7 * kStripe + 37}) {
        // Runs of zeros of every length between bytes that are not.
        std::string content(size, '\0');
        for (std::size_t i = 0, run = 1; i < size; i += run, run = run % 300 + 7) content[i] = static_cast<char>(i | 1);
        const std::string path = TestSupport::WriteFile(dir / "stream", content);
        for (const unsigned helpers : {0u, 1u, 2u, 3u}) {
            for (const std::size_t slots : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
                const Discaro::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
                ASSERT_TRUE(fd);
                ReadAhead reader(fd.get(), kStripe, slots, helpers);
                const std::string where =
                    std::to_string(size) + " bytes, " + std::to_string(helpers) + " helpers, " + std::to_string(slots);
                std::string seen;
                std::size_t got = 0;
                const std::uint64_t* zeroLines = nullptr;
                do {
                    const std::uint8_t* data = reader.Next(kPiece, got, zeroLines);
                    ASSERT_EQ(helpers == 0, zeroLines == nullptr) << where;
                    for (std::size_t line = 0; zeroLines && line < kPiece / 64; ++line) {
                        const bool zero = (line + 1) * 64 <= got &&
                            std::all_of(data + line * 64, data + (line + 1) * 64, [](std::uint8_t b) { return b == 0; });
                        ASSERT_EQ(zero, ((zeroLines[line / 64] >> (line % 64)) & 1) != 0) << where << ", " << line;
                    }
                    seen.append(reinterpret_cast<const char*>(data), got);
                } while (got == kPiece);
                EXPECT_EQ(content, seen) << where;
                EXPECT_EQ(size % kPiece, got) << where << ": the last piece is the rest, empty when none is left";
                reader.Next(kPiece, got, zeroLines);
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
    const std::uint64_t* zeroLines = nullptr;
    reader.Next(kPiece, got, zeroLines);
    EXPECT_EQ(kPiece, got);
}
