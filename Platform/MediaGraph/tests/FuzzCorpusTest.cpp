// The fuzz target's entry over a small corpus made from the test media (cut
// short, stomped, or noise, under every splitter's format list), so that what
// the fuzzer once found stays fixed in every ordinary run.
#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(FuzzCorpus, EveryInputRunsThroughTheBridgeAndDecoders)
{
    for (const char* file : {"pal.dv", "type2.avi", "program.mpg", "system.mpg", "tone.wav", "tone.mp3"}) {
        const std::string bytes = MediaTest::ReadAll(MediaTest::Media::Get().Path(file));
        ASSERT_FALSE(bytes.empty()) << file;
        std::uint32_t seed = 31;
        std::string stomped = bytes.substr(0, 200000);
        for (std::size_t i = 16; i < stomped.size(); i += 733)
            stomped[i] = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
        for (int selector = 0; selector < 5; ++selector) {
            for (const std::string& body : {bytes.substr(0, 4096), bytes.substr(0, 150000), stomped}) {
                std::string input(1, static_cast<char>(selector));
                input += body;
                LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
            }
        }
    }
}

} // namespace
