#pragma once
// One menu group of the model put together from the theme: the group
// adapter makes the group and splits its items over pages of the theme's
// page size; the page adapter fills one page (title, buttons, navigation
// buttons, links, highlight sub-picture, arrow-key neighbours).
#include <cstdint>
#include <memory>
#include <vector>

#include "StylesteadExport.h"

namespace Varnis {

class ButtonInformationSet;
class ButtonRecord;
class ILGlyphMenu;
class ILGlyphMenuGroup;
class LinkedGlyphInformationSet;
class MenuAdapter;
class MenuGroupRecord;
class MenuRecord;
class MenuThemeReader;

class STYLESTEAD_API MenuGroupAdapter {
public:
    // Makes the group through the creator; with motion, gives it the
    // theme's intro movie and music.
    MenuGroupAdapter(const MenuGroupRecord& record, bool motion, MenuThemeReader& creator);
    MenuGroupAdapter(const MenuGroupAdapter&) = delete;
    MenuGroupAdapter& operator=(const MenuGroupAdapter&) = delete;
    virtual ~MenuGroupAdapter();

    // Pages of the record's page size, the last one taking the rest (one
    // page without item buttons for no items). False when a page cannot be
    // made, and for items with a page size of 0; pages made stay.
    virtual bool AddMenus(MenuRecord& menu, std::uint32_t count);
    // Null when the group cannot make the page.
    virtual std::unique_ptr<MenuAdapter> CreateMenuAdapter(const MenuRecord& menu);
    // The new page's adapter, or null when the page cannot be made. The
    // navigation records are null for buttons the page does not get.
    MenuAdapter* AddMenu(const MenuRecord& menu, ButtonInformationSet& layout, LinkedGlyphInformationSet& items,
                         const ButtonRecord* next, const ButtonRecord* previous, const ButtonRecord* top,
                         MenuAdapter* previousPage);
    // A new page of the group with the record's background and music.
    ILGlyphMenu* CreateMenu(const MenuRecord& menu);
    ILGlyphMenuGroup* GetMenuGroup() const { return m_group; }
    std::uint32_t GetMenuAdapterCount() const { return static_cast<std::uint32_t>(m_adapters.size()); }

protected:
    MenuThemeReader& m_creator;

private:
    ILGlyphMenuGroup* m_group = nullptr; // the model's
    std::vector<std::unique_ptr<MenuAdapter>> m_adapters;
};

class STYLESTEAD_API MenuAdapter {
public:
    MenuAdapter(const MenuRecord& menu, MenuGroupAdapter& group);
    MenuAdapter(const MenuAdapter&) = delete;
    MenuAdapter& operator=(const MenuAdapter&) = delete;
    virtual ~MenuAdapter();

    // The item buttons; answers how many were placed.
    virtual std::uint32_t AddButtons(ButtonInformationSet& layout, LinkedGlyphInformationSet& items);
    void SetTitle(const MenuRecord& menu);
    void SetButtons(ButtonInformationSet& layout, LinkedGlyphInformationSet& items, const ButtonRecord* next,
                    const ButtonRecord* previous, const ButtonRecord* top, MenuAdapter* previousPage);
    void SetSubPicture(const MenuRecord& menu, ButtonInformationSet& layout, const ButtonRecord* next,
                       const ButtonRecord* previous, const ButtonRecord* top);
    // This page's next-page button leads to the following page.
    void LinkNextMenu(MenuAdapter& following);
    void UpdateAdjoinButtons();
    // Null when the group could not make the page.
    ILGlyphMenu* GetMenu() const { return m_menu; }

protected:
    ILGlyphMenu* m_menu; // the model's
};

} // namespace Varnis
