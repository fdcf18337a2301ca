/*
 * Turns one part's video, audio and sub-picture sources into the text lists of its folder
 * ENC/ENCn, which give picture sizes, byte ranges and unit times, with enc.list naming one stream
 * a line. The video is written first: it creates enc.list and fills the result with the TV system
 * and the frame shift of each source video, and the audio and sub-picture steps need both to place
 * their pieces on the part's time line. Audio is then mapped unit by unit onto that line. The
 * collected EncPartResult is what the caller hands on to have the INFO files of a single title
 * written.
 */
#include "EncWriter.h"
#include "StepFiles.h"

#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "MirelStager/PrePackEngine.h"
#include "MirelStager/PrePackException.h"
#include "MirelStager/PrePackInterfaces.h"

namespace BuildSteps {

namespace {

using File = StepFile;

File Create(const std::string& path)
{
    return CreateStepFile(path);
}

// The prepacker's analysis of one stream, made when its index is missing.
void Analyse(MirelStager::CPrePackEngine& engine, const std::string& path)
{
    // The file must be set and identified before its index is loaded or built. Callers read
    // Kind(), Video() or Audio() after this has returned.
    engine.SetFile(path);
    engine.Identify();
    if (engine.IsPrePacked(path))
        engine.LoadPrePack(path);
    else
        engine.PrePack(nullptr);
}

// The result is the first number of a picture line in Video.0.enci. Header lines there start with
// 0, which is also the answer for a code that is not I, P or B.
int PictureType(std::int32_t code)
{
    switch (code) {
    case E_PICTURE_CODING_TYPE_I_FRAME: return 1;
    case E_PICTURE_CODING_TYPE_P_FRAME: return 2;
    case E_PICTURE_CODING_TYPE_B_FRAME: return 3;
    default: return 0;
    }
}

// Counts whole frames at a nominal rate and drops no numbers, so 5025 frames at 25 give
// 00:03:21:00. NTSC callers pass 30, so the text is a frame count in timecode form and not exact
// clock time.
std::string Timecode(long frames, int rate)
{
    char text[4 * 21]; // room for four longs whatever their values
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld:%02ld", frames / (3600L * rate), frames / (60L * rate) % 60,
                  frames / rate % 60, frames % rate);
    return text;
}

// Paths in enc.list are quoted whatever they hold, while the .adr lists quote a path when it has a
// space or a tab. The path itself is copied unchanged.
std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

} // namespace

// Numbers the audio streams by their place in the list, from 0 up, and leaves the rest to the
// overload that takes explicit numbers.
EncPartResult WriteEncPart(const std::string& folder, int enc, const std::string& video,
                           const std::vector<std::string>& audio)
{
    std::vector<int> numbers;
    for (std::size_t i = 0; i < audio.size(); ++i) numbers.push_back(static_cast<int>(i));
    return WriteEncPart(folder, enc, video, audio, numbers);
}

