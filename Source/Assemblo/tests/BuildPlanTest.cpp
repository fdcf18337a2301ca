// The build from template to COMPOSITE with an in-process step class: the
// domains of an IFOML document, the merged document, the arguments every
// step receives, the parameter texts of BITGEN and COMPOSITE, the lines
// printed and the codes returned on every kind of failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AssembloTestSupport.h"
#include "Base/testing/TempDir.h"
#include "BuildPlan.h"
#include "BuildStages.h"
#include "DVDBuild.h"
#include "Com/Registration.h"
#include "Server.h"

using namespace AssembloTest;

namespace {

const char* kFourDomains = R"(<DVD><ROM><VIDEO_TS ADP="7"/></ROM>
<VMG><VMGM_VOBS/></VMG>
<VTS><VTSM_VOBS/><VTSTT_VOBS/></VTS>
<VTS><VTSTT_VOBS/></VTS></DVD>)";

const std::string kBitgen = R"(<BITGENS ORDER="seq"/><BITGEN PROGID="AssembloTest.Step" METHOD="Record"/>)";

// A plan always has its BITGEN stage: without one the build cannot go past
// its plans.
std::string Plan(const std::string& plans, const std::string& stages = std::string())
{
    const std::string all = stages.find("<BITGEN ") == std::string::npos ? kBitgen + stages : stages;
    return R"(<?xml version="1.0"?><BUILD LABEL="Test Plan"><PLANS>)" + plans + "</PLANS>" + all + "</BUILD>";
}

const std::string kBash = R"(<BASH LABEL="x"><COM PROGID="AssembloTest.Step" METHOD="Record"/></BASH>)";
const std::string kComposite = R"(<COMPOSITE PROGID="AssembloTest.Step" METHOD="Record"/>)";

class AssembloBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::make_unique<TestSupport::TempDir>();
        ::setenv("DISCARO_REGISTRY_USER", (*dir_ / "user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (*dir_ / "machine.sqlite").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        std::filesystem::create_directories(*dir_ / "xml");
        std::filesystem::create_directories(*dir_ / "proj");
        WriteSetting(u"Software\\Tervane\\Discaro\\1.3\\Multiplexer", u"Xml",
                     Discaro::Text::Utf8ToUtf16(*dir_ / "xml"));
        RegisterTestStep();
        Log().Clear();
        project_ = *dir_ / "proj";
    }
    void WriteTemplate(const std::string& text) { TestSupport::WriteFile(*dir_ / "xml/DVDBuildTemplete.XML", text); }
    void WriteIfoml(const std::string& text) { TestSupport::WriteFile(project_ + "/ifoml.xml", text); }
    HRESULT Advice(const std::string& folder, bool withCall = true)
    {
        Discaro::Com::Bstr path(Discaro::Text::Utf8ToUtf16(folder));
        return Assemblo::RunBuild(withCall ? &call_ : nullptr, path.Get());
    }
    std::string Merged() { return TestSupport::ReadFile(project_ + "/#DVDBuildXML.XML"); }

    std::unique_ptr<TestSupport::TempDir> dir_;
    std::string project_;
    TestCall call_;
};

TEST_F(AssembloBuild, DomainsOfTheLayout)
{
    Assemblo::VobLayout layout;
    layout.hasVmgMenu = true;
    layout.titleSets = {{2, true}, {1, false}, {0, false}, {3, false}};
    const std::vector<Assemblo::BuildDomain> domains = Assemblo::DomainList("/p/", layout);
    const std::vector<std::vector<std::string>> expected = {
        {"/p/VMG/MENU", "VMGM/MENU", "/p/#VIDEO_TS/VIDEO_TS.VOB"},
        {"/p/VMG/VTS01/MENU", "VTS01/MENU", "/p/#VIDEO_TS/VTS_01_0.VOB"},
        {"/p/VMG/VTS01/TITLE", "VTS01/TITLE", "/p/#VIDEO_TS/VTS_01_1.VOB"},
        {"/p/VMG/VTS02/TITLE", "VTS02/TITLE", "/p/#VIDEO_TS/VTS_02_1.VOB"},
        // A title set without VOBS still has its title entry.
        {"/p/VMG/VTS03/TITLE", "VTS03/TITLE", "/p/#VIDEO_TS/VTS_03_1.VOB"},
        {"/p/VMG/VTS04/TITLE", "VTS04/TITLE", "/p/#VIDEO_TS/VTS_04_1.VOB"},
        {"/p/VMG/VTS04/TITLE", "VTS04/TITLE", "/p/#VIDEO_TS/VTS_04_1.VOB"},
        {"/p/VMG/VTS04/TITLE", "VTS04/TITLE", "/p/#VIDEO_TS/VTS_04_1.VOB"},
    };
    ASSERT_EQ(expected.size(), domains.size());
    for (std::size_t i = 0; i < domains.size(); ++i) {
        EXPECT_EQ(expected[i][0], domains[i].workingFolder) << i;
        EXPECT_EQ(expected[i][1], domains[i].label) << i;
        EXPECT_EQ(expected[i][2], domains[i].vobFile) << i;
    }
}

