// The upper levels of the document: the root, the video manager and the one
// title set with its menu and title domains.
#include "DvdmlElements.h"
#include "Keelform/ILDvdmlTagMixin.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/ILSlideCell.h"

namespace Varnis::Dvdml {

// The disc must not be null: VTSTT and LU read it unchecked while they are constructed, even
// though FirstPlayCMD would accept null. When this constructor ends the title set still has no
// title; groups, menus and titles are added afterwards through the forwarding methods.
DVDVideo::DVDVideo(ILGlyphDvd* disc) : TagElement(u"DVDVideo"), m_titleSet(disc), m_manager(disc, m_titleSet)
{
    SetAttribute(u"xmlns:MirelObject", u"urn:namespaces-tervane-com:MirelObject");
    SetAttribute(u"xmlns", u"x-schema:DVDVideoSchema.xml");
}

void DVDVideo::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    // The manager is written first although it is built last. Its commands may look up the first
    // title at this moment, so at least one title must have been added by now, or GetFirstTTU
    // throws.
    m_manager.MakeTag(document, element);
    m_titleSet.MakeTag(document, element);
}

// ---- Video manager ---------------------------------------------------------------

VMG::VMG(ILGlyphDvd* disc, VTS& titleSet) : TagElement(u"VMG"), m_information(disc, titleSet), m_menus(disc, titleSet)
{ }

void VMG::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    m_information.MakeTag(document, element);
    m_menus.MakeTag(document, element);
}

VMGI::VMGI(ILGlyphDvd* disc, VTS& titleSet) : TagElement(u"VMGI"), m_firstPlay(disc, titleSet)
{ }

void VMGI::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    m_category.MakeTag(document, element);
    m_provider.MakeTag(document, element);
    m_firstPlay.MakeTag(document, element);
}

VMG_CAT::VMG_CAT() : TagElement(u"VMG_CAT")
{
    for (auto& region : m_regions) region = 1;
}

void VMG_CAT::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    // Regions count from 1 and the array from 0: RM1 comes from m_regions[0] and RM8 from
    // m_regions[7]. The constructor sets every flag and nothing in this class clears one, so all
    // eight are written as Enable.
    for (int region = 1; region <= 8; ++region) {
        LString name(u"RM");
        name.Append(Decimal(region));
        SetAttribute(name, m_regions[region - 1] ? u"Enable" : u"Disable");
    }
    AppendElement(document, parent);
}

PVR_ID::PVR_ID() : TagElement(u"PVR_ID"), m_provider(u"Tervane Corporation")
{ }

void PVR_ID::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    SetAttribute(u"Provider", m_provider);
    AppendElement(document, parent);
}

VMGM::VMGM(ILGlyphDvd* disc, VTS& titleSet) : TagElement(u"VMGM"), m_cells(disc), m_unit(disc)
{
    // VideoManagerMenuLU has already added this domain's chain, so the sub-picture control,
    // pre-command and program below have a chain to go to.
    PGCIT& chains = m_unit.GetPGCIT();
    chains.MakeSubPictureTag(m_cells.MakeSPST());
    // CreateManagerCell is given no block, so one is opened first.
    m_cells.AddVOB_BLK();
    CELL& cell = m_cells.CreateManagerCell(disc);
    // Copied now, so GetJumpRoot does not depend on the cell later. It is the null file when the
    // cell has no video.
    m_jumpRoot = cell.GetFirstVideoSource();
    // The title set holds no titles yet, so it is passed as a reference; whatever needs the first
    // title has to wait for MakeTag.
    chains.MakeManagerPRE_CMD(titleSet);
    chains.MakeAttackPG(cell);
}

void VMGM::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    m_unit.MakeTag(document, element);
    m_cells.MakeTag(document, element);
}

// ---- Language units --------------------------------------------------------------

LU::LU(ILGlyphDvd* disc) : TagElement(u"LU")
{
    static const char16_t* const codes[9] = {u"ja", u"en", u"de", u"fr", u"it", u"pt", u"es", u"zh", u"ko"};
    const int language = disc->GetLanguageCode();
    // The range test guards the table index: 2 gives "de", while 9 or -1 gives "en".
    SetAttribute(u"LCD", language >= 0 && language <= 8 ? codes[language] : u"en");
}

