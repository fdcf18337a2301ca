/*
 * Declares a tree of elements that is built in memory first and turned into libxml2 nodes
 * afterwards, when MakeTag passes from parent to child. DVDVideo forwards the building calls to
 * its title set: an Add call opens a menu group or a title, and the calls after it fill what was
 * opened. VOBS and what it owns hold the media, PGCIT and what it owns hold the navigation, and
 * the two meet where a program's C refers to a CELL. Values that depend on the finished tree, such
 * as the first title's number, are set during MakeTag.
 */
#pragma once
// The DVDML element classes. Each class writes the element of its name
// (a few say otherwise); fixed children are members held by value, repeated
// children owned pointers in the order they were added, and elements of
// other branches are only referred to: those are built before the referrer
// and destroyed after it. Construction order fixes the IDs, so the members
// below are declared in the order the elements are numbered.
//
// Navigation targets are found through the model's DVDML ids: an element
// that stands for a glyph stores its own address in the glyph, and commands
// and button neighbours that asked before are told it at that moment.
#include <cstdint>
#include <memory>
#include <vector>

#include "Keelform/ILButtonInformation.h"
#include "Keelform/ILCommandTag.h"
#include "Keelform/ILGlyphFwd.h"
#include "Keelform/LGlyphCoordinate.h"
#include "Keelform/LResolution.h"
#include "TagElement.h"
#include "Utility/LFile.h"
#include "Utility/LFrame.h"
#include "Base/WinTypes.h"

namespace Varnis {
class DvdImageSource;
class ILGlyphAttack;
class ILSlideCellWithOneCellOneVU;
} // namespace Varnis

namespace Varnis::Dvdml {

// The classes below use these by reference or pointer before they are defined, so a declaration is
// enough; ColorInformation, for one, takes a PGC_SP_PLT that is defined much further down.
class AST;
class CELL;
class PGCI;
class PGC_SP_PLT;
class SPST;
class TTU;
class VOBS;
class VTS;

// One movie of a cut, for the preview document.
class PreviewMovieRef {
public:
    PreviewMovieRef(ILGlyphCut* cut, std::int32_t index) : m_cut(cut), m_index(index) { }
    ILGlyphCut* GetCut() const { return m_cut; }
    // The movie's converted streams; throws when it has none.
    DvdImageSource* GetDvdImageSource() const;
    void SetDvdmlElement(TagElement& element) const;

private:
    // Not owned. The cut has to live as long as this reference to it is used, and the index is
    // stored without a check.
    ILGlyphCut* m_cut;
    std::int32_t m_index;
};

// ---- Colours ---------------------------------------------------------------

class COLOR : public TagElement {
public:
    // red + 256 x green + 65536 x blue; the top byte is not written.
    explicit COLOR(std::uint32_t colour);
    const LString& GetLabel() const { return m_label; }
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // Red is in the lowest byte: 0x000080FF is red 255, green 128 and blue 0.
    std::uint32_t m_colour;
    LString m_label;
};

// SL_COLI or AC_COLI: four palette entries with their contrasts, from a
// colour set of four (palette index, contrast) pairs.
class ColorInformation : public TagElement {
public:
    // The length of colorSet is not passed, so the caller must supply eight values. Each palette
    // index must be below sixteen, because PGC_SP_PLT::GetCOLOR throws from there on.
    ColorInformation(const char16_t* name, const std::uint32_t* colorSet, PGC_SP_PLT& palette);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // Borrowed from the palette, which owns each COLOR through its own pointer; the addresses
    // therefore stay good while the palette's vector grows.
    COLOR* m_colors[4];
    std::int32_t m_contrasts[4];
};

// ---- Commands ----------------------------------------------------------------

// A navigation command: CMD with at most one command element below it.
class CMD : public TagElement, public ILCommandTag {
public:
    // An empty type whose one use is to pick the constructor that needs no target.
    struct CellCommand { };

    // Leaves the command undecided. FirstPlayCMD and VideoManagerMenuCMD start from here, because
    // a virtual call made inside a CMD constructor would not reach their overrides.
    CMD();
    // Aimed at the glyph's element, now or when it is made.
    explicit CMD(ILDvdmlTagMixin* target);
    // Aimed at what the button leads to; none when it leads nowhere.
    explicit CMD(ILGlyphButton* button);
    // Decided at once: CallSS for a C, JumpVTS_TT for a TTU.
    explicit CMD(ILTagElement& target);
    // The menu cell's command, LinkSIns "TopPG".
    explicit CMD(CellCommand);
    ~CMD() override;

