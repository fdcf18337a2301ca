/*
 * Keeps the root of a disc's menu tree: the disc-wide settings and three menu group categories
 * that are made, replaced and deleted as a set. Counts add up the categories, and lookups by index
 * walk them as top, chapter, still, whereas visitors meet them as top, still, chapter. Visiting,
 * counting and modification checks reach the categories by name, so a fourth one would have to be
 * added to each of them. Replacing the set also drops pointers into the old one and resets the two
 * flags about it.
 */
#include "GlyphDvd.h"

#include <memory>
#include <new>

#include "Utility/Exceptions.h"
#include "GlyphAttack.h"
#include "GlyphAudio.h"
#include "GlyphMenu.h"
#include "GlyphMenuGroup.h"
#include "ILGlyphVisitor.h"
#include "Utility/LUnique.h"
#include "Base/DvdNumbers.h"

namespace Varnis {

namespace Dvd = Discaro::Dvd;

// The categories come first because ClearModified calls into them. That call has to be last: the
// TV system field starts at -1, so storing 0 or 1 through its setter marks the disc modified.
GlyphDvd::GlyphDvd()
{
    createAllMenuGroupCategories();
    LUnique* settings = LUnique::GetInstance();
    SetSystemInformation(settings->IsVideoSystemPAL() ? 1 : 0);
    m_contentAspect = settings->IsVideoAspectRatioWide() ? 1 : 0;
    SetTopMenuStart(settings->IsTopMenuStart());
    ClearModified();
}

GlyphDvd::~GlyphDvd()
{
    delete m_jumpRoot;
    deleteAllMenuGroupCategories();
}

// The three fields are overwritten without a delete, so earlier categories must already be deleted
// or handed over.
void GlyphDvd::createAllMenuGroupCategories()
{
    // The smart pointers hold the set until it is complete: if the third allocation fails, the
    // first two are freed on the way out.
    std::unique_ptr<GlyphMenuGroupCategory> top, still, chapter;
    try {
        top = std::make_unique<GlyphMenuGroupCategory>();
        still = std::make_unique<GlyphMenuGroupCategory>();
        chapter = std::make_unique<GlyphMenuGroupCategory>();
    } catch (const std::bad_alloc&) {
        m_topCategory = m_stillCategory = m_chapterCategory = nullptr;
        m_topMenuGroup = nullptr;
        throw OutOfMemoryException("GlyphDvd::createAllMenuGroupCategories");
    }
    m_topCategory = top.release();
    m_stillCategory = still.release();
    m_chapterCategory = chapter.release();
    m_topCategory->SetParent(this);
    m_stillCategory->SetParent(this);
    m_chapterCategory->SetParent(this);
    m_topMenuGroup = nullptr;
}

// m_topMenuGroup points into the top category, so it is cleared along with it. The fields end as
// null, so a second call deletes nothing.
void GlyphDvd::deleteAllMenuGroupCategories()
{
    delete m_topCategory;
    delete m_stillCategory;
    delete m_chapterCategory;
    m_topCategory = m_stillCategory = m_chapterCategory = nullptr;
    m_topMenuGroup = nullptr;
}

// Climbs the parents from the glyph itself up to a category. Null, or an object that is no Glyph,
// gives false because the cast yields null and the loop never starts.
bool GlyphDvd::isInCategories(ILGlyph* glyph) const
{
    for (auto* node = dynamic_cast<Glyph*>(glyph); node != nullptr; node = node->GetParentGlyph()) {
        if (node == m_topCategory || node == m_stillCategory || node == m_chapterCategory) return true;
    }
    return false;
}

void GlyphDvd::Accept(ILGlyphVisitor& visitor)
{
    visitor.VisitDvd(this);
    m_topCategory->Accept(visitor);
    m_stillCategory->Accept(visitor);
    m_chapterCategory->Accept(visitor);
    visitor.LeaveDvd(this);
}

namespace {

// Any system but NTSC (0) is taken for PAL.
const SIZE NTSC_SIZE{Dvd::NTSC_WIDTH, Dvd::NTSC_HEIGHT};
const SIZE PAL_SIZE{Dvd::PAL_WIDTH, Dvd::PAL_HEIGHT};

} // namespace

SIZE GlyphDvd::GetContentAspectRatio() const
{
    return m_systemInformation != Dvd::TV_SYSTEM_NTSC ? PAL_SIZE : NTSC_SIZE;
}

int GlyphDvd::GetContentAspect() const
{
    return m_contentAspect;
}

int GlyphDvd::GetMenuAspect() const
{
    return m_menuAspect;
}

void GlyphDvd::ClearModified()
{
    GlyphComposite::ClearModified();
    m_topCategory->ClearModified();
    m_chapterCategory->ClearModified();
    m_stillCategory->ClearModified();
}

bool GlyphDvd::IsTreeModified() const
{
    return IsModified() || m_topCategory->IsModified() || m_chapterCategory->IsModified() ||
        m_stillCategory->IsModified();
}

std::uint32_t GlyphDvd::GetMenuCount()
{
    return m_topCategory->CountMenus() + m_chapterCategory->CountMenus() + m_stillCategory->CountMenus();
}

std::uint32_t GlyphDvd::CountPagesWithBgm()
{
    return m_topCategory->CountPagesWithBgm() + m_chapterCategory->CountPagesWithBgm() +
        m_stillCategory->CountPagesWithBgm();
}

// Turns an index over all menus into a category and an index inside it. With 1 top, 3 chapter and
// 2 still menus, index 5 becomes 4, then 1, and gives the second still menu; index 6 matches
// nothing and throws.
ILGlyphMenu* GlyphDvd::GetMenuAt(std::uint32_t index)
{
    for (GlyphMenuGroupCategory* category : {m_topCategory, m_chapterCategory, m_stillCategory}) {
        const std::uint32_t count = category->CountMenus();
        if (index < count) return category->GetMenuAt(index);
        index -= count;
    }
    throw NoSuchElementException("GlyphDvd::GetMenuAt");
}

std::uint32_t GlyphDvd::CountAttacks()
{
    return m_topCategory->CountAttacks() + m_chapterCategory->CountAttacks() + m_stillCategory->CountAttacks();
}

std::uint32_t GlyphDvd::CountAttackMusic()
{
    return m_topCategory->CountAttackMusic() + m_chapterCategory->CountAttackMusic() +
        m_stillCategory->CountAttackMusic();
}

// Same walk as GetMenuAt, numbered by attacks instead of menus, so the valid indexes run from 0 to
// CountAttacks() - 1.
ILGlyphAttack* GlyphDvd::GetAttackMovieAt(std::uint32_t index)
{
    for (GlyphMenuGroupCategory* category : {m_topCategory, m_chapterCategory, m_stillCategory}) {
        const std::uint32_t count = category->CountAttacks();
        if (index < count) return category->GetAttackMovieAt(index);
        index -= count;
    }
    throw NoSuchElementException("GlyphDvd::GetAttackMovieAt");
}

std::uint32_t GlyphDvd::GetChapterMenuGroupCount()
{
    return m_chapterCategory->GetChildCount();
}

std::uint32_t GlyphDvd::GetStillMenuGroupCount()
{
    return m_stillCategory->GetChildCount();
}

int GlyphDvd::GetVideoCodec()
{
    return m_videoCodec;
}

int GlyphDvd::GetResolution()
{
    return m_systemInformation != Dvd::TV_SYSTEM_NTSC ? 1 : 0;
}

int GlyphDvd::GetSystemInformation()
{
    return m_systemInformation;
}

// The comparison has to precede the store; setting the value already held does not mark the disc
// modified.
void GlyphDvd::SetMenuAspect(int aspect)
{
    if (aspect != m_menuAspect) SetModified(true);
    m_menuAspect = aspect;
}

void GlyphDvd::SetVideoCodec(int codec)
{
    if (codec != m_videoCodec) SetModified(true);
    m_videoCodec = codec;
}

void GlyphDvd::SetSystemInformation(int system)
{
    if (system != m_systemInformation) SetModified(true);
    m_systemInformation = system;
}

// Only the allocation is inside the try, and failure names the public creator in the exception.
GlyphMenuGroup* GlyphDvd::createMenuGroup(const char16_t* type, const MenuGroupColorRecord& colors,
                                          GlyphMenuGroupCategory* category, const char* failure)
{
    GlyphMenuGroup* group = nullptr;
    try {
        group = new GlyphMenuGroup(LString(type), colors);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException(failure);
    }
    category->AddLastChild(group);
    return group;
}

ILGlyphMenuGroup* GlyphDvd::CreateTopMenuGroup(const MenuGroupColorRecord& colors)
{
    m_topMenuGroup = createMenuGroup(u"top", colors, m_topCategory, "GlyphDvd::CreateTopMenuGroup");
    return m_topMenuGroup;
}

ILGlyphMenuGroup* GlyphDvd::CreateChapterMenuGroup(const MenuGroupColorRecord& colors)
{
    return createMenuGroup(u"chapter", colors, m_chapterCategory, "GlyphDvd::CreateChapterMenuGroup");
}

ILGlyphMenuGroup* GlyphDvd::CreateStillMenuGroup(const MenuGroupColorRecord& colors)
{
    return createMenuGroup(u"still", colors, m_stillCategory, "GlyphDvd::CreateStillMenuGroup");
}

ILGlyphMenuGroup* GlyphDvd::GetTopMenuGroup()
{
    return m_topMenuGroup;
}

ILGlyphMenuGroup* GlyphDvd::GetChapterMenuGroupAt(std::uint32_t index)
{
    return dynamic_cast<ILGlyphMenuGroup*>(m_chapterCategory->GetChildAt(index));
}

ILGlyphMenuGroup* GlyphDvd::GetStillMenuGroupAt(std::uint32_t index)
{
    return dynamic_cast<ILGlyphMenuGroup*>(m_stillCategory->GetChildAt(index));
}

namespace {

// Null when the child is not a GlyphMenuGroup or its active menu is not a GlyphMenu; dynamic_cast
// passes a null on as null.
ILGlyph* activeMenuOf(GlyphMenuGroupCategory& category, std::uint32_t index)
{
    auto* group = dynamic_cast<GlyphMenuGroup*>(category.GetChildGlyph(index));
    if (!group) return nullptr;
    return dynamic_cast<GlyphMenu*>(group->GetActiveMenu());
}

} // namespace

ILGlyph* GlyphDvd::GetTopActiveMenu()
{
    return activeMenuOf(*m_topCategory, 0);
}

ILGlyph* GlyphDvd::GetChapterActiveMenu()
{
    return activeMenuOf(*m_chapterCategory, 0);
}

ILGlyph* GlyphDvd::GetStillActiveMenuAt(std::uint32_t index)
{
    return activeMenuOf(*m_stillCategory, index);
}

// A null or foreign group reaches both categories as null. The top category gets no return target.
void GlyphDvd::SetReturnTarget(ILGlyphMenuGroup* group)
{
    auto* target = dynamic_cast<GlyphMenuGroup*>(group);
    m_chapterCategory->SetReturnTarget(target);
    m_stillCategory->SetReturnTarget(target);
}

void GlyphDvd::SetLanguageCode(int code)
{
    if (code != m_languageCode) SetModified(true);
    m_languageCode = code;
}

int GlyphDvd::GetLanguageCode()
{
    return m_languageCode;
}

ILGlyph* GlyphDvd::GetStartGlyph()
{
    return m_startGlyph;
}

// Reads the content aspect, the same field as GetContentAspect; the value of SetMenuAspect is kept
// apart in m_menuAspect.
int GlyphDvd::GetMenuAspectMode()
{
    return m_contentAspect;
}

void GlyphDvd::SetMenuAspectMode(int mode)
{
    if (mode != m_contentAspect) SetModified(true);
    m_contentAspect = mode;
}

// The reference is to a constant of this file, so it outlives the disc but does not follow a later
// change of system.
const SIZE& GlyphDvd::GetResolutionSize()
{
    return m_systemInformation != Dvd::TV_SYSTEM_NTSC ? PAL_SIZE : NTSC_SIZE;
}

DvdDiscParameters& GlyphDvd::GetDiscParameters()
{
    return m_discParameters;
}

// Hands the old set to the caller and puts a fresh one in place. The start glyph is tested first,
// while the categories are still in the fields that isInCategories compares with.
std::vector<Glyph*> GlyphDvd::TakeMenuGroupCategories()
{
    // A start glyph among the taken menus would be left dangling.
    if (isInCategories(m_startGlyph)) m_startGlyph = nullptr;
    std::vector<Glyph*> taken;
    for (GlyphMenuGroupCategory* category : {m_topCategory, m_stillCategory, m_chapterCategory}) {
        // The fields are null if an earlier creation ran out of memory.
        if (!category) continue;
        category->SetParent(nullptr);
        taken.push_back(category);
    }
    m_topCategory = m_stillCategory = m_chapterCategory = nullptr;
    m_topMenuGroup = nullptr;
    try {
        createAllMenuGroupCategories();
    } catch (...) {
        // The caller never receives the vector when this throws, so the old set has to be deleted
        // here.
        for (Glyph* category : taken) delete category;
        throw;
    }
    m_categoriesInvalid = false;
    m_slideShowButton = false;
    return taken;
}

// Deletes before creating, so an allocation failure leaves the disc with neither set and the two
// flags unchanged.
void GlyphDvd::RecreateMenuGroupCategories()
{
    // A start glyph among the deleted menus would be left dangling.
    if (isInCategories(m_startGlyph)) m_startGlyph = nullptr;
    deleteAllMenuGroupCategories();
    createAllMenuGroupCategories();
    m_categoriesInvalid = false;
    m_slideShowButton = false;
}

void GlyphDvd::SetSlideShowButton()
{
    m_slideShowButton = true;
}

bool GlyphDvd::HasSlideShowButton()
{
    return m_slideShowButton;
}

LFile* GlyphDvd::RecreateJumpRoot()
{
    delete m_jumpRoot;
    // Cleared before the new, so that a throwing constructor does not leave a deleted pointer for
    // the destructor to delete again.
    m_jumpRoot = nullptr;
    m_jumpRoot = new JumpRoot();
    return m_systemInformation == Dvd::TV_SYSTEM_NTSC ? m_jumpRoot->GetNtscFile() : m_jumpRoot->GetPalFile();
}

bool GlyphDvd::AreMenuGroupCategoriesInvalid()
{
    return m_categoriesInvalid;
}

// Only raises a flag; the categories stay in place until TakeMenuGroupCategories or
// RecreateMenuGroupCategories replaces them and lowers it.
void GlyphDvd::InvalidateMenuGroupCategories()
{
    m_categoriesInvalid = true;
}

void GlyphDvd::SetTopMenuStart(bool topMenu)
{
    if (topMenu != m_topMenuStart) SetModified(true);
    m_topMenuStart = topMenu;
}

bool GlyphDvd::IsTopMenuStart()
{
    return m_topMenuStart;
}

void GlyphDvd::AcceptMaterialPermutationVisitor(LPairFileList* list)
{
    GlyphMaterialPermutationVisitor visitor(list);
    Accept(visitor);
}

} // namespace Varnis
