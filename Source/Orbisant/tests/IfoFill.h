#pragma once
// Fills title sets through the cursor alone, the way the compile interface
// is driven: one call per field in file order, lengths where the walk
// reaches an array. Then enters what the multiplexer enters after laying
// out the VOBs (cell address tables, VOBU maps, cell VOBU addresses, the
// VOB sets' last sectors).
#include <string>
#include <utility>
#include <vector>

#include "Orbisant/IfoTitleSet.h"

namespace IfoTest {

// One compile call, as a filler made it (for replaying it, changed).
struct FillOp {
    enum class Kind { Hex, Unresolved, Hint, Size, Text };
    Kind kind;
    std::u16string text;
    int id = 0;
    int n = 0;
};

struct Filler {
    Orbisant::CFieldCursor& cursor;
    std::vector<FillOp>* log = nullptr; // when set, every call is kept here too
    void Hex(const std::u16string& hex);
    void Word(unsigned v);
    void Byte(unsigned v);
    void Long(unsigned v);
    void Zeros(int bytes);
    void Unresolved(int bytes);
    void Hint(int k);
    void Size(Orbisant::DVDFieldId id, int n);
    void Exists(Orbisant::DVDFieldId id) { Size(id, 1); }
    void Text(const std::u16string& text);
};

// Makes one call on a cursor.
void Apply(Orbisant::CFieldCursor& cursor, const FillOp& op);

struct PgcShape {
    PgcShape(int pre_ = 0, int post_ = 0, int cell_ = 0, int programs_ = 0, int cells_ = 0)
        : pre(pre_), post(post_), cell(cell_), programs(programs_), cells(cells_)
    { }
    int pre = 0, post = 0, cell = 0; // commands; none: no command table
    int programs = 0;
    int cells = 0; // cell i is cell firstCell+i of VOB 1, unless positions say
    int firstCell = 1;
    int audioStreams = 1; // title domain: streams 0.. made available
    std::vector<std::pair<int, int>> positions; // (VOB, cell) per cell
    std::vector<std::u16string> categories; // C_CAT per cell (hex), zeros when absent
    std::u16string playback = u"00000140"; // PGC_PB_TM (hex time code)
    std::vector<std::u16string> cellTimes; // C_PBTM per cell (hex), 00000140 when absent
    // C_FVOBU_SA's hint per cell: the cell's number counting every cell of
    // the VOB set from 1; 0 when absent.
    std::vector<int> cellHints;
    std::vector<std::u16string> commands; // pre, post, cell commands (hex); zeros when absent
};

// One cell of a VOB: its video clip between two time codes (hex), an audio
// clip per stream, and for a still menu a sub-picture unit of one palette
// bitmap shown from the start with `buttons` highlighted buttons over it.
struct CellShape {
    std::u16string video;
    std::u16string in = u"00000040";
    std::u16string out = u"00000140";
    std::vector<std::u16string> audio;
    std::u16string picture;
    int pictureWidth = 0, pictureHeight = 0;
    int buttons = 0;
};
// Blocks of VOBs (more than one: the angles of the block) of cells.
using VobsShape = std::vector<std::vector<std::vector<CellShape>>>;

struct TitleSetShape {
    bool pal = true;
    int audioStreams = 1;
    std::vector<std::vector<std::pair<int, int>>> units{{{1, 1}}}; // chapters as (PGCN, PGN)
    std::vector<int> pointerHints{1};
    std::vector<PgcShape> pgcs{PgcShape{0, 0, 0, 1, 1}};
    bool menus = false;
    std::vector<PgcShape> menuPgcs{PgcShape{0, 0, 0, 1, 1}};
    std::vector<int> timeMapEntries; // one map per element; empty: no time map table
    int titleCells = 1; // one VOB of these cells
    int menuCells = 1;
    // The clips of every title cell (no audio when empty) and each cell's
    // out point (hex time code).
    std::u16string titleVideo = u"/media/title.m2v";
    std::u16string titleAudio;
    std::u16string cellOut = u"00000140";
    // When given, these VOB sets instead of the plain ones above.
    VobsShape titleVobs;
    VobsShape menuVobs;
    std::vector<std::u16string> audioAttributes; // VTS_AST_ATR per stream (hex), AC-3 when absent
};

void FillMat(Filler& f, const TitleSetShape& s);
void FillPgc(Filler& f, const PgcShape& pgc, bool titleDomain);
void FillTitleSet(Filler& f, const TitleSetShape& s);
// One block of one VOB of these cells, each with one video clip (and one
// audio clip of stream 0 when audio is given) from the start to out.
void FillVobs(Filler& f, int cells, const std::u16string& name, const std::u16string& audio = {},
              const std::u16string& out = u"00000140");
void FillVobs(Filler& f, const VobsShape& vobs);
// The four VOBU addresses of every cell of a chain, cells of sectorsPerCell.
void EnterCells(Orbisant::CPGCI& pgc, int sectorsPerCell);

// What the multiplexer enters after laying out a VOB set of one VOB whose
// cells are `sectorsPerCell` sectors long, one VOBU each.
void EnterTitleLayout(Orbisant::CVTSI& vtsi, int cells, int sectorsPerCell);
void EnterMenuLayout(Orbisant::CVTSI& vtsi, int cells, int sectorsPerCell);

} // namespace IfoTest

#include "Orbisant/cVMGI.h"

namespace IfoTest {

struct VideoManagerShape {
    int titleSets = 1;
    std::vector<int> titleChapters{2}; // one title per element, all in title set 1
    bool firstPlay = true;
    std::vector<int> titleAngles; // AGL_Ns per title; 1 when absent
    std::u16string firstPlayCommand; // the first-play chain's command (hex); zeros when empty
    bool menus = false;
    std::vector<PgcShape> menuPgcs{PgcShape{0, 0, 0, 1, 1}};
    int menuCells = 1;
    int countries = 0; // parental table when above 0
    bool textData = false;
    bool declareMenuMap = true;
};

void FillVideoManager(Filler& f, const VideoManagerShape& s);

// What the DVD root's address step enters before resolving: the title-set
// attributes, VMG_EA, the title sets' places and the title search
// pointers' VTS_SA, and the menu cell address table and VOBU map from a
// menu VOB layout of one VOB whose cells are sectorsPerCell long.
void EnterRootAddresses(Orbisant::CDVD& dvd, int menuCells, int sectorsPerCell);

} // namespace IfoTest