    // ILCommandTag: only the first id makes a command.
    void SetDvdmlId(DvdmlId id) override;
    // Writes the CMD element even when no command was ever decided; it is then empty.
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;
    // Null as long as no command has been decided. The CMD keeps ownership.
    TagElement* GetCommand() const { return m_command.get(); }

protected:
    // A null target is ignored. A target with a nonzero id leads to SetDvdmlId at once; with id 0
    // the command registers itself with the glyph, and SetDvdmlId is called when the element is
    // made. The command must therefore stay at its address while it waits.
    void Bind(ILDvdmlTagMixin* target);
    // Replaces any earlier command without asking. That only the first id counts is ensured by the
    // test of m_command at the top of SetDvdmlId, so an override has to repeat that test.
    TagElement& MakeCommand(const char16_t* name);

    // Also serves as the mark that the target is settled. A program with id 3 in title 1 gives
    // JumpVTS_PTT with PTTN 3 and VTS_TTN 1; the same program without a title gives LinkPGN with
    // PGN 3. A target that is neither a PG, a PGCI_SRP nor a TTU leaves this null, so a later id
    // is still tried.
    std::unique_ptr<TagElement> m_command;
};

class FirstPlayCMD : public CMD {
public:
    // Binds in its own constructor body, when the object is already a FirstPlayCMD, so that an id
    // known at once reaches the override below and not CMD::SetDvdmlId. A null disc or a start
    // glyph of another kind binds nothing.
    FirstPlayCMD(ILGlyphDvd* disc, VTS& titleSet);
    // Differs from the base in that every target yields a command: JumpTT for a TTU, JumpSS to the
    // root menu for anything else. The JumpSS is still incomplete here; MakeTag adds its VTS_TTN.
    void SetDvdmlId(DvdmlId id) override;
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // Kept as a reference because the titles are added after this command is built; both the
    // fallback and the VTS_TTN value are read from it at writing time.
    VTS& m_titleSet;
};

// Decides nothing until it is written. MakeTag builds a temporary jump from the state of the title
// set, so m_command stays null and GetCommand tells nothing about this class.
class VideoManagerMenuCMD : public CMD {
public:
    explicit VideoManagerMenuCMD(VTS& titleSet);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    VTS& m_titleSet;
};

// ---- Streams -----------------------------------------------------------------

class AST : public TagElement {
public:
    // Holds no data of its own. AUDIO and PGC_AST_CTL keep references to the same AST, which ties
    // a cell's sound to the audio control of a chain.
    AST() : TagElement(u"AST") { }
};

class ACH : public TagElement {
public:
    ACH() : TagElement(u"ACH") { }
};

class SPST : public TagElement {
public:
    // Plays the part for sub-pictures that AST plays for sound: SUBPICTURE and PGC_SPST_CTL refer
    // to the same one.
    SPST() : TagElement(u"SPST") { }
};

// AU or VU: a stretch of a source file. Throws when the file is missing.
class Unit : public TagElement {
public:
    Unit(const char16_t* name, const LFile& source, const LFrame& range, std::int32_t system);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;
    const LFile& GetSource() const { return m_source; }

private:
    // A copy of the file object, so the unit does not depend on the caller's.
    LFile m_source;
    std::uint32_t m_in;
    std::uint32_t m_out;
    std::int32_t m_system;
};

class AUDIO : public TagElement {
public:
    AUDIO(const LFile& source, const LFrame& range, std::int32_t system, AST& stream);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    Unit m_unit;
    AST& m_stream;
};

class AST_ATR : public TagElement {
public:
    // From an audio format code (8 AC-3, anything else PCM): 48 kHz.
    explicit AST_ATR(std::int32_t audioFormat);
    explicit AST_ATR(ILGlyphAudio* audio);
    // The stream is a member by value, so the reference is good for as long as this AST_ATR lives.
    AST& GetAST() { return m_stream; }
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    std::int32_t m_ac3;
    std::int32_t m_96kHz;
    AST m_stream;
    ACH m_firstChannel;
    ACH m_secondChannel;
};

class SPST_ATR : public TagElement {
public:
    SPST_ATR();
    SPST& GetSPST() { return m_stream; }
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    SPST m_stream;
};

// ---- Sub-picture units -------------------------------------------------------

class BMP : public TagElement {
public:
    explicit BMP(const LString& path);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    LString m_path;
};

class PXD : public TagElement {
public:
    PXD();
    void AddBMP(const LString& path);
    // The last BMP; throws when there is none.
    BMP& GetBMP();
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // Each BMP is owned by pointer, because SET_DSPXA keeps a reference to one that must survive
    // later additions.
    std::vector<std::unique_ptr<BMP>> m_bitmaps;
};

class SET_COLOR : public TagElement {
public:
    SET_COLOR(ILGlyphMenu* menu, PGC_SP_PLT& palette);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // Borrowed from the palette, as in ColorInformation.
    COLOR* m_colors[4];
};

class SET_CONTR : public TagElement {
public:
    explicit SET_CONTR(ILGlyphMenu* menu);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    std::int32_t m_contrasts[4];
};

class SET_DAREA : public TagElement {
public:
    explicit SET_DAREA(ILGlyphMenu* menu);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    RECT m_area{};
};

class SET_DSPXA : public TagElement {
public:
    explicit SET_DSPXA(BMP& bitmap);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // Belongs to the PXD of the same SPU, not to this element.
    BMP& m_bitmap;
};

class SP_DCSQ : public TagElement {
public:
    SP_DCSQ(ILGlyphMenu* menu, PGC_SP_PLT& palette, BMP& bitmap);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    std::uint32_t m_startTime = 0;
    // Destroyed in reverse order, SET_DSPXA first.
    std::unique_ptr<TagElement> m_fstaDsp;
    std::unique_ptr<SET_COLOR> m_setColor;
    std::unique_ptr<SET_CONTR> m_setContr;
    std::unique_ptr<SET_DAREA> m_setDarea;
    std::unique_ptr<SET_DSPXA> m_setDspxa;
};

class SPU : public TagElement {
public:
    SPU(ILGlyphMenu* menu, PGC_SP_PLT& palette);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    std::uint32_t m_startTime = 0;
    // Has to stay before m_sequences: a sequence is constructed with a BMP that the pixels own, so
    // the bitmap must exist first and go last.
    PXD m_pixels;
    std::vector<std::unique_ptr<SP_DCSQ>> m_sequences;
};

// Written as SUB-PICTURE.
class SUBPICTURE : public TagElement {
public:
    SUBPICTURE(ILGlyphMenu* menu, PGC_SP_PLT& palette, SPST& stream);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    std::unique_ptr<SPU> m_unit;
    // The stream of the set the cell belongs to; it must be made before the sub-picture.
    SPST& m_stream;
};

// ---- Highlights ----------------------------------------------------------------

class BTN : public TagElement {
public:
    explicit BTN(ILGlyphButton* button);
    const LString& GetLabel() const { return m_label; }

private:
    LString m_label;
};

// A record is sixteen values long, with the action set starting at record + 8. The third pair of
// the action set is thus record[12] for the palette index and record[13] for the contrast.
class BTN_COLI : public TagElement {
public:
    // record: the select set's eight values, then the action set's.
    BTN_COLI(PGC_SP_PLT& palette, const std::uint32_t* record);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    ColorInformation m_select;
    ColorInformation m_action;
};

class BTN_CMD : public TagElement {
public:
    explicit BTN_CMD(ILGlyphButton* button);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // While the jump target has no element, the glyph keeps the address of this CMD, so the object
    // around it must not move. A button that leads nowhere leaves it without a command.
    CMD m_command;
};

// Written as BTNI.
class ButtonInformation : public TagElement, public ILButtonInformation {
public:
    ButtonInformation(ILGlyphButton* button, BTN& element, BTN_COLI& colors);
    ~ButtonInformation() override;

