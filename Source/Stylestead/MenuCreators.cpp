/*
 * Builds the disc's menu groups for one kind of content at a time and decides which model object
 * each button opens. CreateMenuGroups drives the work: the menu record reads the theme, the items
 * are split over groups, and one adapter per group fills its pages with linked sets obtained from
 * the creator. Chapter and still sets advance an iteration that successive pages share, so pages
 * must be built in order. Making a creator switches the theme logic to its own group, so finish
 * one creator before making another on the same logic. The top menu counts groups already on the
 * disc and therefore comes last.
 */
#include "MenuCreators.h"

#include <new>
#include <stdexcept>

#include "ButtonCountCalculator.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/StillGlyphs.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ILGlyphPicture.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/ILGlyphVideo.h"
#include "Base/Utf8.h"
#include "Utility/Exceptions.h"

namespace Varnis {

namespace {

[[noreturn]] void BadSubscript()
{
    throw std::out_of_range("invalid vector<T> subscript");
}

// GetCaptionTitle hands out a reference, so the empty caption has to be an object that outlives
// the call.
const LString& EmptyCaption()
{
    static const LString empty;
    return empty;
}

// A chapter nobody named is called by its number on the disc, counted
// over the whole story board (a page's set starts anywhere in it), so that
// its button says where it leads.
LString DefaultChapterCaption(ILGlyphCutList& storyBoard, ILGlyphCut* chapter)
{
    // Starts at 1 and adds one for each chapter ahead of the wanted cut. With chapters at
    // positions 0, 2 and 3, the cut at 3 has two before it and becomes "Chapter 3". The walk goes
    // by index, leaving the running iteration that the linked sets consume out of it.
    std::uint32_t number = 1;
    const std::uint32_t cuts = storyBoard.GetChildCount();
    for (std::uint32_t i = 0; i < cuts; ++i) {
        ILGlyphCut* cut = storyBoard.GetCut(i);
        if (cut == chapter) break;
        if (cut && cut->IsChapter()) ++number;
    }
    return LString(u"Chapter " + Utf8ToUtf16(std::to_string(number)));
}

} // namespace

// ---- LinkedGlyphInformationSet ------------------------------------------------

LinkedGlyphInformationSet::~LinkedGlyphInformationSet() = default;
MenuThemeReader::~MenuThemeReader() = default;
TopMenuItems::~TopMenuItems() = default;

// The range check for the derived sets too: they push to m_cuts or m_stills in step with m_glyphs,
// so an index accepted here is also valid in those vectors.
ILGlyph* LinkedGlyphInformationSet::at(std::uint32_t index) const
{
    if (index >= m_glyphs.size()) BadSubscript();
    return m_glyphs[index];
}

ChapterMenuLinkedGlyphInformationSet::ChapterMenuLinkedGlyphInformationSet(std::uint32_t count,
                                                                           ILGlyphCutList* storyBoard)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        ILGlyphCut* found = nullptr;
        // Takes the next chapter and steps over plain cuts. For chapter A, plain B, chapter C,
        // chapter D and a count of 2, it takes A and C and leaves the iteration on D, where the
        // next page's set begins.
        while (!found && storyBoard && storyBoard->HasCurrentCut()) {
            ILGlyphCut* cut = storyBoard->GetCurrentCut();
            // Advance before testing the cut, so that a chapter just taken is already behind the
            // iteration and cannot turn up again on the next page.
            storyBoard->NextCut();
            if (cut && cut->IsChapter()) found = cut;
        }
        // Also reached when there is no story board and count is above 0. A count of 0 gives an
        // empty set and leaves the iteration where it was.
        if (!found) throw NoSuchElementException("ChapterMenuLinkedGlyphInformationSet::addSuperChapterCut");
        m_cuts.push_back(found);
        m_glyphs.push_back(found);
        // The dereference is covered by the check above: a cut can only have been found through a
        // story board that is not null.
        m_defaultCaptions.push_back(DefaultChapterCaption(*storyBoard, found));
    }
}

ILGlyph* ChapterMenuLinkedGlyphInformationSet::GetLinkedGlyph(std::uint32_t index)
{
    return at(index);
}

ILGlyphMaterial* ChapterMenuLinkedGlyphInformationSet::GetThumbnailGlyph(std::uint32_t index)
{
    // Called for its range check alone; the subscript on m_cuts below does none.
    at(index);
    ILGlyphCut* cut = m_cuts[index];
    return cut ? cut->CreateVideoChain() : nullptr;
}

