// Two VOBs read on two threads while a third thread opens, sizes and closes
// a third: every pack arrives whole and right (run under TSan too).
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Base/testing/TempDir.h"
#include "EngineFixture.h"

using namespace GlimvueTest;

// The ASSERT lines come before any thread starts, since a failed one returns from the test on the
// spot.
TEST(GlimvueEngineThreads, ReadsWhileAnotherVobOpensAndCloses)
{
    const NavModule nav = Bind("testnav");
    ASSERT_NE(nav.handle, nullptr);
    TestSupport::TempDir dir;
    constexpr std::uint32_t kPacks = 48;
    const std::string folder = WritePreview(
        dir / "p", kPacks, {{"vts_01_1", PackTable(kPacks)}, {"vts_01_2", PackTable(kPacks)}, {"vts_01_3", PackTable(8)}});
    ASSERT_TRUE(OpenEngine(folder)->IsInstalled());
    std::vector<std::string> expected;
    for (std::uint32_t p = 0; p < kPacks; ++p) expected.push_back(ServedPack(p, p * 100));

    // The threads just count faults here; the total is read once, after the joins.
    std::atomic<int> wrong{0};
    const auto reader = [&](const std::string& vob) {
        for (int round = 0; round < 20; ++round) {
            const int fd = nav.open(vob.c_str(), O_RDONLY);
            if (fd < 0) {
                ++wrong;
                return;
            }
            // Room for five packs: when reads fill it, 48 packs come as nine reads of five, one of
            // three, then 0.
            std::string buffer(5 * 2048, '\0');
            std::uint32_t pack = 0;
            for (;;) {
                const ssize_t got = nav.read(fd, buffer.data(), buffer.size());
                if (got <= 0) break;
                // pack runs on across reads, so it numbers packs within the file, not the buffer.
                // Its bound is tested first because a surplus pack would index past the end of
                // expected.
                for (ssize_t at = 0; at < got; at += 2048, ++pack)
                    if (pack >= kPacks || buffer.compare(static_cast<std::size_t>(at), 2048, expected[pack]) != 0)
                        ++wrong;
            }
            // Catches a file that ended early, also when a read error left the loop.
            if (pack != kPacks) ++wrong;
            nav.close(fd);
        }
    };
    std::thread first(reader, folder + "/vts_01_1.vob");
    std::thread second(reader, folder + "/vts_01_2.vob");
    std::thread third([&] {
        const std::string vob = folder + "/vts_01_3.vob";
        for (int round = 0; round < 200; ++round) {
            struct stat st {};
            if (nav.stat(vob.c_str(), &st) != 0 || st.st_size != 8 * 2048) ++wrong;
            const int fd = nav.open(vob.c_str(), O_RDONLY);
            char pack[2048];
            if (fd < 0 || nav.read(fd, pack, sizeof pack) != 2048) ++wrong;
            nav.close(fd);
        }
    });
    // A std::thread destroyed while joinable terminates the program, and the lambdas hold locals
    // by reference, so all three are joined before the test can end.
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(wrong.load(), 0);
    Glimvue::DestroyEngine();
}
