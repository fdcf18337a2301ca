/*
 * Turns menu records into glyph menus, splitting a run of items over as many pages as the button
 * limit demands. The group adapter creates the glyph group, works out the pages and keeps one
 * MenuAdapter for each. Each page gets its title, then its buttons, then a sub-picture built from
 * the same layout, and is linked to the page before it. A failed creation shows up as null and
 * travels upward until AddMenus returns false.
 */
#include "MenuAdapters.h"

#include <algorithm>

#include "MenuRecords.h"
#include "MenuThemeReader.h"
#include "SubPictureSynthesizer.h"
#include "Keelform/Glyph.h"
#include "Keelform/ILGlyphMaterial.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"

namespace Varnis {

// ---- MenuGroupAdapter ---------------------------------------------------------

MenuGroupAdapter::MenuGroupAdapter(const MenuGroupRecord& record, bool motion, MenuThemeReader& creator)
    : m_creator(creator), m_group(creator.CreateMenuGroup(record))
{
    // The group can be null when its creation failed. That is not reported here; CreateMenu
    // returns null later and AddMenus fails.
    if (motion && m_group) m_group->SetAttack(record.GetAttackMoviePath(), record.GetAttackBgmPath());
}

MenuGroupAdapter::~MenuGroupAdapter() = default;

bool MenuGroupAdapter::AddMenus(MenuRecord& menu, std::uint32_t count)
{
    // Never larger than the item count, so a short list gets a layout of its own size: 4 items
    // with a limit of 6 give 4. A count of 0 still produces one page without item buttons.
    const std::uint32_t perPage = std::min(count, menu.GetMaxButtonCount());
    // A page size of 0 would never place the items.
    if (count > 0 && perPage == 0) return false;
    ButtonInformationSet layout(perPage, m_creator);
    const ButtonRecord* next = menu.GetNextButton();
    const ButtonRecord* previous = nullptr;
    const ButtonRecord* top = menu.GetTopButton();
    MenuAdapter* last = nullptr;
    std::uint32_t placed = 0;
    // Strictly greater, so the last page is left to the code below and is never empty when there
    // are items. With 14 items and a limit of 6 the pages hold 6, 6 and 2; with 12 they hold 6 and
    // 6. placed never exceeds count, so the unsigned difference cannot wrap.
    while (count - placed > perPage) {
        std::unique_ptr<LinkedGlyphInformationSet> items = m_creator.CreateLinkedGlyphInformationSet(perPage);
        // Pages made before a failure stay in the group.
        if (!items) return false;
        last = AddMenu(menu, layout, *items, next, previous, top, last);
        if (!last) return false;
        // Null for the first page and set from here on, so only later pages get a previous button.
        previous = menu.GetPreviousButton();
        placed += perPage;
    }
    const std::uint32_t rest = count - placed;
    // The last page needs a layout of its own, because its button count can be smaller than
    // perPage.
    ButtonInformationSet lastLayout(rest, m_creator);
    std::unique_ptr<LinkedGlyphInformationSet> items = m_creator.CreateLinkedGlyphInformationSet(rest);
    if (!items) return false;
    // Null in place of next: the last page has no page to lead to.
    return AddMenu(menu, lastLayout, *items, nullptr, previous, top, last) != nullptr;
}

std::unique_ptr<MenuAdapter> MenuGroupAdapter::CreateMenuAdapter(const MenuRecord& menu)
{
    auto adapter = std::make_unique<MenuAdapter>(menu, *this);
    // An adapter without a menu is dropped here, so the other MenuAdapter methods can use m_menu
    // without testing it.
    if (!adapter->GetMenu()) return nullptr;
    return adapter;
}

MenuAdapter* MenuGroupAdapter::AddMenu(const MenuRecord& menu, ButtonInformationSet& layout,
                                       LinkedGlyphInformationSet& items, const ButtonRecord* next,
                                       const ButtonRecord* previous, const ButtonRecord* top, MenuAdapter* previousPage)
{
    std::unique_ptr<MenuAdapter> made = CreateMenuAdapter(menu);
    if (!made) return nullptr;
    MenuAdapter* adapter = made.get();
    // The list takes ownership before the page is filled. The raw pointer stays valid, as the move
    // does not relocate the adapter, and it serves as previousPage for the next call.
    m_adapters.push_back(std::move(made));
    adapter->SetTitle(menu);
    adapter->SetButtons(layout, items, next, previous, top, previousPage);
    // Comes after SetButtons, which writes the caption texts into the layout that the sub-picture
    // is built from.
    adapter->SetSubPicture(menu, layout, next, previous, top);
    adapter->UpdateAdjoinButtons();
    return adapter;
}

ILGlyphMenu* MenuGroupAdapter::CreateMenu(const MenuRecord& menu)
{
    if (!m_group) return nullptr;
    return m_group->CreateMenu(menu.GetBackgroundPath(), menu.GetBgmPath(), menu.GetNaviColorIndex(),
                               menu.GetButtonColorIndex());
}

// ---- MenuAdapter ----------------------------------------------------------------

MenuAdapter::MenuAdapter(const MenuRecord& menu, MenuGroupAdapter& group) : m_menu(group.CreateMenu(menu))
{ }

MenuAdapter::~MenuAdapter() = default;

std::uint32_t MenuAdapter::AddButtons(ButtonInformationSet& layout, LinkedGlyphInformationSet& items)
{
    const std::uint32_t count = layout.GetButtonCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        ButtonRecord& record = layout.GetButtonRecord(i);
        // The layout is shared by all full pages, so each page overwrites the captions left by the
        // one before.
        record.SetCaptionText(items.GetCaptionTitle(i));
        std::unique_ptr<Glyph> owned;
        ILGlyphMaterial* thumbnail = items.GetThumbnailGlyph(i);
        // Until the button takes it, the thumbnail is ours to delete.
        owned.reset(dynamic_cast<Glyph*>(thumbnail));
        ILGlyph* link = items.GetLinkedGlyph(i);
        // Ownership passes only when a button was made; otherwise the thumbnail is deleted at the
        // end of this pass and the loop goes on with the next item.
        if (m_menu->CreateButton(record.GetPictureArea(), link, thumbnail, record.GetFrameArea(),
                                 record.GetCaptionArea(), record.GetCaptionRecord().GetBlock()))
            owned.release();
    }
    return count;
}

