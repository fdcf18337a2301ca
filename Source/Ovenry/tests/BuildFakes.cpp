/*
 * Serves in-process COM objects that play a build's checker, verifier, build server and
 * multiplexer as Config() prescribes. A Registration puts their class factories in place, and the
 * build then creates the objects through COM as it would the real ones. Their main calls are noted
 * in order in Config().calls, while the multiplexer's go to a list of its own. Lines travel back
 * to the build through Send and the build's callback. The settings are read without a lock, so a
 * test fills them in before the build starts and reads the lists after it has ended.
 */
#include "BuildFakes.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Registration.h"
#include "Orbisant/DVDMuxer.h"
#include "RecordingMuxer.h"

using Discaro::Com::ObjectRoot;

namespace BuildFakes {

namespace {

// Guards the two call lists while objects append to them; the other fields of FakeConfig are not
// covered.
std::mutex g_lock;

std::string Utf8(BSTR b)
{
    // A null BSTR is COM's other form of the empty string, so it becomes one here.
    return b == nullptr ? std::string() : Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(b), U'?');
}

void Note(const std::string& call)
{
    std::lock_guard<std::mutex> hold(g_lock);
    Config().calls.push_back(call);
}

void Write(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // The folder must exist already, as ofstream makes none.
    std::ofstream(path, std::ios::binary) << text;
}

// A document that is plain text and is never parsed: merge edits the text, save writes it out, and
// errors is what hasErrors answers for it.
class FakeDocument : public Ovenry::IXMLDOMDocument, public ObjectRoot {
public:
    std::string text;
    bool errors = false;
    HRESULT save(VARIANT destination) override
    {
        if (destination.vt != VT_BSTR) return E_INVALIDARG;
        Note("save " + Utf8(destination.bstrVal));
        Write(Utf8(destination.bstrVal), text);
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == Ovenry::IID_IXMLDOMDocument ? static_cast<Ovenry::IXMLDOMDocument*>(this) : nullptr;
    }
};

// The caller receives the new object's reference and has to release it. The fields are filled
// through a cast to the class, since the interface has no call for them.
Ovenry::IXMLDOMDocument* NewDocument(const std::string& text, bool errors)
{
    Ovenry::IXMLDOMDocument* doc = nullptr;
    Discaro::Com::CreateObject<FakeDocument>(nullptr, Ovenry::IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc));
    static_cast<FakeDocument*>(doc)->text = text;
    static_cast<FakeDocument*>(doc)->errors = errors;
    return doc;
}

