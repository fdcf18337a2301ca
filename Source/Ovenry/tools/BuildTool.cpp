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
#include <chrono>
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

class PrintingCall : public IMirelCall {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = (iid == IID_IUnknown || iid == IID_IMirelCall) ? static_cast<IMirelCall*>(this) : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Error(INT, BSTR text) override { return Line("error: ", text); }
    HRESULT Progress(INT) override { return S_OK; }
    HRESULT Print(BSTR text) override { return Line("", text); }
    HRESULT Save(BSTR) override { return S_OK; }
    HRESULT Createfile(BSTR, BSTR) override { return S_OK; }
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
    HRESULT Clear() override { return S_OK; }
    HRESULT put_SaveFileName(BSTR) override { return S_OK; }
    HRESULT PlayAnimation(ULONG) override { return S_OK; }
    HRESULT StopAnimation() override { return S_OK; }

private:
    static HRESULT Line(const char* prefix, BSTR text)
    {
        std::string s = Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(text), U'?');
        for (char& c : s)
            if (c == '\r') c = '\n';
        std::printf("%s%s%s", prefix, s.c_str(), s.empty() || s.back() != '\n' ? "\n" : "");
        std::fflush(stdout);
        return S_OK;
    }
    VARIANT_BOOL m_stop = VARIANT_FALSE;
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
            m_ended = true;
            m_done.notify_all();
        }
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
};

int BuildFromDvdml(const char* dvdml, const char* output)
{
    Varnis::ILDvdmlMuxManager* manager = Varnis::CreateDvdmlMuxManager();
    if (!manager) {
        std::fprintf(stderr, "no DVDML multiplexer manager\n");
        return 1;
    }
    PrintingObserver observer;
    manager->AddObserver(&observer);
    int code = 1;
    try {
        const Varnis::LFile file(Varnis::LString(Discaro::Text::Utf8ToUtf16(dvdml)));
        const Varnis::LFolder folder(Varnis::LString(Discaro::Text::Utf8ToUtf16(output)));
        if (manager->BuildImage(file, folder) == 0) code = observer.Wait();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    manager->RemoveObserver(&observer);
    manager->Release();
    return code == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const bool dvdml = argc == 4 && std::strcmp(argv[1], "--dvdml") == 0;
    if (argc != 2 && !dvdml) {
        std::fprintf(stderr, "usage: discaro-build PROJECT-FOLDER | --dvdml FILE OUTPUT-FOLDER\n");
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
    CoUninitialize();
    return hr < 0 ? 1 : 0;
}
