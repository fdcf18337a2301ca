#pragma once
// What the menu records and the page adapters ask of the creator of their
// group kind (MenuCreators.h): the theme's parts of that kind and the
// model's group and page items. The creators answer; records and adapters
// know them by no more than this.
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "Base/WinTypes.h"
#include "StylesteadExport.h"
#include "ThemeRecords.h"
#include "Utility/LString.h"

namespace Varnis {

class ILGlyph;
class ILGlyphMaterial;
class ILGlyphMenuGroup;
class MenuGroupRecord;

// The items of one page, in button order. Indices at or past the count throw
// std::out_of_range "invalid vector<T> subscript".
class STYLESTEAD_API LinkedGlyphInformationSet {
public:
    virtual ~LinkedGlyphInformationSet();
    // What the button leads to; null for a missing entry.
    virtual ILGlyph* GetLinkedGlyph(std::uint32_t index) = 0;
    // A new glyph to show inside the button, owned by the caller, or null.
    virtual ILGlyphMaterial* GetThumbnailGlyph(std::uint32_t index) = 0;
    virtual const LString& GetCaptionTitle(std::uint32_t index) = 0;
    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(m_glyphs.size()); }

protected:
    ILGlyph* at(std::uint32_t index) const;
    std::vector<ILGlyph*> m_glyphs; // borrowed
};

class STYLESTEAD_API MenuThemeReader {
public:
    virtual ~MenuThemeReader();

    virtual HRESULT ReadThemeColors(ThemeColorInformation& information) = 0;
    virtual HRESULT ReadMenu(ThemeMenuInformation& menu) = 0;
    virtual HRESULT ReadButtons(std::list<std::unique_ptr<ThemeButtonInformation>>& buttons) = 0;
    virtual HRESULT ReadSubPicture(ThemePicture& picture) = 0;
    virtual ILGlyphMenuGroup* CreateMenuGroup(const MenuGroupRecord& record) = 0;
    // Null when the set cannot be made.
    virtual std::unique_ptr<LinkedGlyphInformationSet> CreateLinkedGlyphInformationSet(std::uint32_t count) = 0;
};

// What the top menu's button captions follow: the items the disc gets.
class STYLESTEAD_API TopMenuItems {
public:
    virtual ~TopMenuItems();

    virtual bool WillCreateMovieTitle() = 0;
    virtual bool WillCreateSlideShow() = 0;
    virtual std::uint32_t GetChapterMenuGroupCount() = 0;
    virtual std::uint32_t GetStillMenuGroupCount() = 0;
};

} // namespace Varnis