void LU::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    m_pointers.MakeTag(document, element);
    m_chains.MakeTag(document, element);
}

VideoManagerMenuLU::VideoManagerMenuLU(ILGlyphDvd* disc) : LU(disc)
{
    GetPGCI_UT().AddTitleMenuSRP(GetPGCIT().AddPGCI());
}

VideoTitleSetMenuLU::VideoTitleSetMenuLU(ILGlyphDvd* disc) : LU(disc)
{
    // This chain is added before that of any group, so it is the first in the table; AddMenuGroup
    // appends the groups' chains later. On a disc without a top menu group it stays without a
    // link.
    GetPGCI_UT().AddMenuSRP(GetPGCIT().AddPGCI());
    if (ILGlyphMenuGroup* top = disc->GetTopMenuGroup()) GetPGCIT().LinkRootMenu(top);
}

// ---- Title set -------------------------------------------------------------------

VTS::VTS(ILGlyphDvd* disc) : TagElement(u"VTS"), m_titles(disc), m_menus(disc)
{ }

void VTS::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    m_information.MakeTag(document, element);
    m_menus.MakeTag(document, element);
    m_titles.MakeTag(document, element);
}

VTSI::VTSI() : TagElement(u"VTSI")
{ }

void VTSI::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (element) m_category.MakeTag(document, element);
}

VTSM::VTSM(ILGlyphDvd* disc) : TagElement(u"VTSM"), m_cells(disc), m_unit(disc)
{ }

void VTSM::AddMenuGroup(ILGlyphMenuGroup* group)
{
    // Each group opens its own block, and its chain is made before the pointer that refers to it.
    // The group must not be null.
    m_cells.AddVOB_BLK();
    PGCIT& chains = m_unit.GetPGCIT();
    m_unit.GetPGCI_UT().AddMenuSRP(group, chains.AddPGCI(group));
    if (ILGlyphAttack* attack = group->GetAttack()) {
        CELL& cell = m_cells.CreateAttackCell(attack);
        AST& stream = m_cells.GetAST(0);
        chains.MakeAttackPG(cell);
        chains.MakeAudioTag(stream);
    }
}

void VTSM::AddMenu(ILGlyphMenu* menu)
{
    PGCIT& chains = m_unit.GetPGCIT();
    // One palette serves both the cell made here and its sub-picture below, so their colour
    // indices mean the same entries. Add a page after its own group, since no group is passed in.
    PGC_SP_PLT& palette = chains.GetColorPalette();
    CELL& cell = m_cells.CreateMenuCell(menu, palette);
    chains.MakeMenuPG(menu, cell);
    if (menu->GetBgm()) chains.MakeAudioTag(m_cells.GetAST(0));
    // A page without a sub-picture, or one whose sub-picture cannot be
    // made, keeps its program without sub-picture elements.
    try {
        // The path itself is not used here. The call comes first so that a page for which it
        // throws leaves the block before any sub-picture element is added.
        menu->GetMenuSubPicturePath();
        m_cells.MakeSubPictureTag(menu, chains.GetColorPalette());
        chains.MakeSubPictureTag(m_cells.GetSPST());
    } catch (...) { }
}

void VTSM::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    m_unit.MakeTag(document, element);
    m_cells.MakeTag(document, element);
}

// Whether there is a root menu is read from the disc once, here; a top group set on the disc later
// would not change how titles end. Aspect mode 0 gives normal, every other value wide.
VTSTT::VTSTT(ILGlyphDvd* disc) : TagElement(u"VTSTT"), m_rootMenu(disc->GetTopMenuGroup() != nullptr), m_cells(disc)
{
    if (disc->GetMenuAspectMode() != 0)
        m_cells.SetWide();
    else
        m_cells.SetNormal();
}

