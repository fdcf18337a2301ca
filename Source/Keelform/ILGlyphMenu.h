#pragma once
// One page of a DVD menu: background, title, free texts, buttons, up to three
// navigation buttons, background music, sub-picture and the rendered menu
// image. The page keeps its rendered image only while its content is
// unchanged: every content edit of the page, its buttons or its texts drops
// it (edits of navigation buttons do not), so HasMenuImage tells the exporter
// which pages to render again.
#include <cstdint>

#include "ILDvdmlTagMixin.h"
#include "ILGlyphComposite.h"
#include "Utility/LFile.h"
#include "LGlyphCoordinate.h"
#include "Utility/LString.h"
#include "TextPropertyRecord.h"
#include "Base/WinTypes.h"

namespace Varnis {

class ILTextProperty;

class KEELFORM_API ILGlyphMenu : public virtual ILGlyphComposite, public virtual ILDvdmlTagMixin {
public:
    // The composite whose own children are the free texts.
    virtual ILGlyphComposite* GetSelectingRoot() = 0;
    virtual ILGlyphBgm* GetBgm() = 0;
    // NullPointerException "GlyphMenu::GetMenuSubPicturePath" without one.
    virtual const LString& GetMenuSubPicturePath() = 0;
    virtual std::uint32_t GetButtonSelectedColor() = 0;
    // True when at least one button had a caption.
    virtual bool ApplyButtonCaptionProperty(const ILTextProperty& property) = 0;
    // NoSuchElementException "GlyphMenu::GetDvdOwnMe" outside a disc.
    virtual ILGlyphDvd* GetDvdOwnMe() = 0;
    // A video background, or a button that jumps to a cut.
    virtual bool IsMotionMenu() = 0;
    // Keeps a copy of the file with the range 0 to duration; no edit.
    virtual const LFile* SetMenuImage(const LFile& file, std::uint32_t duration) = 0;
    // Queues the image's prepackaging; nothing without an image.
    virtual void PrepackageMenuImage() = 0;
    virtual bool HasMenuImage() = 0;
    // IllegalStateException "GlyphMenu::GetMenuImageFile" without one.
    virtual const LFile& GetMenuImageFile() = 0;
    // A duration of 0 is first derived from the disc's TV system: 15033 ms
    // NTSC, 15040 ms PAL; stays 0 when that cannot be had.
    virtual std::uint32_t GetMenuImageDuration() = 0;
    // NullPointerException "GlyphMenu::GetSubPictureRect" without one.
    virtual void GetSubPictureRect(RECT& rect) = 0;
    virtual std::uint32_t GetButtonCount() = 0;
    // ArrayIndexOutOfBoundsException "GlyphMenu::GetButton" past the end.
    virtual ILGlyphButton* GetButton(std::uint32_t index) = 0;
    // The owning group's 3 sets of 16 values, one after the other.
    virtual const std::uint32_t* GetButtonColorInformation() = 0;
    // Records declaring 95 bytes or less make no text: such calls change
    // nothing and the create operations answer null.
    virtual void SetMenuTitle(const LGlyphCoordinate& coordinate, const TextPropertyRecord& record) = 0;
    // target may be null; an empty path, or a file that is no picture or
    // video, gives a button without thumbnail.
    virtual ILGlyphButton* CreateButtonFromFile(const LGlyphCoordinate& coordinate, ILGlyph* target,
                                                const LString& path, const LGlyphCoordinate& frame,
                                                const LGlyphCoordinate& textCoordinate,
                                                const TextPropertyRecord& record) = 0;
    // The page takes the material (a glyph of the model) as thumbnail.
    virtual ILGlyphButton* CreateButton(const LGlyphCoordinate& coordinate, ILGlyph* target, ILGlyphMaterial* material,
                                        const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                        const TextPropertyRecord& record) = 0;
    virtual ILGlyphButton* CreatePreviousPageButton(const LGlyphCoordinate& coordinate, ILGlyph* target,
                                                    const LGlyphCoordinate& frame,
                                                    const LGlyphCoordinate& textCoordinate,
                                                    const TextPropertyRecord& record) = 0;
    virtual ILGlyphButton* CreateNextPageButton(const LGlyphCoordinate& coordinate, ILGlyph* target,
                                                const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                                const TextPropertyRecord& record) = 0;
    virtual ILGlyphButton* CreateReturnButton(const LGlyphCoordinate& coordinate, ILGlyph* target,
                                              const LGlyphCoordinate& frame, const LGlyphCoordinate& textCoordinate,
                                              const TextPropertyRecord& record) = 0;
    // Nothing without a next-page button.
    virtual void SetNextPage(ILGlyphMenu* menu) = 0;
    virtual int GetButtonColorIndex() = 0;
    virtual int GetNaviButtonColorIndex() = 0;
    virtual ILGlyphButton* GetPreviousPageButton() = 0;
    virtual ILGlyphButton* GetNextPageButton() = 0;
    virtual ILGlyphButton* GetReturnButton() = 0;
    // Fills in the arrow-key neighbours still left on the button itself.
    virtual void UpdateAdjoinButtons() = 0;
    // The owning group's 8 values.
    virtual const std::uint32_t* GetSubPictureColorInformation() = 0;
    // No edit.
    virtual void SetSubPicture(const RECT& rect, const LString& path) = 0;
    // The page takes the sub-picture; an edit.
    virtual void AttachSubPicture(ILSubPicture* subPicture) = 0;
    // Remakes the music from the active path; false without one.
    // NullPointerException "GlyphMenu::ConvertBgmMediaData" when the path
    // gives no music.
    virtual bool ConvertBgmMediaData() = 0;
    virtual void SetActiveBgmPath(const LString& path) = 0;
    // ArrayIndexOutOfBoundsException while the page has no title.
    virtual ILGlyphEffectText* GetMenuTitle() = 0;
    virtual const LString& GetActiveBgmPath() = 0;
    virtual const LString& GetDefaultBgmPath() = 0;
    virtual void SetDefaultBgmPath(const LString& path) = 0;

protected:
    ~ILGlyphMenu() override = default;
};

} // namespace Varnis
