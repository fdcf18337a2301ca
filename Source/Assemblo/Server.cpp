/*
 * Turns the arguments into one command and carries it out: writing or removing the build class's
 * registry entries, running a single build through COM, or serving the class to clients.
 * Registration and removal choose their hive through the same helper, so they meet as long as the
 * registration target stays unchanged between them. The single build finds its class by ProgID and
 * therefore needs the entries that registration writes.
 */
#include "Server.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Com/LocalServer.h"
#include "Com/Registration.h"
#include "DVDBuildRemote.h"
#include "DVDBuild.h"
#include "Registry/Registry.h"
#include "ServerState.h"
#include "StepModules.h"

namespace Assemblo {

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

Discaro::Registry::Store TargetStore()
{
    return Discaro::Registry::Store(Discaro::Com::GetRegistrationTarget() == Discaro::Com::RegistrationTarget::User
                                        ? Discaro::Registry::Hive::CurrentUser
                                        : Discaro::Registry::Hive::LocalMachine);
}

// Stores the text as UTF-16 with the low byte first and two zero bytes at the end, as REG_SZ data
// is laid out: u"AB" becomes 41 00 42 00 00 00, six bytes.
bool WriteText(const Discaro::Registry::Store& store, const std::u16string& key, std::u16string_view name,
               std::u16string_view text)
{
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return store.CreateKey(key) &&
        store.SetValue(key, name, Discaro::Registry::REG_SZ, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

std::u16string Braced(REFGUID id)
{
    return Discaro::Com::GuidToString(id);
}

const std::u16string kClasses = u"Software\\Classes\\";
constexpr char16_t kProgramName[] = u"assemblo";

} // namespace

// RegServer, UnregServer and Js return at the first match, while Embedding and Automation only set
// the kind and let the scan go on, so a later RegServer still wins. For {"-JS", "/tmp/p/"} the
// option is lowered to "js" and the next argument becomes the folder; a Js in last place fails the
// bounds test and leaves the kind as it was.
Command ParseCommandLine(const std::vector<std::string>& args)
{
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return {CommandKind::Help, {}};
    Command command{CommandKind::Wrong, {}};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) continue;
        const std::string option = Lower(a.substr(1));
        if (option == "regserver") return {CommandKind::Register, {}};
        if (option == "unregserver") return {CommandKind::Unregister, {}};
        if (option.rfind("js", 0) == 0 && i + 1 < args.size()) return {CommandKind::Build, args[i + 1]};
        if (option == "embedding" || option == "automation") command.kind = CommandKind::Serve;
    }
    return command;
}

HRESULT RegisterServer(const std::string& programPath)
{
    // A relative path is refused, because its meaning would depend on the working directory of
    // whoever starts the server.
    if (programPath.empty() || programPath[0] != '/') return SELFREG_E_CLASS;
    const Discaro::Registry::Store store = TargetStore();
    const std::u16string appId = Braced(APPID_Assemblo), clsid = Braced(CLSID_DVDBuild);
    const std::u16string classKey = kClasses + u"CLSID\\" + clsid;
    const bool ok = WriteText(store, kClasses + u"AppID\\" + appId, u"", u"Assemblo") &&
        WriteText(store, kClasses + u"AppID\\" + kProgramName, u"AppID", appId) &&
        WriteText(store, classKey, u"", u"DVDBuild Class") && WriteText(store, classKey, u"AppID", appId) &&
        WriteText(store, classKey + u"\\ProgID", u"", PROGID_DVDBuild1) &&
        WriteText(store, classKey + u"\\VersionIndependentProgID", u"", PROGID_DVDBuild) &&
        store.CreateKey(classKey + u"\\Programmable") &&
        WriteText(store, classKey + u"\\LocalServer32", u"", Discaro::Text::Utf8ToUtf16(programPath)) &&
        WriteText(store, classKey + u"\\TypeLib", u"", Braced(LIBID_AssembloLib)) &&
        WriteText(store, kClasses + PROGID_DVDBuild1, u"", u"DVDBuild Class") &&
        WriteText(store, kClasses + PROGID_DVDBuild1 + u"\\CLSID", u"", clsid) &&
        WriteText(store, kClasses + PROGID_DVDBuild, u"", u"DVDBuild Class") &&
        WriteText(store, kClasses + PROGID_DVDBuild + u"\\CLSID", u"", clsid) &&
        WriteText(store, kClasses + PROGID_DVDBuild + u"\\CurVer", u"", PROGID_DVDBuild1);
    // The chain stops at its first failed write, so some keys may exist by now. The removal takes
    // away an earlier registration as well.
    if (!ok) {
        UnregisterServer();
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT UnregisterServer()
{
    const Discaro::Registry::Store store = TargetStore();
    // Missing keys are skipped, so a second removal succeeds. DeleteTree stands before ok in the
    // test below, so one failure does not keep the remaining keys from being deleted.
    bool ok = true;
    for (const std::u16string& key :
         {kClasses + u"CLSID\\" + Braced(CLSID_DVDBuild), kClasses + PROGID_DVDBuild1, kClasses + PROGID_DVDBuild,
          kClasses + u"AppID\\" + Braced(APPID_Assemblo), kClasses + u"AppID\\" + kProgramName})
        if (store.KeyExists(key)) ok = store.DeleteTree(key) && ok;
    return ok ? S_OK : SELFREG_E_CLASS;
}

bool RunOneBuild(const std::string& folder)
{
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(PROGID_DVDBuild1, &clsid))) return false;
    Discaro::Com::Ptr<IDVDBuild> build;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDVDBuild, build.OutVoid())) || !build) return false;
    Discaro::Com::Bstr path(Discaro::Text::Utf8ToUtf16(folder)), caption(u"Dmy");
    // The result of advice is not looked at: true tells that the object was made and called, not
    // that the build succeeded.
    build->advice(nullptr, path.Get(), caption.Get());
    return true;
}

int Serve()
{
    SetServing(true);
    static const Discaro::Com::LocalServerClass kClasses[] = {{CLSID_DVDBuild, &CreateDVDBuild}};
    DeclareDVDBuildRemote();
    // The server is started by its first client, whose call would otherwise
    // wait for the steps' modules to load.
    StartLoadingStepModules();
    const int code = Discaro::Com::RunLocalServer(kClasses, 1);
    // The loader's thread lives in a static object, whose destruction at exit would terminate the
    // process if the thread were still joinable.
    EndLoadingStepModules();
    SetServing(false);
    return code;
}

} // namespace Assemblo
