// discaro-build PROJ: builds the disc image of the project folder PROJ
// (which holds ifoml.xml) through a DVDBuild object and its advice call,
// printing every line the build reports; exit status 1 when the build's
// result is negative, 2 for a wrong command line. The object is made by its
// ProgID when the build server is registered, else in this process.
#include <cstdio>
#include <string>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Assemblo/DVDBuild.h"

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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: discaro-build PROJECT-FOLDER\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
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
