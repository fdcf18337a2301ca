#pragma once
// The editable content of one menu page: the title, the buttons, the
// navigation buttons and, as its own children, the free texts. It decides
// what pointing can select (title, then buttons), the order visitors see
// the parts in, and what counts as a modified page.
#include <cstdint>

#include "GlyphButton.h"
#include "GlyphComposite.h"
#include "GlyphNaviButtonGroup.h"
#include "MenuPageParts.h"

namespace Varnis {

class GlyphEffectText;
class ILTextProperty;

class KEELFORM_API GlyphSelectingRoot : public GlyphComposite, public PageButtonKeeper {
public:
    GlyphSelectingRoot(int buttonColorIndex, int naviButtonColorIndex);
    ~GlyphSelectingRoot() override;

    // Replaces every title text by this one.
    void SetTitle(GlyphEffectText* text);
    // Null when the child there is not a text; the composite's
    // ArrayIndexOutOfBoundsException past the end.
    GlyphEffectText* GetTitleText(std::uint32_t index) const;
    GlyphComposite& GetTitle() { return m_title; }

    void AddButton(GlyphButton* button) { m_buttons.AddButton(button); }
    GlyphButton* GetButtonAt(std::uint32_t index) const { return m_buttons.GetButtonAt(index); }
    std::uint32_t GetButtonCount() const { return m_buttons.GetChildCount(); }
    bool HasCutJump() const { return m_buttons.HasCutJump(); }
    bool ApplyCaptionProperty(const ILTextProperty& property) { return m_buttons.ApplyCaptionProperty(property); }
    int GetButtonColorIndex() const { return m_buttons.GetButtonColorIndex(); }
    int GetNaviButtonColorIndex() const { return m_navigation.GetButtonColorIndex(); }

    void SetPreviousPageButton(GlyphButton* button) { m_navigation.SetPreviousPageButton(button); }
    void SetNextPageButton(GlyphButton* button) { m_navigation.SetNextPageButton(button); }
    void SetReturnButton(GlyphButton* button) { m_navigation.SetReturnButton(button); }
    GlyphButton* GetPreviousPageButton() const { return m_navigation.GetPreviousPageButton(); }
    GlyphButton* GetNextPageButton() const { return m_navigation.GetNextPageButton(); }
    GlyphButton* GetReturnButton() const { return m_navigation.GetReturnButton(); }
    void SetNextPageTarget(Glyph* menu) { m_navigation.SetNextPageTarget(menu); }
    void SetReturnTarget(Glyph* group) { m_navigation.SetReturnTarget(group); }
    void ForgetButton(const GlyphButton* gone) override;

    // ILGlyph: title, buttons, navigation, then the free texts.
    void Accept(ILGlyphVisitor& visitor) override;
    // Glyph
    Glyph* SelectAt(const POINT& point) override;
    void DeselectAll() override;
    void CollectSelected(SelectedGlyphList& list) override;
    // The free texts' own flags do not count.
    bool IsModified() const override;
    void ClearModified() override;

private:
    GlyphComposite m_title;
    GlyphButtonGroup m_buttons;
    GlyphNaviButtonGroup m_navigation;
};

} // namespace Varnis