TEST_F(AssembloBuild, FourDomainsThroughEveryStage)
{
    WriteTemplate(
        Plan(R"(<COM PROGID="AssembloTest.Step" METHOD="Record" LABEL="Preparing"/>)" + kBash, kBitgen + kComposite));
    WriteIfoml(kFourDomains);
    ASSERT_EQ(S_OK, Advice(project_));
    const std::string p = project_ + "/";
    const std::vector<std::string> domains = {p + "VMG/MENU", p + "VMG/VTS01/MENU", p + "VMG/VTS01/TITLE",
                                              p + "VMG/VTS02/TITLE"};
    const std::vector<std::string> vobs = {p + "#VIDEO_TS/VIDEO_TS.VOB", p + "#VIDEO_TS/VTS_01_0.VOB",
                                           p + "#VIDEO_TS/VTS_01_1.VOB", p + "#VIDEO_TS/VTS_02_1.VOB"};
    std::vector<std::string> expected = {"Record|" + p};
    for (const std::string& d : domains) expected.push_back("Record|" + d);
    for (std::size_t i = 0; i < 4; ++i)
        expected.push_back("Record|0,5,0,5,1,1,0,\"" + domains[i] + "\",196608,7,\"" + vobs[i] + "\"");
    expected.push_back("Record|\"" + project_ + "\",\"" + project_ + "\"");
    EXPECT_EQ(expected, Log().Calls());

    const std::vector<std::string> prints = call_.Prints();
    ASSERT_FALSE(prints.empty());
    EXPECT_EQ("Test Plan Start...", prints.front());
    EXPECT_EQ("Test Plan Done", prints.back());
    EXPECT_EQ("Preparing", prints[1]);
    EXPECT_EQ("Multiplexing VMGM/MENU domain", prints[2]);

    // The merged document: four BASH copies in domain order, one BITGEN per
    // domain, the COMPOSITE with three ARG children, FUNC on the plan step.
    const std::string merged = Merged();
    std::size_t at = 0;
    for (const char* label : {"VMGM/MENU", "VTS01/MENU", "VTS01/TITLE", "VTS02/TITLE"}) {
        at = merged.find(std::string("Multiplexing ") + label + " domain", at);
        EXPECT_NE(std::string::npos, at) << label;
    }
    EXPECT_NE(std::string::npos, merged.find("FUNC=\"" + p + "\""));
    std::size_t bitgens = 0;
    for (std::size_t k = merged.find("<BITGEN "); k != std::string::npos; k = merged.find("<BITGEN ", k + 1)) ++bitgens;
    EXPECT_EQ(4u, bitgens);
    EXPECT_NE(std::string::npos,
              merged.find("<ARG InputDir=\"" + project_ + "\"/><ARG OutputFileName=\"" + project_ +
                          "\"/><ARG RemoveFlag=\"\"/></COMPOSITE>"));
}

