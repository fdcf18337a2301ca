// Any bytes as an audio file: the first byte picks the extension (so the
// extension-bound analysers run), the rest is the file. The analyser chain
// and the background-music check answer without reading past the file, and
// an accepted file has one of the suite's audio formats.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Keelform/AudioFileAnalyzer.h"

extern "C" {
#include <libavutil/log.h>
}

using namespace Varnis;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    if (size < 1) return 0;
    static const char* const extensions[] = {"wav", "mp3", "ac3", "pcm", "WAV", "MP3"};
    const char* extension = extensions[data[0] % (sizeof extensions / sizeof extensions[0])];
    const char* folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder && *folder ? folder : "/tmp") + "/audio-fuzz-" +
        std::to_string(::getpid()) + "." + extension;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, out) != size - 1) std::abort();
    std::fclose(out);

    const std::u16string wide(path.begin(), path.end());
    {
        AudioAnalysisContext context{LFile(LString(wide)), {}};
        if (AnalyzeAudioFile(context)) {
            const LAudioFormat f = context.information.format;
            if (f < AUDIO_FORMAT_UNKNOWN || f > AUDIO_FORMAT_MP3) std::abort();
        }
        const int checked = AudioFileChecker::Check(wide.c_str());
        if (checked != AudioFileChecker::ACCEPTED && checked != AudioFileChecker::CANNOT_OPEN &&
            checked != static_cast<int>(0x80004005))
            std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
