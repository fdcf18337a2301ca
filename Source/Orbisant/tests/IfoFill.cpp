/*
 * Builds whole title sets and video managers for the tests from small shape descriptions. The Fill
 * functions walk a shape and send one value after another through Filler, which logs each as a
 * FillOp and applies it to a field cursor. Values such as Hex, Hint and Text do not name their
 * field, so the order and number of calls must match the tree exactly; one call too many shifts
 * all that follow. The Enter functions work later and directly on the built tree, giving it sector
 * numbers as if each cell were one VOBU of fixed length. Error reports are discarded by default,
 * unless a ScopedReportRecorder is alive to collect them.
 */
#include "IfoFill.h"

#include <gtest/gtest.h>

#include "IfoTestSupport.h"

using namespace Orbisant;
namespace Com = Discaro::Com;

namespace IfoTest {

namespace {

// Traces of hundreds of thousands of fields would otherwise fill the
// debug output.
struct DiscardReports : Com::ErrorReportSink {
    HRESULT OnReport(const Com::ErrorReport&) override { return S_OK; }
};

// The sink is a member, so TearDown must unhook it before the environment, and the sink with it,
// is destroyed.
struct QuietReports : ::testing::Environment {
    void SetUp() override { Com::SetErrorReportSink(&sink); }
    void TearDown() override { Com::SetErrorReportSink(nullptr); }
    DiscardReports sink;
};

// The pointer exists only to make the registration run during static initialisation. GoogleTest
// owns the environment and deletes it, so nothing here may do so.
[[maybe_unused]] ::testing::Environment* const g_quiet = ::testing::AddGlobalTestEnvironment(new QuietReports);

} // namespace

// Keeps the sink that the call returns and puts it back on destruction. Recorders may be nested,
// provided they end in reverse order.
ScopedReportRecorder::ScopedReportRecorder() : m_previous(Com::SetErrorReportSink(&sink))
{ }
ScopedReportRecorder::~ScopedReportRecorder()
{
    Com::SetErrorReportSink(m_previous);
}

// Folds the calls of one report into a FiledReport. A field set twice keeps its last value, but
// order lists both calls, so a test can check the sequence as well as the result.
HRESULT ScopedReportRecorder::Sink::OnReport(const Com::ErrorReport& report)
{
    FiledReport r;
    for (const Com::ReportCall& call : report.calls) {
        r.order.push_back(call.field);
        std::optional<std::u16string> text;
        // A null text stays an empty optional, which keeps it distinct from a text of length zero.
        if (!call.isNull) text = call.text;
        switch (call.field) {
        case Com::ReportField::Description: r.description = text; break;
        case Com::ReportField::Result: r.result = call.number; break;
        case Com::ReportField::Severity: r.severity = call.number; break;
        case Com::ReportField::Kind: r.kind = call.number; break;
        case Com::ReportField::InterfaceId: r.interfaceId = text; break;
        case Com::ReportField::ClassId: r.classId = text; break;
        case Com::ReportField::SourceFile: r.sourceFile = text; break;
        case Com::ReportField::SourceLine: r.sourceLine = call.number; break;
        case Com::ReportField::ExtraText: r.extraText = text; break;
        case Com::ReportField::ExtraNumber: r.extraNumber = call.number; break;
        }
    }
    reports.push_back(std::move(r));
    return S_OK;
}

// Widens one char at a time, which is right for plain ASCII only; no UTF-8 is decoded. The pointer
// must not be null.
std::u16string U(const char* ascii)
{
    std::u16string s;
    for (const char* p = ascii; *p != 0; ++p) s += static_cast<char16_t>(*p);
    return s;
}

// Needs nothing but the cursor and the operation, so a logged list can be applied again to another
// cursor with the same effect as the first run. Hint and Size share n, and only Size reads id.
void Apply(CFieldCursor& cursor, const FillOp& op)
{
    switch (op.kind) {
    case FillOp::Kind::Hex: cursor.SetHex(op.text); break;
    case FillOp::Kind::Unresolved: cursor.SetUnresolvedHex(op.text); break;
    case FillOp::Kind::Hint: cursor.SetHint(op.n); break;
    case FillOp::Kind::Size: cursor.SetArraySize(static_cast<DVDFieldId>(op.id), op.n); break;
    case FillOp::Kind::Text: cursor.SetText(op.text); break;
    }
}

namespace {
void Run(Filler& f, FillOp op)
{
    // Logged before it is applied: if the cursor throws, the last entry of the log is the
    // operation that failed.
    if (f.log != nullptr) f.log->push_back(op);
    Apply(f.cursor, op);
}
} // namespace

void Filler::Hex(const std::u16string& hex)
{
    Run(*this, FillOp{FillOp::Kind::Hex, hex});
}
void Filler::Hint(int k)
{
    // The number travels in n; the empty text and the id 0 only fill the places before it.
    Run(*this, FillOp{FillOp::Kind::Hint, {}, 0, k});
}
void Filler::Size(DVDFieldId id, int n)
{
    Run(*this, FillOp{FillOp::Kind::Size, {}, id, n});
}
void Filler::Text(const std::u16string& text)
{
    Run(*this, FillOp{FillOp::Kind::Text, text});
}
void Filler::Word(unsigned v)
{
    // The namespace must be written out because the member Hex hides the free function of that
    // name. The second argument counts bytes, so 1 becomes 0001.
    Hex(IfoTest::Hex(v, 2));
}
void Filler::Byte(unsigned v)
{
    Hex(IfoTest::Hex(v, 1));
}
void Filler::Long(unsigned v)
{
    Hex(IfoTest::Hex(v, 4));
}
void Filler::Zeros(int bytes)
{
    Hex(IfoTest::Zeros(bytes));
}
void Filler::Unresolved(int bytes)
{
    // Sends the same zeros as Zeros but as a kind of its own, so the cursor can tell a value still
    // to be worked out from a real zero.
    Run(*this, FillOp{FillOp::Kind::Unresolved, IfoTest::Zeros(bytes)});
}

void FillMat(Filler& f, const TitleSetShape& s)
{
    // Bits 5 and 4 of the first byte carry the TV system: 0x50 has 01 there and 0x40 has 00.
    const std::u16string video = s.pal ? u"5000" : u"4000";
    f.Hex(u"445644564944454F2D565453"); // VTS_ID
    f.Unresolved(4); // VTS_EA
    f.Unresolved(4); // VTSI_EA
    f.Hex(u"0011"); // VERN
    f.Zeros(4); // VTS_CAT
    f.Unresolved(4); // VTSI_MAT_EA
    // Ten more addresses of four bytes, none of them known before the layout.
    for (int i = 0; i < 10; ++i) f.Unresolved(4);
    f.Hex(video); // VTSM_V_ATR
    f.Word(s.menus ? 1 : 0); // VTSM_AST_Ns
    f.Hex(s.menus ? u"0001000000000000" : u"0000000000000000");
    f.Word(0); // VTSM_SPST_Ns
    f.Zeros(6); // VTSM_SPST_ATR
    f.Hex(video); // VTS_V_ATR
    f.Word(static_cast<unsigned>(s.audioStreams));
    // Eight slots are written whatever the stream count. A listed attribute wins even beyond
    // audioStreams: with two streams and one listed attribute, slot 0 comes from the list, slot 1
    // is the default and slots 2 to 7 are zero.
    for (int i = 0; i < 8; ++i) {
        // AC-3, two channels, 48 kHz, unless the shape says.
        if (i < static_cast<int>(s.audioAttributes.size()))
            f.Hex(s.audioAttributes[static_cast<std::size_t>(i)]);
        else if (i < s.audioStreams)
            f.Hex(u"0001000000000000");
        else
            f.Zeros(8);
    }
    f.Word(0); // VTS_SPST_Ns
    for (int i = 0; i < 32; ++i) f.Zeros(6);
    for (int i = 0; i < 8; ++i) f.Zeros(24);
}

void FillPgc(Filler& f, const PgcShape& pgc, bool titleDomain)
{
    // Two zero bytes, then the counts in a byte each: two programs and three cells give 00000203.
    f.Hex(u"0000" + Hex(static_cast<unsigned>(pgc.programs), 1) + Hex(static_cast<unsigned>(pgc.cells), 1));
    f.Hex(pgc.playback);
    f.Zeros(4);
    // Bit 7 marks a stream as present and the low bits hold its number, so the third stream
    // becomes 8200. Menu and first play chains get zeros whatever audioStreams says.
    for (int i = 0; i < 8; ++i)
        f.Hex(titleDomain && i < pgc.audioStreams ? Hex(0x80u | static_cast<unsigned>(i), 1) + u"00" : u"0000");
    for (int i = 0; i < 32; ++i) f.Zeros(4);
    f.Zeros(8);
    // Sixteen palette entries, all black: luma 16 and both colour differences at 128.
    for (int i = 0; i < 16; ++i) f.Hex(u"00108080");
    for (int i = 0; i < 4; ++i) f.Unresolved(2);
    const int commands = pgc.pre + pgc.post + pgc.cell;
    // The command table is left out altogether when there is no command, and so are the program
    // map and the cell tables further down when their counts are zero.
    if (commands > 0) {
        f.Exists(PGC_CMDT_COLLECTION_ID);
        f.Word(static_cast<unsigned>(pgc.pre));
        f.Word(static_cast<unsigned>(pgc.post));
        f.Word(static_cast<unsigned>(pgc.cell));
        f.Unresolved(2);
        // One list serves the three groups in the order of the counts above. With one pre and two
        // cell commands, entry 0 is the pre command and entries 1 and 2 are the cell commands.
        // Missing entries become zeros, and surplus ones are ignored.
        for (int i = 0; i < commands; ++i) {
            if (static_cast<std::size_t>(i) < pgc.commands.size())
                f.Hex(pgc.commands[static_cast<std::size_t>(i)]);
            else
                f.Zeros(8);
        }
    }
    if (pgc.programs > 0) {
        f.Exists(PGC_PGMAP_COLLECTION_ID);
        f.Size(EN_CN_COLLECTION_ID, pgc.programs);
        // Program n starts at cell n, so a chain needs at least as many cells as programs; extra
        // cells fall to the last program.
        for (int i = 0; i < pgc.programs; ++i) f.Byte(static_cast<unsigned>(i + 1));
    }
    if (pgc.cells > 0) {
        f.Size(C_PBIT_COLLECTION_ID, pgc.cells);
        for (int i = 0; i < pgc.cells; ++i) {
            if (static_cast<std::size_t>(i) < pgc.categories.size())
                f.Hex(pgc.categories[static_cast<std::size_t>(i)]);
            else
                f.Zeros(4);
            // The default playing time is one second at 25 frames: seconds 01, then 0x40 for the
            // rate with frame 0.
            f.Hex(static_cast<std::size_t>(i) < pgc.cellTimes.size() ? pgc.cellTimes[static_cast<std::size_t>(i)]
                                                                     : std::u16string(u"00000140"));
            // Four hints stand in for the four sector addresses of the cell, which EnterCells
            // fills in later.
            f.Hint(static_cast<std::size_t>(i) < pgc.cellHints.size() ? pgc.cellHints[static_cast<std::size_t>(i)] : 0);
            for (int k = 0; k < 3; ++k) f.Hint(0);
        }
        f.Size(C_POSIT_COLLECTION_ID, pgc.cells);
        // Without explicit positions the cells belong to VOB 1 and are numbered from firstCell: a
        // chain with firstCell 4 and three cells plays cells 4, 5 and 6. This lets several chains
        // divide one VOB between them.
        for (int i = 0; i < pgc.cells; ++i) {
            if (static_cast<std::size_t>(i) < pgc.positions.size()) {
                f.Word(static_cast<unsigned>(pgc.positions[static_cast<std::size_t>(i)].first));
                f.Byte(static_cast<unsigned>(pgc.positions[static_cast<std::size_t>(i)].second));
            } else {
                f.Word(1);
                f.Byte(static_cast<unsigned>(pgc.firstCell + i));
            }
        }
    }
}

namespace {

// One unit shown from the cell's start: colours 0..3 to palette entries
// 0..3, all opaque, over the picture's area; no stop, as on a still menu.
void FillStillUnit(Filler& f, const CellShape& cell)
{
    f.Size(SUBPICTURE_COLLECTION_ID, 1);
    f.Hint(0);
    // Digit 6 of the in time holds the rate bits, so 00000040 is passed on as 00000040 with the
    // start at zero. It also holds the tens of the frame, so the in time should have a frame below
    // ten, and it must have its full eight digits.
    f.Hex(u"000000" + cell.in.substr(6, 1) + u"0"); // from the cell's first frame, at its rate
    f.Hex(u"0000");
    f.Hex(u"0000");
    f.Size(PXD_COLLECTION_ID, 1);
    f.Text(cell.picture);
    f.Size(SP_DCSQ_COLLECTION_ID, 1);
    f.Hex(u"0000");
    f.Hex(u"0000");
    // The six commands are the six calls that follow, the hint included; the count and the calls
    // must change together.
    f.Size(SP_DCCMD_COLLECTION_ID, 6);
    f.Hex(u"033210");
    f.Hex(u"04FFFF");
    // The area runs from 0 to size less one on each axis, three hex digits per limit. A picture of
    // 720 by 576 gives 05 000 2CF 000 23F.
    f.Hex(u"05000" + Hex(static_cast<unsigned>(cell.pictureWidth - 1), 2).substr(1) + u"000" +
          Hex(static_cast<unsigned>(cell.pictureHeight - 1), 2).substr(1));
    f.Hint(1);
    f.Hex(u"00");
    f.Hex(u"FF");
}

// Highlights of `buttons` buttons in a row, shown from the cell's start
// without end; each button links to the title of its number.
void FillButtons(Filler& f, int buttons)
{
    f.Size(NAVIGATION_COLLECTION_ID, 1);
    f.Size(HLI_COLLECTION_ID, 1);
    f.Word(1); // HLI_SS
    f.Hint(0);
    // The two hints of -1 leave the end open, so the buttons stay for the whole cell.
    f.Hint(-1);
    f.Hint(-1);
    f.Hex(u"1000"); // BTN_MD: one group
    f.Byte(0); // BTN_OFN
    f.Byte(static_cast<unsigned>(buttons));
    f.Byte(static_cast<unsigned>(buttons));
    f.Byte(1); // FOSL_BTNN
    f.Byte(0); // FOAC_BTNN
    for (int i = 0; i < 3; ++i) {
        f.Hex(u"FFA00000");
        f.Hex(u"FFB00000");
    }
    // All 36 button slots are written; an unused one takes 6, 4 and 8 zero bytes, the same three
    // fields as a real button.
    for (int b = 1; b <= 36; ++b) {
        if (b > buttons) {
            f.Zeros(6);
            f.Zeros(4);
            f.Zeros(8);
            continue;
        }
        const std::uint64_t x0 = 60 + 200 * static_cast<std::uint64_t>(b - 1);
        // Packs colour number 1 into the top two of 48 bits, then left, right, top and bottom.
        // Button 2 spans x 260 to 410 and y 100 to 160. An x has ten bits, so the row holds at
        // most five buttons: the fifth ends at 1010, while a sixth would start at 1060 and spill
        // into the colour number.
        const std::uint64_t position = std::uint64_t(1) << 46 | x0 << 36 | (x0 + 150) << 24 | 100 << 12 | 160;
        f.Hex(Hex(position, 6));
        // Left and right wrap round the row: of three buttons, the first goes left to 3 and the
        // last goes right to 1. Up and down stay on the button itself, and so do all four when
        // there is just one.
        const unsigned left = static_cast<unsigned>(b == 1 ? buttons : b - 1);
        const unsigned right = static_cast<unsigned>(b == buttons ? 1 : b + 1);
        f.Hex(Hex(static_cast<unsigned>(b), 1) + Hex(static_cast<unsigned>(b), 1) + Hex(left, 1) + Hex(right, 1));
        // Only the low hex digit of the number is used, which completes eight bytes for buttons up
        // to 15.
        f.Hex(u"30020000000" + Hex(static_cast<unsigned>(b), 1).substr(1) + u"0000"); // JumpTT b
    }
}

} // namespace

void FillVobs(Filler& f, const VobsShape& vobs)
{
    // Each level announces its count before its contents: blocks, then VOBs, then cells.
    f.Size(VOB_BLK_COLLECTION_ID, static_cast<int>(vobs.size()));
    for (const auto& block : vobs) {
        f.Size(VOB_COLLECTION_ID, static_cast<int>(block.size()));
        for (const auto& vob : block) {
            f.Size(CELL_COLLECTION_ID, static_cast<int>(vob.size()));
            for (const CellShape& cell : vob) {
                f.Exists(VIDEO_COLLECTION_ID);
                f.Text(cell.video);
                f.Hex(cell.in);
                f.Hex(cell.out);
                if (!cell.audio.empty()) {
                    f.Size(AUDIO_COLLECTION_ID, static_cast<int>(cell.audio.size()));
                    for (std::size_t k = 0; k < cell.audio.size(); ++k) {
                        // The hint is the index of the stream within the cell. Each stream repeats
                        // the in and out times of the picture, so sound and video cover the same
                        // span.
                        f.Hint(static_cast<int>(k));
                        f.Text(cell.audio[k]);
                        f.Hex(cell.in);
                        f.Hex(cell.out);
                    }
                }
                // The still unit must come before the buttons, in the order of the tree.
                if (!cell.picture.empty()) FillStillUnit(f, cell);
                if (cell.buttons > 0) FillButtons(f, cell.buttons);
            }
        }
    }
}

// Short form for one block with one VOB whose cells all use the same files and times, from zero at
// 25 frames a second up to out. An empty audio name leaves the sound out.
void FillVobs(Filler& f, int cells, const std::u16string& name, const std::u16string& audio, const std::u16string& out)
{
    f.Size(VOB_BLK_COLLECTION_ID, 1);
    f.Size(VOB_COLLECTION_ID, 1);
    f.Size(CELL_COLLECTION_ID, cells);
    for (int c = 0; c < cells; ++c) {
        f.Exists(VIDEO_COLLECTION_ID);
        f.Text(name);
        f.Hex(u"00000040");
        f.Hex(out);
        if (audio.empty()) continue;
        f.Exists(AUDIO_COLLECTION_ID);
        f.Hint(0);
        f.Text(audio);
        f.Hex(u"00000040");
        f.Hex(out);
    }
}

void FillTitleSet(Filler& f, const TitleSetShape& s)
{
    FillMat(f, s);

    f.Word(static_cast<unsigned>(s.units.size()));
    f.Unresolved(4);
    for (std::size_t i = 0; i < s.units.size(); ++i) f.Unresolved(4);
    for (const auto& unit : s.units) {
        // Each title gets as many chapters as its unit has pairs, and a pair names the program
        // chain and the program where the chapter starts.
        f.Size(ANY_COLLECTION_ID, static_cast<int>(unit.size()));
        for (auto [pgcn, pgn] : unit) {
            f.Word(static_cast<unsigned>(pgcn));
            f.Byte(static_cast<unsigned>(pgn));
        }
    }

    // The number of pointers comes from pointerHints and the number of chains from pgcs, so the
    // two may differ when titles share a chain.
    f.Word(static_cast<unsigned>(s.pointerHints.size()));
    f.Unresolved(4);
    for (std::size_t i = 0; i < s.pointerHints.size(); ++i) {
        // The leading 8 marks an entry chain and the next digit is the title number, so the third
        // pointer is 83000000. Only one hex digit is kept, which limits this to 15 titles.
        f.Hex(u"8" + Hex(i + 1, 1).substr(1) + u"000000");
        f.Hint(s.pointerHints[i]);
    }
    f.Size(ANY_COLLECTION_ID, static_cast<int>(s.pgcs.size()));
    for (const PgcShape& pgc : s.pgcs) FillPgc(f, pgc, true);

    if (s.menus) {
        f.Exists(VTSM_PGCI_UT_COLLECTION_ID);
        f.Word(1);
        f.Unresolved(4);
        f.Hex(u"656E"); // "en"
        f.Hex(u"80"); // root menu exists
        f.Unresolved(4);
        f.Word(static_cast<unsigned>(s.menuPgcs.size()));
        f.Unresolved(4);
        for (std::size_t i = 0; i < s.menuPgcs.size(); ++i) {
            // Only the first menu chain is an entry, with 3 for the root menu; the others can be
            // reached by commands alone.
            f.Hex(i == 0 ? u"83000000" : u"00000000");
            f.Hint(static_cast<int>(i + 1));
        }
        f.Size(ANY_COLLECTION_ID, static_cast<int>(s.menuPgcs.size()));
        for (const PgcShape& pgc : s.menuPgcs) FillPgc(f, pgc, false);
    }
    if (!s.timeMapEntries.empty()) {
        f.Exists(VTS_TMAPT_COLLECTION_ID);
        f.Word(static_cast<unsigned>(s.timeMapEntries.size()));
        f.Unresolved(4);
        for (std::size_t i = 0; i < s.timeMapEntries.size(); ++i) f.Unresolved(4);
        // Each map has a time unit of one second, its entry count and that many addresses left
        // open.
        for (int entries : s.timeMapEntries) {
            f.Byte(1);
            f.Word(static_cast<unsigned>(entries));
            for (int e = 0; e < entries; ++e) f.Unresolved(4);
        }
    }
    // Tested a second time because the menu cell table comes after the time maps in the tree and
    // cannot be written with the menu chains above.
    if (s.menus) {
        f.Exists(VTSM_C_ADT_COLLECTION_ID);
        f.Unresolved(2);
        f.Unresolved(4);
        f.Unresolved(4); // VTSM_VOBU_ADMAP_EA: present through the menu coupling
    }
    f.Unresolved(2); // VTS_VOB_Ns
    f.Unresolved(4); // VTS_C_ADT_EA
    f.Unresolved(4); // VTS_VOBU_ADMAP_EA
    if (s.menus) {
        // Detailed VOBs take precedence, and the plain cell count matters only when there are
        // none. The title VOBs below follow the same rule.
        if (s.menuVobs.empty())
            FillVobs(f, s.menuCells, u"/media/menu.m2v");
        else
            FillVobs(f, s.menuVobs);
    }
    if (s.titleVobs.empty())
        FillVobs(f, s.titleCells, s.titleVideo, s.titleAudio, s.cellOut);
    else
        FillVobs(f, s.titleVobs);
}

// A template because title and menu tables are separate types with the same members. All cells go
// into VOB 1, one VOBU each, end to end.
template <class Table, class Map>
void EnterLayout(Table& cAdt, Map& map, CVobSet& vobs, int cells, int sectorsPerCell)
{
    cAdt.VOB_Ns.SetValue(1);
    cAdt.SetEntryCount(cells);
    // The end address is the index of the last byte: eight header bytes plus twelve per cell, less
    // one. Three cells give 43.
    cAdt.EA.SetLong(static_cast<std::uint32_t>(12 * cells + 7));
    // Both tables must have their size before Entry is used in the loop.
    map.SetVobuCount(cells);
    for (int c = 0; c < cells; ++c) {
        auto& piece = cAdt.Entry(c);
        // With 100 sectors per cell, the second cell runs from 100 to 199; for three cells the
        // last sector of the set is 299.
        const auto first = static_cast<std::uint32_t>(c * sectorsPerCell);
        piece.vobNumber.SetValue(1);
        piece.cellNumber.SetValue(c + 1);
        piece.start.SetLong(first);
        piece.end.SetLong(first + static_cast<std::uint32_t>(sectorsPerCell) - 1);
        map.Entry(c).SetLong(first);
    }
    vobs.LastSectorField.SetLong(static_cast<std::uint32_t>(cells * sectorsPerCell - 1));
}

void EnterCells(CPGCI& pgc, int sectorsPerCell)
{
    for (int c = 0; c < pgc.cellPlayback.GetCount(); ++c) {
        CC_PBI& cell = pgc.cellPlayback.GetAt(c);
        // The place on disc follows from the cell number, not from the index in the chain, so a
        // chain that starts at cell 3 gets sectors 200 to 299 when a cell has 100. Numbers start
        // at 1, and the VOB number is not looked at, which fits the single VOB of EnterLayout.
        const int number = static_cast<int>(pgc.cellPosition.GetAt(c).C_IDN.GetValue());
        const auto first = static_cast<std::uint32_t>((number - 1) * sectorsPerCell);
        cell.C_FVOBU_SA.SetLong(first);
        cell.C_FILVU_EA.SetLong(0);
        // The first and the last VOBU start at the same sector because the cell has only one.
        cell.C_LVOBU_SA.SetLong(first);
        cell.C_LVOBU_EA.SetLong(first + static_cast<std::uint32_t>(sectorsPerCell) - 1);
    }
}

void EnterTitleLayout(CVTSI& vtsi, int cells, int sectorsPerCell)
{
    EnterLayout(vtsi.VTS_C_ADT, vtsi.VTS_VOBU_ADMAP, vtsi.VTSTT_VOBS, cells, sectorsPerCell);
    for (int p = 0; p < vtsi.VTS_PGCIT.chains.GetCount(); ++p)
        EnterCells(vtsi.VTS_PGCIT.chains.GetAt(p), sectorsPerCell);
}

void EnterMenuLayout(CVTSI& vtsi, int cells, int sectorsPerCell)
{
    // Element 0 is used without a test, so the title set must have been built with menus.
    EnterLayout(vtsi.menuCellAddresses.GetAt(0), vtsi.menuVobuMap.GetAt(0), vtsi.menuVobs.GetAt(0), cells,
                sectorsPerCell);
    CVTSM_PGCI_UT& ut = vtsi.menuPgciUnits.GetAt(0);
    for (int u = 0; u < ut.units.GetCount(); ++u)
        for (int p = 0; p < ut.units.GetAt(u).chains.GetCount(); ++p)
            EnterCells(ut.units.GetAt(u).chains.GetAt(p), sectorsPerCell);
}

} // namespace IfoTest