TEST_F(AssembloBuild, TrailingSeparatorsLeadToTheSamePaths)
{
    WriteTemplate(Plan(R"(<COM PROGID="AssembloTest.Step" METHOD="Record"/>)"));
    WriteIfoml("<DVD/>");
    for (const std::string& folder : {project_, project_ + "/", project_ + "///"}) {
        Log().Clear();
        std::filesystem::remove(project_ + "/#DVDBuildXML.XML");
        EXPECT_EQ(S_OK, Advice(folder)) << folder;
        EXPECT_EQ(std::vector<std::string>{"Record|" + project_ + "/"}, Log().Calls()) << folder;
        EXPECT_TRUE(std::filesystem::exists(project_ + "/#DVDBuildXML.XML")) << folder;
    }
}

struct FailureCase {
    const char* name;
    std::string plans; // empty: no template at all
    const char* stages;
    bool ifoml;
    bool stopFirst;
    HRESULT result;
    std::vector<std::string> prints; // "$IFOML" stands for the IFOML path
    std::vector<std::string> calls;
    bool merged;
};

TEST_F(AssembloBuild, FailuresAndWhatTheyPrint)
{
    const std::string step = R"(<COM PROGID="AssembloTest.Step" METHOD="Record"/>)";
    const FailureCase cases[] = {
        {"no template",
         "",
         "",
         true,
         false,
         E_FAIL,
         {"Unable to load or validate the DVDBuildTemplate.XML file."},
         {},
         false},
        {"no IFOML",
         R"(<COM PROGID="AssembloTest.Step" METHOD="Record"/>)",
         "",
         false,
         false,
         E_FAIL,
         {"Test Plan Start...", "'$IFOML' file not found. Please check your directory."},
         {},
         false},
        {"stopped before the plans",
         R"(<COM PROGID="AssembloTest.Step" METHOD="Record"/>)",
         "",
         true,
         true,
         static_cast<HRESULT>(0xC0A00001L),
         {"Test Plan Start..."},
         {},
         false},
        {"unknown method",
         R"(<COM PROGID="AssembloTest.Step" METHOD="NoSuch"/>)",
         "",
         true,
         false,
         E_FAIL,
         {"Test Plan Start...", "Unable to load or validate the DVDBuildTemplate.XML file."},
         {},
         false},
        {"step without METHOD is discarded",
         R"(<DLL PROGID="libnothing.so" FUNC="f" CALLSTACK="cdecl"/><COM PROGID="AssembloTest.Step" METHOD="Record"/>)",
         "",
         true,
         false,
         S_OK,
         {"Test Plan Start...", "NOTICE: Discard this, because PROGID(libnothing.so) not specified a METHOD.",
          "Test Plan Done"},
         {"Record|$P", "$B"},
         true},
        {"failing step",
         R"(<COM PROGID="AssembloTest.Step" METHOD="Fail"/><COM PROGID="AssembloTest.Step" METHOD="Record"/>)",
         "",
         true,
         false,
         E_FAIL,
         {"Test Plan Start...", "COM Method or DLL Module Execute Failed."},
         {"Fail|$P"},
         true},
        {"unregistered ProgID",
         R"(<COM PROGID="AssembloTest.Nothing" METHOD="Record"/>)",
         "",
         true,
         false,
         E_FAIL,
         {"Test Plan Start...", "COM Method or DLL Module Execute Failed."},
         {},
         true},
        {"DLL step that fails",
         R"(<DLL PROGID=")" + std::string(DISCARO_ASSEMBLO_TEST_STEP) +
             R"(" FUNC="StepFails" CALLSTACK="stdcall" METHOD="x"/>)",
         "",
         true,
         false,
         E_FAIL,
         {"Test Plan Start...", std::string(DISCARO_ASSEMBLO_TEST_STEP) + " - stdcall StepFails($P) execute fail",
          "COM Method or DLL Module Execute Failed."},
         {},
         true},
        {"DLL step with an empty CALLSTACK",
         R"(<DLL PROGID=")" + std::string(DISCARO_ASSEMBLO_TEST_STEP) + R"(" FUNC="StepOk" CALLSTACK="" METHOD="x"/>)",
         "",
         true,
         false,
         E_FAIL,
         {"Test Plan Start...", "DLL Attribute CALLSTACK(\"cdcel\" or \"stdcall\") is FAILED.",
          "COM Method or DLL Module Execute Failed."},
         {},
         true},
        {"DLL step without FUNC",
         R"(<DLL PROGID="x.so" CALLSTACK="cdecl" METHOD="x"/>)",
         "",
         true,
         false,
         E_FAIL,
         {"Test Plan Start...", "DLL Attribute FUNC is FAILED.", "COM Method or DLL Module Execute Failed."},
         {},
         true},
        {"missing library",
         R"(<DLL PROGID="/nonexistent/lib.so" FUNC="f" CALLSTACK="cdecl" METHOD="x"/>)",
         "",
         true,
         false,
         E_FAIL,
         {"Test Plan Start...", "'/nonexistent/lib.so' is not found.", "COM Method or DLL Module Execute Failed."},
         {},
         true},
        {"a step sets the stop flag",
         R"(<COM PROGID="AssembloTest.Step" METHOD="SetStop"/><COM PROGID="AssembloTest.Step" METHOD="Record"/>)",
         "",
         true,
         false,
         static_cast<HRESULT>(0xC0A00001L),
         {"Test Plan Start..."},
         {"SetStop|$P"},
         true},
        {"BITGEN not NTFS does not start",
         "",
         R"(<BITGEN PROGID="AssembloTest.Step" METHOD="Record"/>)",
         true,
         false,
         E_FAIL,
         {"Test Plan Start...", "BITGEN BitGen Execute Failed."},
         {},
         true},
        {"failing BITGEN step is kept",
         "",
         R"(<BITGEN PROGID="AssembloTest.Step" METHOD="Fail"/>)",
         true,
         false,
         kStepFailure,
         {},
         {},
         true},
        {"failing COMPOSITE",
         "",
         R"(<COMPOSITE PROGID="AssembloTest.Step" METHOD="Fail"/>)",
         true,
         false,
         kStepFailure,
         {"Test Plan Start...", "COMPOSITE Composite Execute Failed."},
         {"$B", "Fail|\"$F\",\"$F\""},
         true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Log().Clear();
        std::filesystem::remove(*dir_ / "xml/DVDBuildTemplete.XML");
        std::filesystem::remove(project_ + "/#DVDBuildXML.XML");
        std::filesystem::remove(project_ + "/ifoml.xml");
        TestCall fresh;
        fresh.stop = c.stopFirst;
        if (std::string(c.name) != "no template") WriteTemplate(Plan(c.plans, c.stages));
        if (c.ifoml) {
            const bool notNtfs = std::string(c.name) == "BITGEN not NTFS does not start";
            WriteIfoml(
                notNtfs
                    ? R"(<DVD xmlns:MirelObject="urn:m"><ROM><DVDBuild><BITGEN MirelObject:Fs="FAT"/></DVDBuild></ROM><VTS><VTSTT_VOBS/></VTS></DVD>)"
                    : R"(<DVD><VTS><VTSTT_VOBS/></VTS></DVD>)");
        }
        Discaro::Com::Bstr path(Discaro::Text::Utf8ToUtf16(project_));
        const HRESULT hr = Assemblo::RunBuild(&fresh, path.Get());
        EXPECT_EQ(c.result, hr);
        auto expand = [&](std::string s) {
            for (auto [from, to] : {std::pair<std::string, std::string>{"$IFOML", project_ + "/ifoml.xml"},
                                    {"$B",
                                     "Record|0,5,0,5,1,1,0,\"" + project_ + "/VMG/VTS01/TITLE\",196608,0,\"" +
                                         project_ + "/#VIDEO_TS/VTS_01_1.VOB\""},
                                    {"$P", project_ + "/"},
                                    {"$F", project_}}) {
                for (std::size_t k = s.find(from); k != std::string::npos; k = s.find(from, k + to.size()))
                    s.replace(k, from.size(), to);
            }
            return s;
        };
        if (std::string(c.name) != "failing BITGEN step is kept") {
            std::vector<std::string> prints;
            for (const std::string& s : c.prints) prints.push_back(expand(s));
            EXPECT_EQ(prints, fresh.Prints());
        } else {
            const std::vector<std::string> got = fresh.Prints();
            ASSERT_FALSE(got.empty());
            EXPECT_EQ("BITGEN BitGen Execute Failed.", got.back());
        }
        std::vector<std::string> calls;
        for (const std::string& s : c.calls) calls.push_back(expand(s));
        if (!calls.empty() || std::string(c.name) != "failing BITGEN step is kept") {
            EXPECT_EQ(calls, Log().Calls());
        }
        EXPECT_EQ(c.merged, std::filesystem::exists(project_ + "/#DVDBuildXML.XML"));
    }
}

