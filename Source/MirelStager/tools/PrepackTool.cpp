// discaro-prepack FILE: prepacks one elementary stream the way the
// component server's worker does and prints what the index holds, for
// scripts and tests:
//   gops=N pictures=N records=N (the .pvf's records) for video, frames=N
//   samples=N for audio, and, on failure, the
//   error text on standard error with exit status 1.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "MirelStager/PrePackEngine.h"
#include "MirelStager/PrePackException.h"
#include "Base/ProgramUsage.h"

using namespace MirelStager;

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-prepack FILE\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc != 2 || Discaro::ProgramUsage::HasUnknownOption(argc, argv)) return Discaro::ProgramUsage::Wrong(kUsage);
    try {
        CPrePackEngine engine;
        engine.SetFile(argv[1]);
        engine.Identify();
        engine.PrePack(nullptr);
        if (engine.Kind() == StreamKind::MpegVideo) {
            CVideoIPF& video = engine.Video();
            std::uint64_t pictures = 0;
            for (std::int32_t g = 0; g < video.GetNumberGop(); ++g) pictures += video.Gop(g).pictures.size();
            struct stat st { };
            const std::uint64_t records =
                ::stat(engine.PvfPath().c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) / 10 : 0;
            std::printf("gops=%d\npictures=%llu\nrecords=%llu\n", video.GetNumberGop(),
                        static_cast<unsigned long long>(pictures), static_cast<unsigned long long>(records));
        } else {
            const AudioIndexHeader& audio = engine.Audio().Header();
            std::printf("frames=%u\nsamples=%llu\n", audio.frameCount.value,
                        static_cast<unsigned long long>(audio.sampleCount.value));
        }
        return 0;
    } catch (const CPrePackException& error) {
        std::fprintf(stderr, "discaro-prepack: %s: %s (0x%08X)\n", argv[1], error.what(),
                     static_cast<unsigned>(error.GetResult()));
        return 1;
    }
}
