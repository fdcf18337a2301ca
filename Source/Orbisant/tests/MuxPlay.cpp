// discaro-muxplay: drives a DVDMuxer object the way the disc-image build
// does, for the multiplexer's tests.
//
//   discaro-muxplay SCRIPT            one IDVDMuxer call per line:
//       SetHex HEX | SetUnresolvedHex HEX | SetText TEXT | SetHint N |
//       SetArraySize ID N | SetExists ID | SetCmd FILE.xml XPATH |
//       InitialiseCompileHLI | InitialiseCompileDVD | InitialiseCompileSPU |
//       MuxDVD DIR
//     prints "LINE: METHOD 0xHRESULT" for each call that does not return
//     S_OK and exits 1 when there was one.
//   discaro-muxplay --compile FILE.xml
//     prints the 8 bytes of every CMD element of the document as 16 hex
//     digits, or "error 0xHRESULT".
//   discaro-muxplay --title VIDEO AUDIO DIR [--print]
//     plays the calls of a one-title disc of these clips, then MuxDVD DIR
//     (--print: writes the script instead).
//
// The server is registered in the settings store the environment names
// (DISCARO_REGISTRY_MACHINE) and created by its class identifier.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "MuxSimpleDisc.h"
#include "Orbisant/DVDMuxer.h"
#include "Xml/XmlNode.h"
#include "Xml/XmlSupport.h"
#include "Base/ProgramUsage.h"

using namespace Orbisant;
using Discaro::Com::Ptr;

namespace {

struct Bstr {
    explicit Bstr(const std::string& s) : b(Discaro::Com::AllocBstr(Discaro::Text::Utf8ToUtf16(s))) { }
    ~Bstr() { SysFreeString(b); }
    BSTR b;
};

// The prepacker's server, which the multiplex creates by ProgID.
bool RegisterPrepacker()
{
    void* module = ::dlopen(DISCARO_PREPACK_MODULE, RTLD_NOW);
    if (module == nullptr) return false;
    auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
    return reg != nullptr && SUCCEEDED(reg());
}

Ptr<IDVDMuxer> CreateMuxer()
{
    Ptr<IDVDMuxer> muxer;
    if (FAILED(DllRegisterServer()) || !RegisterPrepacker()) return muxer;
    CoCreateInstance(CLSID_DVDMuxer, nullptr, CLSCTX_INPROC_SERVER, IID_IDVDMuxer, muxer.OutVoid());
    return muxer;
}

Discaro::Xml::DocumentPtr Load(const std::string& path)
{
    Discaro::Xml::Initialize();
    Discaro::Xml::DocumentPtr doc;
    if (Discaro::Xml::ParseFile(path, doc) != Discaro::Xml::ParseResult::Ok) return nullptr;
    return doc;
}

int Compile(const std::string& path)
{
    Discaro::Xml::DocumentPtr doc = Load(path);
    if (!doc) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
    }
    Ptr<IDVDMuxer> muxer = CreateMuxer();
    if (!muxer) {
        std::fprintf(stderr, "cannot create the multiplexer\n");
        return 2;
    }
    for (Discaro::Xml::Node cmd : Discaro::Xml::Node::DocumentElement(doc.get()).Select("//CMD")) {
        unsigned char bytes[8];
        int size = 0;
        const HRESULT hr = muxer->CompileCommand(&cmd, bytes, sizeof bytes, &size);
        if (FAILED(hr)) {
            std::printf("error 0x%08X\n", static_cast<unsigned>(hr));
            continue;
        }
        for (unsigned char b : bytes) std::printf("%02X", b);
        std::printf("\n");
    }
    return 0;
}

int Replay(std::istream& in)
{
    Ptr<IDVDMuxer> muxer = CreateMuxer();
    if (!muxer) {
        std::fprintf(stderr, "cannot create the multiplexer\n");
        return 2;
    }
    std::map<std::string, Discaro::Xml::DocumentPtr> documents;
    std::string line;
    int number = 0;
    bool failed = false;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t space = line.find(' ');
        const std::string method = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        std::istringstream args(rest);
        HRESULT hr = E_INVALIDARG;
        if (method == "SetHex")
            hr = muxer->SetHex(Bstr(rest).b);
        else if (method == "SetUnresolvedHex")
            hr = muxer->SetUnresolvedHex(Bstr(rest).b);
        else if (method == "SetText")
            hr = muxer->SetText(Bstr(rest).b);
        else if (method == "MuxDVD")
            hr = muxer->MuxDVD(Bstr(rest).b);
        else if (method == "InitialiseCompileHLI")
            hr = muxer->InitialiseCompileHLI();
        else if (method == "InitialiseCompileDVD")
            hr = muxer->InitialiseCompileDVD();
        else if (method == "InitialiseCompileSPU")
            hr = muxer->InitialiseCompileSPU();
        else if (method == "SetHint") {
            int n = 0;
            if (args >> n) hr = muxer->SetHint(n);
        } else if (method == "SetArraySize") {
            int id = 0, n = 0;
            if (args >> id >> n) hr = muxer->SetArraySize(static_cast<DVDFieldId>(id), n);
        } else if (method == "SetExists") {
            int id = 0;
            if (args >> id) hr = muxer->SetExists(static_cast<DVDFieldId>(id));
        } else if (method == "SetCmd") {
            std::string file, xpath;
            args >> file;
            std::getline(args >> std::ws, xpath);
            auto& doc = documents[file];
            if (!doc) doc = Load(file);
            if (doc) {
                Discaro::Xml::Node cmd = Discaro::Xml::Node::DocumentElement(doc.get()).SelectSingle(xpath);
                hr = muxer->SetCmd(cmd ? &cmd : nullptr);
            }
        }
        if (hr != S_OK) {
            std::printf("%d: %s 0x%08X\n", number, method.c_str(), static_cast<unsigned>(hr));
            failed = true;
        }
    }
    return failed ? 1 : 0;
}

std::string Title(const char* video, const char* audio, const char* dir)
{
    MuxTest::SimpleDisc disc;
    disc.video = Discaro::Text::Utf8ToUtf16(video);
    disc.audio = Discaro::Text::Utf8ToUtf16(audio);
    return MuxTest::ScriptOf(disc.Calls(), dir);
}

} // namespace

constexpr char kUsage[] = "usage: discaro-muxplay SCRIPT | --compile FILE.xml | --title VIDEO AUDIO DIR [--print]\n";

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc == 3 && std::string(argv[1]) == "--compile") return Compile(argv[2]);
    if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--title") {
        const std::string script = Title(argv[2], argv[3], argv[4]);
        if (argc == 6 && std::string(argv[5]) == "--print") {
            std::fputs(script.c_str(), stdout);
            return 0;
        }
        std::istringstream in(script);
        return Replay(in);
    }
    if (argc == 2 && argv[1][0] != '-') {
        std::ifstream in(argv[1]);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 2;
        }
        return Replay(in);
    }
    std::fputs(kUsage, stderr);
    return 2;
}