    void SetUpperButtonId(DvdmlId id) override { m_links[0] = id; }
    void SetLowerButtonId(DvdmlId id) override { m_links[1] = id; }
    void SetLeftButtonId(DvdmlId id) override { m_links[2] = id; }
    void SetRightButtonId(DvdmlId id) override { m_links[3] = id; }
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    void BindNeighbours(ILGlyphButton* button);

    // Both references point at elements that HLI owns through pointers; they must be made before
    // the button is added to the group.
    BTN& m_button;
    BTN_COLI& m_colors;
    BTN_CMD m_command;
    LGlyphCoordinate m_frame;
    // In the order upper, lower, left, right, matching the four setters. 0 means that no neighbour
    // has been learnt, the same value that stands for a missing element elsewhere.
    DvdmlId m_links[4] = {0, 0, 0, 0};
};

class BTNGR : public TagElement {
public:
    BTNGR();
    void AddButton(ILGlyphButton* button, BTN& element, BTN_COLI& colors);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // Owned by pointer so that a ButtonInformation keeps its address: the CMD inside it, and
    // neighbours still to come, may hold on to it.
    std::vector<std::unique_ptr<ButtonInformation>> m_buttons;
};

class HLI : public TagElement {
public:
    HLI(ILGlyphMenu* menu, PGC_SP_PLT& palette);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    void makeButtonTag(ILGlyphButton* button, std::uint32_t colorGroup);

