// The DVDMuxer object through its interfaces: creation, dispatch by name,
// the method frame with its reports, and the highlight compile road.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "IfoTestSupport.h"
#include "MuxTestSupport.h"
#include "Orbisant/DVDMuxer.h"
#include "Registry/Registry.h"
#include "Xml/XmlNode.h"
#include "Xml/XmlSupport.h"

using namespace Orbisant;
using Discaro::Com::Ptr;
using Discaro::Xml::DocumentPtr;
using Discaro::Xml::Node;

namespace {

Ptr<IDVDMuxer> NewMuxer()
{
    Ptr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(CLSID_DVDMuxer, IID_IClassFactory, factory.OutVoid()), S_OK);
    Ptr<IDVDMuxer> muxer;
    if (factory) {
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDVDMuxer, muxer.OutVoid()), S_OK);
    }
    return muxer;
}

struct Bstr {
    explicit Bstr(const std::u16string& s) : b(Discaro::Com::AllocBstr(s)) { }
    ~Bstr() { SysFreeString(b); }
    BSTR b;
};

// A preview folder that does not exist yet, inside the test's own folder: the
// preview makes its folder when it is missing, so a folder meant to be absent
// anywhere else would be made there.
std::u16string MissingFolder(const TestSupport::TempDir& scratch)
{
    return Discaro::Text::Utf8ToUtf16(scratch / "preview");
}

HRESULT Hex(IDVDMuxer* m, const std::u16string& text)
{
    Bstr b(text);
    return m->SetHex(b.b);
}

std::vector<std::u16string> Texts(const IfoTest::ScopedReportRecorder& r)
{
    std::vector<std::u16string> texts;
    for (const IfoTest::FiledReport& f : r.sink.reports) texts.push_back(f.description.value_or(u""));
    return texts;
}

DocumentPtr Parse(const std::string& xml)
{
    Discaro::Xml::Initialize();
    return DocumentPtr(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "m.xml", nullptr, Discaro::Xml::kSafeParseOptions));
}

const char kCommands[] =
    "<DVD><VTS><VTS_PGCI><PGC><PRE_CMD><CMD id='good'><EQ Parameter='GP3' Reference='GP4'/><LinkPGCN Label='5'/></CMD>"
    "<CMD id='bad'><Mov Parameter='GP1' Source='70000'/></CMD></PRE_CMD></PGC></VTS_PGCI>"
    "<VTSM_VOBS><HLI><BTN_CMD><CMD id='button'><LinkPGCN Label='2'/></CMD></BTN_CMD></HLI></VTSM_VOBS></VTS></DVD>";

MuxTest::Setters SettersOf(IDVDMuxer* m, const Node* command = nullptr)
{
    return {[m](const std::u16string& h) { EXPECT_EQ(Hex(m, h), S_OK); },
            [m](std::int32_t t) { EXPECT_EQ(m->SetHint(t), S_OK); },
            [m, command](const std::uint8_t(&)[8]) {
                // Every button takes the same compiled command.
                m->SetCmd(const_cast<Node*>(command));
            }};
}

} // namespace

TEST(MuxCom, CreationPlainAndAggregated)
{
    const long locks = ModuleLockCount();
    {
        Ptr<IDVDMuxer> muxer = NewMuxer();
        ASSERT_TRUE(muxer);
        EXPECT_EQ(ModuleLockCount(), locks + 1);
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
        for (const IID& iid : {IID_IUnknown, IID_IDispatch, IID_ISupportErrorInfo, IID_IObjectSafety}) {
            Ptr<IUnknown> p;
            EXPECT_EQ(muxer->QueryInterface(iid, p.OutVoid()), S_OK);
        }
        Ptr<IUnknown> none;
        EXPECT_EQ(muxer->QueryInterface(IID_IClassFactory, none.OutVoid()), E_NOINTERFACE);
    }
    EXPECT_EQ(ModuleLockCount(), locks);

    Ptr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_DVDMuxer, IID_IClassFactory, factory.OutVoid()), S_OK);
    Ptr<IUnknown> missing;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, missing.OutVoid()), E_NOINTERFACE);
    EXPECT_EQ(ModuleLockCount(), locks);

    // An outer object that only counts: the inner unknown is its delegate.
    struct Outer : IUnknown {
        HRESULT QueryInterface(REFIID, void** out) override
        {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override { return --refs; }
        ULONG refs = 1;
    } outer;
    Ptr<IUnknown> inner;
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IDVDMuxer, inner.OutVoid()), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.OutVoid()), S_OK);
    Ptr<IDVDMuxer> aggregated;
    ASSERT_EQ(inner->QueryInterface(IID_IDVDMuxer, aggregated.OutVoid()), S_OK);
    EXPECT_EQ(outer.refs, 2u) << "the aggregated interface counts on the outer object";
    aggregated.Reset();
    inner.Reset();
    EXPECT_EQ(ModuleLockCount(), locks);
    factory.Reset();
    EXPECT_EQ(DllCanUnloadNow(), locks == 0 ? S_OK : S_FALSE);
    Ptr<IClassFactory> other;
    EXPECT_EQ(DllGetClassObject(IID_IDVDMuxer, IID_IClassFactory, other.OutVoid()), CLASS_E_CLASSNOTAVAILABLE);
}