namespace IfoTest {

void FillVideoManager(Filler& f, const VideoManagerShape& s)
{
    f.Hex(u"445644564944454F2D564D47"); // VMG_ID
    f.Unresolved(4); // VMG_EA
    f.Unresolved(4); // VMGI_EA
    f.Hex(u"0011");
    f.Hex(u"00FE0000"); // VMG_CAT: region 1 only
    f.Hex(u"0001000101000000");
    f.Word(static_cast<unsigned>(s.titleSets)); // VTS_Ns
    f.Hex(u""); // PVR_ID: all blanks
    f.Zeros(8); // POS_CD
    f.Unresolved(4); // VMGI_MAT_EA
    f.Unresolved(4); // FP_PGCI_SA
    for (int i = 0; i < 8; ++i) f.Unresolved(4);
    f.Hex(u"5000");
    f.Word(s.menus ? 1 : 0);
    f.Hex(s.menus ? u"0001000000000000" : u"0000000000000000");
    f.Word(0);
    f.Zeros(6);
    if (s.firstPlay) {
        f.Exists(FP_PGCI_COLLECTION_ID);
        PgcShape firstPlay{1, 0, 0, 0, 0};
        // Without a given command the list stays empty, and FillPgc writes zeros for any command
        // it counts.
        if (!s.firstPlayCommand.empty()) firstPlay.commands = {s.firstPlayCommand};
        FillPgc(f, firstPlay, false);
    }

    f.Word(static_cast<unsigned>(s.titleChapters.size()));
    f.Unresolved(4);
    for (std::size_t t = 0; t < s.titleChapters.size(); ++t) {
        f.Hex(u"3C"); // one sequential PGC, chapter search and title play allowed
        // Titles beyond the end of titleAngles leave their angle count open instead of stating a
        // number.
        if (t < s.titleAngles.size())
            f.Byte(static_cast<unsigned>(s.titleAngles[t]));
        else
            f.Unresolved(1);
        f.Word(static_cast<unsigned>(s.titleChapters[t]));
        f.Unresolved(2);
        // Every title is placed in title set 1, as its title number t + 1. EnterRootAddresses
        // reads this set number to find the start sector.
        f.Byte(1);
        f.Byte(static_cast<unsigned>(t + 1));
        f.Unresolved(4);
    }

    if (s.menus) {
        f.Exists(VMGM_PGCI_UT_COLLECTION_ID);
        f.Word(1);
        f.Unresolved(4);
        f.Word(('e' << 8) | 'n');
        f.Hex(u"80");
        f.Unresolved(4);
        f.Word(static_cast<unsigned>(s.menuPgcs.size()));
        f.Unresolved(4);
        for (std::size_t i = 0; i < s.menuPgcs.size(); ++i) {
            f.Hex(i == 0 ? u"82000000" : u"00000000");
            f.Hint(static_cast<int>(i + 1));
        }
        f.Size(ANY_COLLECTION_ID, static_cast<int>(s.menuPgcs.size()));
        for (const PgcShape& pgc : s.menuPgcs) FillPgc(f, pgc, false);
    }
    if (s.countries > 0) {
        f.Exists(PTL_MAIT_COLLECTION_ID);
        f.Word(static_cast<unsigned>(s.countries));
        f.Unresolved(2);
        f.Unresolved(4);
        // The country entries come first as a block; the masks follow in a second pass over the
        // same countries.
        for (int c = 0; c < s.countries; ++c) {
            f.Word(0x5553); // "US"
            f.Unresolved(2);
        }
        // Each of the eight levels has one word for the manager and one per title set, hence the
        // <=. One country and two title sets make 8 * 3 = 24 words.
        for (int c = 0; c < s.countries; ++c)
            for (int level = 0; level < 8; ++level)
                for (int v = 0; v <= s.titleSets; ++v) f.Word(0xFFFF);
    }

    f.Word(static_cast<unsigned>(s.titleSets)); // VTS_Ns of VTS_ATRT
    f.Unresolved(4);
    for (int i = 0; i < s.titleSets; ++i) f.Unresolved(4);
    for (int i = 0; i < s.titleSets; ++i) {
        f.Unresolved(4); // VTS_ATR_EA
        f.Unresolved(4); // VTS_CAT, copied at resolve time
        // A throwaway object supplies the sizes of the fields in order, so this loop follows any
        // change to the attribute layout. Reserved fields are passed over because the cursor does
        // not stop at them, and a value for one would shift the rest.
        CTitleSetAttributes shape;
        shape.ForEach([&](CDvdDataField& field) {
            if (dynamic_cast<CDvdReservedField*>(&field) == nullptr) f.Unresolved(static_cast<int>(field.GetSize()));
        });
    }
    if (s.textData) f.Exists(TXTDT_MG_COLLECTION_ID);
    if (s.menus) {
        f.Exists(VMGM_C_ADT_COLLECTION_ID);
        f.Unresolved(2);
        f.Unresolved(4);
        if (s.declareMenuMap) {
            f.Exists(VMGM_VOBU_ADMAP_COLLECTION_ID);
            f.Unresolved(4);
        }
        FillVobs(f, s.menuCells, u"/media/vmg-menu.m2v");
    }
}

// Run this after the title sets have their own layout, since it copies their attributes and adds
// up their sector counts.
void EnterRootAddresses(CDVD& dvd, int menuCells, int sectorsPerCell)
{
    CVMGI& vmgi = dvd.VMGI;
    const int count = dvd.titleSets.GetCount();
    vmgi.VTS_ATRT.SetTitleSetCount(count);
    for (int j = 0; j < count; ++j) {
        CVTSI& vtsi = dvd.titleSets.GetAt(j);
        CVTS_ATR& entry = vmgi.VTS_ATRT.entries.GetAt(j);
        entry.VTS_CAT.CopyValue(vtsi.VTSI_MAT.VTS_CAT);
        entry.VTS_ATRI.attributes.CopyValues(vtsi.VTSI_MAT.attributes);
    }
    // Menu addresses are entered only when both the cell table and the VOBs are there. The VOBU
    // map is tested on its own because a shape may leave it undeclared.
    if (vmgi.menuCellAddresses.GetCount() == 1 && vmgi.menuVobs.IsPresent()) {
        CVMGM_C_ADT& table = vmgi.menuCellAddresses.GetAt(0);
        table.VOB_Ns.SetValue(1);
        table.SetCellPieceCount(menuCells);
        table.EA.SetLong(static_cast<std::uint32_t>(12 * menuCells + 7));
        for (int c = 0; c < menuCells; ++c) {
            const auto first = static_cast<std::uint32_t>(c * sectorsPerCell);
            table.Entry(c).vobNumber.SetValue(1);
            table.Entry(c).cellNumber.SetValue(c + 1);
            table.Entry(c).start.SetLong(first);
            table.Entry(c).end.SetLong(first + static_cast<std::uint32_t>(sectorsPerCell) - 1);
        }
        if (vmgi.menuVobuMaps.GetCount() == 1) {
            CVMGM_VOBU_ADMAP& map = vmgi.menuVobuMaps.GetAt(0);
            map.SetVobuCount(menuCells);
            for (int c = 0; c < menuCells; ++c) map.Entry(c).SetLong(static_cast<std::uint32_t>(c * sectorsPerCell));
        }
        vmgi.menuVobs.GetAt(0).LastSectorField.SetLong(static_cast<std::uint32_t>(menuCells * sectorsPerCell - 1));
        CVMGM_PGCI_UT& ut = vmgi.menuPgciUnits.GetAt(0);
        for (int u = 0; u < ut.units.GetCount(); ++u)
            for (int p = 0; p < ut.units.GetAt(u).chains.GetCount(); ++p)
                EnterCells(ut.units.GetAt(u).chains.GetAt(p), sectorsPerCell);
    }
    // Taken after the menu part has been entered, and less one because sectors count from zero.
    vmgi.VMGI_MAT.VMG_EA.SetLong(static_cast<std::uint32_t>(vmgi.GetSetSectorCount() - 1));
    // Running sum of the set sizes: with the first set at 50 and sizes of 20 and 30, starts holds
    // 50, 70 and 100. The last value is the end of the disc and belongs to no title set.
    std::vector<std::uint32_t> starts{static_cast<std::uint32_t>(vmgi.GetFirstTitleSetSector())};
    for (int j = 0; j < count; ++j) starts.push_back(starts.back() + dvd.titleSets.GetAt(j).GetSetSectorCount());
    for (int t = 0; t < vmgi.TT_SRPT.pointers.GetCount(); ++t) {
        CTT_SRP& pointer = vmgi.TT_SRPT.pointers.GetAt(t);
        const auto n = static_cast<int>(pointer.VTSN.GetValue());
        // Set numbers start at 1. The test keeps 0 or a number beyond the last set from indexing
        // outside the list or picking the end value.
        if (n < 1 || n > count) throw CMuxerException(Err::OutOfRange);
        pointer.VTS_SA.SetLong(starts[static_cast<std::size_t>(n - 1)]);
    }
}

} // namespace IfoTest