    // Comes before the two lists and so is numbered ahead of them, although its entries refer to
    // the colour groups and buttons in those lists.
    BTNGR m_group;
    std::vector<std::unique_ptr<BTN_COLI>> m_colorGroups;
    std::vector<std::unique_ptr<BTN>> m_buttons;
    std::uint32_t m_startTime = 0;
};

// ---- Cells ---------------------------------------------------------------------

class V_ATR : public TagElement {
public:
    // The disc gives the starting values. Aspect, codec and resolution can still change through
    // the setters until the element is written, but PAL has no setter and is fixed for the life of
    // the set.
    explicit V_ATR(ILGlyphDvd* disc);
    void SetWide() { m_wide = 1; }
    void SetNormal() { m_wide = 0; }
    void SetMpeg2() { m_mpeg2 = 1; }
    void SetMpeg1() { m_mpeg2 = 0; }
    void SetResolution(const LResolution& resolution) { m_resolution = resolution; }
    bool IsPal() const { return m_pal == 1; }
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    std::int32_t m_wide;
    std::int32_t m_pal;
    std::int32_t m_mpeg2;
    LResolution m_resolution;
};

class VIDEO : public TagElement {
public:
    VIDEO(const LFile& source, const LFrame& range, std::int32_t system);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;
    const LFile& GetSource() const { return m_unit.GetSource(); }

private:
    Unit m_unit;
};

class VOBU_UOP_CTL : public TagElement {
public:
    VOBU_UOP_CTL();
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    std::uint8_t m_flags[24];
};

class NAVIGATION : public TagElement {
public:
    NAVIGATION();
    NAVIGATION(ILGlyphMenu* menu, PGC_SP_PLT& palette);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    VOBU_UOP_CTL m_operations;
    // Built from a menu, so the constructor without one has nothing to put here.
    std::unique_ptr<HLI> m_highlight;
};

class CELL : public TagElement {
public:
    CELL();
    CELL(ILGlyphMenu* menu, PGC_SP_PLT& palette);
    void AddVideo(const LFile& file, const LFrame& range, std::int32_t system);
    void AddAudio(const LFile& file, const LFrame& range, std::int32_t system, AST& stream);
    // Can be called after the cell is already part of a program: VTSM::AddMenu makes the menu's
    // program first and adds the sub-picture last, as that step may fail.
    void AddSubPicture(ILGlyphMenu* menu, PGC_SP_PLT& palette, SPST& stream);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;
    // The first video's file; the null file without a video.
    LFile GetFirstVideoSource() const { return m_videos.empty() ? LFile() : m_videos.front()->GetSource(); }

private:
    NAVIGATION m_navigation;
    // The order matters beyond writing, as GetFirstVideoSource takes the front entry.
    std::vector<std::unique_ptr<VIDEO>> m_videos;
    std::vector<std::unique_ptr<AUDIO>> m_audios;
    std::vector<std::unique_ptr<SUBPICTURE>> m_subPictures;
};

class C : public TagElement {
public:
    C(CELL& cell, bool still);
    C(ILGlyphMenu* menu, CELL& cell, bool still);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // Only a reference, so the cell has to be created before the program that plays it; the VOB
    // owns it.
    CELL& m_cell;
    // By pointer because a cell need not have a command.
    std::unique_ptr<CMD> m_command;
    std::uint8_t m_still;
};

class VOB : public TagElement {
public:
    VOB();
    CELL& CreateManagerCell(ILGlyphDvd* disc, std::int32_t system);
    CELL& CreateAttackCell(ILGlyphAttack* attack, std::int32_t system, AST* stream);
    CELL& CreateMenuCell(ILGlyphMenu* menu, PGC_SP_PLT& palette, std::int32_t system, AST* stream);
    // Movies get the whole set and not a single stream, since a bilingual set has streams 0 to 2
    // where others use stream 0.
    CELL& CreateMovieCell(ILGlyphCut* cut, std::int32_t system, VOBS& set);
    CELL& CreateMovieCell(const PreviewMovieRef& movie, std::int32_t system, VOBS& set);
    CELL& CreateStillCell(ILGlyphStill* still, std::int32_t system);
    CELL& CreateSlideCell(ILSlideCellWithOneCellOneVU* slide, std::int32_t system, AST* stream);
    void MakeSubPictureTag(ILGlyphMenu* menu, PGC_SP_PLT& palette, SPST& stream);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // Takes over the cell and returns a reference to it. The cell itself does not move when the
    // vector grows, so programs can keep that reference.
    CELL& Keep(std::unique_ptr<CELL> cell);