TEST_F(AssembloBuild, NullFolderAndRefusedFolders)
{
    WriteTemplate(Plan(R"(<COM PROGID="AssembloTest.Step" METHOD="Record"/>)"));
    EXPECT_EQ(E_FAIL, Assemblo::RunBuild(&call_, nullptr));
    EXPECT_TRUE(call_.Prints().empty());
    for (const std::string& bad : {project_ + "/a,b", project_ + "/a\tb", project_ + "/a\nb",
                                   project_ + "/" + std::string(260 - project_.size(), 'x')}) {
        TestCall fresh;
        Discaro::Com::Bstr path(Discaro::Text::Utf8ToUtf16(bad));
        EXPECT_EQ(E_FAIL, Assemblo::RunBuild(&fresh, path.Get()));
        ASSERT_EQ(1u, fresh.Prints().size());
        EXPECT_NE(std::string::npos, fresh.Prints()[0].find("cannot be built"));
    }
    EXPECT_TRUE(Log().Calls().empty());
}

// A template folder set as a relative path is refused, even where the
// server's working folder holds a template under that name.
TEST_F(AssembloBuild, TheTemplateIsOnlyTakenFromAnAbsoluteFolder)
{
    WriteTemplate(Plan(R"(<COM PROGID="AssembloTest.Step" METHOD="Record"/>)"));
    WriteIfoml("<DVD/>");
    ASSERT_TRUE(WriteSetting(u"Software\\Tervane\\Discaro\\1.3\\Multiplexer", u"Xml", u"xml"));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir_->path());
    const HRESULT hr = Advice(project_);
    std::filesystem::current_path(before);
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ(std::vector<std::string>{"Unable to load or validate the DVDBuildTemplate.XML file."}, call_.Prints());
    EXPECT_TRUE(Log().Calls().empty());
}

