// discaro-velmora: drives the VOB scheduler's stages from a shell.
//   discaro-velmora fixture VIDEO [AUDIO...] DIR
//       a one-title working folder from one encoded part: its INFO files and
//       what the ENC writer writes;
//   discaro-velmora block interleaved|seamless CELLS VIDEO1 VIDEO2 [AUDIO...] DIR
//       a one-block folder from two encoded parts with the same audio, each
//       cut into CELLS programs: an interleaved block of two VOBs, one chain
//       each, or a seamless angle block of one chain with two angles;
//   discaro-velmora run METHOD DIR
//       loads the server (DISCARO_VELMORA_MODULE, else the built one), calls
//       the method by name with DIR as working path, prints every text the
//       callback receives, and exits 1 when the result is negative.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "BuildSteps/EncWriter.h"
#include "Com/Com.h"
#include "Com/Dispatch.h"
#include "Com/Object.h"
#include "Ovenry/MirelCall.h"
#include "Velmora/VobCoreIds.h"

namespace {

std::string Utf8(BSTR text)
{
    return Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(text), U'?');
}

// The callback: every text on its own line of standard output.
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
    HRESULT Error(INT level, BSTR text) override { return Line(level == 0 ? "error: " : "warning: ", text); }
    HRESULT Progress(INT) override { return S_OK; }
    HRESULT Print(BSTR text) override { return Line("", text); }
    HRESULT Save(BSTR) override { return S_OK; }
    HRESULT Createfile(BSTR, BSTR) override { return S_OK; }
    HRESULT set_Stop(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_Stop(VARIANT_BOOL* flag) override
    {
        if (flag) *flag = VARIANT_FALSE;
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
        std::string s = Utf8(text);
        // Progress lines end with CR to overwrite themselves on a console.
        for (char& c : s)
            if (c == '\r') c = '\n';
        std::cout << prefix << s << (s.empty() || s.back() != '\n' ? "\n" : "") << std::flush;
        return S_OK;
    }
};

int Fixture(const std::vector<std::string>& args)
{
    if (args.size() < 2) return 2;
    const std::string folder = args.back();
    const std::vector<std::string> audio(args.begin() + 1, args.end() - 1);
    const BuildSteps::EncPartResult part = BuildSteps::WriteEncPart(folder, 1, args.front(), audio);
    BuildSteps::WriteOneTitleInfo(folder, part);
    std::cout << "gops " << part.gops << " bytes " << part.videoBytes << "\n";
    return 0;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

// The programs of one part: CELLS runs of GOPs, as even as the GOPs allow.
std::string Programs(int enc, int gops, int cells, int block, int angleBlock)
{
    std::string out;
    for (int c = 0; c < cells; ++c) {
        const int first = gops * c / cells;
        const int last = gops * (c + 1) / cells - 1;
        out += std::to_string(c + 1) + " " + std::to_string(enc) + " " + std::to_string(first) + " " +
            std::to_string(last) + " " + std::to_string(block) + " " + std::to_string(angleBlock) + "\n";
    }
    return out;
}

int Block(const std::vector<std::string>& args)
{
    if (args.size() < 5 || (args[0] != "interleaved" && args[0] != "seamless")) return 2;
    const bool angles = args[0] == "seamless";
    const int cells = std::atoi(args[1].c_str());
    if (cells < 1) return 2;
    const std::string folder = args.back();
    const std::vector<std::string> audio(args.begin() + 4, args.end() - 1);
    const BuildSteps::EncPartResult one = BuildSteps::WriteEncPart(folder, 1, args[2], audio);
    const BuildSteps::EncPartResult two = BuildSteps::WriteEncPart(folder, 2, args[3], audio);
    if (one.ntsc != two.ntsc || (angles && one.gops != two.gops)) {
        std::cerr << "the parts do not match\n";
        return 1;
    }
    // es.globals is the same for both parts: write the first part's folder
    // files, then replace the chains.
    BuildSteps::WriteOneTitleInfo(folder, one);
    const std::string info = folder + "/INFO/";
    if (angles) {
        WriteText(info + "contents.info", "NUM_PGCS 1\nNUM_ENCS 2\nSECTOR_HEADER 0\n");
        WriteText(info + "pgc01.info", Programs(1, one.gops, cells, 1, 1));
        WriteText(info + "angle_block01.info", "Seamless\n2\n");
    } else {
        WriteText(info + "contents.info", "NUM_PGCS 2\nNUM_ENCS 2\nSECTOR_HEADER 0\n");
        WriteText(info + "pgc01.info", Programs(1, one.gops, cells, 1, 0));
        WriteText(info + "pgc02.info", Programs(2, two.gops, cells, 1, 0));
    }
    std::cout << "gops " << one.gops << " " << two.gops << "\n";
    return 0;
}

int Run(const std::string& method, const std::string& folder)
{
    const char* path = std::getenv("DISCARO_VELMORA_MODULE");
    void* module = ::dlopen(path && *path ? path : DISCARO_VELMORA_DEFAULT_MODULE, RTLD_NOW);
    if (!module) {
        std::cerr << ::dlerror() << "\n";
        return 2;
    }
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(::dlsym(module, "DllGetClassObject"));
    Discaro::Com::Ptr<IClassFactory> factory;
    if (!get || FAILED(get(CLSID_VobCore, IID_IClassFactory, factory.OutVoid()))) return 2;
    Discaro::Com::Ptr<IDispatch> core;
    if (FAILED(factory->CreateInstance(nullptr, IID_IDispatch, core.OutVoid()))) return 2;
    std::u16string name = Discaro::Text::Utf8ToUtf16(method);
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    if (FAILED(core->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) {
        std::cerr << "no method " << method << "\n";
        return 2;
    }
    PrintingCall call;
    VARIANT args[3];
    args[0] = Discaro::Com::MakeBstr(Discaro::Text::Utf8ToUtf16(folder));
    args[1] = Discaro::Com::MakeI4(0);
    args[2] = Discaro::Com::MakeUnknown(&call);
    DISPPARAMS params{args, nullptr, 3, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    HRESULT hr = core->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, nullptr);
    if (hr == DISP_E_EXCEPTION) hr = exception.scode;
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    for (VARIANT& v : args) VariantClear(&v);
    VariantClear(&result);
    core.Reset();
    factory.Reset();
    std::printf("result %08x\n", static_cast<unsigned>(hr));
    return hr < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 3 && args[0] == "fixture") return Fixture({args.begin() + 1, args.end()});
        if (args.size() >= 6 && args[0] == "block") return Block({args.begin() + 1, args.end()});
        if (args.size() == 3 && args[0] == "run") return Run(args[1], args[2]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: discaro-velmora fixture VIDEO [AUDIO...] DIR | block interleaved|seamless CELLS VIDEO1 VIDEO2 "
                 "[AUDIO...] DIR | run METHOD DIR\n";
    return 2;
}
