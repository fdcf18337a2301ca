#pragma once
// A menu button (see ILGlyphButton) and the group that holds the buttons of
// one page. A button owns its caption, its thumbnail and its highlight frame;
// its jump target and neighbours are references. Every setter counts as an
// edit of the page that holds the button: the page's rendered image is
// dropped.
#include <cstdint>
#include <memory>
#include <vector>

#include "DvdmlTagMixin.h"
#include "Glyph.h"
#include "GlyphComposite.h"
#include "ILGlyphButton.h"
#include "LGlyphCoordinate.h"

namespace Varnis {

class GlyphEffectText;
class GlyphMaterial;
class ILTextProperty;

class KEELFORM_API GlyphButton : public Glyph, public DvdmlTagMixin, public virtual ILGlyphButton {
public:
    explicit GlyphButton(Glyph* jumpTarget);
    GlyphButton(const GlyphButton&) = delete;
    GlyphButton& operator=(const GlyphButton&) = delete;
    ~GlyphButton() override;

    // ILGlyph: the extent is the union of thumbnail and caption; the
    // button's own rectangle (which the setters still move) is not used.
    void Accept(ILGlyphVisitor& visitor) override;
    int GetPositionX() const override;
    int GetPositionY() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    bool IsInside(const POINT& point) override;

    // Glyph
    void GetBoundingRect(RECT& rect) override;
    bool IsModified() const override;
    void ClearModified() override;

    // ILDvdmlTagMixin: the neighbour records are told every id given, even
    // when the button keeps an earlier one.
    void SetDvdmlId(DvdmlId id) override;
    void AddButtonInformation(ILButtonInformation* information, int direction) override;
    void ClearCommandTags() override;

    // ILGlyphButton
    ILGlyph* GetJumpTarget() override;
    ILGlyphEffectText* GetCaptionText() override;
    ILGlyphButton* GetAdjoinButton(int direction) override;
    bool SetAdjoinButton(int direction, ILGlyph* glyph) override;
    LString& GetButtonString() override;
    LGlyphCoordinate& GetFrameCoordinate() override;

    // The button takes the text (or the material) and deletes the one it
    // held.
    void SetCaptionText(GlyphEffectText* text);
    void SetThumbnail(GlyphMaterial* material);
    void SetJumpTarget(Glyph* target);
    void SetFrameCoordinate(const LGlyphCoordinate& coordinate);
    bool HasFrameCoordinate() const { return m_frame != nullptr; }
    GlyphEffectText* GetCaption() const { return m_caption; }
    GlyphMaterial* GetThumbnail() const { return m_thumbnail; }
    Glyph* GetJumpTargetGlyph() const { return m_jumpTarget; }
    // Neighbours on the given button go back to this button and a jump to it
    // is dropped, so that deleting it leaves nothing dangling here. Not an
    // edit: the deletion itself marks the page.
    void ForgetButton(const GlyphButton* gone);

private:
    void edited();
    RECT extent() const;

    GlyphEffectText* m_caption = nullptr; // owned
    GlyphMaterial* m_thumbnail = nullptr; // owned
    Glyph* m_jumpTarget; // not owned
    GlyphButton* m_adjoin[4]; // not owned; this button for none
    LString m_buttonString;
    LGlyphCoordinate* m_frame = nullptr; // owned
    std::vector<ButtonInformationRecord> m_informationRecords;
};

// The number of the menu highlight's button colour set that applies to the
// buttons of a group.
class KEELFORM_API ButtonColorInfoIndex {
public:
    explicit ButtonColorInfoIndex(int index) : m_colorIndex(index) { }
    int GetButtonColorIndex() const { return m_colorIndex; }

private:
    const int m_colorIndex;
};

// A glyph of the story board's cut kind: such a jump makes a page a motion
// menu.
KEELFORM_API bool IsCutGlyph(const Glyph* glyph);

class KEELFORM_API GlyphButtonGroup : public GlyphComposite, public ButtonColorInfoIndex {
public:
    explicit GlyphButtonGroup(int colorIndex);
    ~GlyphButtonGroup() override;

    void AddButton(GlyphButton* button);
    // Null when the child there is not a button; the composite's
    // ArrayIndexOutOfBoundsException past the end.
    GlyphButton* GetButtonAt(std::uint32_t index) const;
    // A button jumps to a cut of the story board.
    bool HasCutJump() const;
    // True when at least one button had a caption to restyle.
    bool ApplyCaptionProperty(const ILTextProperty& property);
    // Every button of the group lets go of this one (GlyphButton::ForgetButton).
    void ForgetButton(const GlyphButton* gone);

    // ILGlyphComposite: a deleted button is first forgotten by the other
    // buttons of its page, whose neighbours would otherwise dangle.
    std::int32_t DeleteChildAt(std::uint32_t index) override;
    std::int32_t DeleteChild(ILGlyph* child) override;

private:
    void forgetOnPage(Glyph* child);
};

} // namespace Varnis