    std::vector<std::unique_ptr<CELL>> m_cells;
};

class VOB_BLK : public TagElement {
public:
    explicit VOB_BLK(bool seamless);
    // A block has exactly one VOB, made with it.
    VOB& GetVOB() { return m_vob; }
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    VOB m_vob;
    std::uint8_t m_seamless;
};

// The media side of one domain: VMGM, VTSM and VTSTT each own one. The Create calls name no block,
// so AddVOB_BLK has to come before them; VMGM's constructor, AddMenuGroup and AddTitle each see to
// that before any cell is made.
class VOBS : public TagElement {
public:
    explicit VOBS(ILGlyphDvd* disc);

    void SetWide() { m_attributes.SetWide(); }
    void SetNormal() { m_attributes.SetNormal(); }
    void SetMpeg1() { m_attributes.SetMpeg1(); }
    void SetMpeg2() { m_attributes.SetMpeg2(); }
    void SetResolution(const LResolution& resolution) { m_attributes.SetResolution(resolution); }
    void SetBilingual(bool bilingual) { m_bilingual = bilingual; }
    bool IsBilingual() const { return m_bilingual; }
    void AddVOB_BLK();

    CELL& CreateManagerCell(ILGlyphDvd* disc);
    CELL& CreateAttackCell(ILGlyphAttack* attack);
    CELL& CreateMenuCell(ILGlyphMenu* menu, PGC_SP_PLT& palette);
    CELL& CreateMovieCell(ILGlyphCut* cut);
    CELL& CreateMovieCell(const PreviewMovieRef& movie);
    CELL& CreateStillCell(ILGlyphStill* still);
    CELL& CreateSlideCell(ILSlideCellWithOneCellOneVU* slide);
    void MakeSubPictureTag(ILGlyphMenu* menu, PGC_SP_PLT& palette);

    AST& GetAST(std::uint32_t index);
    // VTSM::AddMenu asks for this after MakeSubPictureTag. The manager domain has no menu page to
    // bring a stream, so it calls MakeSPST instead.
    SPST& GetSPST();
    SPST& MakeSPST();
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    AST& getASTforAttack(ILGlyphAttack* attack);
    // A pointer where the attack and slide versions give references: a menu may have no music,
    // which VTSM::AddMenu tests in the same way before it adds an audio control.
    AST* getASTforMenu(ILGlyphBgm* music);
    void prepareASTforMovie(DvdImageSource* firstMovie);
    AST& getASTforSlide(ILSlideCellWithOneCellOneVU* slide);
    VOB& LastVOB(const char* where);
    // 1 for PAL, 0 otherwise. Read from the attributes on each call, so there is no second copy to
    // keep in step.
    std::int32_t System() const { return m_attributes.IsPal() ? 1 : 0; }