// The default captions are made in the constructor and kept in the set because a reference is
// returned. A caller must not hold a default caption longer than the set itself.
const LString& ChapterMenuLinkedGlyphInformationSet::GetCaptionTitle(std::uint32_t index)
{
    at(index);
    const LString& named = m_cuts[index]->GetCaptionTitle();
    return named.IsEmpty() ? m_defaultCaptions[index] : named;
}

StillMenuLinkedGlyphInformationSet::StillMenuLinkedGlyphInformationSet(std::uint32_t count,
                                                                       StillListAccess::Iteration* iteration)
{
    // Works like the chapter set, but on the iteration that StillMenuCreator owns. That one object
    // serves all its groups, so the first page of the second group carries on after the last still
    // of the first group.
    for (std::uint32_t i = 0; i < count; ++i) {
        ILGlyphStill* found = nullptr;
        while (!found && iteration && iteration->HasCurrentStill()) {
            ILGlyphStill* still = iteration->GetCurrentStill();
            iteration->NextStill();
            if (still && still->IsChapter()) found = still;
        }
        if (!found) throw NoSuchElementException("StillMenuLinkedGlyphInformationSet::addSuperChapterStill");
        m_stills.push_back(found);
        m_glyphs.push_back(found);
    }
}

ILGlyph* StillMenuLinkedGlyphInformationSet::GetLinkedGlyph(std::uint32_t index)
{
    return at(index);
}

ILGlyphMaterial* StillMenuLinkedGlyphInformationSet::GetThumbnailGlyph(std::uint32_t index)
{
    at(index);
    // A still whose picture is still being converted (a project just
    // opened, a picture just imported or turned) has none to show yet: the
    // button waits for it rather than go without its picture.
    if (auto* converting = dynamic_cast<GlyphStill*>(m_stills[index])) converting->WaitForConversion();
    ILGlyphPicture* picture = m_stills[index]->GetNormalPicture();
    return picture ? picture->Clone() : nullptr;
}

const LString& StillMenuLinkedGlyphInformationSet::GetCaptionTitle(std::uint32_t index)
{
    at(index);
    return m_stills[index]->GetCaptionTitle();
}

TopMenuLinkedGlyphInformationSet::TopMenuLinkedGlyphInformationSet(std::uint32_t count, TopMenuCreator& creator)
{
    // This order is a contract: TopMenuAdapter::AddButtons pairs target i with button record i,
    // and TopMenuButtonInformationSet writes the captions in the same sequence. Change one and the
    // other has to follow, or buttons lead somewhere other than their captions say.
    if (creator.WillCreateMovieTitle()) {
        m_glyphs.push_back(creator.GetStoryBoard());
        m_glyphs.push_back(creator.GetChapterMenuGroupAt(0));
    }
    if (creator.WillCreateSlideShow()) m_glyphs.push_back(creator.GetSlideShow());
    const std::uint32_t stillGroups = creator.GetStillMenuGroupCount();
    for (std::uint32_t i = 0; i < stillGroups; ++i) m_glyphs.push_back(creator.GetStillMenuGroupAt(i));
    // Checks the targets against TopMenuCreator::GetItemCount. The movie title brings two targets
    // here, story board and first chapter group, so the numbers agree when a movie title goes
    // together with exactly one chapter group. With a slide show and two still groups added, both
    // sides come to 5.
    if (m_glyphs.size() != count)
        throw NoSuchElementException("ChapterMenuLinkedGlyphInformationSet::addSuperChapterCut");
}

ILGlyph* TopMenuLinkedGlyphInformationSet::GetLinkedGlyph(std::uint32_t index)
{
    return at(index);
}

ILGlyphMaterial* TopMenuLinkedGlyphInformationSet::GetThumbnailGlyph(std::uint32_t index)
{
    // Only the range check is wanted, so that a bad index throws here just as it does in the other
    // sets.
    at(index);
    return nullptr;
}

const LString& TopMenuLinkedGlyphInformationSet::GetCaptionTitle(std::uint32_t index)
{
    at(index);
    return EmptyCaption();
}

// ---- AbstractMenuCreator ----------------------------------------------------------

AbstractMenuCreator::AbstractMenuCreator(ILDvdStructManager& manager, DvdThemeLogic& logic)
    : m_manager(manager), m_logic(logic)
{ }

// The adapters go first because each holds a reference back to this creator.
AbstractMenuCreator::~AbstractMenuCreator()
{
    m_adapters.clear();
    m_calculator.reset();
}

