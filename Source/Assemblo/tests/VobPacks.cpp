/*
 * Splits DVD VOB files into 2048-byte packs and weighs the playing time of each VOB's sound
 * against that of its pictures. ReadTitleSets gathers a folder's title VOB files per set and hands
 * them, sorted, to ReadVobs, which joins the payload bytes of each VOB id before counting pictures
 * and AC-3 frames, since both may straddle packs. ExpectSoundToTheLastPicture then applies the
 * caller's rules to those counts. Parse errors and mismatches are recorded as non-fatal gtest
 * failures, so a caller still gets a result back.
 */
#include "VobPacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace AssembloTest {

namespace {

constexpr std::size_t kPack = 2048;
constexpr double kAc3Frame = 1536.0 / 48000.0;

// The bytes of one VOB's streams as its packs carry them.
struct VobBytes {
    // Raw elementary stream bytes, kept whole until all files are read. LPCM needs no frame
    // search, so its samples are summed pack by pack instead.
    std::string video, ac3;
    long lpcmSamples = 0;
    int lpcmRate = 0;
};

unsigned Be16(const unsigned char* p)
{
    return static_cast<unsigned>(p[0]) << 8 | p[1];
}

// Counts picture start codes (00 00 01 00). The rate comes from the first sequence header (B3)
// with a known code: 3 is 25, 4 is 30000/1001; any other leaves it 0, and PictureSeconds then
// gives 0.
long Pictures(const std::string& video, double& rate)
{
    long pictures = 0;
    // The explicit length 3 keeps the zero bytes in the pattern. The 8-byte bound makes video[at +
    // 7] readable, so a start code in the last 7 bytes is not counted.
    for (std::size_t at = video.find(std::string("\0\0\1", 3)); at != std::string::npos && at + 8 <= video.size();
         at = video.find(std::string("\0\0\1", 3), at + 3)) {
        const auto code = static_cast<unsigned char>(video[at + 3]);
        if (code == 0x00) ++pictures;
        if (code == 0xB3 && rate == 0) {
            const int frameRateCode = static_cast<unsigned char>(video[at + 7]) & 15;
            rate = frameRateCode == 3 ? 25.0 : frameRateCode == 4 ? 30000.0 / 1001.0 : 0.0;
        }
    }
    return pictures;
}

// Whole 48 kHz AC-3 frames, each found by its sync word and its size code.
long Ac3Frames(const std::string& ac3, const std::string& where)
{
    // Frame length in 16-bit words by size code at 48 kHz: code 20 gives 384 words, so 768 bytes.
    static const int kWords[38] = {64,  64,  80,  80,  96,  96,  112, 112, 128,  128,  160,  160,  192,
                                   192, 224, 224, 256, 256, 320, 320, 384, 384,  448,  448,  512,  512,
                                   640, 640, 768, 768, 896, 896, 1024, 1024, 1152, 1152, 1280, 1280};
    long frames = 0;
    std::size_t at = 0;
    while (at + 5 <= ac3.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(ac3.data() + at);
        if (p[0] != 0x0B || p[1] != 0x77 || (p[4] >> 6) != 0 || (p[4] & 63) >= 38) {
            ADD_FAILURE() << where << ": no 48 kHz AC-3 frame at byte " << at << " of its sound";
            return frames;
        }
        const std::size_t size = 2u * static_cast<std::size_t>(kWords[p[4] & 63]);
        // A frame cut off by the end of the stream is neither counted nor reported.
        if (at + size > ac3.size()) break;
        ++frames;
        at += size;
    }
    return frames;
}

} // namespace

double VobContents::SoundSeconds() const
{
    return ac3Frames * kAc3Frame + (lpcmRate > 0 ? static_cast<double>(lpcmSamples) / lpcmRate : 0.0);
}

double VobContents::SoundUnit() const
{
    // LPCM goes in units of a 600th of a second at most.
    return ac3Frames > 0 ? kAc3Frame : 1.0 / 600.0;
}

