// discaro-mediasplit: runs one job of the media splitter and prints its
// notices ("type progress code", one a line). SIGINT or SIGTERM aborts the
// job. Exit status 0 only for a job that ended {2, 100, 0}; 1 when it ended
// otherwise, 2 for a refused request or bad arguments.
//
//   discaro-mediasplit pcm IN OUT FROM_MS TO_MS
//   discaro-mediasplit mpeg IN OUT FROM TO
//   discaro-mediasplit tpx-split IN OUT FROM TO RATE
//   discaro-mediasplit tpx IN OUT RATE
//   discaro-mediasplit regulate IN OUT
//   discaro-mediasplit regulate-strong IN OUT
#include "Cleavon/ILCleavon.h"

#include "Base/Utf8.h"
#include "Com/Object.h"
#include "Pfsrc/SKObservable.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>

#include "Base/ProgramUsage.h"

using namespace Varnis;

namespace {

class Printer final : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<const LCleavonResult*>(static_cast<LCommandResult*>(argument));
        if (!r) return;
        std::printf("%d %d %d\n", r->m_type, r->m_progress, r->m_code);
        std::fflush(stdout);
        if (r->m_type >= 2) ok = r->m_type == 2 && r->m_progress == 100 && r->m_code == 0;
    }
    bool ok = false;
};

LFile FileOf(const char* path)
{
    // The splitter's paths are UTF-16; the arguments are UTF-8.
    return LFile(LString(Discaro::Text::Utf8ToUtf16(path).c_str()));
}

bool Number(const char* text, unsigned long& value)
{
    char* end = nullptr;
    if (!text || !*text || *text == '-') return false;
    value = std::strtoul(text, &end, 10);
    return *end == '\0';
}

constexpr char kUsage[] = "usage: discaro-mediasplit pcm|mpeg|tpx-split|tpx|regulate|regulate-strong IN OUT "
                          "[FROM TO] [RATE]\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 4) return Usage();
    const std::string kind = argv[1];
    unsigned long from = 0, to = 0, rate = 0;
    const bool range = kind == "pcm" || kind == "mpeg" || kind == "tpx-split";
    const int wanted = range ? (kind == "tpx-split" ? 7 : 6) : (kind == "tpx" ? 5 : 4);
    if (argc != wanted) return Usage();
    if (range && (!Number(argv[4], from) || !Number(argv[5], to))) return Usage();
    if ((kind == "tpx-split" && !Number(argv[6], rate)) || (kind == "tpx" && !Number(argv[4], rate))) return Usage();

    // The input is only read: a missing one is named, never made.
    LFile in;
    try {
        in = LFile::Existing(LString(Discaro::Text::Utf8ToUtf16(argv[2]).c_str()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "discaro-mediasplit: cannot read the input: %s\n", e.what());
        return 2;
    }

    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    Printer printer; // outlives the splitter it watches
    Discaro::Com::Ptr<ILCleavon> splitter(CreateCleavon());
    if (!splitter) return 2;
    splitter->AddObserver(&printer);
    const LFile out = FileOf(argv[3]);
    bool started = false;
    if (kind == "pcm" || kind == "mpeg")
        started = splitter->Split(in, kind == "pcm", from, to, out);
    else if (kind == "tpx-split")
        started = splitter->SplitTpx(in, 2, from, to, out, rate);
    else if (kind == "tpx")
        started = splitter->ConvertTpx(in, out, rate);
    else if (kind == "regulate")
        started = splitter->RegulateMpeg(in, out);
    else if (kind == "regulate-strong")
        started = splitter->RegulateMpegStrong(in, out);
    else
        return Usage();
    if (!started) return 2;
    // The signal thread may hold the splitter until the process leaves.
    ILCleavon* const running = splitter.Detach();
    std::thread([running, stops] {
        int signal = 0;
        if (sigwait(&stops, &signal) == 0) running->Abort();
    }).detach();
    running->WaitForFinish();
    const bool ok = printer.ok;
    // Leaves the process without freeing the splitter the signal thread may
    // still hold: the job has ended, nothing more is written.
    std::fflush(stdout);
    std::_Exit(ok ? 0 : 1);
}