TEST(MuxCom, RegisteredAndCalledByName)
{
    ASSERT_EQ(DllRegisterServer(), S_OK);
    // Registered again, the store stays as it is; a registration that
    // differs anywhere is written whole again.
    const Discaro::Registry::Store machine(Discaro::Registry::Hive::LocalMachine);
    const std::string before = TestSupport::ReadFile(machine.File());
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(TestSupport::ReadFile(machine.File()), before);
    ASSERT_TRUE(machine.DeleteValue(u"Software\\Classes\\Tervane.Orbisant\\CurVer", u""));
    ASSERT_TRUE(machine.CreateKey(u"Software\\Classes\\CLSID\\" + Discaro::Com::GuidToString(CLSID_DVDMuxer) +
                                  u"\\Stale"));
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_TRUE(machine.GetValue(u"Software\\Classes\\Tervane.Orbisant\\CurVer", u""));
    EXPECT_FALSE(
        machine.KeyExists(u"Software\\Classes\\CLSID\\" + Discaro::Com::GuidToString(CLSID_DVDMuxer) + u"\\Stale"));
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Tervane.Orbisant", &clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_DVDMuxer);
    ASSERT_EQ(CLSIDFromProgID(u"Tervane.Orbisant.1", &clsid), S_OK);
    Ptr<IDispatch> dispatch;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, dispatch.OutVoid()), S_OK);

    struct Named {
        const char16_t* name;
        DISPID id;
    } names[] = {
        {u"SetHex", 1}, {u"sethint", 6}, {u"MuxDVD", 7}, {u"InitialiseCompileDVD", 11}, {u"CompileCommand", 15}};
    for (const Named& n : names) {
        LPOLESTR name = const_cast<LPOLESTR>(n.name);
        DISPID id = 0;
        EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK) << static_cast<int>(n.id);
        EXPECT_EQ(id, n.id);
    }
    IfoTest::ScopedReportRecorder recorder;
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = Discaro::Com::AllocBstr(u"0x");
    DISPPARAMS params{&arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    // A bad hex text through the frame: E_FAIL, reported by the model.
    EXPECT_NE(dispatch->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, nullptr), S_OK);
    EXPECT_FALSE(recorder.sink.reports.empty());
    VariantClear(&arg);
    dispatch.Reset();

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_NE(CLSIDFromProgID(u"Tervane.Orbisant", &clsid), S_OK);
}

TEST(MuxCom, ErrorInfoAndSafety)
{
    Ptr<IDVDMuxer> muxer = NewMuxer();
    Ptr<ISupportErrorInfo> errorInfo;
    ASSERT_EQ(muxer->QueryInterface(IID_ISupportErrorInfo, errorInfo.OutVoid()), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDVDMuxer), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

    Ptr<IObjectSafety> safety;
    ASSERT_EQ(muxer->QueryInterface(IID_IObjectSafety, safety.OutVoid()), S_OK);
    DWORD supported = 9, enabled = 9;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDVDMuxer, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, 1u);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled), E_NOINTERFACE);
    EXPECT_EQ(supported + enabled, 0u);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDVDMuxer, nullptr, &enabled), E_POINTER);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IClassFactory, 1, 1), E_NOINTERFACE);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 1), E_FAIL);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 1, 1), S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDVDMuxer, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, 1u);
}