namespace {

// What the part's files need to know of one audio file.
struct AudioSource {
    // The facts are copied into EncPartResult for es.globals. The other fields serve to place
    // units in time and in the file: unit n starts at dataOffset + n * stride.
    EncAudio facts;
    int unitTicks = 0; // 90 kHz ticks of one unit of the scheduler
    std::uint64_t stride = 0; // bytes of one unit in the file
    std::uint32_t unitBytes = 0; // bytes of one unit on the disc (MPEG audio)
    std::int64_t units = 0; // whole units in the file
    std::uint64_t dataOffset = 0; // where the first unit starts
    long long ticks = 0; // the whole stream
};

// Copies everything needed out of the engine, since the engine ends with this call. The type
// numbers set here (2, 3, 5 and 11) are also the first column of the stream's line in enc.list.
AudioSource AnalyseAudio(const std::string& path)
{
    // A stream's parameters stay with its engine: one per stream.
    MirelStager::CPrePackEngine engine;
    Analyse(engine, path);
    AudioSource s;
    s.facts.path = path;
    MirelStager::CAudioIPF& au = engine.Audio();
    const auto& header = au.Header();
    const long frames = static_cast<long>(header.frameCount.value);
    s.dataOffset = header.startOffset.value;
    s.unitBytes = header.bytesPerFrame.value;
    // Padding counts in the step from one unit to the next but not in unitBytes, so the two can
    // differ. The LPCM case below replaces both.
    s.stride = static_cast<std::uint64_t>(header.bytesPerFrame.value) + header.paddingSize.value;
    s.units = frames;
    switch (engine.Kind()) {
    case MirelStager::StreamKind::AC3:
        s.facts.type = 2;
        s.facts.rate = static_cast<int>(header.bitRate.value);
        // An AC-3 frame holds 1536 samples, and at 48 kHz 1536 * 90000 / 48000 = 2880 ticks. In
        // the same way the 512 samples of a DTS frame give 960, and the 1152 of an MPEG audio
        // frame give 2160.
        s.unitTicks = 2880;
        s.ticks = frames * 2880LL;
        break;
    case MirelStager::StreamKind::DTS: {
        s.facts.type = 3;
        std::int32_t stored = 0;
        s.facts.rate = au.GetDVDBitRate(stored);
        s.unitTicks = 960;
        s.ticks = frames * 960LL;
        break;
    }
    case MirelStager::StreamKind::LPCM: {
        s.facts.type = 5;
        const int q = au.GetSampleQuantisation();
        // Sample size is kept as a code: 0 for 16 bits, 1 for 20 and 2 for 24. The byte formula
        // below relies on that order, and on the frequency code and the channel count less one.
        s.facts.quantisation = q == E_SAMPLE_QUANTISATION_24 ? 2 : q == E_SAMPLE_QUANTISATION_20 ? 1 : 0;
        s.facts.frequency = au.GetSampleRateAsInt() == 96000 ? 1 : 0;
        s.facts.channels = au.GetNumberChannels() - 1;
        // The length comes from the file's own sample frames, before the unit is set to 150 ticks.
        // Multiplying first keeps the division from losing a fraction at each frame.
        s.ticks = frames * au.GetSamplesPerFrame() * 90000LL / au.GetSampleRateAsInt();
        // The scheduler's LPCM units last 150 ticks whatever the sample
        // frame: their bytes are the file's bytes of that time.
        s.unitTicks = 150;
        // 16-bit stereo at 48 kHz gives (0 + 4) * 1 * 2 * 40 = 320 bytes, which is 80 samples of 4
        // bytes in 150 ticks. 24-bit stereo at 96 kHz gives 6 * 2 * 2 * 40 = 960.
        s.unitBytes = static_cast<std::uint32_t>((s.facts.quantisation + 4) * (s.facts.frequency + 1) *
                                                 (s.facts.channels + 1) * 40);
        s.stride = s.unitBytes;
        // The division rounds down, so bytes at the end that do not fill a unit are not counted:
        // 1000 bytes at 320 a unit are 3 units.
        s.units = static_cast<std::int64_t>(header.totalRawSize.value / s.stride);
        // The bit generator counts a WAVE file's bytes from its data chunk.
        s.dataOffset = 0;
        break;
    }
    case MirelStager::StreamKind::MpegAudio:
        s.facts.type = 11;
        s.unitTicks = 2160;
        s.ticks = frames * 2160LL;
        break;
    default: throw std::runtime_error("not an audio stream: " + path);
    }
    return s;
}

// Gives the stem of the .adr file's name. The default stands for type 11, the one other type
// AnalyseAudio returns, and matches the stem of the .enci file WriteAudioLine makes.
const char* KindName(int type)
{
    switch (type) {
    case 2: return "AC3";
    case 3: return "DTS";
    case 5: return "LPCM";
    default: return "AudioM";
    }
}

// Video.0.enci and max_br.info of the part, its videos one after the
// other; then enc.list begins with the video's line. Several videos are
// named through Video.0.adr, the byte ranges of the GOPs the part takes.
File WriteVideo(const std::string& dir, const std::vector<VideoPiece>& videos, EncPartResult& result)
{
    if (videos.empty()) throw std::runtime_error("no video stream");
    File enci = Create(dir + "/Video.0.enci");
    // Time is counted in fields because a picture may be a single field; frames are derived by
    // halving.
    std::int64_t fields = 0; // of the part
    struct Range {
        std::int64_t offset = 0, bytes = 0;
    };
    std::vector<Range> ranges;
    for (std::size_t k = 0; k < videos.size(); ++k) {
        const std::string& video = videos[k].path;
        MirelStager::CPrePackEngine engine;
        Analyse(engine, video);
        if (engine.Kind() != MirelStager::StreamKind::MpegVideo) throw std::runtime_error("not MPEG video: " + video);
        MirelStager::CVideoIPF& v = engine.Video();
        const bool ntsc = v.GetTVSystem() != E_TV_SYSTEM_625_PAL;
        const bool mpeg1 = v.GetVideoType() == 1;
        // The first video settles the TV system and the coding for the part, and any later one
        // must agree, since the result has room for one value of each.
        if (k == 0) {
            result.ntsc = ntsc;
            result.mpeg1 = mpeg1;
        } else if (ntsc != result.ntsc || mpeg1 != result.mpeg1) {
            throw std::runtime_error(video + " is not coded like " + videos.front().path);
        }
        result.maxBitRate = std::max(result.maxBitRate, engine.GetMaxBitRate());
        // A video always starts on a frame of the part.
        fields = (fields + 1) / 2 * 2;
        // These two count from the start of the source file over every GOP walked, taken or not.
        // They tell at which frame and at which byte the first taken GOP begins.
        std::int64_t sourceFields = 0;
        std::int64_t sourceBytes = 0;
        bool started = false;
        Range range;
        // One walk of the picture list per GOP: the GOP line carries the
        // header bytes before the first picture.
        for (std::int32_t g = 0; g < v.GetNumberGop(); ++g) {
            // The engine's cursor is moved up to GOP g before its pictures are listed.
            while (v.GopCursor() < g) {
                bool last = false;
                v.NextGop(last);
            }
            bool end = false;
            bool sequenceHeader = false;
            v.GetListOfPict(video, end, sequenceHeader);
            if (end) break;
            const std::int64_t gopFrame = sourceFields / 2;
            // A GOP is taken or left whole, by the frame it starts on; a negative out means up to
            // the end. With GOPs of 15 frames, in 15 and out 40, the GOPs at 15 and 30 are taken,
            // so the piece runs on to frame 44.
            const bool take = gopFrame >= videos[k].in && (videos[k].out < 0 || gopFrame < videos[k].out);
            if (take && !started) {
                started = true;
                range.offset = sourceBytes;
                // The stored value is the shift from source frames to part frames. If the part has
                // 300 frames so far and the first GOP taken starts at source frame 15, the shift
                // is 285, and source frame 15 lands on 300.
                result.sourceFirstFrame.push_back(fields / 2 - gopFrame);
            }
            MirelStager::CVideoIPF::PictureEntry entry{};
            std::int32_t picture = 0;
            bool headerLine = false;
            if (take) result.gopFirstFrame.push_back(fields / 2);
            while (v.GetNextPict(entry)) {
                // Sizes of header entries and of skipped pictures must be added too, or the byte
                // offset of the first taken GOP would come out too small.
                sourceBytes += entry.size;
                if (take) range.bytes += entry.size;
                if (entry.type == 0) {
                    if (take) std::fprintf(enci.get(), "0 %u 0 0 -\n", entry.size);
                    headerLine = true;
                    continue;
                }
                // When a GOP's list starts with a picture and no header entry, an empty header
                // line is written, so that each taken GOP opens with a line of type 0.
                if (!headerLine && take) std::fputs("0 0 0 0 -\n", enci.get());
                headerLine = true;
                // The index counts pictures alone; header entries have left the loop body by now
                // and do not advance it.
                const std::int32_t structure = v.GetPictureStructure(g, picture++);
                const bool field = structure == E_PICTURE_STRUCTURE_TOP || structure == E_PICTURE_STRUCTURE_BOTTOM;
                // The fourth column is -1 for a field picture, 1 for a frame picture with its
                // repeat flag set and 0 for any other frame picture.
                const int repeat = field ? -1 : (entry.rff == E_RFF_YES ? 1 : 0);
                sourceFields += field ? 1 : 2;
                // Skipped GOPs are walked as far as this so that the source position stays right,
                // but they add nothing to the part.
                if (!take) continue;
                fields += field ? 1 : 2;
                std::fprintf(enci.get(), "%d %u 0 %d -\n", PictureType(entry.type), entry.size, repeat);
            }
            if (take) ++result.gops;
        }
        // Reached when no GOP starts within the piece's range, for instance when in lies past the
        // last GOP. Without a start there would be no shift for the audio and sub-pictures of this
        // video.
        if (!started) throw std::runtime_error(video + " has no GOP from frame " + std::to_string(videos[k].in));
        result.videoBytes += range.bytes;
        ranges.push_back(range);
        // The end is in frames of the part, unlike sourceFirstFrame, which holds a shift.
        result.sourceEndFrame.push_back(fields / 2);
    }
    result.frames = fields / 2;
    File rates = Create(dir + "/max_br.info");
    std::fprintf(rates.get(), "%ld\n", static_cast<long>(result.maxBitRate));
    std::string path = videos.front().path;
    // A single video taken from its first byte can be named directly. Otherwise enc.list names the
    // .adr file, which has one line per video: offset, byte count and path.
    if (videos.size() > 1 || ranges.front().offset != 0) {
        path = dir + "/Video.0.adr";
        File list = Create(path);
        for (std::size_t k = 0; k < videos.size(); ++k) {
            const std::string& name = videos[k].path;
            std::fprintf(list.get(), "%lld %lld %s\n", static_cast<long long>(ranges[k].offset),
                         static_cast<long long>(ranges[k].bytes),
                         name.find_first_of(" \t") == std::string::npos ? name.c_str() : Quoted(name).c_str());
        }
    }
    // The file is returned open, and the caller owns it: the audio and sub-picture lines are added
    // behind the video's line.
    File list = Create(dir + "/enc.list");
    std::fprintf(list.get(), "0 0 %s\n", Quoted(path).c_str());
    return list;
}

// The enc.list line of a stream named by path: for MPEG audio the sizes of
// its units, for the others its length in video frames.
void WriteAudioLine(const std::string& dir, std::FILE* list, const AudioSource& s, int number, const std::string& path,
                    std::int64_t units, std::int64_t frames, const EncPartResult& part)
{
    // MPEG audio uses units and ignores frames; the other types do the reverse. Its line is
    // complete with its own line end, hence the early return.
    if (s.facts.type == 11) {
        std::fprintf(list, "11 %d %s\n", number, Quoted(path).c_str());
        File sizes = Create(dir + "/AudioM." + std::to_string(number) + ".enci");
        for (std::int64_t f = 0; f < units; ++f) std::fprintf(sizes.get(), "%u\n", s.unitBytes);
        return;
    }
    // This rate labels whole frames, so NTSC counts 30 to the second here, although a frame's
    // length elsewhere is taken as 3003 ticks of 90 kHz.
    const int tcRate = part.ntsc ? 30 : 25;
    std::fprintf(list, "%d %d %s %s %s", s.facts.type, number, Quoted(path).c_str(), Timecode(0, tcRate).c_str(),
                 Timecode(static_cast<long>(frames), tcRate).c_str());
    // The VOBs of one AC-3 stream may differ in rate, where es.globals holds
    // one rate a stream: the part's own comes with its line.
    if (s.facts.type == 2) std::fprintf(list, " %d", s.facts.rate);
    std::fputc('\n', list);
}

void CheckNumber(int number)
{
    if (number < 0 || number > 7) throw std::runtime_error("more than 8 audio streams");
}

} // namespace

