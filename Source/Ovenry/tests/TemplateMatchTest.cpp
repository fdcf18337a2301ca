// The IFOML walk against a recording multiplexer: which calls each
// structure sends, in which order, and where a walk stops.
#include <gtest/gtest.h>

#include <string>

#include "Orbisant/PreviewImageMuxer.h"
#include "Orbisant/TemplateMatchMethodTable.h"
#include "RecordingMuxer.h"
#include "Xml/XmlSupport.h"

using Discaro::Xml::DocumentPtr;

namespace {

// Gives an empty pointer when libxml2 returns no document. The length is passed explicitly, so
// reading does not depend on a terminator.
DocumentPtr Parse(const std::string& xml)
{
    Discaro::Xml::Initialize();
    return DocumentPtr(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "ifoml.xml", nullptr, Discaro::Xml::kSafeParseOptions));
}

// One document and the complete transcript it must produce. The name also becomes part of the
// generated test's name, so it has to be unique in the table and made of characters that
// googletest accepts there.
struct FeedCase {
    const char* name;
    const char* body; // the DVD element's content
    // Compared as a whole, one line per call with a newline after each, so an extra, missing or
    // swapped call fails the case. An empty string means that no call at all may reach the
    // multiplexer.
    const char* script;
    // S_OK does not mean that every element was sent: unknown elements and fields without a value
    // also end in S_OK. E_FAIL can come after some calls have already been made, which the script
    // then shows.
    HRESULT result;
};