// Virtual so that TopMenuCreator can supply an adapter that puts its buttons on a single page.
std::unique_ptr<MenuGroupAdapter> AbstractMenuCreator::CreateMenuGroupAdapter(const MenuGroupRecord& record,
                                                                              bool backgroundIsMovie)
{
    return std::make_unique<MenuGroupAdapter>(record, backgroundIsMovie, *this);
}

// Ignored by default. The chapter and still creators override it to pass the number on to their
// source list; the top menu has no such list.
void AbstractMenuCreator::SetMenuButtonMax(std::int32_t)
{ }

bool AbstractMenuCreator::CreateMenuGroups(const LString& contentTitle, bool useMotionMenu)
{
    const std::uint32_t items = GetItemCount();
    // Must come before the group count: its constructor calls ReadMenu, which passes the theme's
    // page size to SetMenuButtonMax. The still list has thus been told that size before
    // GetMenuGroupCount asks it for GetMaxStillCount.
    MenuRecord menu(contentTitle, useMotionMenu, *this);
    const std::uint32_t groups = GetMenuGroupCount(items);
    m_calculator = CreateButtonCountCalculator(groups, items);
    if (!m_calculator) return false;
    const MenuGroupRecord groupRecord(*this);
    for (std::uint32_t i = 0; i < groups; ++i) {
        std::unique_ptr<MenuGroupAdapter> adapter = CreateMenuGroupAdapter(groupRecord, menu.IsBackgroundMovie());
        if (!adapter) return false;
        MenuGroupAdapter& added = *adapter;
        // Stored before its pages are added, so a group that fails halfway still has its adapter
        // owned here. The reference stays good because only the pointer moves, not the adapter.
        m_adapters.push_back(std::move(adapter));
        if (!added.AddMenus(menu, m_calculator->GetButtonCountAt(i))) return false;
    }
    return true;
}

HRESULT AbstractMenuCreator::ReadThemeColors(ThemeColorInformation& information)
{
    return m_logic.ReadThemeColors(information);
}

HRESULT AbstractMenuCreator::ReadMenu(ThemeMenuInformation& menu)
{
    const HRESULT result = m_logic.ReadMenu(menu);
    SetMenuButtonMax(menu.maxButtonsPerPage);
    return result;
}

HRESULT AbstractMenuCreator::ReadButtons(std::list<std::unique_ptr<ThemeButtonInformation>>& buttons)
{
    return m_logic.ReadButtons(buttons);
}

HRESULT AbstractMenuCreator::ReadSubPicture(ThemePicture& picture)
{
    return m_logic.ReadSubPicture(picture);
}

// The target is the group, not a page, so the adapter's group must have been made before this
// call.
void AbstractMenuCreator::LinkTopMenuGroup(MenuGroupAdapter& adapter)
{
    GetGlyphDvd().SetReturnTarget(adapter.GetMenuGroup());
}

ILGlyphDvd& AbstractMenuCreator::GetGlyphDvd()
{
    ILGlyphDvd* dvd = m_manager.GetGlyphDvd();
    if (!dvd) throw NullPointerException("AbstractMenuCreator::GetGlyphDvd");
    return *dvd;
}

// ---- ChapterMenuCreator -------------------------------------------------------------

ChapterMenuCreator::ChapterMenuCreator(ILDvdStructManager& manager, DvdThemeLogic& logic)
    : AbstractMenuCreator(manager, logic)
{
    m_logic.SelectChapterMenuGroup();
    // Rewinds the story board so that the first page starts with the first chapter, wherever an
    // earlier pass stopped.
    if (ILGlyphCutList* storyBoard = m_manager.GetStoryBoard()) storyBoard->ResetCutIterator();
}

ILGlyphMenuGroup* ChapterMenuCreator::CreateMenuGroup(const MenuGroupRecord& record)
{
    return GetGlyphDvd().CreateChapterMenuGroup(record.GetColorRecord());
}

std::unique_ptr<LinkedGlyphInformationSet> ChapterMenuCreator::CreateLinkedGlyphInformationSet(std::uint32_t count)
{
    return std::make_unique<ChapterMenuLinkedGlyphInformationSet>(count, m_manager.GetStoryBoard());
}

std::unique_ptr<ButtonCountCalculator> ChapterMenuCreator::CreateButtonCountCalculator(std::uint32_t groups,
                                                                                       std::uint32_t items)
{
    return std::make_unique<ButtonCountCalculator>(groups, items);
}

// Has to agree with the number of cuts for which IsChapter holds, since the linked sets throw when
// asked for more chapters than the iteration can deliver.
std::uint32_t ChapterMenuCreator::GetItemCount()
{
    ILGlyphCutList* storyBoard = m_manager.GetStoryBoard();
    return storyBoard ? storyBoard->GetChapterCount() : 0;
}

