// Navigation commands from IFOML command elements to their 8 bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Orbisant/CommandCompiler.h"
#include "Orbisant/CommandXmlReader.h"
#include "Xml/XmlNode.h"
#include "Xml/XmlSupport.h"

using namespace Orbisant;
using Discaro::Xml::DocumentPtr;
using Discaro::Xml::Node;

namespace {

// Reads exactly 8 bytes from the pointer, which must not be null, and writes them as 16 uppercase
// digits. The case matters, since the result is compared as text with the expected strings in the
// tables.
std::string Hex(const std::uint8_t* bytes)
{
    // Sixteen digits plus the terminator. Each snprintf writes two digits and a zero that the next
    // round overwrites; the last round starts at offset 14 and puts its zero at offset 16, the end
    // of the array.
    char text[17];
    for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02X", bytes[i]);
    return text;
}

// The command element <CMD> inside <domain><location>, or a document given whole.
struct Compiled {
    // What Compile returned, or E_FAIL when the XML did not parse and the compiler was never
    // called.
    HRESULT hr;
    // The 8 bytes as 16 hex digits, filled in even when hr is a failure; empty only when the XML
    // did not parse.
    std::string bytes;
};

// The returned pointer owns the parsed tree and is null when libxml2 can't parse the text, so
// callers have to test it before use. The name "cmd.xml" only labels the document in messages; the
// input comes from memory.
DocumentPtr Parse(const std::string& xml)
{
    // Runs before every parse, so a test works alone or in any order.
    Discaro::Xml::Initialize();
    return DocumentPtr(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "cmd.xml", nullptr, Discaro::Xml::kSafeParseOptions));
}

// Puts the location directly above CMD and the domain two levels further up, with PGC between
// them. For example VMG, PRE_CMD and a Nop body give VMG > PGC > PRE_CMD > CMD > Nop. The body
// goes in unescaped, so it has to be well-formed XML; an empty one yields a CMD with no
// instruction.
std::string Wrap(const std::string& domain, const std::string& location, const std::string& body)
{
    return "<" + domain + "><PGC><" + location + "><CMD>" + body + "</CMD></" + location + "></PGC></" + domain + ">";
}

// The caller supplies the compiler with its source already set. That lets a test compile twice
// with the same object and see what the first run leaves behind.
Compiled CompileDocument(CCommandCompiler& compiler, const std::string& xml)
{
    DocumentPtr doc = Parse(xml);
    EXPECT_TRUE(doc) << xml;
    // EXPECT_TRUE records the failure but does not stop the function, so this return keeps a null
    // document from being used. A row that expects E_FAIL still can't pass by accident, because
    // the test has already been marked as failed.
    if (!doc) return {E_FAIL, ""};
    const Node cmd = Node::DocumentElement(doc.get()).SelectSingle("//CMD");
    const HRESULT hr = compiler.Compile(&cmd);
    unsigned char* bytes = nullptr;
    // Fetched whatever hr says, because several refusal cases also check which bytes a failed
    // Compile leaves. Hex turns them into an independent string before the compiler can go out of
    // scope in the caller.
    compiler.GetCommand(&bytes);
    return {hr, Hex(bytes)};
}

// Builds a new compiler and reader for each call, so bytes and part settings from one case can't
// reach the next.
Compiled CompileIn(const std::string& domain, const std::string& location, const std::string& body)
{
    CCommandCompiler compiler;
    CCommandXmlReader reader;
    // Has to come before compiling: without a source, Compile returns E_UNEXPECTED.
    compiler.SetSource(&reader);
    return CompileDocument(compiler, Wrap(domain, location, body));
}

struct Case {
    // Printed when a check fails; it is the only thing that tells which row of the table went
    // wrong.
    const char* what;
    const char* domain;
    const char* location;
    const char* body;
    // Compared for equality and not just for success or failure, so E_FAIL and E_INVALIDARG are
    // not interchangeable here.
    HRESULT hr;
    const char* bytes; // nullptr: not checked
};

