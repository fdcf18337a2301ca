#pragma once
// One menu of the disc (the top menu, a chapter menu or a still menu): its
// pages, the sub-picture colours they share, an optional intro movie and the
// page being edited. The producer's editing commands work on that active
// page through the group.
#include <cstdint>

#include "ILDvdmlTagMixin.h"
#include "ILGlyphComposite.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"
#include "TextPropertyRecord.h"

namespace Varnis {

class ILGlyphAttack;
class ILTextProperty;

// The theme's colours of a group, handed on unchanged.
struct MenuGroupColorRecord {
    std::uint32_t colorMap[16] = {};
    std::uint32_t buttonColorInformation[3][16] = {};
    // Colour numbers at the even positions, contrasts at the odd ones.
    std::uint32_t subPictureColorInformation[8] = {};
};

class KEELFORM_API ILGlyphMenuGroup : public virtual ILGlyphComposite, public virtual ILDvdmlTagMixin {
public:
    // ArrayIndexOutOfBoundsException "GlyphMenuGroup::GetColorMap" for 16
    // and above.
    virtual std::uint32_t GetColorMap(std::uint32_t index) = 0;
    // Replaces the intro movie; an empty movie path leaves none.
    virtual void SetAttack(const LString& moviePath, const LString& musicPath) = 0;
    // Appends a new page with the background and music; null when the page
    // cannot be made.
    virtual ILGlyphMenu* CreateMenu(const LString& backgroundPath, const LString& musicPath, int naviColorIndex,
                                    int buttonColorIndex) = 0;
    virtual ILGlyphAttack* GetAttack() = 0;
    virtual std::uint32_t GetActiveMenuIndex() = 0;
    // Null when the child there is not a page; the composite's
    // ArrayIndexOutOfBoundsException past the end. The operations below
    // that work on the active page do the same.
    virtual ILGlyphMenu* GetActiveMenu() = 0;
    // Not checked and no edit; answers the page there.
    virtual ILGlyphMenu* SetActiveMenuIndex(std::uint32_t index) = 0;
    virtual bool ApplyButtonCaptionProperty(const ILTextProperty& property) = 0;
    // A free text of the active page, centred at (x, y).
    virtual ILGlyphEffectText* CreateMenuText(int x, int y, int width, int height,
                                              const TextPropertyRecord& record) = 0;
    // The active page's new background (video, else picture), or null.
    virtual ILGlyphMaterial* CreateMenuBackGroundMaterial(int x, int y, int width, int height, const LFile& file) = 0;
    // A button of the active page, without highlight frame; null when the
    // thumbnail or the caption cannot be made.
    virtual ILGlyphButton* CreateButton(int x, int y, int width, int height, const LFile& thumbnail, int textX,
                                        int textY, int textWidth, int textHeight, const TextPropertyRecord& record,
                                        ILGlyph* target) = 0;
    // On every page.
    virtual void SetActiveBgmPath(const LString& path) = 0;
    virtual ILGlyphMenu* SetButtonSelectedColor(std::uint32_t value) = 0;
    virtual void SetUseBgm(bool use) = 0;
    virtual bool IsUseBgm() = 0;
    // "top", "chapter" or "still".
    virtual const LString& GetType() = 0;

protected:
    ~ILGlyphMenuGroup() override = default;
};

} // namespace Varnis