// Chapters stay in one group however many there are; the group adapter spreads them over pages.
std::uint32_t ChapterMenuCreator::GetMenuGroupCount(std::uint32_t)
{
    return 1;
}

void ChapterMenuCreator::SetMenuButtonMax(std::int32_t count)
{
    if (ILGlyphCutList* storyBoard = m_manager.GetStoryBoard()) storyBoard->SetMenuButtonMax(count);
}

// ---- StillMenuCreator -------------------------------------------------------------

StillMenuCreator::StillMenuCreator(ILDvdStructManager& manager, DvdThemeLogic& logic)
    : AbstractMenuCreator(manager, logic)
{
    m_logic.SelectStillMenuGroup();
    // Kept as a member so that it lives across groups and pages. It stays null without a still
    // list, and a linked set for more than 0 stills then throws.
    if (ILGlyphStillList* list = m_manager.GetGlyphStillList())
        m_iteration = std::make_unique<StillListAccess::Iteration>(*list);
}

StillMenuCreator::~StillMenuCreator() = default;

ILGlyphMenuGroup* StillMenuCreator::CreateMenuGroup(const MenuGroupRecord& record)
{
    return GetGlyphDvd().CreateStillMenuGroup(record.GetColorRecord());
}

std::unique_ptr<LinkedGlyphInformationSet> StillMenuCreator::CreateLinkedGlyphInformationSet(std::uint32_t count)
{
    return std::make_unique<StillMenuLinkedGlyphInformationSet>(count, m_iteration.get());
}

std::unique_ptr<ButtonCountCalculator> StillMenuCreator::CreateButtonCountCalculator(std::uint32_t groups,
                                                                                     std::uint32_t items)
{
    ILGlyphStillList* list = m_manager.GetGlyphStillList();
    // Without a list GetMenuGroupCount answers 0, so CreateMenuGroups gets a calculator but makes
    // no group, and the call succeeds.
    if (!list) return std::make_unique<ButtonCountCalculator>(groups, 0);
    return std::make_unique<StillMenuButtonCountCalculator>(groups, items, *list);
}

// Counts the list's children without asking IsChapter, whereas the linked set takes chapter stills
// only. The calculator is given the list as well and has the final say on the buttons per group.
std::uint32_t StillMenuCreator::GetItemCount()
{
    ILGlyphStillList* list = m_manager.GetGlyphStillList();
    return list ? list->GetChildCount() : 0;
}

std::uint32_t StillMenuCreator::GetMenuGroupCount(std::uint32_t items)
{
    ILGlyphStillList* list = m_manager.GetGlyphStillList();
    const std::uint32_t block = list ? list->GetMaxStillCount() : 0;
    // Guards the division below and covers the missing list as well.
    if (block == 0) return 0;
    // With 250 stills and a block of 99 this is 2 + 1 = 3 groups; 198 stills fill exactly 2.
    // Adding the remainder separately avoids the overflow that adding block - 1 to items first
    // could cause.
    return items / block + (items % block != 0 ? 1 : 0);
}

void StillMenuCreator::SetMenuButtonMax(std::int32_t count)
{
    if (ILGlyphStillList* list = m_manager.GetGlyphStillList()) list->SetMenuButtonMax(count);
}

// ---- TopMenuCreator ---------------------------------------------------------------

TopMenuCreator::TopMenuCreator(ILDvdStructManager& manager, DvdThemeLogic& logic) : AbstractMenuCreator(manager, logic)
{
    m_logic.SelectTopMenuGroup();
}

ILGlyphMenuGroup* TopMenuCreator::CreateMenuGroup(const MenuGroupRecord& record)
{
    return GetGlyphDvd().CreateTopMenuGroup(record.GetColorRecord());
}

std::unique_ptr<LinkedGlyphInformationSet> TopMenuCreator::CreateLinkedGlyphInformationSet(std::uint32_t count)
{
    return std::make_unique<TopMenuLinkedGlyphInformationSet>(count, *this);
}

std::unique_ptr<ButtonCountCalculator> TopMenuCreator::CreateButtonCountCalculator(std::uint32_t groups,
                                                                                   std::uint32_t items)
{
    return std::make_unique<ButtonCountCalculator>(groups, items);
}

// Reads the group counts from the disc at the time of the call, so chapter and still groups made
// afterwards get no button. Movie title, one chapter group, slide show and two still groups give 1
// + 1 + 2 + 1 = 5.
std::uint32_t TopMenuCreator::GetItemCount()
{
    return (WillCreateMovieTitle() ? 1 : 0) + (WillCreateSlideShow() ? 1 : 0) + GetStillMenuGroupCount() +
        GetChapterMenuGroupCount();
}