// Uses EXPECT and not ASSERT, so one wrong row does not hide the results of the rows after it.
void RunCases(const Case* cases, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        const Compiled got = CompileIn(c.domain, c.location, c.body);
        EXPECT_EQ(got.hr, c.hr) << c.what;
        // A null pointer must not reach the comparison, since comparing a std::string with a null
        // char pointer is undefined.
        if (c.bytes != nullptr) {
            EXPECT_EQ(got.bytes, c.bytes) << c.what;
        }
    }
}

} // namespace

// Expected strings can be worked out by hand. In a compare with a link, the high digit of the
// second byte is the condition: EQ 2, NE 3, GT 5, LT 7, plus 8 for an immediate reference. So EQ
// GP3 with GP4 gives 24, and EQ GP3 with 10 gives A4 and 000A. General registers appear as their
// number and system parameters with 80 added, so SP8 is 88.
TEST(MuxCommand, EncodesEveryCommandForm)
{
    // Some fields share bytes. A link's button sits above the low 10 bits: Label 300 is 012C,
    // Button 2 adds 0800, giving 092C. JumpSS packs Domain times 64 plus Menu: Domain 1 with Menu
    // 2 is 42, Domain 3 with Menu 0 is C0. In SetSTN a given stream adds 80 and the display flag
    // 40, so sub-picture 5 shown is C5. With Domain 2, the VMGM_PGCN of 9 leaves no trace in the
    // bytes.
    const Case cases[] = {
        {"compare registers, link", "VTS_PGCI", "PRE_CMD", "<EQ Parameter='GP3' Reference='GP4'/><LinkPGCN Label='5'/>",
         S_OK, "2024000300040005"},
        {"compare immediate, link", "VTS_PGCI", "PRE_CMD", "<EQ Parameter='GP3' Reference='10'/><LinkPGCN Label='5'/>",
         S_OK, "20A40003000A0005"},
        {"compare through its attribute", "VTS_PGCI", "PRE_CMD",
         "<Compare Condition='EQ' Parameter='GP3' Reference='GP4'/><LinkPGCN Label='5'/>", S_OK, "2024000300040005"},
        {"compare with a system parameter", "VTS_PGCI", "PRE_CMD",
         "<Compare Condition='GT' Parameter='GP1' Reference='SP8'/><LinkPGCN Label='5'/>", S_OK, "2054000100880005"},
        {"set immediate alone", "VTS_PGCI", "PRE_CMD", "<Mov Parameter='GP1' Source='5'/>", S_OK, "7100000100050000"},
        {"set register alone", "VTS_PGCI", "PRE_CMD", "<Set Operation='Add' Parameter='GP2' Source='GP3'/>", S_OK,
         "6300000200030000"},
        {"Mov from a system parameter", "VTS_PGCI", "PRE_CMD", "<Mov Parameter='GP1' Source='SP3'/>", S_OK,
         "6100000100830000"},
        {"set then link", "VTS_PGCI", "POST_CMD", "<Mov Parameter='GP0' Source='1'/><LinkPGCN Label='2'/>", S_OK,
         "7104000000010002"},
        {"compare then set", "VTS_PGCI", "PRE_CMD",
         "<EQ Parameter='GP1' Reference='3'><Add Parameter='GP2' Source='GP4'/></EQ>", S_OK, "63A0010200040003"},
        {"compare then set, register", "VTS_PGCI", "PRE_CMD",
         "<NE Parameter='GP1' Reference='GP5'><Mov Parameter='GP2' Source='9'/></NE>", S_OK, "7130010200090005"},
        {"compare then goto", "VTS_PGCI", "PRE_CMD", "<LT Parameter='GP7' Reference='GP8'/><GoTo Label='3'/>", S_OK,
         "0071000700080003"},
        {"goto alone", "VTS_PGCI", "PRE_CMD", "<GoTo Label='3'/>", S_OK, "0001000000000003"},
        {"break", "VTS_PGCI", "POST_CMD", "<Break/>", S_OK, "0002000000000000"},
        {"nop", "VTS_PGCI", "C_CMD", "<Nop/>", S_OK, "0000000000000000"},
        {"exit", "VTS_PGCI", "POST_CMD", "<Exit/>", S_OK, "3001000000000000"},
        {"compare then jump", "VMG", "PRE_CMD", "<EQ Parameter='GP1' Reference='GP2'/><JumpTT TTN='3'/>", S_OK,
         "3022000000030102"},
        {"jump to a title", "VMG", "PRE_CMD", "<JumpTT TTN='3'/>", S_OK, "3002000000030000"},
        {"jump to a part", "VTS_PGCI", "POST_CMD", "<JumpVTS_PTT VTS_TTN='1' PTTN='3'/>", S_OK, "3005000300010000"},
        {"JumpSS to the manager menu", "VMG", "PRE_CMD", "<JumpSS Domain='1' Menu='2' VMGM_PGCN='0'/>", S_OK,
         "3006000000420000"},
        {"JumpSS to a title-set menu", "VMG", "PRE_CMD",
         "<JumpSS Domain='2' Menu='3' VTSN='1' VTS_TTN='1' VMGM_PGCN='9'/>", S_OK, "3006000101830000"},
        {"JumpSS to a manager program chain", "VTSM_PGCI", "POST_CMD", "<JumpSS Domain='3' Menu='0' VMGM_PGCN='300'/>",
         S_OK, "3006012C00C00000"},
        {"CallSS", "VTS_PGCI", "POST_CMD", "<CallSS Domain='1' Menu='2' VMGM_PGCN='0' CN='1'/>", S_OK,
         "3008000001420000"},
        {"link to a part with a button", "VTS_PGCI", "POST_CMD", "<LinkPTTN Label='300' Button='2'/>", S_OK,
         "200500000000092C"},
        {"link to a program", "VTS_PGCI", "POST_CMD", "<LinkPGN Label='2'/>", S_OK, "2006000000000002"},
        {"link to a cell", "VTS_PGCI", "POST_CMD", "<LinkCN Label='200' Button='1'/>", S_OK, "20070000000004C8"},
        {"LinkSIns in a cell command", "VTS_PGCI", "C_CMD", "<LinkSIns Instruction='NoLink' Button='1'/>", S_OK,
         "2001000000000400"},
        {"LinkSIns without button", "VTS_PGCI", "C_CMD", "<LinkSIns Instruction='TopPGC'/>", S_OK, "2001000000000009"},
        {"resume", "VTSM_PGCI", "POST_CMD", "<LinkSIns Instruction='RSM'/>", S_OK, "2001000000000010"},
        {"temporary parental level", "VMG", "PRE_CMD", "<SetTmpPML Level='2' Label='3'/>", S_OK, "0003000000000203"},
        {"SetSTN immediate", "VTS_PGCI", "PRE_CMD", "<SetSTN Audio='1'/>", S_OK, "5100008100000000"},
        {"SetSTN all three", "VTS_PGCI", "PRE_CMD", "<SetSTN Audio='1' Sub-picture='5' SP_Display='1' Angle='2'/>",
         S_OK, "51000081C5820000"},
        {"SetSTN registers", "VTS_PGCI", "PRE_CMD", "<SetSTN Audio='GP2'/>", S_OK, "4100008200000000"},
        {"SetNVTMR", "VTS_PGCI", "PRE_CMD", "<SetNVTMR TT_PGCN='2' Value='600'/>", S_OK, "5200025800020000"},
        {"SetNVTMR register", "VTS_PGCI", "PRE_CMD", "<SetNVTMR TT_PGCN='258' Value='GP4'/>", S_OK, "4200000401020000"},
        {"SetGPRMMD counter", "VTS_PGCI", "PRE_CMD", "<SetGPRMMD Parameter='GP3' Mode='Counter' Value='7'/>", S_OK,
         "5300000700830000"},
        {"SetGPRMMD register", "VTS_PGCI", "PRE_CMD", "<SetGPRMMD Parameter='GP3' Mode='Register' Value='GP9'/>", S_OK,
         "4300000900030000"},
        {"SetAMXMD defaults", "VTS_PGCI", "PRE_CMD", "<SetAMXMD/>", S_OK, "5400000000000000"},
        {"SetAMXMD mix", "VTS_PGCI", "PRE_CMD", "<SetAMXMD ACH0-4='Mix' ACH1-3='Mix'/>", S_OK, "5400000010080000"},
        {"SetAMXMD register", "VTS_PGCI", "PRE_CMD", "<SetAMXMD Parameter='GP6'/>", S_OK, "4400000000060000"},
        {"highlight a button", "VTSM_VOBS", "BTN_CMD", "<SetHL_BTNN HL_BTNN='2'/>", S_OK, "5600000008000000"},
        {"highlight from a register", "VTSM_VOBS", "BTN_CMD", "<SetHL_BTNN HL_BTNN='GP1'/>", S_OK, "4600000000010000"},
        {"system set then link", "VTSM_VOBS", "BTN_CMD",
         "<SetHL_BTNN HL_BTNN='2'/><LinkSIns Instruction='NextPGC' Button='0'/>", S_OK, "560100000800000A"},
        {"set, compare, LinkSIns", "VTS_PGCI", "C_CMD",
         "<Mov Parameter='GP3' Source='GP4'/><EQ Parameter='GP1' Reference='GP2'/><LinkSIns Instruction='TopPGC'/>",
         S_OK, "8123000400020009"},
        {"compare, set, LinkSIns nested", "VTS_PGCI", "C_CMD",
         "<EQ Parameter='GP1' Reference='GP2'><Mov Parameter='GP3' Source='GP4'/><LinkSIns Instruction='TopPGC'/></EQ>",
         S_OK, "A123040100020009"},
        {"compare, set, LinkSIns siblings", "VTS_PGCI", "C_CMD",
         "<EQ Parameter='GP1' Reference='GP2'/><Mov Parameter='GP3' Source='GP4'/><LinkSIns Instruction='TopPGC'/>",
         S_OK, "C123040100020009"},
        {"compare, immediate set, LinkSIns", "VTS_PGCI", "C_CMD",
         "<EQ Parameter='GP1' Reference='GP2'><Mov Parameter='GP3' Source='500'/><LinkSIns Instruction='TopPGC'/></EQ>",
         S_OK, "B12301F401020009"},
    };
    // The last rows show that structure, not only content, picks the form. With the same compare,
    // set and TopPGC link, nesting under EQ starts with A1, while siblings start with C1; putting
    // the set first starts with 81. An immediate set adds 10 to the first byte, so the nested form
    // becomes B1 and 500 appears as 01F4.
    RunCases(cases, std::size(cases));
}

