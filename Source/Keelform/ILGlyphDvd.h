#pragma once
// The root of a project's disc description: the disc-wide settings and the
// menus, kept as three categories of menu groups (top, chapter, still).
// Running indexes over menus and intro movies go through the categories in
// the order top, chapter, still. Setters that edit set the modified flag
// only when the value changes.
#include <cstdint>

#include "ILGlyphComposite.h"
#include "ILGlyphMenuGroup.h"
#include "Utility/LFile.h"
#include "Base/WinTypes.h"

namespace Varnis {

class ILGlyphAttack;
class LPairFileList;

struct DvdDiscParameters {
    std::uint32_t videoBitRate; // bits per second
    std::uint32_t reserved; // carried only
    std::uint32_t capacity; // MB
};

class KEELFORM_API ILGlyphDvd : public virtual ILGlyphComposite {
public:
    virtual std::uint32_t GetMenuCount() = 0;
    virtual std::uint32_t CountPagesWithBgm() = 0;
    // NoSuchElementException "GlyphDvd::GetMenuAt" past the last menu.
    virtual ILGlyphMenu* GetMenuAt(std::uint32_t index) = 0;
    virtual std::uint32_t CountAttacks() = 0;
    virtual std::uint32_t CountAttackMusic() = 0;
    // NoSuchElementException "GlyphDvd::GetAttackMovieAt" past the last.
    virtual ILGlyphAttack* GetAttackMovieAt(std::uint32_t index) = 0;
    virtual std::uint32_t GetChapterMenuGroupCount() = 0;
    virtual std::uint32_t GetStillMenuGroupCount() = 0;
    virtual int GetMenuAspect() const = 0;
    virtual int GetVideoCodec() = 0; // 0 MPEG-1, 1 MPEG-2
    virtual int GetResolution() = 0; // 0: 720 x 480, 1: 720 x 576
    virtual int GetSystemInformation() = 0; // 0 NTSC, 1 PAL
    virtual void SetMenuAspect(int aspect) = 0;
    virtual void SetVideoCodec(int codec) = 0;
    // Also sets the resolution and its size.
    virtual void SetSystemInformation(int system) = 0;
    // OutOfMemoryException "GlyphDvd::Create...MenuGroup" when the group
    // cannot be allocated. A new top group replaces the kept one.
    virtual ILGlyphMenuGroup* CreateTopMenuGroup(const MenuGroupColorRecord& colors) = 0;
    virtual ILGlyphMenuGroup* CreateChapterMenuGroup(const MenuGroupColorRecord& colors) = 0;
    virtual ILGlyphMenuGroup* CreateStillMenuGroup(const MenuGroupColorRecord& colors) = 0;
    virtual ILGlyphMenuGroup* GetTopMenuGroup() = 0;
    // ArrayIndexOutOfBoundsException "GlyphComposite::GetChildGlyph" for a
    // bad index, here and in the active-menu queries.
    virtual ILGlyphMenuGroup* GetChapterMenuGroupAt(std::uint32_t index) = 0;
    virtual ILGlyphMenuGroup* GetStillMenuGroupAt(std::uint32_t index) = 0;
    virtual ILGlyph* GetTopActiveMenu() = 0;
    virtual ILGlyph* GetChapterActiveMenu() = 0;
    virtual ILGlyph* GetStillActiveMenuAt(std::uint32_t index) = 0;
    // The return buttons of the chapter and still menus jump to the group.
    virtual void SetReturnTarget(ILGlyphMenuGroup* group) = 0;
    virtual void SetLanguageCode(int code) = 0;
    virtual int GetLanguageCode() = 0;
    virtual ILGlyph* GetStartGlyph() = 0;
    virtual int GetMenuAspectMode() = 0; // 0 normal, 1 wide
    virtual void SetMenuAspectMode(int mode) = 0;
    virtual const SIZE& GetResolutionSize() = 0;
    virtual DvdDiscParameters& GetDiscParameters() = 0;
    // Empty categories again; the disc-wide settings stay, but the
    // slide-show-button flag is cleared.
    virtual void RecreateMenuGroupCategories() = 0;
    // Whether the top menu built last has a slide-show button; the menu
    // builders set it and read it back when they build again.
    virtual void SetSlideShowButton() = 0;
    virtual bool HasSlideShowButton() = 0;
    // A new jump root; its clip for the disc's TV system.
    virtual LFile* RecreateJumpRoot() = 0;
    virtual bool AreMenuGroupCategoriesInvalid() = 0;
    virtual void InvalidateMenuGroupCategories() = 0;
    virtual void SetTopMenuStart(bool topMenu) = 0;
    virtual bool IsTopMenuStart() = 0;
    // Moves the clips of a reopened project onto the converted files the
    // list names.
    virtual void AcceptMaterialPermutationVisitor(LPairFileList* list) = 0;

protected:
    ~ILGlyphDvd() override = default;
};

} // namespace Varnis