// Some expectations need counting. DCMD gives "SetArraySize 28 3" because Group, SET_DSPXA and
// CMD_END are three elements, counted through the nesting. Entries are sized per title unit: two
// PTT_SRP carry debug_ttu 1 and one carries 2, hence "SetArraySize 1 2" with its four values
// before "SetArraySize 1 1" with its two, although the document interleaves them. In the step
// order case TT_SRP stands before TT_SRPTI, yet 0001 is sent before 01. After VMG_CAT without a
// value, VLMS_ID is dropped but the VMGM_C_ADT step still runs; PTL_MAIT, in contrast, stops that
// later step too.
const FeedCase kFeeds[] = {
    {"ManagerTableInOrderUnknownPassedOver",
     "<VMG><VMGI><VMGI_MAT><VMG_ID value='DVDVIDEO-VMG'/><VMG_EA value='00000000'/><Note value='77'/>"
     "<VERN value='0011'/><FP_PGCI_SA value='00000400'/></VMGI_MAT></VMGI></VMG>",
     "SetText DVDVIDEO-VMG\nSetUnresolvedHex 00000000\nSetHex 0011\nSetUnresolvedHex 00000400\n", S_OK},
    {"StepsFollowTheIfoOrderNotTheDocumentOrder",
     "<VMG><VMGM_VOBS/><VMGI><VMGM_C_ADT><VMGM_C_ADTI><VMGM_VOB_Ns value='0001'/></VMGM_C_ADTI></VMGM_C_ADT>"
     "<TT_SRPT><TT_SRP><VTSN value='01'/></TT_SRP><TT_SRPTI><TT_SRP_Ns value='0001'/></TT_SRPTI></TT_SRPT>"
     "<VMGI_MAT><VERN value='0011'/></VMGI_MAT></VMGI></VMG>",
     "SetHex 0011\nSetHex 0001\nSetHex 01\nSetArraySize 12 1\nSetHex 0001\n", S_OK},
    {"MissingValueEndsOnlyItsWalk",
     "<VMG><VMGI><VMGI_MAT><VERN value='0011'/><VMG_CAT/><VLMS_ID value='00010001'/></VMGI_MAT>"
     "<VMGM_C_ADT><VMGM_C_ADTI><VMGM_VOB_Ns value='0001'/></VMGM_C_ADTI></VMGM_C_ADT></VMGI></VMG>",
     "SetHex 0011\nSetArraySize 12 1\nSetHex 0001\n", S_OK},
    {"ParentalTableFailsAfterItsStartField",
     "<VMG><VMGI><VMGI_MAT><PTL_MAIT_SA value='00000000'/><TXTDT_MG_SA value='00000000'/></VMGI_MAT>"
     "<PTL_MAIT/><VMGM_C_ADT><VMGM_C_ADTI><VMGM_VOB_Ns value='0001'/></VMGM_C_ADTI></VMGM_C_ADT></VMGI></VMG>",
     "SetUnresolvedHex 00000000\nSetUnresolvedHex 00000000\n", E_FAIL},
    {"TextDataTableFails", "<VMG><VMGI><TXTDT_MG/></VMGI></VMG>", "", E_FAIL},
    {"NamesAreCaseSensitive", "<vmg><VMGI><VMGI_MAT><VERN value='0011'/></VMGI_MAT></VMGI></vmg>", "", S_OK},
    {"EmptyValueIsSent", "<VMG><VMGI><VMGI_MAT><VERN value=''/></VMGI_MAT></VMGI></VMG>", "SetHex \n", S_OK},
    {"FirstPlayChainAndCommands",
     "<VMG><VMGI><VMGI_MAT><FP_PGCI><PGC_GI><Times><PGC_CNT value='00000000'/></Times><PGC_PB_TM value='00000000'/>"
     "</PGC_GI><PGC_CMDT><PGC_CMDTI><PRE_CMD_Ns value='0001'/></PGC_CMDTI><PRE_CMD><CMD id='c1'><JumpTT Title='1'/>"
     "</CMD></PRE_CMD></PGC_CMDT><PGC_PGMAP><EN_CN value='01'/><EN_CN value='02'/></PGC_PGMAP>"
     "<C_PBIT><C_PBI><C_CAT value='00000000'/><C_FVOBU_SA hint=' 12abc'/><C_LVOBU_SA hint='x'/></C_PBI></C_PBIT>"
     "<C_POSIT><C_POSI><C_VOB_IDN value='0001'/><C_IDN value='01'/></C_POSI></C_POSIT></FP_PGCI></VMGI_MAT>"
     "</VMGI></VMG>",
     "SetArraySize 2 1\nSetHex 00000000\nSetHex 00000000\nSetArraySize 3 1\nSetHex 0001\nSetCmd CMD c1\n"
     "SetArraySize 4 1\nSetArraySize 1 2\nSetHex 01\nSetHex 02\nSetArraySize 6 1\nSetHex 00000000\nSetHint 12\n"
     "SetHint 0\nSetArraySize 7 1\nSetHex 0001\nSetHex 01\n",
     S_OK},
    {"CommandWithoutInstructionFails",
     "<VMG><VMGI><VMGI_MAT><FP_PGCI><PGC_CMDT><PRE_CMD><CMD id='empty'/></PRE_CMD></PGC_CMDT></FP_PGCI></VMGI_MAT>"
     "</VMGI></VMG>",
     "SetArraySize 2 1\nSetArraySize 3 1\n", E_FAIL},
    // Each unit whole after the units' search pointers, as the multiplexer's
    // tree holds them.
    {"TwoLanguageUnitsEachWhole",
     "<VMG><VMGI><VMGM_PGCI_UT><VMGM_PGCI_UTI><VMGM_LU_Ns value='0002'/></VMGM_PGCI_UTI>"
     "<VMGM_LU_SRP><VMGM_LCD value='656E'/></VMGM_LU_SRP><VMGM_LU_SRP><VMGM_LCD value='6A61'/></VMGM_LU_SRP>"
     "<VMGM_LU><VMGM_LUI><VMGM_PGCI_Ns value='0001'/></VMGM_LUI><VMGM_PGCI_SRP><VMGM_PGCI_SA hint='1'/>"
     "</VMGM_PGCI_SRP><VMGM_PGCI><PGC_GI><PGC_CNT value='A'/></PGC_GI></VMGM_PGCI></VMGM_LU>"
     "<VMGM_LU><VMGM_LUI><VMGM_PGCI_Ns value='0002'/></VMGM_LUI><VMGM_PGCI_SRP><VMGM_PGCI_SA hint='2'/>"
     "</VMGM_PGCI_SRP><VMGM_PGCI><PGC_GI><PGC_CNT value='B'/></PGC_GI></VMGM_PGCI></VMGM_LU>"
     "</VMGM_PGCI_UT></VMGI></VMG>",
     "SetArraySize 8 1\nSetHex 0002\nSetHex 656E\nSetHex 6A61\nSetHex 0001\nSetHint 1\nSetArraySize 1 1\nSetHex A\n"
     "SetHex 0002\nSetHint 2\nSetArraySize 1 1\nSetHex B\n",
     S_OK},
    {"CellWithEveryStreamKind",
     "<VTS><VTSTT_VOBS><VOB_BLK><VOB><CELL><Video><VU><In value='00'/><Source value='/m/v.m2v'/><Out value='01'/>"
     "</VU></Video><Audio Stream='1'><AU><Source value='/m/a.ac3'/></AU></Audio>"
     "<Sub Stream=' 2'><SPU><SPU_SZ value='0000'/><PXD><BMP><Source value='/m/p.bmp'/></BMP></PXD>"
     "<SP_DCSQT><SP_DCSQ><SP_DCSQ_STM value='0000'/><DCMD><Group><SET_DSPXA hint='3'/></Group>"
     "<CMD_END value='FF'/></DCMD></SP_DCSQ></SP_DCSQT></SPU></Sub>"
     "<NAVIGATION><VOBU_UOP_CTL start='00000000' value='00000001'/><HLI><HLI_GI><HLI_SS value='0000'/>"
     "<HLI_S_PTM hint='9'/></HLI_GI><BTN_COLIT><BTN_COLI><SL_COLI value='11'/></BTN_COLI></BTN_COLIT>"
     "<BTNIT><BTNI><BTN_POSI value='22'/><BTN_CMD><CMD id='b1'><LinkPGCN Label='1'/></CMD></BTN_CMD></BTNI>"
     "</BTNIT></HLI></NAVIGATION></CELL></VOB></VOB_BLK></VTSTT_VOBS></VTS>",
     "SetArraySize 18 1\nSetArraySize 19 1\nSetArraySize 20 1\nSetArraySize 21 1\nSetHex 00\n"
     "SetText /m/v.m2v\nSetHex 01\nSetArraySize 22 1\nSetHint 1\nSetText /m/a.ac3\nSetArraySize 23 1\n"
     "SetHint 2\nSetUnresolvedHex 0000\nSetArraySize 26 1\nSetText /m/p.bmp\nSetArraySize 27 1\nSetHex 0000\n"
     "SetArraySize 28 3\nSetHint 3\nSetHex FF\nSetArraySize 24 1\nSetArraySize 25 1\nSetUnresolvedHex 0000\n"
     "SetHint 9\nSetHex 11\nSetHex 22\nSetCmd CMD b1\nSetArraySize 29 1\nSetHex 00000000\nSetHex 00000001\n",
     S_OK},
    {"CellWithoutVideoSizesNothing", "<VTS><VTSM_VOBS><VOB_BLK><VOB><CELL/></VOB></VOB_BLK></VTSM_VOBS></VTS>",
     "SetArraySize 18 1\nSetArraySize 19 1\nSetArraySize 20 1\n", S_OK},
    {"TitleUnitsTakeTheirOwnEntries",
     "<VTS><VTSI><VTS_PTT_SRPT><PTT_SRPTI><VTS_TTU_Ns value='0002'/></PTT_SRPTI>"
     "<TTU_SRP debug_ttu='1'><TTU_SA value='00000000'/></TTU_SRP><TTU_SRP debug_ttu='2'><TTU_SA value='00000001'/>"
     "</TTU_SRP><PTT_SRP><PGCN debug_ttu='1' value='0001'/><PGN value='01'/></PTT_SRP>"
     "<PTT_SRP><PGCN debug_ttu='2' value='0002'/><PGN value='01'/></PTT_SRP>"
     "<PTT_SRP><PGCN debug_ttu='1' value='0001'/><PGN value='02'/></PTT_SRP></VTS_PTT_SRPT></VTSI></VTS>",
     "SetHex 0002\nSetUnresolvedHex 00000000\nSetUnresolvedHex 00000001\nSetArraySize 1 2\nSetHex 0001\n"
     "SetHex 01\nSetHex 0001\nSetHex 02\nSetArraySize 1 1\nSetHex 0002\nSetHex 01\n",
     S_OK},
    {"TitleUnitWithoutEntriesFails",
     "<VTS><VTSI><VTS_PTT_SRPT><TTU_SRP debug_ttu='9'/><PTT_SRP><PGCN debug_ttu='1' value='0001'/></PTT_SRP>"
     "</VTS_PTT_SRPT></VTSI></VTS>",
     "", E_FAIL},
    {"QuoteInTitleUnitTextRefused",
     "<VTS><VTSI><VTS_PTT_SRPT><TTU_SRP debug_ttu=\"1' or '1'='1\"/><PTT_SRP><PGCN debug_ttu='1' value='0001'/>"
     "</PTT_SRP></VTS_PTT_SRPT></VTSI></VTS>",
     "", E_FAIL},
    {"TimeMapTableContributesNothing",
     "<VTS><VTSI><VTSI_MAT><VTS_TMAPT_SA value='00000000'/></VTSI_MAT><VTSM_TMAPT><VERN value='99'/></VTSM_TMAPT>"
     "<VTS_C_ADT><VTS_C_ADTI><VTS_VOB_Ns value='0001'/></VTS_C_ADTI></VTS_C_ADT></VTSI></VTS>",
     "SetUnresolvedHex 00000000\nSetHex 0001\n", S_OK},
    {"AttributeTablesInsideTheTitleSetTable",
     "<VTS><VTSI><VTSI_MAT><VTS_AST_Ns value='0001'/><VTS_AST_ATRT><VTS_AST_ATR value='AA'/></VTS_AST_ATRT>"
     "<VTS_SPST_Ns value='0000'/><VTS_MU_AST_ATRT><VTS_MU_AST value='BB'/></VTS_MU_AST_ATRT></VTSI_MAT></VTSI></VTS>",
     "SetHex 0001\nSetHex AA\nSetHex 0000\nSetHex BB\n", S_OK},
};