// The bytes column separates two kinds of refusal. Combinations of parts that fit no form leave
// all zeros. An instruction that is well formed but not allowed in its place, such as GoTo in a
// cell command or JumpSS from a title, returns E_FAIL with its encoding already written.
TEST(MuxCommand, RefusesWhatNoCommandCanHold)
{
    // Several rows differ from an accepted one in a single point. EQ with a register before JumpTT
    // compiles, but with the immediate 5 it fails; a nested immediate set works with a register
    // compare and fails with an immediate one. 65536 is the first value that 16 bits can't hold.
    const Case cases[] = {
        {"a compare alone", "VTS_PGCI", "PRE_CMD", "<EQ Parameter='GP1' Reference='GP2'/>", E_FAIL, "0000000000000000"},
        {"a compare second", "VTS_PGCI", "PRE_CMD", "<LinkPGCN Label='1'/><EQ Parameter='GP1' Reference='GP2'/>",
         E_FAIL, "0000000000000000"},
        {"nop after a compare", "VTS_PGCI", "PRE_CMD", "<EQ Parameter='GP1' Reference='GP2'/><Nop/>", E_FAIL,
         "0000000000000000"},
        {"three parts not ending in LinkSIns", "VTS_PGCI", "PRE_CMD",
         "<EQ Parameter='GP1' Reference='GP2'/><Mov Parameter='GP3' Source='1'/><LinkPGCN Label='1'/>", E_FAIL,
         "0000000000000000"},
        {"Add from a system parameter", "VTS_PGCI", "PRE_CMD", "<Add Parameter='GP1' Source='SP3'/>", E_FAIL, nullptr},
        {"Swp with an immediate", "VTS_PGCI", "PRE_CMD", "<Swp Parameter='GP1' Source='5'/>", E_FAIL, nullptr},
        {"immediate beyond 16 bits", "VTS_PGCI", "PRE_CMD", "<Mov Parameter='GP1' Source='65536'/>", E_FAIL, nullptr},
        {"negative immediate", "VTS_PGCI", "PRE_CMD", "<Mov Parameter='GP1' Source='-1'/>", E_FAIL, nullptr},
        {"compare immediate beyond 16 bits", "VTS_PGCI", "PRE_CMD",
         "<EQ Parameter='GP1' Reference='70000'/><LinkPGCN Label='5'/>", E_FAIL, nullptr},
        {"register 16", "VTS_PGCI", "PRE_CMD", "<Mov Parameter='GP16' Source='1'/>", E_FAIL, nullptr},
        {"system parameter 24", "VTS_PGCI", "PRE_CMD", "<Mov Parameter='GP1' Source='SP24'/>", E_FAIL, nullptr},
        {"immediate compare before a jump", "VMG", "PRE_CMD", "<EQ Parameter='GP1' Reference='5'/><JumpTT TTN='2'/>",
         E_FAIL, nullptr},
        {"immediate compare before a system set", "VTS_PGCI", "PRE_CMD",
         "<EQ Parameter='GP1' Reference='5'/><SetHL_BTNN HL_BTNN='1'/>", E_FAIL, nullptr},
        {"immediate compare with an immediate set", "VTS_PGCI", "C_CMD",
         "<EQ Parameter='GP1' Reference='7'><Mov Parameter='GP3' Source='100'/><LinkSIns Instruction='TopPGC'/></EQ>",
         E_FAIL, nullptr},
        {"RSM with a button", "VTSM_PGCI", "POST_CMD", "<LinkSIns Instruction='RSM' Button='1'/>", E_FAIL, nullptr},
        {"NoLink with button 0", "VTS_PGCI", "C_CMD", "<LinkSIns Instruction='NoLink' Button='0'/>", E_FAIL, nullptr},
        {"NoLink in a pre-command", "VTS_PGCI", "PRE_CMD", "<LinkSIns Instruction='NoLink' Button='1'/>", E_FAIL,
         "2001000000000400"},
        {"SetTmpPML in a title", "VTS_PGCI", "PRE_CMD", "<SetTmpPML Level='2' Label='3'/>", E_FAIL, "0003000000000203"},
        {"JumpSS to the manager menu 3", "VMG", "PRE_CMD", "<JumpSS Domain='1' Menu='3' VMGM_PGCN='0'/>", E_FAIL,
         nullptr},
        {"JumpSS from a title", "VTS_PGCI", "PRE_CMD", "<JumpSS Domain='1' Menu='2' VMGM_PGCN='0'/>", E_FAIL,
         "3006000000420000"},
        {"goto in a cell command", "VTS_PGCI", "C_CMD", "<GoTo Label='1'/>", E_FAIL, "0001000000000001"},
        {"goto line 0", "VTS_PGCI", "PRE_CMD", "<GoTo Label='0'/>", E_FAIL, nullptr},
        {"link to program chain 0", "VTS_PGCI", "PRE_CMD", "<LinkPGCN Label='0'/>", E_FAIL, nullptr},
        {"SetSTN display without sub-picture", "VTS_PGCI", "PRE_CMD", "<SetSTN Audio='1' SP_Display='1'/>", E_FAIL,
         nullptr},
        {"SetSTN audio stream 8", "VTS_PGCI", "PRE_CMD", "<SetSTN Audio='8'/>", E_FAIL, nullptr},
        {"button 37", "VTSM_VOBS", "BTN_CMD", "<SetHL_BTNN HL_BTNN='37'/>", E_FAIL, nullptr},
    };
    RunCases(cases, std::size(cases));
}

