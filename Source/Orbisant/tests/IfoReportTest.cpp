/*
 * Checks the reports that exceptions, traces and direct ReportError calls deliver, and the texts
 * LoadModuleString picks under different locales. Most tests put a ScopedReportRecorder in place,
 * trigger a report, then compare what its sink collected with literal expected rows. Tests whose
 * text depends on the language set LC_ALL before that text is loaded. Recorder and locale act
 * through their lifetime, so both must be alive when the report is made.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "IfoTestSupport.h"

using namespace Orbisant;

namespace {

// One expected report. Source file and interface id are not part of the row, because ExpectReports
// checks them against one value for the whole list.
struct Expected {
    std::int32_t severity, kind;
    std::u16string text;
    std::int32_t line;
    HRESULT result;
};

// The size check comes first because the loop indexes both lists by the same i. A failed ASSERT
// returns from this helper only, so the calling test carries on after it.
void ExpectReports(const std::vector<FiledReport>& got, const std::vector<Expected>& want, const char16_t* source)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].severity, want[i].severity) << i;
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        ASSERT_TRUE(got[i].description.has_value()) << i;
        EXPECT_EQ(*got[i].description, want[i].text) << i;
        EXPECT_EQ(*got[i].sourceFile, source) << i;
        EXPECT_EQ(*got[i].sourceLine, want[i].line) << i;
        EXPECT_EQ(got[i].result, want[i].result) << i;
        EXPECT_FALSE(got[i].classId.has_value()) << i;
        EXPECT_EQ(*got[i].interfaceId, u"{DCA69E68-BB2F-4337-A0CA-99FAC9FE75D6}") << i;
        EXPECT_FALSE(got[i].extraText.has_value()) << i;
    }
}

// The destructor removes LC_ALL instead of putting an earlier value back, so two of these must not
// be nested.
struct ScopedLocale {
    explicit ScopedLocale(const char* value) { setenv("LC_ALL", value, 1); }
    ~ScopedLocale() { unsetenv("LC_ALL"); }
};

} // namespace

TEST(IfoReport, ACodeIsReportedTwiceWithItsStringTableText)
{
    ScopedLocale english("C");
    ScopedReportRecorder recorder;
    CMuxerException(133).Report();
    ExpectReports(recorder.sink.reports,
                  {{4, 32, u"Set error - Value Out of Range", 76, 0x00100002},
                   {1, -1, u"Set error - Value Out of Range", 77, E_FAIL}},
                  u"cMuxerException");
}

TEST(IfoReport, ATextIsReportedTwiceAndCutAt1023Characters)
{
    ScopedReportRecorder recorder;
    const std::u16string longName(1500, u'x');
    const auto e = CMuxerException::WithText(u"Can not load file %s.", longName.c_str());
    EXPECT_TRUE(e.HasText());
    EXPECT_EQ(e.GetHResult(), E_FAIL);
    // The prefix takes 18 characters, so 1005 of the 1500 x's fit into 1023. The format's final
    // period lies beyond the cut, which is why it is not added here.
    const std::u16string cut = (u"Can not load file " + longName).substr(0, 1023);
    e.Report();
    ExpectReports(recorder.sink.reports, {{2, 32, cut, 71, 0x00100002}, {1, -1, cut, 72, E_FAIL}}, u"cMuxerException");
}

TEST(IfoReport, TracesAreCutAt1023Characters)
{
    ScopedReportRecorder recorder;
    const std::u16string text(2000, u'y');
    CDvdDataField::Trace(u"%s", text.c_str());
    // A trace files a single report, unlike an exception, and of the 2000 characters the first
    // 1023 remain.
    ExpectReports(recorder.sink.reports, {{4, 32, text.substr(0, 1023), 190, 0x00100000}}, u"corbisant");
}

TEST(IfoReport, SetHexTracesTheNewInterpretation)
{
    ScopedReportRecorder recorder;
    CDvdWordField f(u"VTS_TTU_Ns");
    f.SetHex(u"0002");
    // The text is compared exactly, including the two spaces before "To"; the file name trace in
    // the next test has one.
    ExpectReports(recorder.sink.reports,
                  {{4, 32, u"Set Hex 0002  To DVD Field VTS_TTU_Ns : Value is 2", 190, 0x00100000}}, u"corbisant");
}

TEST(IfoReport, FileNameTraceHasItsOwnSource)
{
    ScopedReportRecorder recorder;
    CFileNameField f(u"Video_Name");
    f.SetHex(u"2F61");
    ExpectReports(recorder.sink.reports,
                  {{4, 32, u"Set Hex 2F61 To DVD Field Video_Name : Not Interpreted", 1217, 0x00100000}},
                  u"cdvdbaseclasses");
}

TEST(IfoReport, EveryTextOfTheStringTable)
{
    ScopedLocale english("C");
    // Sampled texts are compared character for character, spelling included, so an edit to the
    // table needs the same edit here.
    const std::pair<std::uint32_t, const char16_t*> cases[] = {
        {100, u"Orbisant"},
        {101, u"Programming error : UnDeFined"},
        {110, u"File error  - Can not Open File to read"},
        {116, u"Hex error - Lemgth Not Even number of characters"},
        {123, u"Programming error  - Switch Default Error"},
        {137, u"Resource error - Repeated Array Allocation"},
        {141, u"Unsuported error - Not allow to encode a bitmap with a color depth greater than 8bpp into SPU."},
        {160, u"Invalid error - invalid TV System"},
        {163, u"Can not load file %s."},
    };
    for (auto [id, text] : cases) EXPECT_EQ(LoadModuleString(id).value_or(u"<none>"), text) << id;
    // Number 147 is a gap in the table and must give no value. The loop then only proves that the
    // other numbers from 101 to 163 have some text.
    EXPECT_FALSE(LoadModuleString(147).has_value());
    for (std::uint32_t id = 101; id <= 163; ++id)
        if (id != 147) {
            EXPECT_TRUE(LoadModuleString(id).has_value()) << id;
        }
}

TEST(IfoReport, JapaneseTextsWhereTheTableHasThem)
{
    ScopedLocale japanese("ja_JP.UTF-8");
    EXPECT_EQ(LoadModuleString(163).value_or(u""),
              u"\u30D5\u30A1\u30A4\u30EB\u304C\u30ED\u30FC\u30C9\u3067\u304D\u307E\u305B\u3093\u3002%s");
    // Text 133 comes back in English even under the Japanese locale.
    EXPECT_EQ(LoadModuleString(133).value_or(u""), u"Set error - Value Out of Range");
}

TEST(IfoReport, ReportsCarryTheUserInterfaceLanguage)
{
    ScopedLocale japanese("ja_JP.UTF-8");
    ScopedReportRecorder recorder;
    CMuxerException(141).Report();
    CMuxerException(133).Report();
    // Two exceptions with two reports each make four, so indexes 1 and 3 below are the second
    // report of each exception.
    ASSERT_EQ(recorder.sink.reports.size(), 4u);
    EXPECT_EQ(*recorder.sink.reports[1].description,
              u"Unsuported error - 256\u8272\u3092\u8D85\u3048\u308BBMP\u30D5\u30A1\u30A4\u30EB\u306FSPU\u306B"
              u"\u30A8\u30F3\u30B3\u30FC\u30C9\u3067\u304D\u307E\u305B\u3093\u3002");
    EXPECT_EQ(*recorder.sink.reports[3].description, u"Set error - Value Out of Range");
}

TEST(IfoReport, WithoutAReportObjectNothingChanges)
{
    // Until the restore at the end, the checks must stay EXPECT: a failed ASSERT would return
    // early and leave the class revoked for later tests.
    Discaro::Com::Testing::RevokeErrorReporterClass();
    CMuxerException(133).Report();
    CDvdDataField::Trace(u"%d", 5);
    CDvdWordField f(u"W");
    f.SetHex(u"0001");
    EXPECT_EQ(f.GetValue(), 1u);
    EXPECT_TRUE(
        FAILED(ReportError(1, -1, ReportText::Id(133), u"x", 1, CLSID_NULL, IID_IDVDMuxer, nullptr, 0, E_FAIL)));
    Discaro::Com::Testing::RestoreErrorReporterClass();
}

TEST(IfoReport, TheSettersComeInTheRoutinesOrder)
{
    using Discaro::Com::ReportField;
    ScopedReportRecorder recorder;
    CMuxerException(102).Report();
    ASSERT_EQ(recorder.sink.reports.size(), 2u);
    // Compares the sequence of setter calls, not just the values. Fields that were not set, such
    // as the class id, do not appear in it.
    EXPECT_EQ(recorder.sink.reports[0].order,
              (std::vector<ReportField>{ReportField::Severity, ReportField::Kind, ReportField::Description,
                                        ReportField::Result, ReportField::SourceFile, ReportField::SourceLine,
                                        ReportField::InterfaceId}));
}

TEST(IfoReport, MissingDescriptionUsesTheResultsMessage)
{
    ScopedReportRecorder recorder;
    // With an empty ReportText the description is made from the HRESULT. The null source name and
    // IID_NULL leave their fields unset instead of filing empty values.
    ReportError(1, -1, ReportText{}, nullptr, 0, CLSID_NULL, IID_NULL, nullptr, 0, static_cast<HRESULT>(0x80041234));
    ASSERT_EQ(recorder.sink.reports.size(), 1u);
    EXPECT_EQ(*recorder.sink.reports[0].description, u"Unknown error 0x80041234");
    EXPECT_FALSE(recorder.sink.reports[0].sourceFile.has_value());
    EXPECT_FALSE(recorder.sink.reports[0].interfaceId.has_value());
}