TEST_F(AssembloBuild, StageParameterPreparation)
{
    // Three BITGEN elements keep the first; template overrides apply to the
    // overridable parameters only, and the template's ARG elements go.
    WriteTemplate(Plan("", R"(<BITGENS ORDER="SEQ"/>
<BITGEN PROGID="AssembloTest.Step" METHOD="Record"><ARG InputHostID="2" ReadBufferSize="9"/><ARG OutputScsiID="6"/></BITGEN>
<BITGEN PROGID="AssembloTest.Step" METHOD="Fail"/><BITGEN PROGID="AssembloTest.Step" METHOD="Fail"/>
<COMPOSITE PROGID="AssembloTest.Step" METHOD="Record"><ARG KeyFlag="-k"/></COMPOSITE>)"));
    WriteIfoml(R"(<DVD xmlns:MirelObject="urn:m"><ROM><DVDBuild>
<BITGEN MirelObject:InScsi="3" MirelObject:StartAddress="100"/>
<COMPOSITE MirelObject:Option="-r" MirelObject:Sector="2064"/></DVDBuild><X><VIDEO_TS ADP="1"/></X></ROM>
<VTS><VTSTT_VOBS/></VTS></DVD>)");
    ASSERT_EQ(S_OK, Advice(project_));
    const std::string p = project_ + "/";
    EXPECT_EQ((std::vector<std::string>{"Record|2,3,0,6,1,1,100,\"" + p + "VMG/VTS01/TITLE\",196608,1,\"" + p +
                                            "#VIDEO_TS/VTS_01_1.VOB\"",
                                        "Record|\"" + project_ + "\",\"" + project_ + "\",-r,-k,\"" + project_ + "\""}),
              Log().Calls());
    EXPECT_EQ(std::string::npos, Merged().find("ReadBufferSize=\"9\""));
    EXPECT_EQ(std::string::npos, Merged().find("REMOVETHIS"));
}

TEST_F(AssembloBuild, ZeroDomainsRemoveTheBashTemplate)
{
    WriteTemplate(Plan(kBash));
    WriteIfoml("<DVD/>");
    ASSERT_EQ(S_OK, Advice(project_));
    EXPECT_TRUE(Log().Calls().empty());
    EXPECT_EQ(std::string::npos, Merged().find("<BASH"));
}

TEST_F(AssembloBuild, BashCopiesKeepTheirOwnArgument)
{
    WriteTemplate(
        Plan(R"(<BASH LABEL="x"><COM PROGID="AssembloTest.Step" METHOD="Record"><ARG Func="own"/></COM></BASH>)"));
    WriteIfoml(R"(<DVD><VTS><VTSTT_VOBS/></VTS></DVD>)");
    ASSERT_EQ(S_OK, Advice(project_));
    ASSERT_FALSE(Log().Calls().empty());
    EXPECT_EQ("Record|own", Log().Calls().front());
    EXPECT_NE(std::string::npos, Merged().find("<ARG Func=\"own\"/><ARG Func=\"" + project_ + "/VMG/VTS01/TITLE\"/>"));
}

TEST_F(AssembloBuild, DllStepGetsTheProjectFolder)
{
    WriteTemplate(Plan(R"(<DLL PROGID=")" + std::string(DISCARO_ASSEMBLO_TEST_STEP) +
                       R"(" FUNC="StepOk" CALLSTACK="CDECL" METHOD="x"/>)"));
    WriteIfoml("<DVD/>");
    ASSERT_EQ(S_OK, Advice(project_));
    EXPECT_EQ(project_ + "/", TestSupport::ReadFile(project_ + "/dll-step.txt"));
    EXPECT_NE(std::string::npos, Merged().find("ARG=\"" + project_ + "/\""));
}

TEST_F(AssembloBuild, JapaneseMessages)
{
    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(u"開始", Assemblo::LoadMessage(107));
    EXPECT_EQ(u"'x' file not found. Please check your directory.", Assemblo::FormatMessage(104, u"x"));
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(u"Start...", Assemblo::LoadMessage(107));
}

TEST_F(AssembloBuild, EveryMessageIdExists)
{
    for (unsigned id : {101u,   102u,   103u,   104u,   105u,   107u,   108u,   109u,   110u,   111u,   112u,
                        113u,   11116u, 11118u, 11119u, 12002u, 12003u, 12005u, 12007u, 12008u, 12013u, 13004u,
                        14002u, 14003u, 14005u, 14006u, 14007u, 14008u, 14009u, 14010u, 14011u, 14012u, 14013u})
        EXPECT_FALSE(Assemblo::LoadMessage(id).empty()) << id;
    EXPECT_EQ(14013u, Assemblo::InvokeFailureMessage(static_cast<HRESULT>(0x8001010EL)));
    EXPECT_EQ(0u, Assemblo::InvokeFailureMessage(E_FAIL));
}

TEST_F(AssembloBuild, ObjectByDispatchAndForce)
{
    WriteTemplate(Plan(R"(<COM PROGID="AssembloTest.Step" METHOD="Record"/>)"));
    WriteIfoml("<DVD/>");
    Discaro::Com::Ptr<IDVDBuild> build;
    ASSERT_EQ(S_OK, Assemblo::CreateDVDBuild(nullptr, IID_IDVDBuild, build.OutVoid()));
    LONG force = -1;
    EXPECT_EQ(S_OK, build->get_Force(&force));
    EXPECT_EQ(0, force);
    // advice by name, as a client in another process calls it.
    std::u16string name = u"advice";
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    ASSERT_EQ(S_OK, build->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    VARIANT args[3];
    args[2] = Discaro::Com::MakeUnknown(&call_);
    args[1] = Discaro::Com::MakeBstr(Discaro::Text::Utf8ToUtf16(project_));
    args[0] = Discaro::Com::MakeBstr(u"");
    DISPPARAMS params{args, nullptr, 3, 0};
    Discaro::Com::Variant result;
    EXPECT_EQ(S_OK, build->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
    for (VARIANT& v : args) VariantClear(&v);
    EXPECT_EQ(std::vector<std::string>{"Record|" + project_ + "/"}, Log().Calls());
}

// Another program's build reaching the server while one runs (here, from
// the first build's own callback, on the thread that builds) is turned away,
// and the first one ends as it would have; afterwards builds are taken again.
TEST_F(AssembloBuild, ASecondBuildWhileOneRunsIsTurnedAway)
{
    struct NestingCall : AssembloTest::TestCall {
        IDVDBuild* second = nullptr;
        HRESULT nested = S_OK;
        HRESULT Print(BSTR text) override
        {
            if (second && nested == S_OK) {
                Discaro::Com::Bstr folder(u"/tmp/other-project"), caption(u"");
                nested = second->advice(nullptr, folder.Get(), caption.Get());
            }
            return TestCall::Print(text);
        }
    } call;
    Discaro::Com::Ptr<IDVDBuild> first, second;
    ASSERT_EQ(S_OK, Assemblo::CreateDVDBuild(nullptr, IID_IDVDBuild, first.OutVoid()));
    ASSERT_EQ(S_OK, Assemblo::CreateDVDBuild(nullptr, IID_IDVDBuild, second.OutVoid()));
    call.second = second.Get();
    // A refused folder: the first build prints its refusal and ends.
    Discaro::Com::Bstr refused(u"/tmp/a,b"), caption(u"");
    EXPECT_EQ(E_FAIL, first->advice(&call, refused.Get(), caption.Get()));
    EXPECT_EQ(RPC_E_CALL_REJECTED, call.nested);
    EXPECT_EQ(1u, call.Prints().size());

    WriteTemplate(Plan(R"(<COM PROGID="AssembloTest.Step" METHOD="Record"/>)"));
    WriteIfoml("<DVD/>");
    Discaro::Com::Bstr folder(Discaro::Text::Utf8ToUtf16(project_));
    EXPECT_EQ(S_OK, second->advice(&call_, folder.Get(), caption.Get()));
    EXPECT_EQ(std::vector<std::string>{"Record|" + project_ + "/"}, Log().Calls());
}

TEST(AssembloCommandLine, Options)
{
    using Assemblo::CommandKind;
    struct Case {
        std::vector<std::string> args;
        CommandKind kind;
        std::string folder;
    } cases[] = {
        {{}, CommandKind::Wrong, ""},
        {{"--bogus"}, CommandKind::Wrong, ""},
        {{"--help"}, CommandKind::Help, ""},
        {{"-Embedding"}, CommandKind::Serve, ""},
        {{"/automation"}, CommandKind::Serve, ""},
        {{"-RegServer"}, CommandKind::Register, ""},
        {{"/regserver"}, CommandKind::Register, ""},
        {{"-UNREGSERVER"}, CommandKind::Unregister, ""},
        {{"-Js", "/tmp/p q"}, CommandKind::Build, "/tmp/p q"},
        {{"/jsanything", "/x"}, CommandKind::Build, "/x"},
        {{"-Js"}, CommandKind::Wrong, ""},
    };
    for (const Case& c : cases) {
        const Assemblo::Command command = Assemblo::ParseCommandLine(c.args);
        EXPECT_EQ(c.kind, command.kind) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(c.folder, command.folder);
    }
}

TEST_F(AssembloBuild, RegistrationResolvesTheProgIds)
{
    Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
    ASSERT_EQ(S_OK, Assemblo::RegisterServer("/usr/lib/discaro/assemblo"));
    for (const char16_t* progId : {PROGID_DVDBuild, PROGID_DVDBuild1}) {
        CLSID clsid{};
        EXPECT_EQ(S_OK, CLSIDFromProgID(progId, &clsid));
        EXPECT_EQ(CLSID_DVDBuild, clsid);
    }
    Discaro::Registry::Store store(Discaro::Registry::Hive::CurrentUser);
    EXPECT_TRUE(store.KeyExists(u"Software\\Classes\\CLSID\\{95141210-CE5A-434A-A883-0E74D84D5CD4}\\LocalServer32"));
    EXPECT_EQ(SELFREG_E_CLASS, Assemblo::RegisterServer("relative/assemblo"));
    ASSERT_EQ(S_OK, Assemblo::UnregisterServer());
    CLSID clsid{};
    EXPECT_NE(S_OK, CLSIDFromProgID(PROGID_DVDBuild1, &clsid));
}

} // namespace