    V_ATR m_attributes;
    // By pointer, because cells and chains keep references to the AST inside an entry while more
    // entries may be added.
    std::vector<std::unique_ptr<AST_ATR>> m_audioStreams;
    std::unique_ptr<SPST_ATR> m_subPictureStream;
    std::vector<std::unique_ptr<VOB_BLK>> m_blocks;
    // Stays false unless VTSTT::AddMovieTitle sets it, so the menu and manager domains are treated
    // as having one language.
    bool m_bilingual = false;
};

// ---- Program chains ------------------------------------------------------------

class PGC_SP_PLT : public TagElement {
public:
    explicit PGC_SP_PLT(ILGlyphMenuGroup* group);
    // Throws at or past the sixteen entries.
    COLOR& GetCOLOR(std::uint32_t entry);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    std::vector<std::unique_ptr<COLOR>> m_colors;
};

class PGC_UOP_CTL : public TagElement {
public:
    PGC_UOP_CTL();
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    std::uint8_t m_flags[24];
};

class PGC_AST_CTL : public TagElement {
public:
    explicit PGC_AST_CTL(AST& stream);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    AST& m_stream;
};

class PGC_AST_CTLT : public TagElement {
public:
    explicit PGC_AST_CTLT(AST& stream);
    // Streams 0, 1, 2 of a bilingual set, else stream 0.
    explicit PGC_AST_CTLT(VOBS& set);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // One entry for a single stream, three for a bilingual set.
    std::vector<std::unique_ptr<PGC_AST_CTL>> m_controls;
};

class PGC_SPST_CTL : public TagElement {
public:
    explicit PGC_SPST_CTL(SPST& stream);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    SPST& m_stream;
};

class PGC_SPST_CTLT : public TagElement {
public:
    explicit PGC_SPST_CTLT(SPST& stream);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // A single member is enough, as a VOBS has at most one sub-picture stream.
    PGC_SPST_CTL m_control;
};

class PRE_CMD : public TagElement {
public:
    explicit PRE_CMD(VTS& titleSet);
    PRE_CMD(ILGlyphDvd* disc, VTS& titleSet);
    explicit PRE_CMD(ILGlyphMenuGroup* group);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // By pointer so that a derived command can be held and its own MakeTag runs; a CMD member by
    // value would lose the override.
    std::unique_ptr<CMD> m_command;
};

class POST_CMD : public TagElement {
public:
    explicit POST_CMD(ILTagElement& target);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // Settled on construction, without waiting for any glyph. A C with id 2 gives CallSS with CN 2
    // and MenuID Root; a TTU with id 3 gives JumpVTS_TT with VTS_TTN 3. Any other target leaves it
    // without a command.
    CMD m_command;
};

// A chain without programs: the pre-command is all it has.
class FP_PGC : public TagElement {
public:
    FP_PGC(ILGlyphDvd* disc, VTS& titleSet);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    PRE_CMD m_preCommand;
};

class PG : public TagElement {
public:
    PG(CELL& cell, bool still);
    PG(ILGlyphMenu* menu, CELL& cell, bool still);
    PG(ILGlyphCut* cut, TTU* title, CELL& cell, bool still);
    PG(const PreviewMovieRef& movie, TTU* title, CELL& cell, bool still);
    PG(ILGlyphStill* still, TTU* title, CELL& cell, bool isStill);
    TTU* GetTTU() const { return m_title; }
    C& GetC() { return m_cell; }
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    C m_cell;
    // Null for programs built without a title, such as those of menus. CMD::SetDvdmlId reads it
    // through GetTTU to choose between a jump to title and program and a plain LinkPGN.
    TTU* m_title = nullptr;
};

class PGCI : public TagElement {
public:
    PGCI();
    explicit PGCI(ILGlyphMenuGroup* group);

    void MakeAttackPG(CELL& cell);
    void MakeMenuPG(ILGlyphMenu* menu, CELL& cell);
    void MakeMoviePG(ILGlyphCut* cut, TTU* title, CELL& cell);
    void MakeMoviePG(const PreviewMovieRef& movie, TTU* title, CELL& cell);
    void MakeStillPG(ILGlyphStill* still, TTU* title, CELL& cell);
    void MakeSlidePG(CELL& cell);
    void MakeAudioTag(AST& stream);
    void MakeAudioTag(VOBS& set);
    void MakeSubPictureTag(SPST& stream);
    void SetPOST_CMD(ILTagElement& target);
    // The chain ends without a command: the player stops there.
    void ClearPOST_CMD();
    void LinkRootMenu(ILGlyphMenuGroup* group);
    void MakeManagerPRE_CMD(VTS& titleSet);
    PGC_SP_PLT& GetColorPalette();
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    void RemakePostCommand();

    // Declared so that destruction runs programs first, then the
    // post-command, pre-command, stream controls, palette and operations.
    std::unique_ptr<PGC_UOP_CTL> m_operations;
    std::unique_ptr<PGC_SP_PLT> m_palette;
    std::unique_ptr<PGC_SPST_CTLT> m_subPictureControl;
    // Null until MakeAudioTag is called; a menu without music and a slide without music never ask
    // for it.
    std::unique_ptr<PGC_AST_CTLT> m_audioControl;
    std::unique_ptr<PRE_CMD> m_preCommand;
    // Null after ClearPOST_CMD. A POST_CMD cannot be aimed anew, so a different target needs a new
    // object.
    std::unique_ptr<POST_CMD> m_postCommand;
    std::vector<std::unique_ptr<PG>> m_programs;
};

// The entry through which a chain is reached: LinkPGCN takes the id of this pointer, not the id of
// the PGCI behind it.
class PGCI_SRP : public TagElement {
public:
    PGCI_SRP(const char16_t* label, PGCI& target);
    // Also the group's element: commands aimed at the group reach it.
    PGCI_SRP(ILGlyphMenuGroup* group, const char16_t* label, PGCI& target);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // Owned by a PGCIT, so the chain has to be added there before its pointer is made.
    PGCI& m_target;
};

class PGCI_UT : public TagElement {
public:
    PGCI_UT();
    void AddMenuSRP(PGCI& target);
    void AddMenuSRP(ILGlyphMenuGroup* group, PGCI& target);
    void AddTitleMenuSRP(PGCI& target);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    const char16_t* NextMenuLabel() const;

