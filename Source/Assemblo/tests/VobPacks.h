#pragma once
// An independent reader of built VOBs, pack by pack: what each VOB (by the
// VOB id its navigation packs carry) holds of pictures and of sound, so that
// a test can hold every VOB's sound against its pictures.
#include <map>
#include <string>
#include <vector>

namespace AssembloTest {

struct VobContents {
    long pictures = 0;
    double frameRate = 0; // the video's sequence header
    long ac3Frames = 0; // 48 kHz frames of 1536 samples, first audio stream
    long lpcmSamples = 0; // per channel, first audio stream
    int lpcmRate = 0;
    double PictureSeconds() const { return frameRate > 0 ? pictures / frameRate : 0; }
    double SoundSeconds() const;
    // The length of one unit of the sound: an AC-3 frame, or a sample.
    double SoundUnit() const;
};

// The files, one VOB stream in order (a set's VOBs may span several), read
// pack by pack: per VOB id, its pictures and its sound. An unreadable file
// or a pack that does not parse is a test failure naming it.
std::map<int, VobContents> ReadVobs(const std::vector<std::string>& files);

// Every title VOB file of every title set of folder's VIDEO_TS: per title
// set number, its VOBs by id.
std::map<int, std::map<int, VobContents>> ReadTitleSets(const std::string& folder);

// What ExpectSoundToTheLastPicture allows; VOBs are named "set:vob".
struct SoundRules {
    std::vector<std::string> silent; // VOBs that hold no sound
    std::vector<std::string> unjudged; // VOBs whose pictures are no measure of their time (a preview's stills)
    // How much shorter than its pictures a VOB's sound may be where its
    // sources end first (music that loops whole).
    double shortBy = 0.001;
};

// Each VOB of each title set holds sound for all of its pictures: every
// audio unit that starts before its last picture ends, and none that starts
// after. Failures name the VOB. How many VOBs were judged.
std::size_t ExpectSoundToTheLastPicture(const std::string& folder, const SoundRules& rules = {});

} // namespace AssembloTest
