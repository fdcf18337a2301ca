#pragma once
// The previous-page, next-page and return buttons of one menu page. The
// group owns them but is not their parent: their edits never reach the
// page's rendered image, only the group's modified state.
#include "GlyphButton.h"

namespace Varnis {

class KEELFORM_API GlyphNaviButtonGroup : public Glyph, public ButtonColorInfoIndex {
public:
    explicit GlyphNaviButtonGroup(int colorIndex);
    GlyphNaviButtonGroup(const GlyphNaviButtonGroup&) = delete;
    GlyphNaviButtonGroup& operator=(const GlyphNaviButtonGroup&) = delete;
    ~GlyphNaviButtonGroup() override;

    // The group takes the button; a button of the same kind held before is
    // deleted.
    void SetPreviousPageButton(GlyphButton* button);
    void SetNextPageButton(GlyphButton* button);
    void SetReturnButton(GlyphButton* button);
    GlyphButton* GetPreviousPageButton() const { return m_previousPage; }
    GlyphButton* GetNextPageButton() const { return m_nextPage; }
    GlyphButton* GetReturnButton() const { return m_return; }
    // Nothing happens while the button is missing.
    void SetNextPageTarget(Glyph* menu);
    void SetReturnTarget(Glyph* group);
    // Each navigation button lets go of the given one (GlyphButton::ForgetButton).
    void ForgetButton(const GlyphButton* gone);

    // ILGlyph: next-page, previous-page, then return button.
    void Accept(ILGlyphVisitor& visitor) override;
    // Glyph
    bool IsModified() const override;
    void ClearModified() override;

private:
    void replace(GlyphButton*& slot, GlyphButton* button);

    GlyphButton* m_return = nullptr; // owned
    GlyphButton* m_previousPage = nullptr; // owned
    GlyphButton* m_nextPage = nullptr; // owned
};

} // namespace Varnis