// The engine's own exception is turned into std::runtime_error, so callers have one type to catch.
// The entry points that write a part do the same.
std::vector<std::int64_t> GopFrameCounts(const std::string& video)
{
    try {
        MirelStager::CPrePackEngine engine;
        Analyse(engine, video);
        if (engine.Kind() != MirelStager::StreamKind::MpegVideo) throw std::runtime_error("not MPEG video: " + video);
        const MirelStager::CVideoIPF& v = engine.Video();
        std::vector<std::int64_t> counts;
        for (std::int32_t g = 0; g < v.GetNumberGop(); ++g) counts.push_back(v.GetNumberFramesInGop(g));
        return counts;
    } catch (const MirelStager::CPrePackException& e) {
        throw std::runtime_error(e.HasText() ? e.GetText() : std::string(e.what()));
    }
}

std::int64_t ShownFrames(const std::string& video)
{
    std::int64_t frames = 0;
    for (std::int64_t n : GopFrameCounts(video)) frames += n;
    return frames;
}

// Rounds up to the first unit that starts at or after the frame. PAL frame 1 is at 3600 ticks, so
// with units of 2880 the answer is (3600 + 2879) / 2880 = 2; frame 4, at 14400, falls exactly on
// unit 5. Because an end is rounded like a start, pieces that meet at a frame neither overlap nor
// leave a gap. The rounding holds for frames from 0 up.
std::int64_t FirstUnitAtFrame(std::int64_t frame, bool ntsc, int unitTicks)
{
    const std::int64_t ticks = frame * (ntsc ? 3003 : 3600);
    return (ticks + unitTicks - 1) / unitTicks;
}

