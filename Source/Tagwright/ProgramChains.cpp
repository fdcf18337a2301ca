// Program chains, their tables and search pointers, their programs and
// commands, and the title units that name them.
#include "DvdmlElements.h"
#include "Keelform/ILDvdmlTagMixin.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ILGlyphStill.h"

namespace Varnis::Dvdml {

namespace {

// Only the value 1 permits an operation; any other value is written as prohibited.
void SetUopAttribute(TagElement& element, int number, std::uint8_t flag)
{
    LString name(u"UOP");
    name.Append(Decimal(number));
    element.SetAttribute(name, flag == 1 ? u"Permitted" : u"Prohibited");
}

} // namespace

// ---- Palette, operations, stream controls --------------------------------------

PGC_SP_PLT::PGC_SP_PLT(ILGlyphMenuGroup* group) : TagElement(u"PGC_SP_PLT")
{
    // The 16 colours are added in entry order, so a colour's place in the vector is its entry
    // number and GetCOLOR can index directly.
    for (std::uint32_t entry = 0; entry < 16; ++entry)
        m_colors.push_back(std::make_unique<COLOR>(group->GetColorMap(entry)));
}

COLOR& PGC_SP_PLT::GetCOLOR(std::uint32_t entry)
{
    // Entries from 16 up end in an exception instead of a read past the vector.
    if (entry >= m_colors.size()) ThrowNoSuchElement("PGC_SP_PLT::GetCOLOR");
    return *m_colors[entry];
}

void PGC_SP_PLT::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    for (auto& color : m_colors) color->MakeTag(document, element);
}

PGC_UOP_CTL::PGC_UOP_CTL() : TagElement(u"PGC_UOP_CTL")
{
    // Every operation starts out permitted, so a chain forbids only what is switched off later.
    for (auto& flag : m_flags) flag = 1;
}

void PGC_UOP_CTL::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    for (int index = 0; index < 24; ++index)
        if (index != 3) SetUopAttribute(*this, index + 1, m_flags[index]);
    AppendElement(document, parent);
}

PGC_AST_CTL::PGC_AST_CTL(AST& stream) : TagElement(u"PGC_AST_CTL"), m_stream(stream)
{ }

void PGC_AST_CTL::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    // The id is read when the tag is written, so the stream must still exist then.
    SetAttribute(u"Audio", m_stream.GetId());
    AppendElement(document, parent);
}

PGC_AST_CTLT::PGC_AST_CTLT(AST& stream) : TagElement(u"PGC_AST_CTLT")
{
    m_controls.push_back(std::make_unique<PGC_AST_CTL>(stream));
}

PGC_AST_CTLT::PGC_AST_CTLT(VOBS& set) : TagElement(u"PGC_AST_CTLT")
{
    // A bilingual set has to provide streams 0 to 2; any other set needs stream 0 only. Each gets
    // its own control, in stream order.
    const std::uint32_t streams = set.IsBilingual() ? 3 : 1;
    for (std::uint32_t stream = 0; stream < streams; ++stream)
        m_controls.push_back(std::make_unique<PGC_AST_CTL>(set.GetAST(stream)));
}

void PGC_AST_CTLT::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    for (auto& control : m_controls) control->MakeTag(document, element);
}

PGC_SPST_CTL::PGC_SPST_CTL(SPST& stream) : TagElement(u"PGC_SPST_CTL"), m_stream(stream)
{ }

void PGC_SPST_CTL::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    SetAttribute(u"Normal", m_stream.GetId());
    AppendElement(document, parent);
}

PGC_SPST_CTLT::PGC_SPST_CTLT(SPST& stream) : TagElement(u"PGC_SPST_CTLT"), m_control(stream)
{ }

void PGC_SPST_CTLT::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (element) m_control.MakeTag(document, element);
}

// ---- Commands of a chain -------------------------------------------------------

PRE_CMD::PRE_CMD(VTS& titleSet) : TagElement(u"PRE_CMD"), m_command(std::make_unique<VideoManagerMenuCMD>(titleSet))
{ }

// Each constructor picks a different kind of command for the same member: manager menu, first
// play, or a plain command aimed at a menu group. MakeTag treats them all alike.
PRE_CMD::PRE_CMD(ILGlyphDvd* disc, VTS& titleSet)
    : TagElement(u"PRE_CMD"), m_command(std::make_unique<FirstPlayCMD>(disc, titleSet))
{ }

// The command is aimed at the group's glyph and not at an element, so it can be made before the
// group has been given its PGCI_SRP.
PRE_CMD::PRE_CMD(ILGlyphMenuGroup* group)
    : TagElement(u"PRE_CMD"), m_command(std::make_unique<CMD>(static_cast<ILDvdmlTagMixin*>(group)))
{ }

