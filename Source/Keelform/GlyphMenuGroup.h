#pragma once
// A menu group (see ILGlyphMenuGroup) and the category that holds the groups
// of one kind. The disc root keeps three categories and asks them for
// running indexes over their pages and intro movies.
#include <cstdint>

#include "DvdmlTagMixin.h"
#include "GlyphComposite.h"
#include "ILGlyphMenuGroup.h"
#include "MenuPageParts.h"

namespace Varnis {

class GlyphAttack;
class GlyphMenu;

class KEELFORM_API GlyphMenuGroup : public GlyphComposite,
                                    public DvdmlTagMixin,
                                    public MenuGroupColours,
                                    public virtual ILGlyphMenuGroup {
public:
    GlyphMenuGroup(const LString& type, const MenuGroupColorRecord& colors);
    ~GlyphMenuGroup() override;

    // ILGlyph: group, its pages, end of group; the intro is not visited.
    void Accept(ILGlyphVisitor& visitor) override;

    // ILGlyphMenuGroup
    std::uint32_t GetColorMap(std::uint32_t index) override;
    void SetAttack(const LString& moviePath, const LString& musicPath) override;
    ILGlyphMenu* CreateMenu(const LString& backgroundPath, const LString& musicPath, int naviColorIndex,
                            int buttonColorIndex) override;
    ILGlyphAttack* GetAttack() override;
    std::uint32_t GetActiveMenuIndex() override;
    ILGlyphMenu* GetActiveMenu() override;
    ILGlyphMenu* SetActiveMenuIndex(std::uint32_t index) override;
    bool ApplyButtonCaptionProperty(const ILTextProperty& property) override;
    ILGlyphEffectText* CreateMenuText(int x, int y, int width, int height, const TextPropertyRecord& record) override;
    ILGlyphMaterial* CreateMenuBackGroundMaterial(int x, int y, int width, int height, const LFile& file) override;
    ILGlyphButton* CreateButton(int x, int y, int width, int height, const LFile& thumbnail, int textX, int textY,
                                int textWidth, int textHeight, const TextPropertyRecord& record,
                                ILGlyph* target) override;
    void SetActiveBgmPath(const LString& path) override;
    ILGlyphMenu* SetButtonSelectedColor(std::uint32_t value) override;
    void SetUseBgm(bool use) override;
    bool IsUseBgm() override;
    const LString& GetType() override;

    // 3 sets of 16 values, one after the other.
    const std::uint32_t* GetButtonColorInformation() const override { return &m_buttonColorInformation[0][0]; }
    const std::uint32_t* GetSubPictureColorInformation() const override { return m_subPictureColorInformation; }
    // The return button of every page jumps to the group.
    void SetReturnTarget(GlyphMenuGroup* group);
    std::uint32_t CountPagesWithBgm() const;
    bool HasAttack() const;
    bool HasAttackMusic() const;
    GlyphAttack* GetGlyphAttack() const { return m_attack; }
    // The page at the index, or null when that child is not a page.
    GlyphMenu* GetMenuAt(std::uint32_t index) const;

private:
    GlyphMenu* activeMenu() const;

    const LString m_type;
    std::uint32_t m_colorMap[16];
    std::uint32_t m_buttonColorInformation[3][16];
    std::uint32_t m_subPictureColorInformation[8];
    GlyphAttack* m_attack = nullptr; // owned
    std::uint32_t m_activeMenuIndex = 0;
    bool m_useBgm = true;
};

class KEELFORM_API GlyphMenuGroupCategory : public GlyphComposite {
public:
    GlyphMenuGroupCategory() = default;
    ~GlyphMenuGroupCategory() override;

    GlyphMenuGroup* GetGroupAt(std::uint32_t index) const;
    void SetReturnTarget(GlyphMenuGroup* group);
    std::uint32_t CountPagesWithBgm() const;
    std::uint32_t CountAttacks() const;
    std::uint32_t CountAttackMusic() const;
    // The pages of all groups, the first group's first.
    std::uint32_t CountMenus() const;
    // Pages numbered across the groups; NoSuchElementException
    // "GlyphMenuGroupCategory::GetMenuAt" past the last.
    GlyphMenu* GetMenuAt(std::uint32_t index) const;
    // The index-th intro among the groups that have one;
    // NoSuchElementException "GlyphMenuGroupCategory::GetAttackMovieAt"
    // past the last.
    GlyphAttack* GetAttackMovieAt(std::uint32_t index) const;
};

} // namespace Varnis
