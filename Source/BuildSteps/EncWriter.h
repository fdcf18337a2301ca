#pragma once
// The ENC writer: what the scheduler's first stages read about one encoded
// part, written into ENC/ENC<n>/ of a VOB working folder from the
// prepacker's index of each stream (the streams are prepacked first when
// their index is missing or stale): enc.list, Video.0.enci (per GOP one
// walk of the prepacker's picture list), AudioM.<k>.enci for MPEG audio,
// and max_br.info. The stream facts the working folder's es.globals needs
// are handed back; the caller writes the INFO files.
#include <cstdint>
#include <string>
#include <vector>

namespace BuildSteps {

struct EncAudio {
    std::string path;
    int type = 0; // working-folder stream type: 2 AC-3, 3 DTS, 5 LPCM, 11 MPEG audio
    int number = 0;
    int rate = 0; // kbit/s (AC-3, DTS)
    int quantisation = 0; // LPCM codes of es.globals
    int frequency = 0;
    int channels = 0;
};

struct EncPartResult {
    bool ntsc = true;
    bool mpeg1 = false;
    int gops = 0;
    std::int64_t videoBytes = 0; // the sizes of Video.0.enci added up
    std::int32_t maxBitRate = 0; // bit/s
    // The first frame of each GOP, counted in coded frames from the
    // stream's start (two field pictures make one frame), and the frames
    // of the whole stream.
    std::vector<std::int64_t> gopFirstFrame;
    std::int64_t frames = 0;
    std::vector<EncAudio> audio;
};

// Writes the part's files; throws std::runtime_error with the prepacker's
// text when a stream cannot be analysed or a file cannot be written.
EncPartResult WriteEncPart(const std::string& workingFolder, int enc, const std::string& video,
                           const std::vector<std::string>& audio);
// The same with the disc's stream number of each audio stream (0 to 7).
EncPartResult WriteEncPart(const std::string& workingFolder, int enc, const std::string& video,
                           const std::vector<std::string>& audio, const std::vector<int>& audioNumbers);

// The INFO files of a one-title folder made of one part: contents.info,
// es.globals and one chain with one program over all GOPs.
void WriteOneTitleInfo(const std::string& workingFolder, const EncPartResult& part);

} // namespace BuildSteps