EncPartResult WriteEncPart(const std::string& folder, int enc, const std::string& video,
                           const std::vector<std::string>& audio, const std::vector<int>& audioNumbers)
{
    // Tested before any folder or file is made, because the loop below uses one index for both
    // lists.
    if (audioNumbers.size() != audio.size()) throw std::runtime_error("audio stream numbers do not match the streams");
    EncPartResult result;
    const std::string dir = folder + "/ENC/ENC" + std::to_string(enc);
    std::filesystem::create_directories(dir);
    try {
        // This must come before the audio: it opens enc.list and sets result.ntsc, which gives the
        // frame period below.
        File list = WriteVideo(dir, {VideoPiece{video}}, result);
        // Audio stream numbers are the disc's: one count over every kind.
        for (std::size_t k = 0; k < audio.size(); ++k) {
            AudioSource s = AnalyseAudio(audio[k]);
            CheckNumber(audioNumbers[k]);
            s.facts.number = audioNumbers[k];
            const long period = result.ntsc ? 3003 : 3600;
            // Each file is used whole and from its start. Its length is rounded down to whole
            // video frames: 1000 AC-3 frames are 2880000 ticks, which make 800 PAL frames or 959
            // NTSC frames.
            WriteAudioLine(dir, list.get(), s, s.facts.number, audio[k], s.units, s.ticks / period, result);
            result.audio.push_back(s.facts);
        }
    } catch (const MirelStager::CPrePackException& e) {
        throw std::runtime_error(e.HasText() ? e.GetText() : std::string(e.what()));
    }
    return result;
}

