/*
 * Keeps menu pages as the children of a group, with an intro movie held beside them, and lets a
 * category number pages and intros across several groups. Calls that add text, a background or a
 * button act on the page at m_activeMenuIndex, so that index has to be set first; caption
 * properties, music paths and return targets go to the pages one after another. Pages are looked
 * up through GetMenuAt, whose null for a child of another type makes the page loops skip it. The
 * category stores no counts: it walks its groups for each question, so its running indexes shift
 * when groups or pages change.
 */
#include "GlyphMenuGroup.h"

#include <cstring>
#include <memory>

#include "Utility/Exceptions.h"
#include "GlyphAttack.h"
#include "GlyphButton.h"
#include "GlyphEffectText.h"
#include "GlyphFactory.h"
#include "GlyphMaterial.h"
#include "GlyphMenu.h"
#include "ILGlyphVisitor.h"
#include "InputFile.h"

namespace Varnis {

// ---- GlyphMenuGroup -----------------------------------------------------------

GlyphMenuGroup::GlyphMenuGroup(const LString& type, const MenuGroupColorRecord& colors) : m_type(type)
{
    // Each copy takes the size of the member array (16, 3 x 16 and 8 values of 32 bits), so the
    // arrays in the record must be at least that long.
    std::memcpy(m_colorMap, colors.colorMap, sizeof m_colorMap);
    std::memcpy(m_buttonColorInformation, colors.buttonColorInformation, sizeof m_buttonColorInformation);
    std::memcpy(m_subPictureColorInformation, colors.subPictureColorInformation, sizeof m_subPictureColorInformation);
}

GlyphMenuGroup::~GlyphMenuGroup()
{
    // The intro is never added to the child list, so the group has to delete it itself.
    delete m_attack;
}

void GlyphMenuGroup::Accept(ILGlyphVisitor& visitor)
{
    visitor.VisitMenuGroup(this);
    GlyphComposite::Accept(visitor);
    visitor.LeaveMenuGroup(this);
}

std::uint32_t GlyphMenuGroup::GetColorMap(std::uint32_t index)
{
    // The index is unsigned, so this one test also stops a negative number passed by a caller: -1
    // arrives as 4294967295.
    if (index >= 16) throw ArrayIndexOutOfBoundsException("GlyphMenuGroup::GetColorMap");
    return m_colorMap[index];
}

void GlyphMenuGroup::SetAttack(const LString& moviePath, const LString& musicPath)
{
    delete m_attack;
    // Cleared before the new intro is made: if its construction throws, the destructor must not
    // find the deleted pointer here. An empty movie path thus just removes the intro, whatever the
    // music path is.
    m_attack = nullptr;
    if (moviePath.IsEmpty()) return;
    m_attack = new GlyphAttack(moviePath, musicPath, GetContentAspectRatio());
}

// Appends a page but leaves the active index alone. The index starts at 0, so the first page is
// active by itself; after a second CreateMenu the caller needs SetActiveMenuIndex(1) before adding
// content to the new page.
ILGlyphMenu* GlyphMenuGroup::CreateMenu(const LString& backgroundPath, const LString& musicPath, int naviColorIndex,
                                        int buttonColorIndex)
{
    // Holds the page until the group takes it, so an exception while the background or music is
    // set does not leak it. Only a failure to construct the page is turned into null; later
    // exceptions reach the caller.
    std::unique_ptr<GlyphMenu> page;
    try {
        page = std::make_unique<GlyphMenu>(naviColorIndex, buttonColorIndex);
    } catch (...) {
        return nullptr;
    }
    const SIZE size = GetContentAspectRatio();
    if (IsExistingInputFile(backgroundPath)) {
        // The background covers the whole content area: for a size of 640 x 480 it is made at 320,
        // 240 with width 640 and height 480. When the file is absent or gives no material, the
        // page is still made, without this background.
        GlyphMaterial* background =
            CreateGlyphMaterialFromFile(LFile(backgroundPath), size.cx / 2, size.cy / 2, size.cx, size.cy, 0);
        if (background) page->SetBackground(background);
    }
    page->SetActiveBgmPath(musicPath);
    page->SetDefaultBgmPath(musicPath);
    // Read before the release below, which empties the unique_ptr.
    GlyphMenu* made = page.get();
    AddLastChild(page.release());
    return made;
}

ILGlyphAttack* GlyphMenuGroup::GetAttack()
{
    return m_attack;
}

std::uint32_t GlyphMenuGroup::GetActiveMenuIndex()
{
    return m_activeMenuIndex;
}

GlyphMenu* GlyphMenuGroup::activeMenu() const
{
    return GetMenuAt(m_activeMenuIndex);
}

ILGlyphMenu* GlyphMenuGroup::GetActiveMenu()
{
    return activeMenu();
}

ILGlyphMenu* GlyphMenuGroup::SetActiveMenuIndex(std::uint32_t index)
{
    // The index is stored as given, before the lookup; a null answer does not bring the former
    // index back.
    m_activeMenuIndex = index;
    return GetActiveMenu();
}

bool GlyphMenuGroup::ApplyButtonCaptionProperty(const ILTextProperty& property)
{
    bool any = false;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        // The call stands left of the || on purpose: with any first, the first page that answers
        // true would keep the later pages from being changed.
        if (GlyphMenu* page = GetMenuAt(i)) any = page->ApplyButtonCaptionProperty(property) || any;
    }
    return any;
}