// The codes tell the causes apart: E_INVALIDARG for zero or four instructions and for text too
// long for its slot, E_UNEXPECTED for a parent that is no known location, and E_FAIL for unknown
// names, missing or malformed values and a missing domain.
TEST(MuxCommand, ReaderRefusals)
{
    // Length is judged on the text, not the number: a 20-character Label is refused, while a 3
    // padded with zeros until it fills the slot compiles to the same bytes as a plain 3. That row
    // is the one success in this table and marks the edge of the limit.
    const Case cases[] = {
        {"four instructions", "VTS_PGCI", "PRE_CMD", "<Nop/><Nop/><Nop/><Nop/>", E_INVALIDARG, nullptr},
        {"no instruction", "VTS_PGCI", "PRE_CMD", "", E_INVALIDARG, nullptr},
        {"unknown parent", "VTS_PGCI", "CMDS", "<Nop/>", E_UNEXPECTED, nullptr},
        {"no domain ancestor", "PGCS", "PRE_CMD", "<Nop/>", E_FAIL, nullptr},
        {"unknown instruction", "VTS_PGCI", "PRE_CMD", "<Jump/>", E_FAIL, nullptr},
        {"names are case-sensitive", "VTS_PGCI", "PRE_CMD", "<nop/>", E_FAIL, nullptr},
        {"unknown condition", "VTS_PGCI", "PRE_CMD",
         "<Compare Condition='Compare' Parameter='GP1' Reference='GP2'/><GoTo Label='1'/>", E_FAIL, nullptr},
        {"unknown link", "VTS_PGCI", "C_CMD", "<LinkSIns Instruction='Top'/>", E_FAIL, nullptr},
        {"missing label", "VTS_PGCI", "PRE_CMD", "<GoTo/>", E_FAIL, nullptr},
        {"bad mode", "VTS_PGCI", "PRE_CMD", "<SetGPRMMD Parameter='GP3' Mode='Timer' Value='7'/>", E_FAIL, nullptr},
        {"bad mix value", "VTS_PGCI", "PRE_CMD", "<SetAMXMD ACH0-4='On'/>", E_FAIL, nullptr},
        {"first operand not a register", "VTS_PGCI", "PRE_CMD", "<Mov Parameter='3' Source='5'/>", E_FAIL, nullptr},
        {"operand beginning with a space", "VTS_PGCI", "PRE_CMD", "<Mov Parameter='GP1' Source=' 5'/>", E_FAIL,
         nullptr},
        {"register-form SetSTN with a number", "VTS_PGCI", "PRE_CMD", "<SetSTN Audio='GP1' Angle='2'/>", E_FAIL,
         nullptr},
        {"value longer than its slot", "VTS_PGCI", "PRE_CMD", "<GoTo Label='12345678901234567890'/>", E_INVALIDARG,
         nullptr},
        {"value filling its slot", "VTS_PGCI", "PRE_CMD", "<GoTo Label='0000000000000000003'/>", S_OK,
         "0001000000000003"},
        {"SetSTN value longer than 3", "VTS_PGCI", "PRE_CMD", "<SetSTN Audio='GP10x'/>", E_INVALIDARG, nullptr},
    };
    RunCases(cases, std::size(cases));
}