std::map<int, VobContents> ReadVobs(const std::vector<std::string>& files)
{
    std::map<int, VobBytes> vobs;
    // Lives outside the file loop because a VOB may continue in the next file. Packets met before
    // any navigation pack land under id 0.
    int vob = 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file of the wrong size is skipped and the rest are still read, whereas a malformed
        // pack below discards the whole result.
        if (bytes.empty() || bytes.size() % kPack != 0) {
            ADD_FAILURE() << file << ": not whole packs (" << bytes.size() << " bytes)";
            continue;
        }
        for (std::size_t offset = 0; offset < bytes.size(); offset += kPack) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
            if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA || (p[4] >> 6) != 1) {
                ADD_FAILURE() << file << ": no MPEG-2 pack header at byte " << offset;
                return {};
            }
            // The pack header is 14 bytes plus the stuffing count in the low three bits of its
            // last byte.
            std::size_t i = 14 + (p[13] & 7);
            while (i + 6 <= kPack && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
                const unsigned id = p[i + 3];
                const std::size_t length = Be16(p + i + 4);
                const unsigned char* body = p + i + 6;
                if (i + 6 + length > kPack) {
                    ADD_FAILURE() << file << ": a packet runs past its pack at byte " << offset + i;
                    return {};
                }
                // The navigation pack's DSI names the VOB.
                if (id == 0xBF && length > 27 && body[0] == 0x01) vob = static_cast<int>(Be16(body + 1 + 24));
                if ((id == 0xE0 || id == 0xBD) && length > 3) {
                    // Three fixed bytes, the last giving the length of the optional fields:
                    // body[2] of 10 puts the payload at byte 13. The clamp below keeps an
                    // oversized header from wrapping size around.
                    const std::size_t header = 3u + body[2];
                    const unsigned char* payload = body + header;
                    const std::size_t size = length > header ? length - header : 0;
                    VobBytes& v = vobs[vob];
                    if (id == 0xE0) {
                        v.video.append(reinterpret_cast<const char*>(payload), size);
                    } else if (size > 4 && payload[0] == 0x80) {
                        // Substream 0x80 is the first AC-3 track; its 4-byte head would break the
                        // frame chain if it stayed in.
                        v.ac3.append(reinterpret_cast<const char*>(payload + 4), size - 4);
                    } else if (size > 7 && payload[0] == 0xA0) {
                        const int bits = 16 + 4 * (payload[5] >> 6);
                        const int channels = (payload[5] & 7) + 1;
                        v.lpcmRate = (payload[5] >> 4 & 3) == 1 ? 96000 : 48000;
                        // After the 7-byte head, 2000 bytes of 16-bit stereo make 2000 * 8 / 32 =
                        // 500 samples per channel.
                        v.lpcmSamples += static_cast<long>((size - 7) * 8 / static_cast<std::size_t>(bits * channels));
                    }
                }
                i += 6 + length;
            }
        }
    }
    std::map<int, VobContents> out;
    for (const auto& [id, v] : vobs) {
        VobContents& c = out[id];
        c.pictures = Pictures(v.video, c.frameRate);
        c.ac3Frames = Ac3Frames(v.ac3, "VOB " + std::to_string(id));
        c.lpcmSamples = v.lpcmSamples;
        c.lpcmRate = v.lpcmRate;
    }
    return out;
}

std::map<int, std::map<int, VobContents>> ReadTitleSets(const std::string& folder)
{
    std::map<int, std::vector<std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/VIDEO_TS")) {
        const std::string name = entry.path().filename();
        int set = 0, part = 0;
        char end = 0;
        // Part 0 is the set's menu VOB, so only parts from 1 up are taken.
        if (std::sscanf(name.c_str(), "VTS_%2d_%d.VO%c", &set, &part, &end) == 3 && end == 'B' && part >= 1)
            files[set].push_back(entry.path());
    }
    std::map<int, std::map<int, VobContents>> sets;
    for (auto& [set, paths] : files) {
        // Directory order is unspecified, and ReadVobs needs the parts in stream order.
        std::sort(paths.begin(), paths.end());
        sets[set] = ReadVobs(paths);
    }
    return sets;
}

std::size_t ExpectSoundToTheLastPicture(const std::string& folder, const SoundRules& rules)
{
    const auto named = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    std::size_t judged = 0;
    for (const auto& [set, vobs] : ReadTitleSets(folder)) {
        for (const auto& [id, c] : vobs) {
            const std::string name = std::to_string(set) + ":" + std::to_string(id);
            if (named(rules.unjudged, name)) continue;
            SCOPED_TRACE(folder + " title set " + std::to_string(set) + " VOB " + std::to_string(id) + ": " +
                         std::to_string(c.pictures) + " pictures, " + std::to_string(c.ac3Frames) + " AC-3 frames, " +
                         std::to_string(c.lpcmSamples) + " LPCM samples");
            // Silent VOBs count as judged too; unjudged ones have already been skipped.
            ++judged;
            EXPECT_GT(c.pictures, 0);
            if (named(rules.silent, name)) {
                EXPECT_EQ(0.0, c.SoundSeconds());
                continue;
            }
            // Every unit that starts before the last picture ends, and no
            // more.
            EXPECT_GE(c.SoundSeconds(), c.PictureSeconds() - rules.shortBy);
            // With 360 pictures at 29.97 (12.012 s) and the default shortBy, 376 AC-3 frames
            // (12.032 s) pass, while 375 (12.000 s) are too few and 377 (12.064 s) too many.
            EXPECT_LT(c.SoundSeconds(), c.PictureSeconds() + c.SoundUnit() + 0.001);
        }
    }
    return judged;
}

} // namespace AssembloTest
