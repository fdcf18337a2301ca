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
    // The part's frame at which each of its videos' frame 0 lies (before
    // the part's start when the part takes a video from a later GOP on).
    std::vector<std::int64_t> sourceFirstFrame;
    std::vector<std::int64_t> sourceEndFrame; // the part's frame after each video's last
    std::vector<EncAudio> audio;
};

// Writes the part's files; throws std::runtime_error with the prepacker's
// text when a stream cannot be analysed or a file cannot be written.
EncPartResult WriteEncPart(const std::string& workingFolder, int enc, const std::string& video,
                           const std::vector<std::string>& audio);
// The same with the disc's stream number of each audio stream (0 to 7).
EncPartResult WriteEncPart(const std::string& workingFolder, int enc, const std::string& video,
                           const std::vector<std::string>& audio, const std::vector<int>& audioNumbers);

// One stretch of an audio stream of a part: the source's audio from its
// frame sourceIn on plays from the part's frame partIn to partOut (frames
// of the part's video), but not beyond the source's frame sourceOut.
struct AudioPiece {
    std::string source;
    std::int64_t partIn = 0, partOut = 0;
    std::int64_t sourceIn = 0, sourceOut = 0;
    std::size_t video = 0; // the part's video whose start partIn and partOut count from
};

struct EncAudioInput {
    int number = 0; // the disc's stream number, 0 to 7
    std::vector<AudioPiece> pieces;
};

// One sub-picture unit of a part: from its frame start for `frames`
// frames of the part's video.
struct SubPictureUnit {
    std::int64_t start = 0, frames = 0;
    std::vector<std::uint8_t> bytes;
    std::size_t video = 0; // the part's video whose start `start` counts from
};

struct EncSubPictureInput {
    int number = 0; // the disc's stream number, 0 to 31
    std::vector<SubPictureUnit> units; // in time order
};

// The same with each audio stream made of pieces. A stream of one piece
// that plays its source from the start is named as it is; any other is an
// ENC/ENC<n>/<kind>.<number>.adr list of byte ranges of its sources, one
// unit for every unit of the part's time line up to its last piece's end
// (units outside every piece, which no cell plays, are taken from its
// first source's start). Pieces of one stream that give one unit two
// different sources fail.
// Each sub-picture stream becomes ENC/ENC<n>/SubP.<number> (its units one
// after the other) and SubP.<number>.enci.
EncPartResult WriteEncPart(const std::string& workingFolder, int enc, const std::string& video,
                           const std::vector<EncAudioInput>& audio,
                           const std::vector<EncSubPictureInput>& subPictures = {});

// A video of a part: the GOPs of the stream that start from frame `in` up
// to (not including) frame `out`, or all when out is negative.
struct VideoPiece {
    std::string path;
    std::int64_t in = 0, out = -1;
};

// The same with the part's video made of several streams played one after
// the other (alike in TV system and MPEG version): each audio piece and
// sub-picture unit counts its frames from the start of its own video.
EncPartResult WriteEncPartOfVideos(const std::string& workingFolder, int enc, const std::vector<VideoPiece>& videos,
                                   const std::vector<EncAudioInput>& audio,
                                   const std::vector<EncSubPictureInput>& subPictures = {});

// The frames a video stream shows, by the prepacker's index.
std::int64_t ShownFrames(const std::string& video);
// The frames of each of its GOPs.
std::vector<std::int64_t> GopFrameCounts(const std::string& video);

// The audio units (of the scheduler's time line) from a part's frame on:
// the first unit whose start is not before the frame.
std::int64_t FirstUnitAtFrame(std::int64_t frame, bool ntsc, int unitTicks);

// The INFO files of a one-title folder made of one part: contents.info,
// es.globals and one chain with one program over all GOPs.
void WriteOneTitleInfo(const std::string& workingFolder, const EncPartResult& part);

} // namespace BuildSteps