ILGlyphEffectText* GlyphMenuGroup::CreateMenuText(int x, int y, int width, int height, const TextPropertyRecord& record)
{
    GlyphMenu* page = activeMenu();
    if (!page) return nullptr;
    // Made only once a page is known to take it, so nothing is left without an owner when there is
    // no active page.
    GlyphEffectText* text = CreateGlyphEffectText(x, y, width, height, 0, record);
    page->AddMenuText(text);
    return text;
}

ILGlyphMaterial* GlyphMenuGroup::CreateMenuBackGroundMaterial(int x, int y, int width, int height, const LFile& file)
{
    GlyphMenu* page = activeMenu();
    if (!page) return nullptr;
    GlyphMaterial* material = CreateGlyphMaterialFromFile(file, x, y, width, height, 0);
    if (material) page->SetBackground(material);
    return material;
}

ILGlyphButton* GlyphMenuGroup::CreateButton(int x, int y, int width, int height, const LFile& thumbnail, int textX,
                                            int textY, int textWidth, int textHeight, const TextPropertyRecord& record,
                                            ILGlyph* target)
{
    GlyphMenu* page = activeMenu();
    if (!page) return nullptr;
    // The target arrives as an interface and is cast to Glyph; one that is null or of another kind
    // reaches the factory as null.
    GlyphButton* button = CreateGlyphButton(x, y, width, height, 0, thumbnail, textX, textY, textWidth, textHeight, 0,
                                            record, dynamic_cast<Glyph*>(target));
    page->AddButton(button);
    return button;
}

void GlyphMenuGroup::SetActiveBgmPath(const LString& path)
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        if (GlyphMenu* page = GetMenuAt(i)) page->SetActiveBgmPath(path);
    }
}

ILGlyphMenu* GlyphMenuGroup::SetButtonSelectedColor(std::uint32_t value)
{
    GlyphMenu* page = activeMenu();
    if (page) page->SetButtonSelectedColor(value);
    // Null tells the caller that there was no active page and no colour was set.
    return page;
}

void GlyphMenuGroup::SetUseBgm(bool use)
{
    // Compared before the assignment, so setting the same value again does not mark the group as
    // modified.
    if (use != m_useBgm) SetModified(true);
    m_useBgm = use;
}

bool GlyphMenuGroup::IsUseBgm()
{
    return m_useBgm;
}

const LString& GlyphMenuGroup::GetType()
{
    return m_type;
}

void GlyphMenuGroup::SetReturnTarget(GlyphMenuGroup* group)
{
    // Reaches only the pages present now; a page created later needs another call.
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        if (GlyphMenu* page = GetMenuAt(i)) page->SetReturnTarget(group);
    }
}