void PRE_CMD::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (element) m_command->MakeTag(document, element);
}

// Unlike the menu group form of PRE_CMD, this takes an element, so the target must already have
// been built.
POST_CMD::POST_CMD(ILTagElement& target) : TagElement(u"POST_CMD"), m_command(target)
{ }

void POST_CMD::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (element) m_command.MakeTag(document, element);
}

FP_PGC::FP_PGC(ILGlyphDvd* disc, VTS& titleSet) : TagElement(u"FP_PGC"), m_preCommand(disc, titleSet)
{ }

void FP_PGC::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (element) m_preCommand.MakeTag(document, element);
}

// ---- Programs ------------------------------------------------------------------

PG::PG(CELL& cell, bool still) : TagElement(u"PG"), m_cell(cell, still)
{
    SetAttribute(u"Label", LabelOf(*this));
}

PG::PG(ILGlyphMenu* menu, CELL& cell, bool still) : TagElement(u"PG"), m_cell(menu, cell, still)
{
    SetAttribute(u"Label", LabelOf(*this));
    NoteBoundGlyph(menu);
    // From here on the menu glyph stands for this program, so commands aimed at the menu lead to
    // it.
    static_cast<ILDvdmlTagMixin*>(menu)->SetDvdmlId(AsDvdmlId());
}

PG::PG(ILGlyphCut* cut, TTU* title, CELL& cell, bool still) : TagElement(u"PG"), m_cell(cell, still), m_title(title)
{
    SetAttribute(u"Label", LabelOf(*this));
    NoteBoundGlyph(cut);
    static_cast<ILDvdmlTagMixin*>(cut)->SetDvdmlId(AsDvdmlId());
}

PG::PG(const PreviewMovieRef& movie, TTU* title, CELL& cell, bool still)
    : TagElement(u"PG"), m_cell(cell, still), m_title(title)
{
    SetAttribute(u"Label", LabelOf(*this));
    // The reference does the binding itself, because a preview program stands for one movie of a
    // cut and the id goes to the cut that holds the movie.
    movie.SetDvdmlElement(*this);
}

// Two parameters have similar names: still is the glyph that gets bound, while isStill is the flag
// passed on to the cell.
PG::PG(ILGlyphStill* still, TTU* title, CELL& cell, bool isStill)
    : TagElement(u"PG"), m_cell(cell, isStill), m_title(title)
{
    SetAttribute(u"Label", LabelOf(*this));
    NoteBoundGlyph(still);
    static_cast<ILDvdmlTagMixin*>(still)->SetDvdmlId(AsDvdmlId());
}

void PG::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (element) m_cell.MakeTag(document, element);
}

// ---- Program chains ------------------------------------------------------------

PGCI::PGCI() : TagElement(u"PGCI")
{ }

// Only chains made for a menu group get operation controls and a palette; a chain from the default
// constructor has neither, and GetColorPalette throws for it.
PGCI::PGCI(ILGlyphMenuGroup* group) : TagElement(u"PGCI")
{
    m_operations = std::make_unique<PGC_UOP_CTL>();
    m_palette = std::make_unique<PGC_SP_PLT>(group);
}

// Needs at least one program, as front() on an empty vector is undefined; the callers add theirs
// first. The target stays the first program's cell however many follow, so repeated calls give the
// same command.
void PGCI::RemakePostCommand()
{
    // Every program of a title remakes it: the title ends by calling the
    // root menu, to resume at the title's first cell.
    SetPOST_CMD(m_programs.front()->GetC());
}

void PGCI::MakeAttackPG(CELL& cell)
{
    // No post command is made here, unlike for movies, stills and slides.
    m_programs.push_back(std::make_unique<PG>(cell, false));
}

void PGCI::MakeMenuPG(ILGlyphMenu* menu, CELL& cell)
{
    m_programs.push_back(std::make_unique<PG>(menu, cell, false));
}

void PGCI::MakeMoviePG(ILGlyphCut* cut, TTU* title, CELL& cell)
{
    m_programs.push_back(std::make_unique<PG>(cut, title, cell, false));
    RemakePostCommand();
}

void PGCI::MakeMoviePG(const PreviewMovieRef& movie, TTU* title, CELL& cell)
{
    m_programs.push_back(std::make_unique<PG>(movie, title, cell, false));
    RemakePostCommand();
}

void PGCI::MakeStillPG(ILGlyphStill* still, TTU* title, CELL& cell)
{
    // Of the program makers here, only this one sets the still flag.
    m_programs.push_back(std::make_unique<PG>(still, title, cell, true));
    RemakePostCommand();
}

void PGCI::MakeSlidePG(CELL& cell)
{
    // Slides use the plain program form, with neither a title nor a glyph to bind.
    m_programs.push_back(std::make_unique<PG>(cell, false));
    RemakePostCommand();
}