    std::vector<std::unique_ptr<PGCI_SRP>> m_pointers;
};

class PGCIT : public TagElement {
public:
    PGCIT();
    PGCI& AddPGCI();
    PGCI& AddPGCI(ILGlyphMenuGroup* group);
    void MakeAttackPG(CELL& cell);
    void MakeMenuPG(ILGlyphMenu* menu, CELL& cell);
    void MakeMoviePG(ILGlyphCut* cut, TTU* title, CELL& cell);
    void MakeMoviePG(const PreviewMovieRef& movie, TTU* title, CELL& cell);
    void MakeStillPG(ILGlyphStill* still, TTU* title, CELL& cell);
    void MakeSlidePG(CELL& cell);
    void MakeAudioTag(AST& stream);
    void MakeAudioTag(VOBS& set);
    void MakeSubPictureTag(SPST& stream);
    PGC_SP_PLT& GetColorPalette();
    void LinkRootMenu(ILGlyphMenuGroup* group);
    void MakeManagerPRE_CMD(VTS& titleSet);
    // Call it after the title's own chain has been added; the chain to change is then the one
    // before the newest. On a disc without a root menu VTSTT calls it for the first title too,
    // when no earlier title exists.
    void LinkPreviousTitle(TTU& title);
    // The last chain ends without a command; nothing when there is none.
    void EndLastChain();
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    PGCI& Last(const char* where);
    PGCI& First(const char* where);

    // By pointer, because the PGCI references that AddPGCI returns are kept by PGCI_SRP while
    // further chains are added.
    std::vector<std::unique_ptr<PGCI>> m_chains;
};

// ---- Titles --------------------------------------------------------------------

class TTU : public TagElement {
public:
    TTU(ILDvdmlTagMixin* glyph, PGCI& chain);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // Refers to the chain opened for this title, which VTSTT::AddTitle adds just before it makes
    // the TTU.
    PGCI_SRP m_pointer;
    std::uint8_t m_operations[2];
};

// ---- Disc, video manager, title set --------------------------------------------

class VMG_CAT : public TagElement {
public:
    VMG_CAT();
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    std::uint8_t m_regions[8];
};

class PVR_ID : public TagElement {
public:
    PVR_ID();
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    LString m_provider;
};

class LU : public TagElement {
public:
    explicit LU(ILGlyphDvd* disc);
    PGCIT& GetPGCIT() { return m_chains; }
    PGCI_UT& GetPGCI_UT() { return m_pointers; }
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    // Declared before m_pointers, whose entries refer to these chains, though LU::MakeTag writes
    // the pointers first.
    PGCIT m_chains;
    PGCI_UT m_pointers;
};

class VideoManagerMenuLU : public LU {
public:
    explicit VideoManagerMenuLU(ILGlyphDvd* disc);
};

class VideoTitleSetMenuLU : public LU {
public:
    explicit VideoTitleSetMenuLU(ILGlyphDvd* disc);
};

class VMGI : public TagElement {
public:
    VMGI(ILGlyphDvd* disc, VTS& titleSet);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    VMG_CAT m_category;
    PVR_ID m_provider;
    FP_PGC m_firstPlay;
};

class VMGM : public TagElement {
public:
    VMGM(ILGlyphDvd* disc, VTS& titleSet);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;
    // The disc's jump-root clip the manager cell plays.
    const LFile& GetJumpRoot() const { return m_jumpRoot; }

private:
    VOBS m_cells;
    VideoManagerMenuLU m_unit;
    // A copy taken from the manager cell during construction, so the reference from GetJumpRoot
    // lasts as long as this object.
    LFile m_jumpRoot;
};

class VMG : public TagElement {
public:
    VMG(ILGlyphDvd* disc, VTS& titleSet);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;
    const LFile& GetJumpRoot() const { return m_menus.GetJumpRoot(); }

private:
    VMGI m_information;
    VMGM m_menus;
};

class VTS_CAT : public TagElement {
public:
    VTS_CAT() : TagElement(u"VTS_CAT") { }
};

class VTSI : public TagElement {
public:
    VTSI();
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    VTS_CAT m_category;
};

class VTSM : public TagElement {
public:
    explicit VTSM(ILGlyphDvd* disc);
    void AddMenuGroup(ILGlyphMenuGroup* group);
    void AddMenu(ILGlyphMenu* menu);
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    VOBS m_cells;
    VideoTitleSetMenuLU m_unit;
};

class VTSTT : public TagElement {
public:
    explicit VTSTT(ILGlyphDvd* disc);
    void AddMovieTitle(ILGlyphCutList* storyBoard, bool link);
    void AddStillTitle(ILGlyphStillList* stills, bool link);
    void AddSlideTitle(ILGlyphSlideShow* slideShow, bool link);
    void MakeMovieTag(ILGlyphCut* cut);
    void MakeMovieTag(const PreviewMovieRef& movie);
    void MakeStillTag(ILGlyphStill* still);
    void MakeSlideTag(ILSlideCellWithOneCellOneVU* slide);
    TTU& GetFirstTTU();
    // Whether the title-set menus have a root menu to show: only a disc with
    // a top menu group has one. Without it a title ends by going on to the
    // next title of the disc, and the last one stops.
    bool HasRootMenu() const { return m_rootMenu; }
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    void AddTitle(ILDvdmlTagMixin* glyph, bool link);
    TTU& LastTTU(const char* where);

