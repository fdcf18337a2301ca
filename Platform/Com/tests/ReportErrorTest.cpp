/*
 * Follows an error report from ReportError or TraceMessage to the sink, field by field. The
 * Reports fixture installs a RecordingSink and the test module's string table, and the tests then
 * compare the recorded calls, order included, with lists built by N, T and Null. Sink, string
 * table and reporter class are set outside the test objects, so TearDown puts the earlier sink
 * back and restores the class. The last test needs no fixture, as it only formats a report as a
 * line of text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Com/Com.h"
#include "Com/ErrorReporter.h"
#include "Com/ReportError.h"

// Gives the module whose string table holds the ids used below, such as 2000 and 600.
HMODULE DiscaroResourceModule_PlatformComTests();

using namespace Discaro::Com;

namespace {

constexpr IID IID_IPREPACK = MakeGuid("3F0B8744-1912-4098-9A8A-06477E380DAC");
constexpr CLSID CLSID_PrePack = MakeGuid("6F1C2A10-0B5E-4C61-9E43-2D7A51B0C0FF");

ReportCall N(ReportField f, LONG n)
{
    return ReportCall{f, {}, false, n};
}
ReportCall T(ReportField f, std::u16string text)
{
    return ReportCall{f, std::move(text), false, 0};
}
// The flag keeps a null text apart from an empty one, which would otherwise compare equal.
ReportCall Null(ReportField f)
{
    return ReportCall{f, {}, true, 0};
}

std::string Describe(const std::vector<ReportCall>& calls)
{
    return FormatReportLine(ErrorReport{calls});
}

class Reports : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink is a member of the fixture and dies with it, so the earlier one is remembered
        // and must be back in place before then.
        previous = SetErrorReportSink(&sink);
        SetReportResources(DiscaroResourceModule_PlatformComTests());
    }
    void TearDown() override
    {
        SetErrorReportSink(previous);
        // Needed when a test stops between revoking the class and restoring it. After a test that
        // restored it already, this is a second restore in a row.
        Testing::RestoreErrorReporterClass();
    }
    std::vector<std::vector<ReportCall>> Calls() const
    {
        std::vector<std::vector<ReportCall>> out;
        // Keeps only the call lists, which compare directly with the expected vectors.
        for (const ErrorReport& r : sink.Reports()) out.push_back(r.calls);
        return out;
    }

    RecordingSink sink;
    ErrorReportSink* previous = nullptr;
};

} // namespace

TEST_F(Reports, CallOrderFollowsTheGivenFields)
{
    using F = ReportField;
    // The expected list is complete and ordered, so a field too many fails as surely as a missing
    // one. Optional fields go in pairs: without a source its line number is dropped too, as with
    // the 9 in the third case, and the extra number 5 is sent only along with the extra text. The
    // file member is a plain function pointer, so the lambdas cannot capture anything.
    struct Case {
        const char* name;
        HRESULT (*file)();
        std::vector<ReportCall> expected;
    } cases[] = {
        {"guarded method: source, class and interface",
         [] {
             // Both ids are given, so both appear as upper-case text in braces. The extra text is
             // null, and neither extra field is sent.
             return ReportError(1, -1, ReportText::Text(u"GetGOPCount Unhandled Exception"), u"PREPACK", 1234,
                                CLSID_PrePack, IID_IPREPACK, nullptr, 0, E_FAIL);
         },
         {N(F::Severity, 1), N(F::Kind, -1), T(F::Description, u"GetGOPCount Unhandled Exception"),
          N(F::Result, E_FAIL), T(F::SourceFile, u"PREPACK"), N(F::SourceLine, 1234),
          T(F::ClassId, u"{6F1C2A10-0B5E-4C61-9E43-2D7A51B0C0FF}"),
          T(F::InterfaceId, u"{3F0B8744-1912-4098-9A8A-06477E380DAC}")}},
        {"no class id: none sent",
         [] {
             // CLSID_NULL means that there is no class id, so the field is left out rather than
             // sent as zeros; the interface id still follows.
             return ReportError(2, 32, ReportText::Text(u"e"), u"cMuxerException", 71, CLSID_NULL, IID_IPREPACK,
                                nullptr, 0, 0x00100002);
         },
         {N(F::Severity, 2), N(F::Kind, 32), T(F::Description, u"e"), N(F::Result, 0x00100002),
          T(F::SourceFile, u"cMuxerException"), N(F::SourceLine, 71),
          T(F::InterfaceId, u"{3F0B8744-1912-4098-9A8A-06477E380DAC}")}},
        {"no source, no ids, extra text",
         [] { return ReportError(4, 32, ReportText::Text(u"t"), nullptr, 9, CLSID_NULL, IID_NULL, u"more", 5, S_OK); },
         {N(F::Severity, 4), N(F::Kind, 32), T(F::Description, u"t"), N(F::Result, S_OK), T(F::ExtraText, u"more"),
          N(F::ExtraNumber, 5)}},
        {"string id of the module's own table",
         [] { return ReportError(4, 32, ReportText::Id(2000), nullptr, 0, CLSID_NULL, IID_NULL, nullptr, 0, E_FAIL); },
         {N(F::Severity, 4), N(F::Kind, 32), T(F::Description, u"The stream is not a DVD stream."),
          N(F::Result, E_FAIL)}},
        {"string id not found: null text",
         [] { return ReportError(4, 32, ReportText::Id(2001), nullptr, 0, CLSID_NULL, IID_NULL, nullptr, 0, E_FAIL); },
         {N(F::Severity, 4), N(F::Kind, 32), Null(F::Description), N(F::Result, E_FAIL)}},
        {"a null text stays null, not an id",
         [] {
             // A null text is reported as null, the same as an id that is not found. Only
             // ReportText::None falls back to the message for the result code.
             return ReportError(4, 32, ReportText::Text(nullptr), nullptr, 0, CLSID_NULL, IID_NULL, nullptr, 0, E_FAIL);
         },
         {N(F::Severity, 4), N(F::Kind, 32), Null(F::Description), N(F::Result, E_FAIL)}},
        {"no text: the system's message",
         [] { return ReportError(1, -1, ReportText::None(), nullptr, 0, CLSID_NULL, IID_NULL, nullptr, 0, E_FAIL); },
         {N(F::Severity, 1), N(F::Kind, -1), T(F::Description, u"Unspecified error"), N(F::Result, E_FAIL)}},
        {"no text, no system message: the 32-bit code",
         [] {
             // The system has no message for this code, so the text is made from its 32 bits in
             // hex. The result field carries the same bits as a signed LONG, hence the cast in the
             // expected list.
             return ReportError(1, -1, ReportText::None(), nullptr, 0, CLSID_NULL, IID_NULL, nullptr, 0,
                                static_cast<HRESULT>(0x80AB0001));
         },
         {N(F::Severity, 1), N(F::Kind, -1), T(F::Description, u"Unknown error 0x80AB0001"),
          N(F::Result, static_cast<LONG>(0x80AB0001))}},
    };
    for (const Case& c : cases) {
        // Without this the reports of earlier cases would add up and the count of 1 below would
        // fail.
        sink.Clear();
        EXPECT_EQ(c.file(), S_OK) << c.name;
        const auto calls = Calls();
        // Has to be an ASSERT, since calls[0] is read next.
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0], c.expected) << c.name << "\n got: " << Describe(calls[0])
                                        << "\nwant: " << Describe(c.expected);
    }
}

TEST_F(Reports, TextIsPassedUnchangedAndFormattedTextsAreCut)
{
    // Longer than the 1023 characters a formatted text may have, so cut and uncut texts can be
    // told apart.
    const std::u16string longText(1500, u'x');
    ReportError(4, 32, ReportText::Text(longText.c_str()), nullptr, 0, CLSID_NULL, IID_NULL, nullptr, 0, S_OK);
    // Would come to 1501 characters; only the first 1023 are kept, and the 7 at the end is lost
    // with the rest.
    TraceMessage(u"%s%d", longText.c_str(), 7);
    TraceMessage(u"rate %d kbps", 448);
    const auto reports = sink.Reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].Last(ReportField::Description)->text.size(), 1500u) << "ReportError does not cut";
    EXPECT_EQ(reports[1].Last(ReportField::Description)->text, std::u16string(1023, u'x'));
    using F = ReportField;
    // A trace message supplies only its text. The severity, kind, result, source, line and
    // interface id are filled in by TraceMessage.
    const std::vector<ReportCall> trace = {N(F::Severity, 4),
                                           N(F::Kind, 32),
                                           T(F::Description, u"rate 448 kbps"),
                                           N(F::Result, 0x00100002),
                                           T(F::SourceFile, u"prepackexception"),
                                           N(F::SourceLine, 31),
                                           T(F::InterfaceId, u"{3F0B8744-1912-4098-9A8A-06477E380DAC}")};
    EXPECT_EQ(reports[2].calls, trace) << Describe(reports[2].calls);
    EXPECT_EQ(FormatReportText(u"%s", std::u16string(1023, u'y').c_str()).size(), 1023u);
    // 1023 letters and the "!" make 1024, one too many, so the last character kept is a "y". The
    // line above shows that exactly 1023 still fit.
    EXPECT_EQ(FormatReportText(u"%s!", std::u16string(1023, u'y').c_str()).back(), u'y');
}

TEST_F(Reports, StringIdsAreLoadedIntoAtMost512Characters)
{
    // The string behind this id is longer than the buffer of 512, so what arrives is its first 511
    // characters.
    ReportError(4, 32, ReportText::Id(600), nullptr, 0, CLSID_NULL, IID_NULL, nullptr, 0, S_OK);
    const auto reports = sink.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Last(ReportField::Description)->text, std::u16string(511, u'L')) << "511 and the terminator";
}

TEST_F(Reports, ErrorWithoutTextReportsItsStringTwice)
{
    // What an error carrying only a string id files: the two reports of the
    // prepacker's error class.
    const UINT code = 2000;
    ReportError(4, 32, ReportText::Id(code), u"prepackexception", 107, CLSID_NULL, IID_IPREPACK, nullptr, 0,
                0x00100002);
    // The same id again with a different severity, kind, line and result: the text must be looked
    // up for each report and not just for the first.
    ReportError(1, -1, ReportText::Id(code), u"prepackexception", 108, CLSID_NULL, IID_IPREPACK, nullptr, 0, E_FAIL);
    const auto reports = sink.Reports();
    ASSERT_EQ(reports.size(), 2u);
    const LONG severities[] = {4, 1};
    const LONG lines[] = {107, 108};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(reports[i].Last(ReportField::Severity)->number, severities[i]);
        EXPECT_EQ(reports[i].Last(ReportField::SourceLine)->number, lines[i]);
        EXPECT_EQ(reports[i].Last(ReportField::Description)->text, u"The stream is not a DVD stream.");
    }
}

TEST_F(Reports, WithTheReporterRevokedNothingIsFiled)
{
    Testing::RevokeErrorReporterClass();
    EXPECT_EQ(ReportError(1, -1, ReportText::Text(u"lost"), nullptr, 0, CLSID_NULL, IID_NULL, nullptr, 0, E_FAIL),
              REGDB_E_CLASSNOTREG);
    // The call's outcome is not looked at here, so the empty sink is what shows that nothing was
    // filed.
    TraceMessage(u"lost too");
    EXPECT_TRUE(sink.Reports().empty());
    Testing::RestoreErrorReporterClass();
    EXPECT_EQ(ReportError(1, -1, ReportText::Text(u"kept"), nullptr, 0, CLSID_NULL, IID_NULL, nullptr, 0, E_FAIL),
              S_OK);
    // Only "kept" is there: reports made while the class was revoked are lost, not held back and
    // delivered later.
    EXPECT_EQ(sink.Reports().size(), 1u);
}

TEST_F(Reports, ReporterAnswersEveryContextTheCallersAsk)
{
    // Each context is tried by itself, so the class must be found whichever one a caller passes.
    for (DWORD context : {DWORD(0x17), DWORD(CLSCTX_INPROC_SERVER), DWORD(CLSCTX_LOCAL_SERVER)}) {
        IUnknown* object = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_ErrorReporter, nullptr, context, IID_IErrorReporter,
                                   reinterpret_cast<void**>(&object)),
                  S_OK)
            << context;
        // Each successful creation hands over a reference, which is given back before the next
        // context is tried.
        if (object) object->Release();
    }
}

TEST(ReportLine, OneLinePerReport)
{
    using F = ReportField;
    const std::string line = FormatReportLine(ErrorReport{
        {N(F::Severity, 1), T(F::Description, u"two\r\nlines"), N(F::Result, E_FAIL), Null(F::SourceFile)}});
    // The carriage return and the line feed each become one space, which gives two between the
    // words and keeps the report on one line. The result is printed as 32-bit hex while the
    // severity stays decimal, and a null text appears as "(null)" in quotes.
    EXPECT_EQ(line, "report: severity=1 description=\"two  lines\" result=0x80004005 source=\"(null)\"");
}
