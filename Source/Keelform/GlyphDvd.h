#pragma once
#include <vector>
// The disc root (see ILGlyphDvd). Its own child list stays empty: the three
// categories are fields with the root as parent. It answers the aspect
// questions every glyph passes up its parent chain.
#include <atomic>
#include <cstdint>

#include "GlyphComposite.h"
#include "ILGlyphDvd.h"

namespace Varnis {

class GlyphMenuGroup;
class GlyphMenuGroupCategory;
class JumpRoot;

class KEELFORM_API GlyphDvd : public GlyphComposite, public virtual ILGlyphDvd {
public:
    // Takes the TV system, the content aspect and the top-menu start from
    // the settings, and starts unmodified.
    GlyphDvd();
    ~GlyphDvd() override;

    // ILGlyph: disc, then the top, still and chapter categories, end of disc.
    void Accept(ILGlyphVisitor& visitor) override;
    // Glyph
    SIZE GetContentAspectRatio() const override;
    int GetContentAspect() const override;
    int GetMenuAspect() const override;
    void ClearModified() override;

    // ILGlyphDvd
    std::uint32_t GetMenuCount() override;
    std::uint32_t CountPagesWithBgm() override;
    ILGlyphMenu* GetMenuAt(std::uint32_t index) override;
    std::uint32_t CountAttacks() override;
    std::uint32_t CountAttackMusic() override;
    ILGlyphAttack* GetAttackMovieAt(std::uint32_t index) override;
    std::uint32_t GetChapterMenuGroupCount() override;
    std::uint32_t GetStillMenuGroupCount() override;
    int GetVideoCodec() override;
    int GetResolution() override;
    int GetSystemInformation() override;
    void SetMenuAspect(int aspect) override;
    void SetVideoCodec(int codec) override;
    void SetSystemInformation(int system) override;
    ILGlyphMenuGroup* CreateTopMenuGroup(const MenuGroupColorRecord& colors) override;
    ILGlyphMenuGroup* CreateChapterMenuGroup(const MenuGroupColorRecord& colors) override;
    ILGlyphMenuGroup* CreateStillMenuGroup(const MenuGroupColorRecord& colors) override;
    ILGlyphMenuGroup* GetTopMenuGroup() override;
    ILGlyphMenuGroup* GetChapterMenuGroupAt(std::uint32_t index) override;
    ILGlyphMenuGroup* GetStillMenuGroupAt(std::uint32_t index) override;
    ILGlyph* GetTopActiveMenu() override;
    ILGlyph* GetChapterActiveMenu() override;
    ILGlyph* GetStillActiveMenuAt(std::uint32_t index) override;
    void SetReturnTarget(ILGlyphMenuGroup* group) override;
    void SetLanguageCode(int code) override;
    int GetLanguageCode() override;
    ILGlyph* GetStartGlyph() override;
    int GetMenuAspectMode() override;
    void SetMenuAspectMode(int mode) override;
    const SIZE& GetResolutionSize() override;
    DvdDiscParameters& GetDiscParameters() override;
    void RecreateMenuGroupCategories() override;
    void SetSlideShowButton() override;
    bool HasSlideShowButton() override;
    LFile* RecreateJumpRoot() override;
    bool AreMenuGroupCategoriesInvalid() override;
    void InvalidateMenuGroupCategories() override;
    void SetTopMenuStart(bool topMenu) override;
    bool IsTopMenuStart() override;
    void AcceptMaterialPermutationVisitor(LPairFileList* list) override;

    // As RecreateMenuGroupCategories, but the last categories (with their
    // menus) are the caller's to delete, detached from the disc.
    std::vector<Glyph*> TakeMenuGroupCategories();

    // No edit.
    void SetStartGlyph(ILGlyph* glyph) { m_startGlyph = glyph; }
    // The root's own state or any of the three categories' subtrees.
    bool IsTreeModified() const;
    // OutOfMemoryException "GlyphDvd::createAllMenuGroupCategories" with
    // none made when any cannot be allocated.
    void createAllMenuGroupCategories();

private:
    GlyphMenuGroup* createMenuGroup(const char16_t* type, const MenuGroupColorRecord& colors,
                                    GlyphMenuGroupCategory* category, const char* failure);
    void deleteAllMenuGroupCategories();
    bool isInCategories(ILGlyph* glyph) const;

    GlyphMenuGroupCategory* m_topCategory = nullptr; // owned
    GlyphMenuGroupCategory* m_stillCategory = nullptr; // owned
    GlyphMenuGroupCategory* m_chapterCategory = nullptr; // owned
    GlyphMenuGroup* m_topMenuGroup = nullptr; // in the top category
    ILGlyph* m_startGlyph = nullptr; // not owned
    JumpRoot* m_jumpRoot = nullptr; // owned
    // The aspects and the TV system are read by still conversions on their
    // own threads while a project loads or the user changes them.
    std::atomic<int> m_menuAspect{0};
    int m_videoCodec = 1;
    std::atomic<int> m_systemInformation{-1};
    int m_languageCode = 1;
    std::atomic<int> m_contentAspect{0};
    DvdDiscParameters m_discParameters{7620000, 0, 4300};
    bool m_categoriesInvalid = false;
    bool m_slideShowButton = false;
    bool m_topMenuStart = true;
};

} // namespace Varnis
