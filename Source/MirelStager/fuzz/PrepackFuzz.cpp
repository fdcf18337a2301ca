// The prepacker against any stream or index file. The first byte picks what
// the rest is (an MPEG video, MPEG audio, AC-3, DTS, WAVE or raw LPCM clip,
// or a video or audio index file); the clip is analysed or the index read.
// Properties: nothing but the prepack error ever leaves the prepacker, and a
// clip that was prepacked loads back from its index with the same counts.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "MirelStager/PrePackEngine.h"
#include "MirelStager/PrePackException.h"
#include "MirelStager/PrePackReport.h"

using namespace MirelStager;

namespace {

class Quiet final : public ReportSink {
public:
    void File(const ReportEntry&) override { }
    void Debug(std::string_view) override { }
    bool WantsUnitTraces() const override { return false; }
};

const std::string& Folder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/discaro-prepack-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    // Registered once the name exists, so it runs before the name goes.
    static const bool cleaned = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return true;
    }();
    (void)cleaned;
    return folder;
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) std::abort();
}

void Clip(const char* name, const std::uint8_t* data, std::size_t size)
{
    const std::string path = Folder() + "/" + name;
    Write(path, data, size);
    CPrePackEngine engine;
    try {
        engine.SetFile(path);
        engine.Identify();
        engine.PrePack(nullptr);
    } catch (const CPrePackException&) {
        return;
    }
    CPrePackEngine loaded;
    try {
        loaded.LoadPrePack(path);
    } catch (const CPrePackException&) {
        std::abort(); // a fresh index of an unchanged clip must load
    }
    if (engine.Kind() == StreamKind::MpegVideo) {
        if (engine.Video().GetNumberGop() != loaded.Video().GetNumberGop()) std::abort();
        if (engine.Video().TotalFields() != loaded.Video().TotalFields()) std::abort();
    } else if (engine.Audio().Header().frameCount.value != loaded.Audio().Header().frameCount.value ||
               engine.Audio().GetNumberPacks() != loaded.Audio().GetNumberPacks()) {
        std::abort();
    }
}

void Index(bool video, const std::uint8_t* data, std::size_t size)
{
    const std::string path = Folder() + (video ? "/index-v.ipf" : "/index-a.ipf");
    Write(path, data, size);
    try {
        if (video) {
            CVideoIPF index;
            if (index.CheckIndex(path)) index.LoadIndex(path);
        } else {
            CAudioIPF index;
            if (index.CheckIndex(path)) index.LoadIndex(path);
        }
    } catch (const CPrePackException&) { }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Quiet quiet;
    SetReportSink(&quiet);
    if (size == 0) return 0;
    const std::uint8_t* rest = data + 1;
    const std::size_t length = size - 1;
    try {
        switch (data[0] % 8) {
        case 0: Clip("clip.m2v", rest, length); break;
        case 1: Clip("clip.mpa", rest, length); break;
        case 2: Clip("clip.ac3", rest, length); break;
        case 3: Clip("clip.dts", rest, length); break;
        case 4: Clip("clip.wav", rest, length); break;
        case 5: Clip("clip.pcm", rest, length); break;
        case 6: Index(true, rest, length); break;
        default: Index(false, rest, length); break;
        }
    } catch (const std::exception&) {
        std::abort(); // only the prepack error may leave the prepacker
    }
    return 0;
}