void MenuAdapter::SetTitle(const MenuRecord& menu)
{
    m_menu->SetMenuTitle(menu.GetTitleCoordinate(), menu.GetTitleRecord().GetBlock());
}

void MenuAdapter::SetButtons(ButtonInformationSet& layout, LinkedGlyphInformationSet& items, const ButtonRecord* next,
                             const ButtonRecord* previous, const ButtonRecord* top, MenuAdapter* previousPage)
{
    AddButtons(layout, items);
    // Created with a null target because the following page does not exist yet; that page fills it
    // in through LinkNextMenu.
    if (next)
        m_menu->CreateNextPageButton(next->GetPictureArea(), nullptr, next->GetFrameArea(), next->GetCaptionArea(),
                                     next->GetCaptionRecord().GetBlock());
    if (previous)
        m_menu->CreatePreviousPageButton(previous->GetPictureArea(), previousPage ? previousPage->GetMenu() : nullptr,
                                         previous->GetFrameArea(), previous->GetCaptionArea(),
                                         previous->GetCaptionRecord().GetBlock());
    // The top menu group does not exist yet; it is linked when it is built.
    if (top)
        m_menu->CreateReturnButton(top->GetPictureArea(), nullptr, top->GetFrameArea(), top->GetCaptionArea(),
                                   top->GetCaptionRecord().GetBlock());
    // Done from the later page, the first moment at which both menus exist.
    if (previousPage) previousPage->LinkNextMenu(*this);
}

void MenuAdapter::SetSubPicture(const MenuRecord& menu, ButtonInformationSet& layout, const ButtonRecord* next,
                                const ButtonRecord* previous, const ButtonRecord* top)
{
    SubPictureSynthesizer synthesizer(menu, layout, next, previous, top);
    std::unique_ptr<SubPicture> subPicture(synthesizer.GetSubPicture());
    m_menu->AttachSubPicture(subPicture.get());
    // Given up only after the attach call has returned, so an exception from it still deletes the
    // sub-picture.
    subPicture.release();
}

void MenuAdapter::LinkNextMenu(MenuAdapter& following)
{
    m_menu->SetNextPage(following.GetMenu());
}

void MenuAdapter::UpdateAdjoinButtons()
{
    m_menu->UpdateAdjoinButtons();
}

} // namespace Varnis