TEST(MuxCom, RefusalsReportTheirTexts)
{
    DocumentPtr doc = Parse(kCommands);
    const Node root = Node::DocumentElement(doc.get());
    const Node good = root.SelectSingle("//CMD[@id='good']");
    const Node bad = root.SelectSingle("//CMD[@id='bad']");
    Ptr<IDVDMuxer> m = NewMuxer();
    unsigned char buffer[16];
    int size = -7;
    const TestSupport::TempDir scratch;

    struct Step {
        const char* what;
        std::function<HRESULT()> call;
        HRESULT hr;
        std::vector<std::u16string> texts;
    } steps[] = {
        {"sizing before any field",
         [&] { return m->SetArraySize(VTS_TMAPT_COLLECTION_ID, 1); },
         E_FAIL,
         {u"Set Array Size Unhandled Exception"}},
        {"exists before any field",
         [&] { return m->SetExists(VTS_TMAPT_COLLECTION_ID); },
         E_FAIL,
         {u"Set Exists Unhandled Exception"}},
        {"a command in the unit target",
         [&] {
             m->InitialiseCompileSPU();
             return m->SetCmd(const_cast<Node*>(&good));
         },
         E_FAIL,
         {u"Set Cmd Invalid Type", u"Set Cmd Error!"}},
        {"a buffer of 7",
         [&] {
             size = -7;
             return m->CompileCommand(const_cast<Node*>(&good), buffer, 7, &size);
         },
         E_FAIL,
         {u"CompileCommand Insufficient Buffer"}},
        {"a failing command",
         [&] {
             size = -7;
             return m->CompileCommand(const_cast<Node*>(&bad), buffer, 16, &size);
         },
         E_FAIL,
         {u"CompileCommand Error!"}},
        {"no command",
         [&] {
             size = -7;
             return m->CompileCommand(nullptr, buffer, 16, &size);
         },
         E_FAIL,
         {u"CompileCommand Error!"}},
        {"no size output",
         [&] { return m->CompileCommand(const_cast<Node*>(&good), buffer, 16, nullptr); },
         E_POINTER,
         {u"CompileCommand Invalid Pointer"}},
        {"no buffer", [&] { return m->EncodeHLI(0, nullptr, 694, &size); }, E_POINTER, {u"EncodeHLI Invalid Pointer"}},
        {"no end-time output",
         [&] { return m->GetSpuEndTime(nullptr); },
         E_POINTER,
         {u"GetSpuEndTime Invalid Pointer"}},
        {"an empty unit",
         [&] {
             std::uint8_t b[4];
             return m->EncodeSPU(b, 4, &size);
         },
         E_FAIL,
         {}},
        {"the preview of an empty disc",
         [&] {
             Bstr dir(MissingFolder(scratch));
             return m->MuxDVD(dir.b);
         },
         E_FAIL,
         {u"Error - Can Not Create Preview DVD, IFO File Information is Incomplete",
          u"Error - Can Not Create Preview DVD, IFO File Information is Incomplete"}},
    };
    for (Step& s : steps) {
        IfoTest::ScopedReportRecorder recorder;
        EXPECT_EQ(s.call(), s.hr) << s.what;
        if (!s.texts.empty()) {
            EXPECT_EQ(Texts(recorder), s.texts) << s.what;
        } else {
            EXPECT_FALSE(recorder.sink.reports.empty()) << s.what;
        }
        for (const IfoTest::FiledReport& r : recorder.sink.reports) {
            if (r.sourceFile == u"DVDMuxer") {
                EXPECT_EQ(r.severity, 1);
                EXPECT_EQ(r.kind, -1);
                EXPECT_EQ(r.result, E_FAIL);
            }
        }
    }
    EXPECT_EQ(size, -7) << "a failed compile leaves the size output alone";

    int end = 5;
    EXPECT_EQ(m->GetSpuEndTime(&end), S_OK);
    EXPECT_EQ(end, -1);
    ASSERT_EQ(m->CompileCommand(const_cast<Node*>(&good), buffer, 16, &size), S_OK);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 8),
              (std::vector<unsigned char>{0x20, 0x24, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05}));
}

