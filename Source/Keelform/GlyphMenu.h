#pragma once
// One menu page (see ILGlyphMenu) and the model's own sub-picture. The
// page's content hangs under its selecting root and its background field;
// its own child list stays empty.
#include <cstdint>

#include "Convertible.h"
#include "DvdmlTagMixin.h"
#include "GlyphComposite.h"
#include "GlyphSelectingRoot.h"
#include "ILGlyphMenu.h"
#include "ILSubPicture.h"
#include "MenuPageParts.h"

namespace Varnis {

class FileWithSegment;
class GlyphBgm;
class GlyphDvd;
class GlyphEffectText;
class GlyphMaterial;
class GlyphMenuGroup;

class KEELFORM_API SubPicture : public ILSubPicture {
public:
    SubPicture(const RECT& rect, const LString& path) : m_rect(rect), m_path(path) { }
    const LString& GetPath() const override { return m_path; }
    const RECT& GetRect() const override { return m_rect; }

private:
    const RECT m_rect;
    const LString m_path;
};

class KEELFORM_API GlyphMenu : public GlyphComposite,
                               public Convertible,
                               public DvdmlTagMixin,
                               public MenuImageHolder,
                               public virtual ILGlyphMenu {
public:
    // The selecting root is made with (buttonColorIndex, naviColorIndex).
    GlyphMenu(int naviColorIndex, int buttonColorIndex);
    ~GlyphMenu() override;

    // ILGlyph: menu, background, selecting root, end of menu.
    void Accept(ILGlyphVisitor& visitor) override;
    // ILGlyphComposite: the selection of the page's content.
    ILSelectedGlyphList* GetSelectedGlyphList() override;
    // Glyph
    Glyph* SelectAt(const POINT& point) override;
    bool IsModified() const override;
    void ClearModified() override;

    // ILGlyphMenu
    ILGlyphComposite* GetSelectingRoot() override;
    ILGlyphBgm* GetBgm() override;
    const LString& GetMenuSubPicturePath() override;
    std::uint32_t GetButtonSelectedColor() override;
    bool ApplyButtonCaptionProperty(const ILTextProperty& property) override;
    ILGlyphDvd* GetDvdOwnMe() override;
    bool IsMotionMenu() override;
    const LFile* SetMenuImage(const LFile& file, std::uint32_t duration) override;
    void PrepackageMenuImage() override;
    bool HasMenuImage() override;
    const LFile& GetMenuImageFile() override;
    std::uint32_t GetMenuImageDuration() override;
    void GetSubPictureRect(RECT& rect) override;
    std::uint32_t GetButtonCount() override;
    ILGlyphButton* GetButton(std::uint32_t index) override;
    const std::uint32_t* GetButtonColorInformation() override;
    void SetMenuTitle(const LGlyphCoordinate& coordinate, const TextPropertyRecord& record) override;
    ILGlyphButton* CreateButtonFromFile(const LGlyphCoordinate& coordinate, ILGlyph* target, const LString& path,
                                        const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                        const TextPropertyRecord& record) override;
    ILGlyphButton* CreateButton(const LGlyphCoordinate& coordinate, ILGlyph* target, ILGlyphMaterial* material,
                                const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                const TextPropertyRecord& record) override;
    ILGlyphButton* CreatePreviousPageButton(const LGlyphCoordinate& coordinate, ILGlyph* target,
                                            const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                            const TextPropertyRecord& record) override;
    ILGlyphButton* CreateNextPageButton(const LGlyphCoordinate& coordinate, ILGlyph* target,
                                        const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                        const TextPropertyRecord& record) override;
    ILGlyphButton* CreateReturnButton(const LGlyphCoordinate& coordinate, ILGlyph* target,
                                      const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                      const TextPropertyRecord& record) override;
    void SetNextPage(ILGlyphMenu* menu) override;
    int GetButtonColorIndex() override;
    int GetNaviButtonColorIndex() override;
    ILGlyphButton* GetPreviousPageButton() override;
    ILGlyphButton* GetNextPageButton() override;
    ILGlyphButton* GetReturnButton() override;
    void UpdateAdjoinButtons() override;
    const std::uint32_t* GetSubPictureColorInformation() override;
    void SetSubPicture(const RECT& rect, const LString& path) override;
    void AttachSubPicture(ILSubPicture* subPicture) override;
    bool ConvertBgmMediaData() override;
    void SetActiveBgmPath(const LString& path) override;
    ILGlyphEffectText* GetMenuTitle() override;
    const LString& GetActiveBgmPath() override;
    const LString& GetDefaultBgmPath() override;
    void SetDefaultBgmPath(const LString& path) override;

    // A button of the page, not yet attached; null (nothing made) for a
    // record that makes no caption. The material, when given, is placed
    // at the coordinate and becomes the thumbnail. OutOfMemoryException
    // "GlyphMenu::createButton" when the button cannot be allocated.
    GlyphButton* createButton(const LGlyphCoordinate& coordinate, Glyph* target, GlyphMaterial* material,
                              const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                              const TextPropertyRecord& record);
    // The colours of the group the page is in; NoSuchElementException
    // "GlyphMenu::getMenuGroupOwnMe" outside a group.
    const MenuGroupColours* getMenuGroupOwnMe() const;
    // Forgets the rendered image (logged); nothing when there is none.
    void DestroyMenuImage() override;
    // The page takes the material (null allowed); an edit.
    void SetBackground(GlyphMaterial* material);
    GlyphMaterial* GetBackground() const { return m_background; }
    void AddMenuText(GlyphEffectText* text);
    void AddButton(GlyphButton* button);
    void SetButtonSelectedColor(std::uint32_t value) { m_buttonSelectedColor = value; }
    // The group the page's return button leads to.
    void SetReturnTarget(Glyph* group);
    bool HasActiveBgmPath() const { return !m_activeBgmPath.IsEmpty(); }
    GlyphSelectingRoot& GetRoot() { return *m_selectingRoot; }

private:
    void edited();
    GlyphButton* createNavigationButton(const LGlyphCoordinate& coordinate, ILGlyph* target,
                                        const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                        const TextPropertyRecord& record);

    GlyphSelectingRoot* m_selectingRoot; // owned
    GlyphMaterial* m_background = nullptr; // owned
    LString m_activeBgmPath;
    GlyphBgm* m_bgm = nullptr; // owned
    LString m_defaultBgmPath;
    std::uint32_t m_buttonSelectedColor = 0;
    FileWithSegment* m_menuImage = nullptr; // owned
    std::uint32_t m_menuImageDuration = 0;
    ILSubPicture* m_subPicture = nullptr; // owned
};

// Default menu image durations, in milliseconds.
inline constexpr std::uint32_t MENU_IMAGE_DURATION_NTSC = 15033;
inline constexpr std::uint32_t MENU_IMAGE_DURATION_PAL = 15040;

} // namespace Varnis
