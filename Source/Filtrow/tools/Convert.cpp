// discaro-convert: one conversion through ILFiltrow, its notices printed.
//
//   discaro-convert --video-in|--audio-in FILE CODE [--video OUT CODE RATE] [--audio OUT CODE RATE]
//
// The codes are the converter's media codes (see Usage). Exit status: 0 the
// conversion finished, 1 it failed or was stopped (its outputs removed), 2 a
// wrong command line or input, 3 it finished from a program stream cut
// short. Every failure is told on standard error with the file it concerns.
#include "Filtrow/ILFiltrow.h"

#include "Pfsrc/SKObservable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Varnis;

namespace {

// The whole command line is checked first; then the input is looked up, a converter is made, a
// Printer attached as its observer, and the input and outputs are handed over in the order given.
// The first refusal ends that setup and shares its exit with a refused Start. After Join the exit
// status comes from what the Printer last recorded, since the conversion reports its outcome
// through notices.
class Printer final : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        // The void pointer carries no type, so it is taken as an LCommandResult, and dynamic_cast
        // then picks out conversion results. Other results, and a null argument, are passed over.
        const auto* result = dynamic_cast<const LFiltrowResult*>(static_cast<LCommandResult*>(argument));
        if (!result) return;
        last = result->m_resultCode;
        error = result->m_errorFlag;
        // Result 0 is progress and rewrites its own line through the carriage return; other
        // results start with a newline so that the last progress line stays readable.
        if (result->m_resultCode == 0)
            std::fprintf(stderr, "\rprogress %3d%%", result->m_progress);
        else
            std::fprintf(stderr, "\nresult %d (error %d)\n", result->m_resultCode, result->m_errorFlag);
    }
    // Stays -1 if no result comes, which main reports as a failure with status 1.
    int last = -1;
    int error = 0;
};

void Usage(FILE* to)
{
    std::fprintf(to,
                 "usage: discaro-convert --video-in|--audio-in FILE CODE [--video OUT CODE RATE] "
                 "[--audio OUT CODE RATE]\n"
                 "Converts one media file; RATE is a bit rate in bit/s (0: the converter's own).\n"
                 "  input video codes:  1 raw DV, 2 DV in AVI, 3 MPEG-1 program stream,\n"
                 "                      5 MPEG-2 program stream\n"
                 "  input audio codes:  1 PCM, 2 AC-3, 3 WAVE, 4 MP3, 5 raw DV, 6 DV in AVI,\n"
                 "                      7 MPEG-1 program stream, 8 MPEG-2 program stream\n"
                 "  output video codes: 3 MPEG-1 program stream, 4 MPEG-1 video,\n"
                 "                      5 MPEG-2 program stream, 7 MPEG-2 video\n"
                 "  output audio codes: 1 PCM, 2 AC-3 (RATE 0 or at least 80000)\n"
                 "Exit status: 0 finished, 1 failed or stopped (outputs removed), 2 wrong\n"
                 "command line or input, 3 finished from a program stream cut short.\n");
}

int Wrong(const char* why)
{
    std::fprintf(stderr, "discaro-convert: %s\n", why);
    Usage(stderr);
    return 2;
}

// A whole decimal number, or false.
bool Number(const char* text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    // Text such as "12x" stops the parse at the x and is refused; empty text needs its own test,
    // because there the parse ends on the terminator too.
    return *text != '\0' && *end == '\0';
}

LFile FileOf(const char* path)
{
    return LFile(LString(Utf8ToUtf16(path)));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    // Program name, input option, file and code make four, and each output adds four: 8 and 12
    // pass, 7 does not. Exactly 4 passes as well, leaving a conversion without outputs for Start
    // to judge.
    if (argc < 4 || (argc - 4) % 4 != 0) return Wrong("wrong number of arguments");
    const std::string in = argv[1];
    long inCode = 0;
    if ((in != "--video-in" && in != "--audio-in") || !Number(argv[3], inCode))
        return Wrong("the input is --video-in or --audio-in, a file and a code");
    // Every output is checked before one is handed over, so a mistake in the last leaves nothing
    // half set up. A negative rate must stop here, as strtoul below would turn it into a huge
    // unsigned one.
    for (int i = 4; i < argc; i += 4) {
        long code = 0, rate = 0;
        if ((std::strcmp(argv[i], "--video") != 0 && std::strcmp(argv[i], "--audio") != 0) ||
            !Number(argv[i + 2], code) || !Number(argv[i + 3], rate) || rate < 0)
            return Wrong("an output is --video or --audio, a file, a code and a rate");
    }
    // The input is only read: a missing one is named, never made.
    LFile input;
    try {
        input = LFile::Existing(LString(Utf8ToUtf16(argv[2])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "discaro-convert: cannot read the input: %s\n", e.what());
        return 2;
    }
    ILFiltrow* converter = CreateFiltrow();
    if (!converter) {
        std::fprintf(stderr, "discaro-convert: no converter\n");
        return 1;
    }
    Printer printer;
    converter->AddObserver(&printer);
    bool ok = in == "--video-in" ? converter->SetInputVideoFile(input, static_cast<int>(inCode))
                                 : converter->SetInputAudioFile(input, static_cast<int>(inCode));
    // Stays empty while nothing is refused, which later tells a refused Start from a refused file.
    std::string refused = ok ? "" : std::string("input code ") + argv[3] + " for " + argv[2];
    for (int i = 4; ok && i < argc; i += 4) {
        const std::string what = argv[i];
        const auto code = std::atoi(argv[i + 2]);
        const auto rate = static_cast<unsigned>(std::strtoul(argv[i + 3], nullptr, 10));
        try {
            ok = what == "--video" ? converter->SetOutputVideoFile(FileOf(argv[i + 1]), code, rate)
                                   : converter->SetOutputAudioFile(FileOf(argv[i + 1]), code, rate);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "discaro-convert: cannot make the output %s: %s\n", argv[i + 1], e.what());
            converter->Join(0);
            return 1;
        }
        // substr(2) drops the dashes, so "--video" is told as "video".
        if (!ok)
            refused =
                what.substr(2) + " output code " + argv[i + 2] + " at " + argv[i + 3] + " bit/s for " + argv[i + 1];
    }
    // Start is called only when the input and every output were accepted.
    if (!ok || !converter->Start()) {
        converter->Join(0);
        std::fprintf(stderr, "discaro-convert: the converter refused the %s\n",
                     refused.empty() ? "conversion (no output?)" : refused.c_str());
        return 2;
    }
    converter->Join(0);
    // Must come before the plain test for result 1, which would otherwise report a cut stream as
    // status 0.
    if (printer.last == 1 && printer.error == 2) {
        std::fprintf(stderr, "discaro-convert: %s is cut short: its last packet is missing\n", argv[2]);
        return 3;
    }
    if (printer.last == 1) return 0;
    std::fprintf(stderr, "discaro-convert: the conversion of %s %s; its outputs were removed\n", argv[2],
                 printer.last == 2 ? "was stopped (or the disk is full)" : "failed: the input cannot be converted");
    return 1;
}
