#include "EncWriter.h"
#include "StepFiles.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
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
    engine.SetFile(path);
    engine.Identify();
    if (engine.IsPrePacked(path))
        engine.LoadPrePack(path);
    else
        engine.PrePack(nullptr);
}

int PictureType(std::int32_t code)
{
    switch (code) {
    case E_PICTURE_CODING_TYPE_I_FRAME: return 1;
    case E_PICTURE_CODING_TYPE_P_FRAME: return 2;
    case E_PICTURE_CODING_TYPE_B_FRAME: return 3;
    default: return 0;
    }
}

std::string Timecode(long frames, int rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld:%02ld", frames / (3600L * rate), frames / (60L * rate) % 60,
                  frames / rate % 60, frames % rate);
    return text;
}

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

} // namespace

EncPartResult WriteEncPart(const std::string& folder, int enc, const std::string& video,
                           const std::vector<std::string>& audio)
{
    std::vector<int> numbers;
    for (std::size_t i = 0; i < audio.size(); ++i) numbers.push_back(static_cast<int>(i));
    return WriteEncPart(folder, enc, video, audio, numbers);
}

EncPartResult WriteEncPart(const std::string& folder, int enc, const std::string& video,
                           const std::vector<std::string>& audio, const std::vector<int>& audioNumbers)
{
    if (audioNumbers.size() != audio.size()) throw std::runtime_error("audio stream numbers do not match the streams");
    EncPartResult result;
    const std::string dir = folder + "/ENC/ENC" + std::to_string(enc);
    std::filesystem::create_directories(dir);
    try {
        MirelStager::CPrePackEngine engine;
        Analyse(engine, video);
        if (engine.Kind() != MirelStager::StreamKind::MpegVideo) throw std::runtime_error("not MPEG video: " + video);
        MirelStager::CVideoIPF& v = engine.Video();
        result.ntsc = v.GetTVSystem() != E_TV_SYSTEM_625_PAL;
        result.mpeg1 = v.GetVideoType() == 1;
        result.maxBitRate = engine.GetMaxBitRate();
        File enci = Create(dir + "/Video.0.enci");
        // One walk of the picture list per GOP: the GOP line carries the
        // header bytes before the first picture.
        std::int64_t fields = 0;
        for (std::int32_t g = 0; g < v.GetNumberGop(); ++g) {
            while (v.GopCursor() < g) {
                bool last = false;
                v.NextGop(last);
            }
            bool end = false;
            bool sequenceHeader = false;
            v.GetListOfPict(video, end, sequenceHeader);
            if (end) break;
            MirelStager::CVideoIPF::PictureEntry entry{};
            std::int32_t picture = 0;
            bool headerLine = false;
            result.gopFirstFrame.push_back(fields / 2);
            while (v.GetNextPict(entry)) {
                if (entry.type == 0) {
                    std::fprintf(enci.get(), "0 %u 0 0 -\n", entry.size);
                    headerLine = true;
                    result.videoBytes += entry.size;
                    continue;
                }
                if (!headerLine) {
                    std::fputs("0 0 0 0 -\n", enci.get());
                    headerLine = true;
                }
                const std::int32_t structure = v.GetPictureStructure(g, picture++);
                const bool field = structure == E_PICTURE_STRUCTURE_TOP || structure == E_PICTURE_STRUCTURE_BOTTOM;
                const int repeat = field ? -1 : (entry.rff == E_RFF_YES ? 1 : 0);
                fields += field ? 1 : 2;
                std::fprintf(enci.get(), "%d %u 0 %d -\n", PictureType(entry.type), entry.size, repeat);
                result.videoBytes += entry.size;
            }
            ++result.gops;
        }
        result.frames = fields / 2;
        File rates = Create(dir + "/max_br.info");
        std::fprintf(rates.get(), "%ld\n", static_cast<long>(result.maxBitRate));

        File list = Create(dir + "/enc.list");
        std::fprintf(list.get(), "0 0 %s\n", Quoted(video).c_str());
        const long period = result.ntsc ? 3003 : 3600;
        const int tcRate = result.ntsc ? 30 : 25;
        // Audio stream numbers are the disc's: one count over every kind.
        for (std::size_t k = 0; k < audio.size(); ++k) {
            const std::string& path = audio[k];
            // A stream's parameters stay with its engine: one per stream.
            MirelStager::CPrePackEngine audioEngine;
            Analyse(audioEngine, path);
            EncAudio a;
            a.path = path;
            MirelStager::CAudioIPF& au = audioEngine.Audio();
            const long frames = static_cast<long>(au.Header().frameCount.value);
            long long ticks = 0; // 90 kHz
            switch (audioEngine.Kind()) {
            case MirelStager::StreamKind::AC3:
                a.type = 2;
                a.rate = static_cast<int>(au.Header().bitRate.value);
                ticks = frames * 2880LL;
                break;
            case MirelStager::StreamKind::DTS: {
                a.type = 3;
                std::int32_t stored = 0;
                a.rate = au.GetDVDBitRate(stored);
                ticks = frames * 960LL;
                break;
            }
            case MirelStager::StreamKind::LPCM: {
                a.type = 5;
                const int q = au.GetSampleQuantisation();
                a.quantisation = q == E_SAMPLE_QUANTISATION_24 ? 2 : q == E_SAMPLE_QUANTISATION_20 ? 1 : 0;
                a.frequency = au.GetSampleRateAsInt() == 96000 ? 1 : 0;
                a.channels = au.GetNumberChannels() - 1;
                ticks = frames * au.GetSamplesPerFrame() * 90000LL / au.GetSampleRateAsInt();
                break;
            }
            case MirelStager::StreamKind::MpegAudio:
                a.type = 11;
                ticks = frames * 2160LL;
                break;
            default: throw std::runtime_error("not an audio stream: " + path);
            }
            if (audioNumbers[k] < 0 || audioNumbers[k] > 7) throw std::runtime_error("more than 8 audio streams");
            a.number = audioNumbers[k];
            if (a.type == 11) {
                std::fprintf(list.get(), "11 %d %s\n", a.number, Quoted(path).c_str());
                File sizes = Create(dir + "/AudioM." + std::to_string(a.number) + ".enci");
                for (long f = 0; f < frames; ++f) std::fprintf(sizes.get(), "%u\n", au.Header().bytesPerFrame.value);
            } else {
                std::fprintf(list.get(), "%d %d %s %s %s\n", a.type, a.number, Quoted(path).c_str(),
                             Timecode(0, tcRate).c_str(), Timecode(static_cast<long>(ticks / period), tcRate).c_str());
            }
            result.audio.push_back(a);
        }
    } catch (const MirelStager::CPrePackException& e) {
        throw std::runtime_error(e.HasText() ? e.GetText() : std::string(e.what()));
    }
    return result;
}

void WriteOneTitleInfo(const std::string& folder, const EncPartResult& part)
{
    std::filesystem::create_directories(folder + "/INFO");
    File contents = Create(folder + "/INFO/contents.info");
    std::fputs("NUM_PGCS 1\nNUM_ENCS 1\nSECTOR_HEADER 0\n", contents.get());
    File globals = Create(folder + "/INFO/es.globals");
    std::fprintf(globals.get(), "0 0 %s %s\n", part.ntsc ? "NTSC" : "PAL", part.mpeg1 ? "MPEG1" : "MPEG2");
    for (const EncAudio& a : part.audio) {
        if (a.type == 2 || a.type == 3) std::fprintf(globals.get(), "%d %d %d\n", a.type, a.number, a.rate);
        if (a.type == 5)
            std::fprintf(globals.get(), "5 %d %d %d %d 0 0 0\n", a.number, a.quantisation, a.frequency, a.channels);
    }
    File pgc = Create(folder + "/INFO/pgc01.info");
    std::fprintf(pgc.get(), "1 1 0 %d 0 0\n", part.gops - 1);
}

} // namespace BuildSteps