// The FP_PGCI rows work as a set. JumpTT is also accepted directly under VMG, so it proves little
// alone; SetTmpPML is accepted under VMG but must fail here, which shows that the outer VMG was
// not used. RSM likewise passes under VTSM_VOBS and fails under VTSTT_VOBS at the same depth.
TEST(MuxCommand, LocationAndDomainFromTheDocument)
{
    // Each instruction is allowed in exactly one place, so success tells
    // where the reader put the command.
    struct Placed {
        // Written out whole because Wrap can produce only one domain element at a fixed depth, and
        // these cases need nested domains and deeper paths.
        const char* xml;
        HRESULT hr;
    } cases[] = {
        // The nearest ancestor decides: FP_PGCI inside VMG is first play.
        {"<VMG><FP_PGCI><PGC><PRE_CMD><CMD><JumpTT TTN='1'/></CMD></PRE_CMD></PGC></FP_PGCI></VMG>", S_OK},
        {"<VMG><FP_PGCI><PGC><PRE_CMD><CMD><SetTmpPML Level='1' Label='1'/></CMD></PRE_CMD></PGC></FP_PGCI></VMG>",
         E_FAIL},
        {"<VMG><VMGM_PGCI><PGC><PRE_CMD><CMD><SetTmpPML Level='1' Label='1'/></CMD></PRE_CMD></PGC></VMGM_PGCI></VMG>",
         S_OK},
        // A button command inside the highlights of a title-set menu cell.
        {"<VTS><VTSM_VOBS><CELL><HLI><BTNI><BTN_CMD><CMD><LinkSIns "
         "Instruction='RSM'/></CMD></BTN_CMD></BTNI></HLI></CELL></VTSM_VOBS></VTS>",
         S_OK},
        {"<VTS><VTSTT_VOBS><CELL><HLI><BTNI><BTN_CMD><CMD><LinkSIns "
         "Instruction='RSM'/></CMD></BTN_CMD></BTNI></HLI></CELL></VTSTT_VOBS></VTS>",
         E_FAIL},
        {"<VTS><VTS_PGCI><PGC><C_CMD><CMD><CallSS Domain='1' Menu='2' VMGM_PGCN='0' "
         "CN='1'/></CMD></C_CMD></PGC></VTS_PGCI></VTS>",
         S_OK},
    };
    for (const Placed& c : cases) {
        CCommandCompiler compiler;
        CCommandXmlReader reader;
        compiler.SetSource(&reader);
        // Only the result is checked, and the document text itself serves as the label on failure.
        EXPECT_EQ(CompileDocument(compiler, c.xml).hr, c.hr) << c.xml;
    }
}