void VTSTT::AddTitle(ILDvdmlTagMixin* glyph, bool link)
{
    // Chain, title and block are opened together, so the Make calls that follow find all three.
    // The title is stored before it is linked, because LinkPreviousTitle takes the finished TTU.
    PGCI& chain = m_chains.AddPGCI();
    m_titles.push_back(std::make_unique<TTU>(glyph, chain));
    // Without a root menu to return to, every title goes on to the next.
    if (link || !m_rootMenu) m_chains.LinkPreviousTitle(*m_titles.back());
    m_cells.AddVOB_BLK();
}

void VTSTT::AddMovieTitle(ILGlyphCutList* storyBoard, bool link)
{
    AddTitle(storyBoard, link);
    // Formats 4 and 5 select MPEG-1 and all others MPEG-2. A missing list counts as 0 and so gets
    // MPEG-2, with a title all the same.
    const std::int32_t format = storyBoard ? storyBoard->GetVideoFormat() : 0;
    if (format == 4 || format == 5)
        m_cells.SetMpeg1();
    else
        m_cells.SetMpeg2();
    if (!storyBoard) return;
    // These settings belong to the one VOBS that all titles share, so the last movie title added
    // decides them. The bilingual flag has to be set before MakeMovieTag passes the set on for its
    // audio control.
    m_cells.SetBilingual(storyBoard->HasBilingualMovie());
    m_cells.SetResolution(storyBoard->GetLargestResolution());
}

void VTSTT::AddStillTitle(ILGlyphStillList* stills, bool link)
{
    // A null list, or one that is no ILDvdmlTagMixin, still gets a title, but with a null glyph.
    AddTitle(dynamic_cast<ILDvdmlTagMixin*>(stills), link);
}

void VTSTT::AddSlideTitle(ILGlyphSlideShow* slideShow, bool link)
{
    AddTitle(dynamic_cast<ILDvdmlTagMixin*>(slideShow), link);
}

TTU& VTSTT::LastTTU(const char* where)
{
    if (m_titles.empty()) ThrowIllegalState(where);
    return *m_titles.back();
}

void VTSTT::MakeMovieTag(ILGlyphCut* cut)
{
    CELL& cell = m_cells.CreateMovieCell(cut);
    TTU& title = LastTTU("VTSTT::MakeMovieTag");
    m_chains.MakeMoviePG(cut, &title, cell);
    // The whole set is passed, not stream 0 as for slides, because the control depends on whether
    // the set is bilingual.
    m_chains.MakeAudioTag(m_cells);
}

void VTSTT::MakeMovieTag(const PreviewMovieRef& movie)
{
    CELL& cell = m_cells.CreateMovieCell(movie);
    TTU& title = LastTTU("VTSTT::MakeMovieTag");
    m_chains.MakeMoviePG(movie, &title, cell);
    m_chains.MakeAudioTag(m_cells);
}

void VTSTT::MakeStillTag(ILGlyphStill* still)
{
    CELL& cell = m_cells.CreateStillCell(still);
    TTU& title = LastTTU("VTSTT::MakeStillTag");
    m_chains.MakeStillPG(still, &title, cell);
}

void VTSTT::MakeSlideTag(ILSlideCellWithOneCellOneVU* slide)
{
    CELL& cell = m_cells.CreateSlideCell(slide);
    // Called for its check alone: a slide outside a title throws. MakeSlidePG takes no title,
    // unlike the calls for movies and stills.
    LastTTU("VTSTT::MakeSlideTag");
    m_chains.MakeSlidePG(cell);
    if (slide->GetSlideBgmCount() != 0) m_chains.MakeAudioTag(m_cells.GetAST(0));
}

TTU& VTSTT::GetFirstTTU()
{
    if (m_titles.empty()) ThrowIllegalState("VTSTT::GetFirstTTU");
    return *m_titles.front();
}

void VTSTT::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    // Only now is the last title known; without a root menu the disc stops
    // after it instead of calling a menu that shows nothing.
    if (!m_rootMenu) m_chains.EndLastChain();
    // Titles, chains and cells are written in the reverse of the order in which their members are
    // built. EndLastChain has to come before the chains are written, or it would have no effect on
    // the document.
    for (auto& title : m_titles) title->MakeTag(document, element);
    m_chains.MakeTag(document, element);
    m_cells.MakeTag(document, element);
}

} // namespace Varnis::Dvdml