void Send(IMirelCall* call, const Line& line)
{
    switch (line.kind) {
    case Line::Kind::Print: {
        const Discaro::Com::Bstr text(line.text);
        call->Print(text.Get());
        break;
    }
    case Line::Kind::Progress: call->Progress(line.value); break;
    case Line::Kind::SetStop: call->set_Stop(VARIANT_TRUE); break;
    case Line::Kind::WaitForStop:
        // Asks every 5 ms, so the default waitMs of 10000 allows 2000 rounds, about ten seconds.
        // Running out of rounds is no error; the transcript just goes on.
        for (int i = 0; i < Config().waitMs / 5; ++i) {
            // Reset in each round, so a get_Stop that fails without writing counts as not stopped.
            VARIANT_BOOL stop = VARIANT_FALSE;
            call->get_Stop(&stop);
            if (stop != VARIANT_FALSE) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        break;
    // The exception leaves advice from the middle of the transcript, so neither its closing note
    // nor adviceResult is reached.
    case Line::Kind::Throw: throw std::runtime_error("server failed");
    }
}

class FakeChecker : public Ovenry::IEsChecker, public ObjectRoot {
public:
    HRESULT check(IUnknown* callback, LONG options, BSTR folder) override
    {
        Note("check " + std::to_string(options) + " " + Utf8(folder));
        if (Config().checkWaitsForServer) {
            // The deadline keeps a test from hanging when no server object is ever made; the note
            // below then records its absence.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (Servers().live.load() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Note(Servers().live.load() > 0 ? "check found the server" : "check without a server");
        }
        IMirelCall* call = nullptr;
        if (callback == nullptr || FAILED(callback->QueryInterface(IID_IMirelCall, reinterpret_cast<void**>(&call))))
            return E_POINTER;
        Send(call, {Line::Kind::Print, u"<ESChecker>Start..."});
        // Written before the end line and whatever checkResult is, so a failing check leaves its
        // verdict file too.
        Write(Utf8(folder) + "/#EsChecker.XML", Config().verdict);
        Send(call, {Line::Kind::Print, u"<ESChecker>End"});
        call->Release();
        return Config().checkResult;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == Ovenry::IID_IEsChecker ? static_cast<Ovenry::IEsChecker*>(this) : nullptr;
    }
};

class FakeVerifier : public Ovenry::IDvdmlVerifier, public ObjectRoot {
public:
    HRESULT process(Ovenry::IXMLDOMDocument*, VARIANT_BOOL* flag) override
    {
        // The document is not looked at; success or failure of the derivation is set through the
        // error flags of the documents handed out later.
        Note("process");
        *flag = VARIANT_TRUE;
        return S_OK;
    }
    // Every valid request makes a new document from the settings, so a merge into one does not
    // show in the next. An unknown index is noted but leaves the pointer untouched.
    HRESULT getDocument(INT index, Ovenry::IXMLDOMDocument** document) override
    {
        Note("getDocument " + std::to_string(index));
        const FakeConfig& c = Config();
        if (index == Ovenry::kReportDocument)
            *document = NewDocument("<Report/>", c.reportErrors);
        else if (index == Ovenry::kIfomlDocument)
            *document = NewDocument(c.ifoml, c.ifomlErrors);
        else if (index == Ovenry::kRommlDocument)
            *document = NewDocument("<ROMML/>", false);
        else
            return E_INVALIDARG;
        return S_OK;
    }
    HRESULT hasErrors(Ovenry::IXMLDOMDocument* document, VARIANT_BOOL* flag) override
    {
        *flag = static_cast<FakeDocument*>(document)->errors ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT load(Ovenry::IXMLDOMDocument** document, BSTR path, VARIANT_BOOL* flag, VARIANT_BOOL) override
    {
        const std::string file = Utf8(path);
        // Notes the bare file name: "/w/DVDML.xml" gives "load DVDML.xml". Without a slash, npos +
        // 1 wraps to 0 and the whole path is kept.
        Note("load " + file.substr(file.rfind('/') + 1));
        std::ifstream in(file, std::ios::binary);
        if (!in) return E_FAIL;
        *document = NewDocument(std::string(std::istreambuf_iterator<char>(in), {}), false);
        *flag = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT merge(Ovenry::IXMLDOMDocument* target, Ovenry::IXMLDOMDocument*) override
    {
        Note("merge");
        if (FAILED(Config().mergeResult)) return Config().mergeResult;
        std::string& text = static_cast<FakeDocument*>(target)->text;
        // "<DVD></DVD>" becomes "<DVD><ROM/></DVD>". The default "<DVD/>" has no closing tag, so
        // it stays as it is and the merge still succeeds.
        const std::size_t end = text.rfind("</DVD>");
        if (end != std::string::npos) text.insert(end, "<ROM/>");
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == Ovenry::IID_IDvdmlVerifier ? static_cast<Ovenry::IDvdmlVerifier*>(this) : nullptr;
    }
};

class FakeServer : public Ovenry::IDVDBuild, public ObjectRoot {
public:
    FakeServer()
    {
        // made only grows, while live falls again in the destructor, so a test can tell a server
        // that was let go from one never created.
        ++Servers().made;
        ++Servers().live;
    }
    ~FakeServer() override { --Servers().live; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
    HRESULT get_Force(LONG*) override { return E_NOTIMPL; }
    HRESULT advice(IMirelCall* call, BSTR folder, BSTR caption) override
    {
        // Each refusal uses up one busy answer and does no work: with busyAnswers at 2, the third
        // call is the first to build.
        if (Config().busyAnswers > 0) {
            --Config().busyAnswers;
            Note("advice busy " + Utf8(folder));
            return RPC_E_CALL_REJECTED;
        }
        Note("advice " + Utf8(folder) + " [" + Utf8(caption) + "]");
        for (const std::string& name : Config().serverFiles) {
            // Makes the part before the first slash, as for "VMG/name", so names may go one folder
            // deep.
            if (name.find('/') != std::string::npos)
                std::filesystem::create_directories(Utf8(folder) + "/" + name.substr(0, name.find('/')));
            Write(Utf8(folder) + "/" + name, "made by the server");
        }
        // The files above are already written by now, so a stop or an exception in the transcript
        // finds them in the folder.
        for (const Line& line : Config().transcript) Send(call, line);
        VARIANT_BOOL stop = VARIANT_FALSE;
        call->get_Stop(&stop);
        Note("advice ended " + Utf8(folder) + (stop != VARIANT_FALSE ? " stopped" : ""));
        return Config().adviceResult;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        if (iid == Ovenry::IID_IDVDBuild || iid == IID_IDispatch) return static_cast<Ovenry::IDVDBuild*>(this);
        return nullptr;
    }
};

std::vector<std::string> g_muxerCalls;

// A multiplexer object per creation, each writing its calls into one list.
class FakeMuxer : public ObjectRoot, public RecordingMuxer {
public:
    // The calls join the shared list in one block when the object dies, so those of two
    // multiplexers do not mix and none show before the last release.
    ~FakeMuxer() override
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_muxerCalls.insert(g_muxerCalls.end(), calls.begin(), calls.end());
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        if (iid == Orbisant::IID_IDVDMuxer || iid == IID_IDispatch) return static_cast<Orbisant::IDVDMuxer*>(this);
        return nullptr;
    }
};

constexpr CLSID kServerClass = Discaro::Com::MakeGuid("6A0F5C11-2C3B-4E57-9D0A-5E1C7B3F2A90");

template <class T>
HRESULT Create(IUnknown* outer, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<T>(outer, iid, out);
}

DWORD RegisterFactory(REFCLSID clsid, Discaro::Com::CreateFunction create)
{
    IClassFactory* factory = nullptr;
    Discaro::Com::CreateClassFactory(create, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    DWORD cookie = 0;
    // Registered for both contexts, so a request for an in-process or a local server finds it;
    // multiple use lets one factory serve repeated creations.
    CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    // The class table keeps its own reference until the cookie is revoked.
    factory->Release();
    return cookie;
}

HRESULT CreateServer(IUnknown* outer, REFIID iid, void** out)
{
    // Looked up at each creation, so the refusal can be switched on after registration.
    if (Config().serverRefuses) return E_FAIL;
    return Discaro::Com::CreateObject<FakeServer>(outer, iid, out);
}

} // namespace

FakeConfig& Config()
{
    // One instance for the whole process: settings and noted calls last from test to test until
    // they are assigned anew.
    static FakeConfig config;
    return config;
}

ServerCounts& Servers()
{
    static ServerCounts counts;
    return counts;
}

std::vector<std::string>& MuxerCalls()
{
    return g_muxerCalls;
}

Registration::Registration(bool checker, bool verifier, bool server, bool muxer)
{
    if (checker) m_cookies.push_back(RegisterFactory(Ovenry::CLSID_EsChecker, &Create<FakeChecker>));
    if (verifier) m_cookies.push_back(RegisterFactory(Ovenry::CLSID_DvdmlVerifier, &Create<FakeVerifier>));
    if (muxer) m_cookies.push_back(RegisterFactory(Orbisant::CLSID_DVDMuxer, &Create<FakeMuxer>));
    static const Discaro::Com::ClassInfo kServer{kServerClass,
                                                 u"Fake DVD build server",
                                                 u"Assemblo.DVDBuild.1",
                                                 u"Assemblo.DVDBuild",
                                                 u"Apartment",
                                                 false,
                                                 nullptr,
                                                 nullptr,
                                                 0};
    if (server) {
        // The build knows the server by ProgID, so besides the factory it needs registry entries
        // leading from that name to kServerClass; they go to the user's own part.
        Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
        Discaro::Com::RegisterClasses(reinterpret_cast<const void*>(&Config), &kServer, 1);
        m_cookies.push_back(RegisterFactory(kServerClass, &CreateServer));
    } else {
        // Removes entries an earlier Registration made, so that the ProgID no longer leads to a
        // class.
        Discaro::Com::UnregisterClasses(&kServer, 1);
    }
}

Registration::~Registration()
{
    // Ends new creations only; objects already handed out live on until their holders release
    // them.
    for (DWORD cookie : m_cookies) CoRevokeClassObject(cookie);
}

} // namespace BuildFakes