    // Decided in the constructor and never changed. It controls three things: whether titles are
    // linked without being asked, whether the last chain loses its command, and which jump the
    // manager menu writes.
    bool m_rootMenu;
    // Cells, chains and titles stay in this order: programs refer to cells and titles to chains,
    // so each is destroyed before what it refers to.
    VOBS m_cells;
    PGCIT m_chains;
    std::vector<std::unique_ptr<TTU>> m_titles;
};

class VTS : public TagElement {
public:
    explicit VTS(ILGlyphDvd* disc);
    VTSM& GetVTSM() { return m_menus; }
    VTSTT& GetVTSTT() { return m_titles; }
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;

private:
    VTSI m_information;
    // Built before the menus but written after them.
    VTSTT m_titles;
    VTSM m_menus;
};

class DVDVideo : public TagElement {
public:
    explicit DVDVideo(ILGlyphDvd* disc);
    // The calls carry no position, so their order gives the structure: a group, then its pages; a
    // title, then its cuts, stills or slides. A Make call before any title throws.
    void AddMenuGroup(ILGlyphMenuGroup* group) { m_titleSet.GetVTSM().AddMenuGroup(group); }
    void AddMenu(ILGlyphMenu* menu) { m_titleSet.GetVTSM().AddMenu(menu); }
    void AddMovieTitle(ILGlyphCutList* storyBoard, bool link) { m_titleSet.GetVTSTT().AddMovieTitle(storyBoard, link); }
    void AddStillTitle(ILGlyphStillList* stills, bool link) { m_titleSet.GetVTSTT().AddStillTitle(stills, link); }
    void AddSlideTitle(ILGlyphSlideShow* slideShow, bool link) { m_titleSet.GetVTSTT().AddSlideTitle(slideShow, link); }
    void MakeMovieTag(ILGlyphCut* cut) { m_titleSet.GetVTSTT().MakeMovieTag(cut); }
    void MakeMovieTag(const PreviewMovieRef& movie) { m_titleSet.GetVTSTT().MakeMovieTag(movie); }
    void MakeStillTag(ILGlyphStill* still) { m_titleSet.GetVTSTT().MakeStillTag(still); }
    void MakeSlideTag(ILSlideCellWithOneCellOneVU* slide) { m_titleSet.GetVTSTT().MakeSlideTag(slide); }
    void MakeTag(DvdmlDomManager& document, xmlNode* parent) override;
    const LFile& GetJumpRoot() const { return m_manager.GetJumpRoot(); }

private:
    // Must stay before m_manager. Members are built in the order of declaration, and the manager's
    // constructor is handed this title set, which its commands keep as a reference.
    VTS m_titleSet;
    VMG m_manager;
};

} // namespace Varnis::Dvdml
