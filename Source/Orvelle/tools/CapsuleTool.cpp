// discaro-capsule: the capsule manager from the command line, for tests and
// for looking at a capsule store by hand.
//   discaro-capsule format N          -> "format N CODE"
//   discaro-capsule import N... [--outdir D] [--allow-mpeg1]
//     -> "status N STATUS VALUE" for every notification; for a completed
//        capsule "done N FILE SCENES BILINGUAL YARROW DATE" and one
//        "scene I START END NAME" per scene; with --outdir its file is
//        copied to D/N.mpg.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Base/ProgramUsage.h"
#include "Base/Utf8.h"
#include "Com/Object.h"
#include "Orvelle/ILOrvelle.h"
#include "Orvelle/ILOrvelleManager.h"
#include "Orvelle/LOrvelleAsyncProperty.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/LFile.h"

using namespace Varnis;

namespace {

constexpr char kUsage[] = "usage: discaro-capsule format N | import N... [--outdir D] [--allow-mpeg1]\n"
                          "Asks the capsule store for a capsule's MPEG kind, or imports capsules and\n"
                          "prints every notification of the capsule manager.\n";

std::string Utf8(const LString& s)
{
    return Discaro::Text::Utf16ToUtf8(s.str(), u'?');
}

// Accepts the text only if all of it is a number from 1 to 0xFFFFFFFF, and writes number only on
// success. Base 0 lets the prefix choose the radix: "16", "0x10" and "020" all give 16, while
// "12a" fails because end stops at the "a".
bool ParseNumber(const char* text, unsigned long& number)
{
    char* end = nullptr;
    // strtoull reports overflow through errno but never clears it, so a value left by an earlier
    // call would reject a good number.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno || !end || *end || end == text || value == 0 || value > 0xFFFFFFFFull) return false;
    number = static_cast<unsigned long>(value);
    return true;
}

// Prints the manager's notifications and lets main block until enough capsules have ended. m_lock
// covers the output, the counter and the failure flag, since update may run on another thread than
// WaitFor.
class Printer : public SKObserver {
public:
    explicit Printer(std::string outdir) : m_outdir(std::move(outdir)) { }
    // The argument is cast unchecked, so this observer may only be added where notifications carry
    // an LOrvelleAsyncProperty. The lock is held to the end, which keeps a capsule's done and
    // scene lines together and makes WaitFor return only after its file has been copied.
    void update(SKObservable*, void* argument) override
    {
        const auto& p = *static_cast<const LOrvelleAsyncProperty*>(argument);
        std::lock_guard<std::mutex> hold(m_lock);
        std::printf("status %lu %d 0x%lX\n", p.GetCapsuleNo(), static_cast<int>(p.GetStatusCode()), p.GetValue());
        if (p.GetStatusCode() == LOrvelleAsyncProperty::STATUS_COMPLETED) describe(p.GetSource());
        // Relies on the order of the status codes: STATUS_COMPLETED and everything above it count
        // as the end of a request.
        if (p.GetStatusCode() >= LOrvelleAsyncProperty::STATUS_COMPLETED) {
            ++m_finals;
            if (p.GetStatusCode() == LOrvelleAsyncProperty::STATUS_ERROR) m_failed = true;
        }
        std::fflush(stdout);
        m_changed.notify_all();
    }
    // The predicate is tested before sleeping, so endings that arrived before this call count too.
    // There is no timeout.
    void WaitFor(int finals)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_finals >= finals; });
    }
    // Takes no lock; main reads it only after WaitFor has returned and the observer is removed.
    bool Failed() const { return m_failed; }

private:
    // Runs with m_lock already held by update, so it must not take the lock itself.
    void describe(ILOrvelle& capsule)
    {
        const std::string file = Utf8(capsule.GetFile().GetPathName());
        std::printf("done %lu %s %u %d %d %lu\n", capsule.GetCapsuleNo(), file.c_str(), capsule.GetNumberOfScenes(),
                    capsule.IsBilingual() ? 1 : 0, capsule.IsYARROW() ? 1 : 0, capsule.GetRecordingDate());
        for (unsigned i = 0; i < capsule.GetNumberOfScenes(); ++i) {
            ILScene& scene = capsule.GetScene(i);
            std::printf("scene %u %lu %lu %s\n", i, scene.GetStart(), scene.GetEnd(), Utf8(scene.GetName()).c_str());
        }
        if (m_outdir.empty()) return;
        std::error_code ec;
        const std::string target = m_outdir + "/" + std::to_string(capsule.GetCapsuleNo()) + ".mpg";
        // The error_code form reports a failed copy without throwing out of the notification. The
        // failure only marks the run as failed, so the remaining capsules are still handled.
        std::filesystem::copy_file(file, target, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "discaro-capsule: %s: %s\n", target.c_str(), ec.message().c_str());
            m_failed = true;
        }
    }

    std::string m_outdir;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_finals = 0;
    bool m_failed = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 3) return Discaro::ProgramUsage::Wrong(kUsage);
    const std::string command = argv[1];
    std::vector<unsigned long> numbers;
    std::string outdir;
    bool allowMpeg1 = false;
    for (int i = 2; i < argc; ++i) {
        unsigned long number = 0;
        // An --outdir with no value after it falls through to ParseNumber, which refuses it, and
        // so ends in the usage message.
        if (std::strcmp(argv[i], "--outdir") == 0 && i + 1 < argc) {
            outdir = argv[++i];
        } else if (std::strcmp(argv[i], "--allow-mpeg1") == 0) {
            allowMpeg1 = true;
        } else if (ParseNumber(argv[i], number)) {
            numbers.push_back(number);
        } else {
            return Discaro::ProgramUsage::Wrong(kUsage);
        }
    }
    if (numbers.empty() || (command != "format" && command != "import") ||
        (command == "format" && (numbers.size() != 1 || allowMpeg1 || !outdir.empty())))
        return Discaro::ProgramUsage::Wrong(kUsage);

    const Discaro::Com::Ptr<ILOrvelleManager> manager(CreateOrvelleManager());
    if (!manager) {
        std::fprintf(stderr, "discaro-capsule: no capsule manager\n");
        return 1;
    }
    int code = 0;
    if (command == "format") {
        std::printf("format %lu %d\n", numbers[0], manager->GetFormat(numbers[0]));
    } else {
        Printer printer(outdir);
        // The observer is added and the MPEG-1 setting made before the first Request, because a
        // final notification missed here would leave WaitFor waiting forever.
        manager->AddObserver(&printer);
        if (allowMpeg1) manager->SetMpeg1Allowed(true);
        for (unsigned long n : numbers) manager->Request(n);
        // One ending is expected for each number given, repeats included: "import 5 5" waits for
        // two.
        printer.WaitFor(static_cast<int>(numbers.size()));
        // The printer is a local of this block, so it has to leave the manager's list before it is
        // destroyed.
        manager->RemoveObserver(&printer);
        code = printer.Failed() ? 1 : 0;
    }
    return code;
}