EncPartResult WriteEncPart(const std::string& folder, int enc, const std::string& video,
                           const std::vector<EncAudioInput>& audio, const std::vector<EncSubPictureInput>& subPictures)
{
    return WriteEncPartOfVideos(folder, enc, {VideoPiece{video}}, audio, subPictures);
}

EncPartResult WriteEncPartOfVideos(const std::string& folder, int enc, const std::vector<VideoPiece>& videos,
                                   const std::vector<EncAudioInput>& audio,
                                   const std::vector<EncSubPictureInput>& subPictures)
{
    EncPartResult result;
    const std::string dir = folder + "/ENC/ENC" + std::to_string(enc);
    std::filesystem::create_directories(dir);
    // This path serves to name the part in error messages. An empty list of videos is refused by
    // WriteVideo.
    const std::string video = videos.empty() ? std::string() : videos.front().path;
    try {
        File list = WriteVideo(dir, videos, result);
        const long period = result.ntsc ? 3003 : 3600;
        // Gives the shift for video k, to be added to a time counted in that video's own frames.
        // It is valid once WriteVideo has filled the result.
        auto startOf = [&](std::size_t k) {
            if (k >= result.sourceFirstFrame.size()) throw std::runtime_error("no video " + std::to_string(k));
            return result.sourceFirstFrame[k];
        };
        // The input is copied, because its pieces are shifted and sorted here and the caller's
        // list must stay as it was.
        for (EncAudioInput input : audio) {
            for (AudioPiece& piece : input.pieces) {
                // Only the place in the part is shifted. sourceIn and sourceOut stay in the time
                // of the audio file.
                piece.partIn += startOf(piece.video);
                piece.partOut += startOf(piece.video);
            }
            // The earliest piece comes first, so its source becomes sources.front(), which lends
            // the stream its parameters and its filler units.
            std::stable_sort(input.pieces.begin(), input.pieces.end(),
                             [](const AudioPiece& x, const AudioPiece& y) { return x.partIn < y.partIn; });
            CheckNumber(input.number);
            if (input.pieces.empty()) continue;
            const std::string name = "audio stream " + std::to_string(input.number) + " of " + video;
            std::vector<AudioSource> sources;
            // Each audio file is analysed once, however many pieces use it; the map leads from its
            // path to its index in sources.
            std::map<std::string, int> indexOf;
            // Unit k of the part's time line: its source and unit there.
            std::vector<std::pair<int, std::int64_t>> units;
            for (const AudioPiece& piece : input.pieces) {
                auto at = indexOf.find(piece.source);
                if (at == indexOf.end()) {
                    sources.push_back(AnalyseAudio(piece.source));
                    const AudioSource& a = sources.front();
                    const AudioSource& b = sources.back();
                    // The stream is described by one line in enc.list and one set of facts, so
                    // every source must match the first. The very first source is compared with
                    // itself and passes.
                    if (a.facts.type != b.facts.type || a.facts.rate != b.facts.rate ||
                        a.facts.quantisation != b.facts.quantisation || a.facts.frequency != b.facts.frequency ||
                        a.facts.channels != b.facts.channels || a.stride != b.stride)
                        throw std::runtime_error(name + ": " + piece.source + " is not coded like " + a.facts.path);
                    at = indexOf.emplace(piece.source, static_cast<int>(sources.size() - 1)).first;
                }
                const AudioSource& s = sources[static_cast<std::size_t>(at->second)];
                const std::int64_t first = FirstUnitAtFrame(piece.partIn, result.ntsc, s.unitTicks);
                const std::int64_t end = FirstUnitAtFrame(piece.partOut, result.ntsc, s.unitTicks);
                const std::int64_t from = FirstUnitAtFrame(piece.sourceIn, result.ntsc, s.unitTicks);
                // The source range is cut at the file's last whole unit. For PAL AC-3, part frames
                // 0 to 100 are units 0 to 124; source frames 50 to 150 begin at unit 63 and end
                // before 188, which is also 125 units.
                const std::int64_t to = std::min(s.units, FirstUnitAtFrame(piece.sourceOut, result.ntsc, s.unitTicks));
                // The shorter of the two ranges wins. If the source runs out early, the rest of
                // the piece stays unassigned unless another piece covers it.
                const std::int64_t count = std::min(end - first, to - from);
                if (count <= 0) continue;
                // The line grows as pieces need it, and new units start as {-1, 0}, where -1 means
                // that no piece has claimed them.
                if (static_cast<std::int64_t>(units.size()) < first + count)
                    units.resize(static_cast<std::size_t>(first + count), {-1, 0});
                for (std::int64_t k = 0; k < count; ++k) {
                    auto& unit = units[static_cast<std::size_t>(first + k)];
                    const std::pair<int, std::int64_t> want{at->second, from + k};
                    // Pieces may overlap as long as they put the same unit of the same source in
                    // the same place, as when two cells share a stretch of sound.
                    if (unit.first >= 0 && unit != want)
                        throw std::runtime_error(name + " is given two different sounds at one time");
                    unit = want;
                }
            }
            if (sources.empty()) continue;
            const AudioSource& first = sources.front();
            EncAudio facts = first.facts;
            facts.number = input.number;
            result.audio.push_back(facts);
            // The pre-processor lays a stream's units out over whole video
            // frames: the list ends at the last unit those frames hold.
            std::int64_t total = static_cast<std::int64_t>(units.size());
            const std::int64_t frames = total * first.unitTicks / period;
            // 126 PAL AC-3 units last 100.8 frames, so 100 are kept and the list is cut to 125
            // units. This can shorten the list but not lengthen it. MPEG audio keeps its count,
            // since its .enci file lists units and not frames.
            if (first.facts.type != 11) total = FirstUnitAtFrame(frames, result.ntsc, first.unitTicks);
            units.resize(static_cast<std::size_t>(total));
            // The file can be named directly if it is the only source, its data starts at byte 0
            // and each claimed unit k is the file's unit k. Unclaimed units do not stand in the
            // way: the file's own sound plays there.
            bool asItIs = sources.size() == 1 && first.dataOffset == 0;
            for (std::int64_t k = 0; asItIs && k < total; ++k)
                asItIs = units[static_cast<std::size_t>(k)].first < 0 || units[static_cast<std::size_t>(k)].second == k;
            if (asItIs && total <= first.units) {
                WriteAudioLine(dir, list.get(), first, input.number, first.facts.path, total, frames, result);
                continue;
            }
            // This must precede the filler step, which divides by first.units.
            if (first.units <= 0) throw std::runtime_error(name + ": " + first.facts.path + " holds no audio");
            // Units no cell plays come from the first source's start.
            std::int64_t filler = 0;
            // The filler counter runs on from one gap to the next and wraps at the end of the
            // source: with 3 units it gives 0, 1, 2, 0. After this loop each unit has a valid
            // source index.
            for (auto& unit : units)
                if (unit.first < 0) unit = {0, filler++ % first.units};
            const std::string adr =
                dir + "/" + KindName(first.facts.type) + "." + std::to_string(input.number) + ".adr";
            File ranges = Create(adr);
            // Neighbouring units that follow each other in the same source are joined into one
            // byte range. Units 63 to 187 with a stride of 1792 and data from byte 0 become offset
            // 112896 and length 224000.
            for (std::size_t k = 0; k < units.size();) {
                std::size_t run = 1;
                while (k + run < units.size() && units[k + run].first == units[k].first &&
                       units[k + run].second == units[k].second + static_cast<std::int64_t>(run))
                    ++run;
                const AudioSource& s = sources[static_cast<std::size_t>(units[k].first)];
                const std::string& path = s.facts.path;
                std::fprintf(ranges.get(), "%llu %llu %s\n",
                             static_cast<unsigned long long>(s.dataOffset +
                                                             static_cast<std::uint64_t>(units[k].second) * s.stride),
                             static_cast<unsigned long long>(run * s.stride),
                             path.find_first_of(" \t") == std::string::npos ? path.c_str() : Quoted(path).c_str());
                k += run;
            }
            WriteAudioLine(dir, list.get(), first, input.number, adr, total, frames, result);
        }
        for (EncSubPictureInput input : subPictures) {
            if (input.number < 0 || input.number > 31) throw std::runtime_error("more than 32 sub-picture streams");
            if (input.units.empty()) continue;
            // Like the audio pieces, the units arrive in frames of their own video and are moved
            // to part time before sorting, so units of several videos fall into one order.
            for (SubPictureUnit& u : input.units) u.start += startOf(u.video);
            std::stable_sort(input.units.begin(), input.units.end(),
                             [](const SubPictureUnit& x, const SubPictureUnit& y) { return x.start < y.start; });
            // The units' bytes go into one file back to back. The .enci file beside it has a line
            // for each, with start, length in frames and byte count, so the two must be written in
            // the same order.
            const std::string path = dir + "/SubP." + std::to_string(input.number);
            File units = Create(path);
            File sizes = Create(path + ".enci");
            for (const SubPictureUnit& u : input.units) {
                // The start is tested after the shift, so it is the place in the part that must
                // not be negative.
                if (u.start < 0 || u.frames <= 0 || u.bytes.empty())
                    throw std::runtime_error("sub-picture stream " + std::to_string(input.number) + " of " + video +
                                             " has a unit of no time or no bytes");
                if (std::fwrite(u.bytes.data(), 1, u.bytes.size(), units.get()) != u.bytes.size())
                    throw std::runtime_error("Failed to write " + path);
                std::fprintf(sizes.get(), "%lld %lld %zu\n", static_cast<long long>(u.start),
                             static_cast<long long>(u.frames), u.bytes.size());
            }
            std::fprintf(list.get(), "6 %d %s\n", input.number, Quoted(path).c_str());
        }
    } catch (const MirelStager::CPrePackException& e) {
        throw std::runtime_error(e.HasText() ? e.GetText() : std::string(e.what()));
    }
    return result;
}