// Found by googletest through argument-dependent lookup, so it must stay in the namespace of
// FeedCase. Failure output then shows the case name in place of the struct's raw bytes.
void PrintTo(const FeedCase& c, std::ostream* os)
{
    *os << c.name;
}

class Feed : public ::testing::TestWithParam<FeedCase> { };

TEST_P(Feed, SendsTheCallsOfTheStructure)
{
    const FeedCase& c = GetParam();
    // The bodies hold only the content of the root, so the DVD element is put around them here.
    DocumentPtr doc = Parse(std::string("<DVD>") + c.body + "</DVD>");
    ASSERT_TRUE(doc);
    RecordingMuxer fake;
    {
        // The inner scope destroys the walker before the reference count is read, so references it
        // gives back in its destructor are counted as returned.
        PreviewImageMuxer muxer(&fake);
        EXPECT_EQ(muxer.FeedDvd(doc.get()), c.result);
    }
    EXPECT_EQ(fake.Script(), c.script);
    // Back at the starting count: the walk and the walker's destructor together released exactly
    // as many references as they added.
    EXPECT_EQ(fake.refs, 1u);
}

// The lambda names each instance after its case instead of its index, so one case can be picked
// with a filter and keeps its name when rows are inserted above it.
INSTANTIATE_TEST_SUITE_P(Ovenry, Feed, ::testing::ValuesIn(kFeeds),
                         [](const ::testing::TestParamInfo<FeedCase>& i) { return std::string(i.param.name); });

} // namespace

