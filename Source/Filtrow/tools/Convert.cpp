// discaro-convert: one conversion through ILFiltrow, its notices printed.
//
//   discaro-convert --video-in|--audio-in FILE CODE [--video OUT CODE RATE] [--audio OUT CODE RATE]
//
// The codes are the converter's media codes (video: 1 raw DV, 2 DV in AVI,
// 3 MPEG-1 program stream, 4 MPEG-1 video, 5 MPEG-2 program stream, 7 MPEG-2
// video; audio: 1 PCM, 2 AC-3, 3 WAVE, 4 MP3, 5 raw DV, 6 DV in AVI, 7 MPEG-1
// and 8 MPEG-2 program stream). Exit status 0 when the conversion finished.
#include "Filtrow/ILFiltrow.h"

#include "Pfsrc/SKObservable.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Varnis;

namespace {

class Printer final : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* result = dynamic_cast<const LFiltrowResult*>(static_cast<LCommandResult*>(argument));
        if (!result) return;
        last = result->m_resultCode;
        if (result->m_resultCode == 0)
            std::fprintf(stderr, "\rprogress %3d%%", result->m_progress);
        else
            std::fprintf(stderr, "\nresult %d (error %d)\n", result->m_resultCode, result->m_errorFlag);
    }
    int last = -1;
};

int Usage()
{
    std::fprintf(stderr,
                 "usage: discaro-convert --video-in|--audio-in FILE CODE [--video OUT CODE RATE] "
                 "[--audio OUT CODE RATE]\n");
    return 2;
}

LFile FileOf(const char* path)
{
    return LFile(LString(Utf8ToUtf16(path)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) return Usage();
    ILFiltrow* converter = CreateFiltrow();
    if (!converter) return 1;
    Printer printer;
    converter->AddObserver(&printer);
    const std::string in = argv[1];
    bool ok = in == "--video-in" ? converter->SetInputVideoFile(FileOf(argv[2]), std::atoi(argv[3]))
        : in == "--audio-in"     ? converter->SetInputAudioFile(FileOf(argv[2]), std::atoi(argv[3]))
                                 : false;
    for (int i = 4; ok && i < argc; i += 4) {
        if (i + 3 >= argc) {
            ok = false;
            break;
        }
        const std::string what = argv[i];
        const auto code = std::atoi(argv[i + 2]);
        const auto rate = static_cast<unsigned>(std::strtoul(argv[i + 3], nullptr, 10));
        if (what == "--video")
            ok = converter->SetOutputVideoFile(FileOf(argv[i + 1]), code, rate);
        else if (what == "--audio")
            ok = converter->SetOutputAudioFile(FileOf(argv[i + 1]), code, rate);
        else
            ok = false;
    }
    if (!ok || !converter->Start()) {
        converter->Join(0);
        std::fprintf(stderr, "discaro-convert: the converter refused the files or codes\n");
        return 2;
    }
    converter->Join(0);
    return printer.last == 1 ? 0 : 1;
}