// Writes the INFO files for a project of one program chain and one part. It expects the result of
// a finished WriteEncPart or WriteEncPartOfVideos call.
void WriteOneTitleInfo(const std::string& folder, const EncPartResult& part)
{
    std::filesystem::create_directories(folder + "/INFO");
    File contents = Create(folder + "/INFO/contents.info");
    std::fputs("NUM_PGCS 1\nNUM_ENCS 1\nSECTOR_HEADER 0\n", contents.get());
    File globals = Create(folder + "/INFO/es.globals");
    std::fprintf(globals.get(), "0 0 %s %s\n", part.ntsc ? "NTSC" : "PAL", part.mpeg1 ? "MPEG1" : "MPEG2");
    // AC-3 and DTS get a line with their rate, LPCM one with its three codes. MPEG audio, type 11,
    // gets no line here.
    for (const EncAudio& a : part.audio) {
        if (a.type == 2 || a.type == 3) std::fprintf(globals.get(), "%d %d %d\n", a.type, a.number, a.rate);
        if (a.type == 5)
            std::fprintf(globals.get(), "5 %d %d %d %d 128 0 0\n", a.number, a.quantisation, a.frequency, a.channels);
    }
    File pgc = Create(folder + "/INFO/pgc01.info");
    // The fourth number is the index of the last GOP, counted from 0: a part of 120 GOPs gives
    // 119. WriteVideo throws when a video yields no GOP, so a part it has written has at least
    // one.
    std::fprintf(pgc.get(), "1 1 0 %d 0 0\n", part.gops - 1);
}

} // namespace BuildSteps