TEST(OvenryTemplateMatch, TableHoldsEveryNameOnce)
{
    RecordingMuxer fake;
    PreviewImageMuxer muxer(&fake);
    TemplateMatchMethodTable table(muxer);
    // The two numbers differ by one because a name that is registered again adds to the
    // registrations but not to the entries. Adding a handler for a new name has to raise both.
    EXPECT_EQ(table.Registrations(), 207);
    EXPECT_EQ(table.Size(), 206u);
}

TEST(OvenryTemplateMatch, FailureOfTheMultiplexerEndsEveryWalk)
{
    DocumentPtr doc = Parse("<DVD><VMG><VMGI><VMGI_MAT><VERN value='0011'/><VMG_CAT value='00000000'/>"
                            "<VLMS_ID value='00010001'/></VMGI_MAT><VMGM_C_ADT/></VMGI></VMG><VTS/></DVD>");
    RecordingMuxer fake;
    // The first field, "SetHex 0011", does not start with this text and passes; the second one,
    // VMG_CAT, is the call that fails.
    fake.failOn = "SetHex 00000000";
    PreviewImageMuxer muxer(&fake);
    EXPECT_EQ(muxer.FeedDvd(doc.get()), E_FAIL);
    // The failing call is the last line. VLMS_ID in the same table, the VMGM_C_ADT step, which
    // would otherwise size an array, and the VTS element after it send nothing. This differs from
    // a missing value, which ends only its own walk.
    EXPECT_EQ(fake.Script(), "SetHex 0011\nSetHex 00000000\n");
}

