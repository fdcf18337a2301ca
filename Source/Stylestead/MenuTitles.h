#pragma once
// What the user may have changed in the menus, kept while the generator
// throws the old menu groups away and builds new ones: page titles, the
// text properties of titles and captions, each group's music switch and
// music file, and the top menu's button captions by kind of button.
#include <cstdint>
#include <memory>
#include <vector>

#include "Keelform/ILTextProperty.h"
#include "StylesteadExport.h"
#include "Utility/LString.h"

namespace Varnis {

class ILGlyphEffectText;

// A snapshot of an effect text's style, independent of the text after.
// Alignment: left 0, centre 1, right 2; the vertical flags are dropped.
class STYLESTEAD_API MenuTitleProperty : public ILTextProperty {
public:
    explicit MenuTitleProperty(const ILGlyphEffectText& text);
    const char16_t* GetSingleByteFontFace() const override { return m_singleByteFontFace.GetString(); }
    const char16_t* GetMultiByteFontFace() const override { return m_multiByteFontFace.GetString(); }
    int GetFontSize() const override { return m_fontSize; }
    bool IsBold() const override { return m_bold; }
    bool IsItalic() const override { return m_italic; }
    bool IsEdge() const override { return m_edge; }
    bool IsShade() const override { return m_shade; }
    std::uint32_t GetTextColor() const override { return m_textColor; }
    std::uint32_t GetShadeColor() const override { return m_shadeColor; }
    std::uint32_t GetEdgeColor() const override { return m_edgeColor; }
    int GetHorizontalAlign() const override { return m_horizontalAlign; }

private:
    LString m_singleByteFontFace;
    LString m_multiByteFontFace;
    int m_fontSize;
    bool m_bold;
    bool m_italic;
    bool m_edge;
    bool m_shade;
    std::uint32_t m_textColor;
    std::uint32_t m_shadeColor;
    std::uint32_t m_edgeColor;
    int m_horizontalAlign;
};

class STYLESTEAD_API MenuTitle {
public:
    MenuTitle(const ILGlyphEffectText& text, bool withProperties);
    const LString& GetText() const { return m_text; }
    // Null when the properties were not kept.
    const ILTextProperty* GetProperty() const { return m_property.get(); }

private:
    LString m_text;
    std::unique_ptr<ILTextProperty> m_property;
};

// One menu group's saved values.
class STYLESTEAD_API MenuTitleArray {
public:
    void AddTitle(const ILGlyphEffectText& text, bool withProperties);
    // std::out_of_range "invalid vector<T> subscript" past the end.
    const MenuTitle& GetTitle(std::uint32_t index) const;
    std::uint32_t GetTitleCount() const { return static_cast<std::uint32_t>(m_titles.size()); }
    // Replaces a snapshot kept before.
    const ILTextProperty& SetCaptionProperties(const ILGlyphEffectText& caption);
    const ILTextProperty* GetCaptionProperties() const { return m_captionProperty.get(); }
    void SetBgm(bool use, const LString& path);
    bool IsBgm() const { return m_bgm; }
    const LString& GetBgmPath() const { return m_bgmPath; }

private:
    std::vector<std::unique_ptr<MenuTitle>> m_titles;
    std::unique_ptr<ILTextProperty> m_captionProperty;
    bool m_bgm = false;
    LString m_bgmPath;
};

// Saved groups in group order. The current group is the one created or
// selected last; the operations on it throw IllegalStateException
// "MenuTitleSet::<operation>" while there is none.
class STYLESTEAD_API MenuTitleSet {
public:
    MenuTitleSet();
    MenuTitleSet(const MenuTitleSet&) = delete;
    MenuTitleSet& operator=(const MenuTitleSet&) = delete;
    virtual ~MenuTitleSet();

    void CreateGroup();
    void AddTitle(const ILGlyphEffectText& text, bool withProperties);
    void SetGroupBgm(bool use, const LString& path);
    // True when a music path was kept.
    bool GetGroupBgm(bool& use, LString& path) const;
    std::uint32_t GetGroupCount() const { return static_cast<std::uint32_t>(m_groups.size()); }
    // False, leaving no current group, at or past the count.
    bool SelectGroup(std::uint32_t index);
    std::uint32_t GetTitleCount() const;
    const MenuTitle& GetTitleAt(std::uint32_t index) const;
    void KeepCaptionTextProperties(const ILGlyphEffectText& caption);
    const ILTextProperty* GetCaptionTextProperty() const;

private:
    MenuTitleArray& current(const char* operation) const;

    std::vector<std::unique_ptr<MenuTitleArray>> m_groups;
    MenuTitleArray* m_current = nullptr;
};

// The top menu's group with its button captions sorted by kind: movie,
// chapter menus, slide show, still menus, each list taking captions up to
// its limit in that order.
class STYLESTEAD_API TopMenuTitleSet : public MenuTitleSet {
public:
    TopMenuTitleSet();
    ~TopMenuTitleSet() override;
    void SetMovieCaptionLimit(std::uint32_t value);
    void SetChapterCaptionLimit(std::uint32_t count);
    void SetSlideShowCaptionLimit(bool present);
    void SetStillCaptionLimit(std::uint32_t count);
    // Into the first list not yet full; dropped when all are.
    void AddCaption(const LString& text);
    // Null when there is none.
    const LString* GetMovieCaption() const;
    const LString* GetChapterCaption(std::uint32_t index) const;
    const LString* GetSlideShowCaption() const;
    const LString* GetStillCaption(std::uint32_t index) const;

private:
    enum { MOVIE, CHAPTER, SLIDE_SHOW, STILL, KINDS };
    std::int32_t m_limits[KINDS] = {0, 0, 0, 0};
    LStringArray m_captions[KINDS];
};

} // namespace Varnis