TEST(MuxCom, HighlightRoad)
{
    DocumentPtr doc = Parse(kCommands);
    const Node root = Node::DocumentElement(doc.get());
    const Node button = root.SelectSingle("//CMD[@id='button']");
    const Node bad = root.SelectSingle("//CMD[@id='bad']");

    struct Case {
        const char* what;
        const Node* command;
        int buffer;
        HRESULT hr;
        int size;
    } cases[] = {
        {"exact buffer", &button, 694, S_OK, 694},
        {"one byte short", &button, 693, E_FAIL, 0},
        // A command that fails still fills its field: the table is complete.
        {"failing button commands", &bad, 694, S_OK, 694},
    };
    for (const Case& c : cases) {
        Ptr<IDVDMuxer> m = NewMuxer();
        ASSERT_EQ(m->InitialiseCompileHLI(), S_OK);
        MuxTest::FillHighlight(SettersOf(m.Get(), c.command));
        std::vector<unsigned char> out(700, 0xEE);
        int size = -1;
        EXPECT_EQ(m->EncodeHLI(180000, out.data(), c.buffer, &size), c.hr) << c.what;
        EXPECT_EQ(size, c.size) << c.what;
        if (c.hr != S_OK) {
            EXPECT_EQ(out[0], 0xEE) << "the buffer stays untouched";
            continue;
        }
        EXPECT_EQ(std::vector<unsigned char>(out.begin() + 2, out.begin() + 14),
                  (std::vector<unsigned char>{0x00, 0x02, 0xBF, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02, 0xE2, 0x48}));
        EXPECT_EQ(out[694], 0xEE);
        const std::vector<unsigned char> first(out.begin() + 56, out.begin() + 64);
        if (c.command == &button) {
            EXPECT_EQ(first, (std::vector<unsigned char>{0x20, 0x04, 0, 0, 0, 0, 0, 2}));
        } else {
            EXPECT_EQ(first, (std::vector<unsigned char>{0x71, 0, 0, 0, 0, 0, 0, 0})) << "the failed command's bytes";
        }
    }

    // The table filled without the hint of its last time stays incomplete.
    Ptr<IDVDMuxer> m = NewMuxer();
    m->InitialiseCompileHLI();
    MuxTest::Setters s = SettersOf(m.Get(), &button);
    int hints = 0;
    s.hint = [&](std::int32_t t) {
        if (hints++ < 2)
            m->SetHint(t);
        else
            Hex(m.Get(), u"00000000");
    };
    IfoTest::ScopedReportRecorder recorder;
    MuxTest::FillHighlight(s);
    std::vector<unsigned char> out(694);
    int size = -1;
    EXPECT_EQ(m->EncodeHLI(0, out.data(), 694, &size), E_FAIL);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(Texts(recorder).back(), u"EncodeHLI Invalid HLI");
}

TEST(MuxCom, TargetsKeepTheirValuesAcrossRestarts)
{
    DocumentPtr doc = Parse(kCommands);
    const Node button = Node::DocumentElement(doc.get()).SelectSingle("//CMD[@id='button']");
    Ptr<IDVDMuxer> m = NewMuxer();

    // A new object fills the DVD target from its first field, the
    // 12-character identifier of the video manager.
    EXPECT_EQ(Hex(NewMuxer().Get(), u"4456"), E_FAIL);
    EXPECT_EQ(Hex(m.Get(), u"445644564944454F2D564D47"), S_OK);

    ASSERT_EQ(m->InitialiseCompileHLI(), S_OK);
    MuxTest::FillHighlight(SettersOf(m.Get(), &button));
    ASSERT_EQ(m->InitialiseCompileHLI(), S_OK);
    ASSERT_EQ(m->InitialiseCompileHLI(), S_OK);
    EXPECT_EQ(Hex(m.Get(), u"0002"), S_OK); // HLI_SS again; the rest stays
    std::vector<unsigned char> out(694);
    int size = 0;
    EXPECT_EQ(m->EncodeHLI(90000, out.data(), 694, &size), S_OK);
    EXPECT_EQ(out[1], 1) << "the status leaves as 1";
    EXPECT_EQ(out[5], 0x90) << "HLI_S_PTM 90000 = 00 01 5F 90";

    // The preview reads the DVD target whatever target is current.
    IfoTest::ScopedReportRecorder recorder;
    const TestSupport::TempDir scratch;
    Bstr dir(MissingFolder(scratch));
    EXPECT_EQ(m->MuxDVD(dir.b), E_FAIL);
    EXPECT_TRUE(std::filesystem::is_directory(scratch / "preview")) << "made though the disc was incomplete";
    EXPECT_EQ(Texts(recorder).back(), u"Error - Can Not Create Preview DVD, IFO File Information is Incomplete");

    // A unit refilled with another number of bitmaps fails at that size.
    ASSERT_EQ(m->InitialiseCompileSPU(), S_OK);
    EXPECT_EQ(Hex(m.Get(), u"0000"), S_OK);
    EXPECT_EQ(Hex(m.Get(), u"0000"), S_OK);
    EXPECT_EQ(m->SetArraySize(PXD_COLLECTION_ID, 2), S_OK);
    ASSERT_EQ(m->InitialiseCompileSPU(), S_OK);
    EXPECT_EQ(Hex(m.Get(), u"0000"), S_OK);
    EXPECT_EQ(Hex(m.Get(), u"0000"), S_OK);
    EXPECT_EQ(m->SetArraySize(PXD_COLLECTION_ID, 1), E_FAIL);
}