TEST(OvenryTemplateMatch, ExceptionInTheWalkBecomesFailure)
{
    DocumentPtr doc = Parse("<DVD><VMG><VMGI><VMGI_MAT><VERN value='0011'/></VMGI_MAT></VMGI></VMG></DVD>");
    RecordingMuxer fake;
    fake.throwOn = "SetHex";
    PreviewImageMuxer muxer(&fake);
    // The double throws std::runtime_error from inside the setter; FeedDvd has to turn it into a
    // result code, or the exception would reach the test and fail it.
    EXPECT_EQ(muxer.FeedDvd(doc.get()), E_FAIL);
}

TEST(OvenryTemplateMatch, HintNumbers)
{
    // Leading blanks and tabs are skipped, one sign is accepted, and reading stops at the first
    // character that is no digit. So " 12abc" gives 12, "1 2" gives 1, and "0x10" gives 0 because
    // it ends at the x. Text without a leading number, "--1" included, gives 0, and a value too
    // large for an int is held at 2147483647 instead of wrapping.
    const std::pair<const char*, int> cases[] = {
        {"12", 12}, {" 12abc", 12}, {"-3", -3}, {"+7", 7},  {"x", 0},
        {"", 0},    {"\t5", 5},     {"1 2", 1}, {"--1", 0}, {"99999999999", 2147483647},
        {"0x10", 0}};
    for (const auto& [text, value] : cases) EXPECT_EQ(HintNumber(text), value) << text;
}

TEST(OvenryTemplateMatch, AttributeText)
{
    DocumentPtr doc = Parse("<DVD a='x&amp;y'><b/></DVD>");
    const Discaro::Xml::Node root = Discaro::Xml::Node::DocumentElement(doc.get());
    // Filled beforehand so that the missing attribute below can be seen to clear the text and not
    // merely leave it alone.
    std::u16string out = u"old";
    EXPECT_EQ(GetAttributeText(root, u"a", out), S_OK);
    EXPECT_EQ(out, u"x&y");
    // S_FALSE is a success code, so FAILED does not catch a missing attribute; a caller that cares
    // has to compare with S_OK.
    EXPECT_EQ(GetAttributeText(root, u"missing", out), S_FALSE);
    EXPECT_EQ(out, u"");
    // Here the node is itself an attribute and not an element, which is an error and not just a
    // missing value.
    EXPECT_EQ(GetAttributeText(root.SelectSingle("@a"), u"a", out), E_FAIL);
}

TEST(OvenryPreviewMuxer, MuxFeedsThenWritesBelowTheRecordedFolder)
{
    // VMG_CAT has no value, so the manager table ends after VERN while the feed as a whole still
    // succeeds.
    DocumentPtr doc = Parse("<DVD output_directory='/out/p'><VMG><VMGI><VMGI_MAT><VERN value='0011'/><VMG_CAT/>"
                            "</VMGI_MAT></VMGI></VMG></DVD>");
    RecordingMuxer fake;
    PreviewImageMuxer muxer(&fake);
    // A missing value is no failure: the multiplexer is still asked to write.
    EXPECT_EQ(muxer.Mux(doc.get()), S_OK);
    // MuxDVD comes last, after the fields have been fed, and takes its folder from
    // output_directory on the root.
    EXPECT_EQ(fake.Script(), "SetHex 0011\nMuxDVD /out/p\n");
}

TEST(OvenryPreviewMuxer, MuxRefusals)
{
    struct Case {
        const char* xml;
        const char* failOn;
        const char* script;
    };
    // The first case has a folder but the wrong root name, and nothing is sent. In the second the
    // feed itself fails, so MuxDVD is not reached. The last has an empty DVD element: nothing is
    // fed, the folder is known, and the only recorded call is the MuxDVD that fails.
    const Case cases[] = {
        {"<IFOML output_directory='/o'><VMG/></IFOML>", "", ""},
        {"<DVD><VMG><VMGI><TXTDT_MG/></VMGI></VMG></DVD>", "", ""},
        {"<DVD><VMG/></DVD>", "", ""}, // no folder to write into
        {"<DVD output_directory='/o'/>", "MuxDVD", "MuxDVD /o\n"},
    };
    for (const Case& c : cases) {
        DocumentPtr doc = Parse(c.xml);
        RecordingMuxer fake;
        // An empty string leaves the switch off, so the first three refusals come from Mux and not
        // from the double.
        fake.failOn = c.failOn;
        PreviewImageMuxer muxer(&fake);
        // Any failure code will do, but S_FALSE would not pass, since it counts as success.
        EXPECT_TRUE(FAILED(muxer.Mux(doc.get()))) << c.xml;
        EXPECT_EQ(fake.Script(), c.script) << c.xml;
    }
}