// Uses one compiler throughout, since the point is what survives from one call to the next. The
// order of the steps matters: no source, a success, a null node, then a source that fails.
TEST(MuxCommand, RefusalsBeforeTheResetKeepThePreviousBytes)
{
    CCommandCompiler compiler;
    // doc owns the tree that cmd was taken from, so it has to live as long as cmd is used, here
    // across three Compile calls.
    DocumentPtr doc = Parse(Wrap("VTS_PGCI", "PRE_CMD", "<Mov Parameter='GP1' Source='5'/>"));
    const Node cmd = Node::DocumentElement(doc.get()).SelectSingle("//CMD");
    EXPECT_EQ(compiler.Compile(&cmd), E_UNEXPECTED); // no source yet
    CCommandXmlReader reader;
    compiler.SetSource(&reader);
    // ASSERT, because the check after the null call relies on the bytes this success leaves.
    ASSERT_EQ(compiler.Compile(&cmd), S_OK);
    EXPECT_EQ(compiler.Compile(nullptr), E_POINTER);
    // Still the Mov from before: GP1 in the fourth byte and 5 in the sixth. The null node was
    // refused before anything was cleared.
    EXPECT_EQ(Hex(compiler.Command()), "7100000100050000");
    // A failing source leaves the bytes reset.
    EXPECT_EQ(CompileDocument(compiler, Wrap("VTS_PGCI", "PRE_CMD", "<Jump/>")).bytes, "0000000000000000");
}