std::uint32_t TopMenuCreator::GetMenuGroupCount(std::uint32_t)
{
    return 1;
}

std::unique_ptr<MenuGroupAdapter> TopMenuCreator::CreateMenuGroupAdapter(const MenuGroupRecord& record,
                                                                         bool backgroundIsMovie)
{
    return std::make_unique<TopMenuGroupAdapter>(record, backgroundIsMovie, *this);
}

bool TopMenuCreator::WillCreateMovieTitle()
{
    return m_manager.WillCreateMovieTitle();
}

bool TopMenuCreator::WillCreateSlideShow()
{
    return m_manager.WillCreateSlideShow();
}

std::uint32_t TopMenuCreator::GetChapterMenuGroupCount()
{
    return GetGlyphDvd().GetChapterMenuGroupCount();
}

std::uint32_t TopMenuCreator::GetStillMenuGroupCount()
{
    return GetGlyphDvd().GetStillMenuGroupCount();
}

ILGlyph* TopMenuCreator::GetStoryBoard()
{
    return m_manager.GetStoryBoard();
}

// An index past the end answers null instead of reaching the disc's accessor.
ILGlyph* TopMenuCreator::GetChapterMenuGroupAt(std::uint32_t index)
{
    ILGlyphDvd& dvd = GetGlyphDvd();
    return index < dvd.GetChapterMenuGroupCount() ? dvd.GetChapterMenuGroupAt(index) : nullptr;
}

ILGlyph* TopMenuCreator::GetSlideShow()
{
    return m_manager.GetGlyphSlideShow();
}

ILGlyph* TopMenuCreator::GetStillMenuGroupAt(std::uint32_t index)
{
    ILGlyphDvd& dvd = GetGlyphDvd();
    return index < dvd.GetStillMenuGroupCount() ? dvd.GetStillMenuGroupAt(index) : nullptr;
}

// ---- Top menu adapters --------------------------------------------------------------

TopMenuGroupAdapter::TopMenuGroupAdapter(const MenuGroupRecord& record, bool motion, AbstractMenuCreator& creator)
    : MenuGroupAdapter(record, motion, creator)
{ }

bool TopMenuGroupAdapter::AddMenus(MenuRecord& menu, std::uint32_t count)
{
    // Needs the top menu's own interface, while the constructor accepts any AbstractMenuCreator;
    // another kind of creator makes this cast throw std::bad_cast.
    TopMenuCreator& creator = dynamic_cast<TopMenuCreator&>(m_creator);
    // The creator is passed twice, in two roles: as the reader of the theme and as the source of
    // which items exist.
    TopMenuButtonInformationSet layout(count, menu, creator, creator);
    std::unique_ptr<LinkedGlyphInformationSet> items = creator.CreateLinkedGlyphInformationSet(count);
    if (!items) return false;
    // The four nulls are the next, previous and top buttons and the previous page: a single page
    // has nowhere to navigate to.
    if (!AddMenu(menu, layout, *items, nullptr, nullptr, nullptr, nullptr)) return false;
    // Done last, so that a page that could not be made leaves the disc's return target as it was.
    creator.LinkTopMenuGroup(*this);
    return true;
}

std::unique_ptr<MenuAdapter> TopMenuGroupAdapter::CreateMenuAdapter(const MenuRecord& menu)
{
    auto adapter = std::make_unique<TopMenuAdapter>(menu, *this);
    // Dropping an adapter without a page here is what lets AddButtons use m_menu without a check.
    if (!adapter->GetMenu()) return nullptr;
    return adapter;
}

TopMenuAdapter::TopMenuAdapter(const MenuRecord& menu, MenuGroupAdapter& group) : MenuAdapter(menu, group)
{ }

std::uint32_t TopMenuAdapter::AddButtons(ButtonInformationSet& layout, LinkedGlyphInformationSet& items)
{
    const std::uint32_t count = layout.GetButtonCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        // Throws std::out_of_range when i is past the button records the theme supplied.
        ButtonRecord& record = layout.GetButtonRecord(i);
        m_menu->CreateButtonFromFile(record.GetPictureArea(), items.GetLinkedGlyph(i), record.GetPicturePath(),
                                     record.GetFrameArea(), record.GetCaptionArea(),
                                     record.GetCaptionRecord().GetBlock());
    }
    return count;
}

} // namespace Varnis
