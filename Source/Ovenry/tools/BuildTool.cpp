// discaro-build PROJ: builds the disc image of the project folder PROJ
// (which holds ifoml.xml) through a DVDBuild object and its advice call,
// printing every line the build reports; exit status 1 when the build's
// result is negative, 2 for a wrong command line. The object is made by its
// ProgID when the build server is registered, else in this process.
//
// discaro-build --dvdml FILE OUT: the whole disc-image build of the DVDML
// multiplexer package (check, IFOML derivation, build server), printing
// every notification as "step S code C progress P"; exit status 0 when the
// end notification's code is 0, else 1.
//
// A failed build tells on standard error where it stopped and the last
// lines it printed (its reason, with the file).
#include <chrono>
#include <deque>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Assemblo/DVDBuildRemote.h"
#include "Ovenry/ILDvdmlMuxManager.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/LFile.h"
#include "Utility/LFolder.h"

namespace {

class PrintingCall : public QuietMirelCall {
public:
    HRESULT Error(INT, BSTR text) override { return Line("error: ", text); }
    HRESULT Print(BSTR text) override { return Line("", text); }
    // The last lines printed, for a failure's report.
    std::string LastLines() const
    {
        std::string joined;
        for (const std::string& line : m_last) joined += line + "\n";
        return joined;
    }
    HRESULT set_Stop(VARIANT_BOOL flag) override
    {
        m_stop = flag;
        return S_OK;
    }
    HRESULT get_Stop(VARIANT_BOOL* flag) override
    {
        if (flag) *flag = m_stop;
        return S_OK;
    }
    HRESULT Status(BSTR text) override { return Line("status: ", text); }

private:
    HRESULT Line(const char* prefix, BSTR text)
    {
        std::string s = Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(text), U'?');
        for (char& c : s)
            if (c == '\r') c = '\n';
        std::printf("%s%s%s", prefix, s.c_str(), s.empty() || s.back() != '\n' ? "\n" : "");
        std::fflush(stdout);
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        if (!s.empty()) {
            m_last.push_back(prefix + s);
            if (m_last.size() > 6) m_last.pop_front();
        }
        return S_OK;
    }
    VARIANT_BOOL m_stop = VARIANT_FALSE;
    std::deque<std::string> m_last;
};

class PrintingObserver : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* r = dynamic_cast<Varnis::LDvdmlMuxResult*>(static_cast<Varnis::LCommandResult*>(argument));
        if (!r) return;
        std::lock_guard<std::mutex> hold(m_lock);
        std::printf("step %d code %d progress %d\n", r->step, r->code, r->progress);
        std::fflush(stdout);
        if (r->step == 15 || r->step == 18) {
            m_code = r->code;
            m_message = Discaro::Text::Utf16ToUtf8(std::u16string(r->message.GetString()), U'?');
            m_ended = true;
            m_done.notify_all();
        } else {
            m_lastStep = r->step;
        }
    }
    // Where a failed build stopped and what it last said.
    void Report(const char* output)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        static const char* const kCodes[] = {"finished",
                                             "",
                                             "the build failed",
                                             "the stream check failed",
                                             "the IFO description could not be derived",
                                             "the user stopped it",
                                             "the build could not be set up"};
        const char* what = m_code >= 0 && m_code <= 6 && *kCodes[m_code] ? kCodes[m_code] : "it failed";
        std::fprintf(stderr, "discaro-build: the disc image in %s was not made: %s (code %d, after step %d)\n", output,
                     what, m_code, m_lastStep);
        if (!m_message.empty()) std::fprintf(stderr, "%s\n", m_message.c_str());
    }
    int Wait()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_done.wait(hold, [this] { return m_ended; });
        return m_code;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_ended = false;
    int m_code = -1;
    int m_lastStep = 0;
    std::string m_message;
};

void Usage(FILE* to)
{
    std::fprintf(to,
                 "usage: discaro-build PROJECT-FOLDER\n"
                 "       discaro-build --dvdml FILE OUTPUT-FOLDER\n"
                 "Builds a DVD-Video image (VIDEO_TS) from a project folder holding ifoml.xml,\n"
                 "or from a DVDML document through the whole package (stream check, IFO\n"
                 "description, build server). Exit status: 0 built, 1 failed (the reason on\n"
                 "standard error), 2 wrong command line.\n");
}

int BuildFromDvdml(const char* dvdml, const char* output)
{
    const Discaro::Com::Ptr<Varnis::ILDvdmlMuxManager> manager(Varnis::CreateDvdmlMuxManager());
    if (!manager) {
        std::fprintf(stderr, "no DVDML multiplexer manager\n");
        return 1;
    }
    PrintingObserver observer;
    manager->AddObserver(&observer);
    int code = 1;
    try {
        // The document is only read: a missing one is named, never made.
        const Varnis::LFile file = Varnis::LFile::Existing(Varnis::LString(Discaro::Text::Utf8ToUtf16(dvdml)));
        const Varnis::LFolder folder(Varnis::LString(Discaro::Text::Utf8ToUtf16(output)));
        if (manager->BuildImage(file, folder) == 0) {
            code = observer.Wait();
            if (code != 0) observer.Report(output);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "discaro-build: %s\n", e.what());
    }
    manager->RemoveObserver(&observer);
    return code == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    const bool dvdml = argc == 4 && std::strcmp(argv[1], "--dvdml") == 0;
    // A folder's name never starts with a dash here: "--dvdml" alone, or
    // an unknown option, is a wrong command line rather than a folder.
    if ((argc != 2 && !dvdml) || (argc == 2 && argv[1][0] == '-')) {
        Usage(stderr);
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (dvdml) {
        // The package reaches the build server by itself, as any of its
        // clients does.
        const int code = BuildFromDvdml(argv[2], argv[3]);
        CoUninitialize();
        return code;
    }
    // The build server may be another process: its object and our callback
    // cross by proxy.
    DeclareDVDBuildRemote();
    Discaro::Com::Ptr<IDVDBuild> build;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(PROGID_DVDBuild, &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDVDBuild, build.OutVoid())) || !build)
        Assemblo::CreateDVDBuild(nullptr, IID_IDVDBuild, build.OutVoid());
    if (!build) {
        std::fprintf(stderr, "no DVDBuild object\n");
        return 1;
    }
    PrintingCall call;
    Discaro::Com::Bstr folder(Discaro::Text::Utf8ToUtf16(argv[1])), caption(u"");
    const HRESULT hr = build->advice(&call, folder.Get(), caption.Get());
    build.Reset();
    std::printf("result %08x\n", static_cast<unsigned>(hr));
    if (hr < 0) {
        std::fprintf(stderr, "discaro-build: the disc image of %s was not made (result %08x)%s\n%s", argv[1],
                     static_cast<unsigned>(hr),
                     hr == RPC_E_CALL_REJECTED ? ": another build is running in the build server" : "",
                     call.LastLines().c_str());
    }
    CoUninitialize();
    return hr < 0 ? 1 : 0;
}