// Calls the compiler's setters directly, without a reader or XML, to check the limits it enforces
// on its own whatever source feeds it.
TEST(MuxCommand, SetterRanges)
{
    CCommandCompiler c;
    char* operands = nullptr;
    EXPECT_EQ(c.SetPartCount(0), E_INVALIDARG);
    EXPECT_EQ(c.SetPartCount(4), E_INVALIDARG);
    // One to three parts are the accepted counts tested at the upper edge; this is also the count
    // in force for the index checks below.
    EXPECT_EQ(c.SetPartCount(3), S_OK);
    // The flags are integers, but values other than 0 and 1 are refused: 2 here and for the
    // compare flag, -1 for the set flag.
    EXPECT_EQ(c.SetLinkAlways(2), E_INVALIDARG);
    EXPECT_EQ(c.SetCompareImmediate(2), E_INVALIDARG);
    EXPECT_EQ(c.SetSetImmediate(-1), E_INVALIDARG);
    // Part indexes start at 0, so with three parts 2 is the last valid one and 3 is already
    // outside.
    EXPECT_EQ(c.SetPartKind(3, KindNop), E_INVALIDARG);
    EXPECT_EQ(c.GetPartOperands(-1, &operands), E_INVALIDARG);
    EXPECT_EQ(c.GetPartOperands(2, &operands), S_OK);
    // Operand text starts out as spaces, not zero bytes, so code that reads an unset slot must not
    // expect a terminator.
    EXPECT_EQ(operands[0], ' ');
    // Offset 159 shows that the fill covers at least 160 characters, right to the end of the range
    // checked here and not just the first slot.
    EXPECT_EQ(operands[159], ' ');
}
