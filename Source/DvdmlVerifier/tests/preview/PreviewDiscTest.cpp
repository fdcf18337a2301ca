// The derived field model builds a disc: each fixture's DVDML is derived,
// the model (which holds exactly what the IFOML gives) is multiplexed into
// a preview, read by lsdvd, materialised and played through by libdvdnav;
// dvdunauthor shows the commands the DVDML asked for.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "Com/Com.h"
#include "Com/ErrorReporter.h"
#include "DvdmlVerifier/IfomlDerivation.h"
#include "Orbisant/cVMGI.h"
#include "Orbisant/cMuxerException.h"
#include "Xml/XmlSupport.h"
#include "../TestBitmap.h"

extern "C" HRESULT DllRegisterServer(); // the multiplexer's, which this program links

namespace {

namespace fs = std::filesystem;

// The prepacker and the multiplexer trace every unit and field; what the
// test judges is the disc.
struct Quiet : Discaro::Com::ErrorReportSink {
    HRESULT OnReport(const Discaro::Com::ErrorReport& report) override
    {
        const auto* severity = report.Last(Discaro::Com::ReportField::Severity);
        if (severity == nullptr || severity->number != 4)
            std::fputs(Discaro::Com::FormatReportLine(report).append("\n").c_str(), stderr);
        return S_OK;
    }
};
struct QuietReports : ::testing::Environment {
    void SetUp() override { Discaro::Com::SetErrorReportSink(&sink); }
    void TearDown() override { Discaro::Com::SetErrorReportSink(nullptr); }
    Quiet sink;
};
[[maybe_unused]] ::testing::Environment* const g_quiet = ::testing::AddGlobalTestEnvironment(new QuietReports);

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class DvdmlVerifierPreview : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TestSupport::TempDir();
        ::setenv("DISCARO_REGISTRY_USER", (*dir_ / "user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (*dir_ / "machine.sqlite").c_str(), 1);
        void* module = ::dlopen(DISCARO_PREPACK_MODULE, RTLD_NOW);
        ASSERT_NE(nullptr, module) << ::dlerror();
        auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
        ASSERT_TRUE(reg != nullptr && SUCCEEDED(reg()) && SUCCEEDED(DllRegisterServer()));
        media_ = *dir_ / "media";
        fs::create_directories(media_);
        const std::string video = " -c:v mpeg2video -aspect 4:3 -flags +cgop -sc_threshold 1000000000 -b:v 2M -g 15 "
                                  "-bf 0 -f mpeg2video '";
        ASSERT_EQ("ok\n",
                  Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=4" + video +
                        media_ +
                        "/title.m2v' </dev/null && ffmpeg -v error -y -f lavfi -i "
                        "sine=frequency=440:duration=4:sample_rate=48000 -ac 2 -c:a ac3 "
                        "-b:a 192k '" +
                        media_ +
                        "/title.ac3' </dev/null && ffmpeg -v error -y -f lavfi -i "
                        "smptebars=size=720x480:rate=30000/1001:duration=2" +
                        video + media_ + "/menu.m2v' </dev/null && echo ok"));
        ASSERT_TRUE(TestBitmap::Write(media_ + "/buttons.bmp", 720, 480));
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    // The fixture derived into a model, multiplexed into out/preview and
    // materialised into out/disc.
    void Build(const std::string& fixture, const std::string& out)
    {
        std::string text = ReadAll(std::string(DVDML_VERIFIER_TESTDATA) + "/" + fixture);
        for (std::size_t at; (at = text.find("@MEDIA@")) != std::string::npos;) text.replace(at, 7, media_);
        Discaro::Xml::DocumentPtr dvdml(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                                      Discaro::Xml::kSafeParseOptions));
        ASSERT_TRUE(dvdml);
        auto dvd = std::make_unique<Orbisant::CDVD>();
        auto derived = DvdmlVerifier::DeriveIfomlInto(dvdml.get(), *dvd);
        ASSERT_TRUE(derived.errors.empty()) << derived.errors[0].element << ": " << derived.errors[0].text;
        fs::create_directories(out + "/preview");
        try {
            dvd->CreatePreview(Discaro::Text::Utf8ToUtf16(out + "/preview"));
        } catch (const Orbisant::CMuxerException& e) {
            FAIL() << "the multiplexer refused the derived model: " << e.what();
        }
        ASSERT_EQ(
            "rc=0\n",
            Shell(std::string(DISCARO_MATERIALISE) + " '" + out + "/preview' '" + out + "/disc' 2>&1; echo rc=$?"));
    }

    static TestSupport::TempDir* dir_;
    static std::string media_;
};

TestSupport::TempDir* DvdmlVerifierPreview::dir_ = nullptr;
std::string DvdmlVerifierPreview::media_;

TEST_F(DvdmlVerifierPreview, MovieOfThreeChaptersPlaysThrough)
{
    const std::string out = *dir_ / "movie";
    ASSERT_NO_FATAL_FAILURE(Build("movie-three-chapters.xml", out));
    const std::string listed = Shell("lsdvd -x '" + out + "/preview' 2>&1");
    EXPECT_NE(std::string::npos, listed.find("Title: 01")) << listed;
    EXPECT_NE(std::string::npos, listed.find("Chapters: 03")) << listed;
    EXPECT_NE(std::string::npos, listed.find("Format: NTSC")) << listed;
    EXPECT_NE(std::string::npos, listed.find("Format: ac3")) << listed;
    EXPECT_EQ("rc=0\n", Shell(std::string(DVDNAV_WALK) + " '" + out + "/disc' >/dev/null 2>&1; echo rc=$?"));
    fs::create_directories(out + "/unauthored");
    Shell("cd '" + out + "/unauthored' && dvdunauthor '" + out + "/disc' >/dev/null 2>&1");
    const std::string xml = ReadAll(out + "/unauthored/dvdauthor.xml");
    EXPECT_NE(std::string::npos, xml.find("jump title 1;")) << xml;
    EXPECT_NE(std::string::npos, xml.find("call menu entry root resume 1;")) << xml;
}

TEST_F(DvdmlVerifierPreview, ButtonMenuLeadsWhereTheDvdmlSays)
{
    const std::string out = *dir_ / "menu";
    ASSERT_NO_FATAL_FAILURE(Build("button-menu.xml", out));
    const std::string listed = Shell("lsdvd -x '" + out + "/preview' 2>&1");
    EXPECT_NE(std::string::npos, listed.find("Title: 02")) << listed;
    EXPECT_EQ("rc=0\n", Shell(std::string(DVDNAV_WALK) + " '" + out + "/disc' >/dev/null 2>&1; echo rc=$?"));
    fs::create_directories(out + "/unauthored");
    Shell("cd '" + out + "/unauthored' && dvdunauthor '" + out + "/disc' >/dev/null 2>&1");
    const std::string xml = ReadAll(out + "/unauthored/dvdauthor.xml");
    for (const char* wanted :
         {"jump title 1 chapter 1;", "jump title 1 chapter 2;", "jump title 2;", "jump titleset 1 menu entry root;",
          "jump pgc 2;", "jump program top;", "call menu entry root resume 1;"})
        EXPECT_NE(std::string::npos, xml.find(wanted)) << wanted << "\n" << xml;
}

} // namespace
