#pragma once
// The implementation base of every glyph of the disc model: coordinate
// arithmetic with lazily computed corners and bounds, the modified flag, the
// parent link and the aspect questions that climb to the root.
#include <cstdint>

#include "ILGlyph.h"
#include "KeelformExport.h"
#include "Base/WinTypes.h"

namespace Varnis {

class SelectedGlyphList;

// Kind codes: four characters as they lie in memory, read as a
// little-endian 32-bit value.
inline constexpr std::uint32_t GLYPH_KIND_PLAIN = 0;
inline constexpr std::uint32_t GLYPH_KIND_COMPOSITE = 0x504D4367; // "gCMP"
inline constexpr std::uint32_t GLYPH_KIND_EFFECT_TEXT = 0x58544547; // "GETX"

class KEELFORM_API Glyph : public virtual ILGlyph {
public:
    Glyph() = default;
    Glyph(const Glyph&) = delete;
    Glyph& operator=(const Glyph&) = delete;
    // Deleting a glyph never touches its parent; the owner removes it first.
    ~Glyph() override;

    // ILGlyph
    void Accept(ILGlyphVisitor& visitor) override;
    void SetPositionX(int x) override;
    void SetPositionY(int y) override;
    // The left (top) edge lands at centre - size / 2, truncated toward zero,
    // so an odd size puts the extra unit on the right (bottom).
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    void SetAngle(int angle) override;
    void SetSelected(bool selected) override;
    ILGlyph* GetParent() const override;
    int GetPositionX() const override;
    int GetPositionY() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    int GetAngle() const override;
    bool IsSelected() const override;
    bool IsInside(const POINT& point) override;

    virtual std::uint32_t GetKind() const;
    virtual void GetBoundingRect(RECT& rect);
    // Recomputes corners and bounding rectangle when a coordinate changed
    // since the last time, or always when force is set.
    virtual void UpdateCoordinates(bool force);
    // Selects this glyph and returns it when the point hits it; otherwise
    // returns null and leaves the selected flag alone.
    virtual Glyph* SelectAt(const POINT& point);
    virtual void DeselectAll();
    virtual void CollectSelected(SelectedGlyphList& list);
    // Answered by the root of the tree (the disc, or the still list); a
    // glyph without a parent throws NoSuchElementException.
    virtual SIZE GetContentAspectRatio() const;
    virtual int GetContentAspect() const;
    virtual int GetMenuAspect() const;
    virtual void SetModified(bool modified);
    virtual bool IsModified() const;
    virtual void ClearModified();

    void SetParent(Glyph* parent) { m_parent = parent; }
    Glyph* GetParentGlyph() const { return m_parent; }
    void SetCoordinatesDirty(bool dirty) { m_coordinatesDirty = dirty; }

protected:
    // Puts child into a slot this glyph owns: the glyph held before is
    // deleted unless it is the one given, and the one held has this glyph as
    // its parent.
    template <class Child>
    void ReplaceOwnedChild(Child*& slot, Child* child)
    {
        if (child != slot) {
            delete slot;
            slot = child;
        }
        if (slot) slot->SetParent(this);
    }

private:
    int m_centerX = 0;
    int m_centerY = 0;
    int m_angle = 0;
    RECT m_rect{0, 0, 0, 0}; // unrotated
    RECT m_boundingRect{0, 0, 0, 0};
    POINT m_corners[4]{}; // top-left, top-right, bottom-right, bottom-left, rotated
    bool m_selected = false;
    bool m_coordinatesDirty = false;
    Glyph* m_parent = nullptr; // not owned
    bool m_modified = false;
};

} // namespace Varnis