void PGCI::MakeAudioTag(AST& stream)
{
    // The first call decides and later ones do nothing, whichever overload they use. A caller may
    // therefore repeat this for each program without piling up controls.
    if (!m_audioControl) m_audioControl = std::make_unique<PGC_AST_CTLT>(stream);
}

void PGCI::MakeAudioTag(VOBS& set)
{
    if (!m_audioControl) m_audioControl = std::make_unique<PGC_AST_CTLT>(set);
}

void PGCI::MakeSubPictureTag(SPST& stream)
{
    if (!m_subPictureControl) m_subPictureControl = std::make_unique<PGC_SPST_CTLT>(stream);
}

// Replaces whatever command was there. PGCIT::LinkPreviousTitle relies on this to swap a title's
// return to the menu for a jump to the next title.
void PGCI::SetPOST_CMD(ILTagElement& target)
{
    m_postCommand.reset();
    m_postCommand = std::make_unique<POST_CMD>(target);
}

void PGCI::ClearPOST_CMD()
{
    m_postCommand.reset();
}

void PGCI::LinkRootMenu(ILGlyphMenuGroup* group)
{
    // A chain has one pre command and the first one stays: after this call MakeManagerPRE_CMD has
    // no effect, and the other way round.
    if (!m_preCommand) m_preCommand = std::make_unique<PRE_CMD>(group);
}

void PGCI::MakeManagerPRE_CMD(VTS& titleSet)
{
    if (!m_preCommand) m_preCommand = std::make_unique<PRE_CMD>(titleSet);
}

PGC_SP_PLT& PGCI::GetColorPalette()
{
    if (!m_palette) ThrowIllegalState("PGCI::GetColorPalette", "PGCI::GetColorPalette()");
    return *m_palette;
}

void PGCI::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    // Children are written in a fixed order, with the pre command before the programs and the post
    // command after them. Parts that were never made are left out.
    if (m_operations) m_operations->MakeTag(document, element);
    if (m_audioControl) m_audioControl->MakeTag(document, element);
    if (m_subPictureControl) m_subPictureControl->MakeTag(document, element);
    if (m_palette) m_palette->MakeTag(document, element);
    if (m_preCommand) m_preCommand->MakeTag(document, element);
    for (auto& program : m_programs) program->MakeTag(document, element);
    if (m_postCommand) m_postCommand->MakeTag(document, element);
}

// ---- Search pointers and tables ------------------------------------------------

PGCI_SRP::PGCI_SRP(const char16_t* label, PGCI& target) : TagElement(u"PGCI_SRP"), m_target(target)
{
    SetAttribute(u"Label", label);
}

PGCI_SRP::PGCI_SRP(ILGlyphMenuGroup* group, const char16_t* label, PGCI& target)
    : TagElement(u"PGCI_SRP"), m_target(target)
{
    SetAttribute(u"Label", label);
    NoteBoundGlyph(group);
    // The group's glyph is bound to this search pointer and not to the chain it points at, so
    // commands aimed at the group name the pointer.
    static_cast<ILDvdmlTagMixin*>(group)->SetDvdmlId(AsDvdmlId());
}

void PGCI_SRP::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    // The chain's id is looked up only when the tag is written, so the chain must outlive the
    // pointer.
    SetAttribute(u"PGC", m_target.GetId());
    AppendElement(document, parent);
}

PGCI_UT::PGCI_UT() : TagElement(u"PGCI_UT")
{ }

const char16_t* PGCI_UT::NextMenuLabel() const
{
    // The label depends on what the table already holds: the first pointer is Root and later ones
    // carry the text NULL, which is a string and not a null pointer. A Title pointer counts too,
    // so a menu pointer added after it gets NULL.
    return m_pointers.empty() ? u"Root" : u"NULL";
}

void PGCI_UT::AddMenuSRP(PGCI& target)
{
    // The label is worked out before push_back adds the entry, so the first call still sees an
    // empty table.
    m_pointers.push_back(std::make_unique<PGCI_SRP>(NextMenuLabel(), target));
}

void PGCI_UT::AddMenuSRP(ILGlyphMenuGroup* group, PGCI& target)
{
    m_pointers.push_back(std::make_unique<PGCI_SRP>(group, NextMenuLabel(), target));
}

void PGCI_UT::AddTitleMenuSRP(PGCI& target)
{
    m_pointers.push_back(std::make_unique<PGCI_SRP>(u"Title", target));
}

void PGCI_UT::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    for (auto& pointer : m_pointers) pointer->MakeTag(document, element);
}

PGCIT::PGCIT() : TagElement(u"PGCIT")
{ }