std::uint32_t GlyphMenuGroup::CountPagesWithBgm() const
{
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        const GlyphMenu* page = GetMenuAt(i);
        // Judged by the page's path alone; m_useBgm plays no part in the count.
        if (page && page->HasActiveBgmPath()) ++count;
    }
    return count;
}

bool GlyphMenuGroup::HasAttack() const
{
    return m_attack != nullptr;
}

bool GlyphMenuGroup::HasAttackMusic() const
{
    return m_attack != nullptr && !m_attack->GetMusicPath().IsEmpty();
}

GlyphMenu* GlyphMenuGroup::GetMenuAt(std::uint32_t index) const
{
    // The cast is checked because the child list holds plain glyphs; callers must be ready for
    // null.
    return dynamic_cast<GlyphMenu*>(GetChildGlyph(index));
}

// ---- GlyphMenuGroupCategory ---------------------------------------------------

namespace {

// count(group) added up over the category's groups.
template <class Count>
std::uint32_t sumOverGroups(const GlyphMenuGroupCategory& category, Count count)
{
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < category.GetChildCount(); ++i) {
        // A child that is not a group adds nothing to the sum.
        if (const GlyphMenuGroup* group = category.GetGroupAt(i)) total += count(*group);
    }
    return total;
}

} // namespace

GlyphMenuGroupCategory::~GlyphMenuGroupCategory() = default;

GlyphMenuGroup* GlyphMenuGroupCategory::GetGroupAt(std::uint32_t index) const
{
    return dynamic_cast<GlyphMenuGroup*>(GetChildGlyph(index));
}

void GlyphMenuGroupCategory::SetReturnTarget(GlyphMenuGroup* group)
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        if (GlyphMenuGroup* member = GetGroupAt(i)) member->SetReturnTarget(group);
    }
}

std::uint32_t GlyphMenuGroupCategory::CountPagesWithBgm() const
{
    return sumOverGroups(*this, [](const GlyphMenuGroup& group) { return group.CountPagesWithBgm(); });
}

std::uint32_t GlyphMenuGroupCategory::CountAttacks() const
{
    return sumOverGroups(*this, [](const GlyphMenuGroup& group) { return group.HasAttack() ? 1u : 0u; });
}

std::uint32_t GlyphMenuGroupCategory::CountAttackMusic() const
{
    return sumOverGroups(*this, [](const GlyphMenuGroup& group) { return group.HasAttackMusic() ? 1u : 0u; });
}

std::uint32_t GlyphMenuGroupCategory::CountMenus() const
{
    // Counts children, the same measure GetMenuAt steps by, so the two agree on where each group's
    // indexes begin.
    return sumOverGroups(*this, [](const GlyphMenuGroup& group) { return group.GetChildCount(); });
}

GlyphMenu* GlyphMenuGroupCategory::GetMenuAt(std::uint32_t index) const
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        const GlyphMenuGroup* group = GetGroupAt(i);
        if (!group) continue;
        const std::uint32_t pages = group->GetChildCount();
        // With groups of 3 and 2 pages, index 4 is not below 3 and becomes 1, which is page 1 of
        // the second group. Index 5 becomes 2, then 0, and the loop ends in the exception.
        if (index < pages) return group->GetMenuAt(index);
        index -= pages;
    }
    throw NoSuchElementException("GlyphMenuGroupCategory::GetMenuAt");
}

GlyphAttack* GlyphMenuGroupCategory::GetAttackMovieAt(std::uint32_t index) const
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        const GlyphMenuGroup* group = GetGroupAt(i);
        // Groups without an intro are passed over before the index is looked at, so they use up no
        // number. If only the second and third groups have one, index 1 drops to 0 at the second
        // and answers with the third's.
        if (!group || !group->HasAttack()) continue;
        if (index == 0) return group->GetGlyphAttack();
        --index;
    }
    throw NoSuchElementException("GlyphMenuGroupCategory::GetAttackMovieAt");
}

} // namespace Varnis