PGCI& PGCIT::AddPGCI()
{
    m_chains.push_back(std::make_unique<PGCI>());
    // The reference stays valid as more chains are added, because the vector holds pointers and
    // the chains themselves do not move.
    return *m_chains.back();
}

PGCI& PGCIT::AddPGCI(ILGlyphMenuGroup* group)
{
    m_chains.push_back(std::make_unique<PGCI>(group));
    return *m_chains.back();
}

// Programs, streams and the palette go through the newest chain, so AddPGCI must come before the
// calls that fill it. The name passed in tells the exception which caller found the table empty.
PGCI& PGCIT::Last(const char* where)
{
    if (m_chains.empty()) ThrowIllegalState(where);
    return *m_chains.back();
}

// Pre commands belong to the first chain, however many have been added since.
PGCI& PGCIT::First(const char* where)
{
    if (m_chains.empty()) ThrowIllegalState(where);
    return *m_chains.front();
}

void PGCIT::MakeAttackPG(CELL& cell)
{
    Last("PGCIT::MakeAttackPG").MakeAttackPG(cell);
}

void PGCIT::MakeMenuPG(ILGlyphMenu* menu, CELL& cell)
{
    Last("PGCIT::MakeMenuPG").MakeMenuPG(menu, cell);
}

void PGCIT::MakeMoviePG(ILGlyphCut* cut, TTU* title, CELL& cell)
{
    Last("PGCIT::MakeMoviePG").MakeMoviePG(cut, title, cell);
}

void PGCIT::MakeMoviePG(const PreviewMovieRef& movie, TTU* title, CELL& cell)
{
    Last("PGCIT::MakeMoviePG").MakeMoviePG(movie, title, cell);
}

void PGCIT::MakeStillPG(ILGlyphStill* still, TTU* title, CELL& cell)
{
    Last("PGCIT::MakeStillPG").MakeStillPG(still, title, cell);
}

void PGCIT::MakeSlidePG(CELL& cell)
{
    Last("PGCIT::MakeSlidePG").MakeSlidePG(cell);
}

void PGCIT::MakeAudioTag(AST& stream)
{
    Last("PGCIT::MakeAudioTag").MakeAudioTag(stream);
}

void PGCIT::MakeAudioTag(VOBS& set)
{
    Last("PGCIT::MakeAudioTag").MakeAudioTag(set);
}

void PGCIT::MakeSubPictureTag(SPST& stream)
{
    Last("PGCIT::MakeSubPictureTag").MakeSubPictureTag(stream);
}

PGC_SP_PLT& PGCIT::GetColorPalette()
{
    return Last("PGCIT::GetColorPalette").GetColorPalette();
}

void PGCIT::LinkRootMenu(ILGlyphMenuGroup* group)
{
    First("PGCIT::LinkRootMenu").LinkRootMenu(group);
}

void PGCIT::MakeManagerPRE_CMD(VTS& titleSet)
{
    First("PGCIT::MakeManagerPRE_CMD").MakeManagerPRE_CMD(titleSet);
}

// Expects the new title's chain to be in the table already, so the one before it is second from
// the end: with three chains, index 1 is changed. A single chain has no predecessor and nothing
// happens. No program may be added to the earlier chain afterwards, because RemakePostCommand
// would overwrite the link.
void PGCIT::LinkPreviousTitle(TTU& title)
{
    if (m_chains.size() < 2) return;
    m_chains[m_chains.size() - 2]->SetPOST_CMD(title);
}

// Has to follow the last movie, still or slide program, since adding another would make the post
// command again. An empty table is left as it is.
void PGCIT::EndLastChain()
{
    if (!m_chains.empty()) m_chains.back()->ClearPOST_CMD();
}

void PGCIT::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    for (auto& chain : m_chains) chain->MakeTag(document, element);
}

// ---- Title units ---------------------------------------------------------------

TTU::TTU(ILDvdmlTagMixin* glyph, PGCI& chain) : TagElement(u"TTU"), m_pointer(u"Main", chain), m_operations{1, 1}
{
    // A list cut into several titles keeps the first: commands aimed at it
    // reach its first title.
    if (!glyph) return;
    NoteBoundGlyph(glyph);
    // Once bound, the glyph passes this title's id to commands aimed at it. A null glyph has
    // returned above, which leaves a title that is written as usual but that no glyph leads to.
    glyph->SetDvdmlId(AsDvdmlId());
}

void TTU::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    // A title unit has just two operations, numbered from 0, unlike the chain's, which start at 1.
    // Both flags are set to 1 in the constructor and so read as permitted unless changed.
    SetUopAttribute(*this, 0, m_operations[0]);
    SetUopAttribute(*this, 1, m_operations[1]);
    xmlNode* element = AppendElement(document, parent);
    if (element) m_pointer.MakeTag(document, element);
}

} // namespace Varnis::Dvdml
