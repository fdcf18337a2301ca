#pragma once
// The glyph that owns an ordered list of child glyphs; every glyph class of
// the model that has children derives from it. A plain composite has no
// visitor kind of its own and only passes visitors on to its children.
#include <cstdint>
#include <list>
#include <vector>

#include "Glyph.h"
#include "ILGlyphComposite.h"

namespace Varnis {

class SelectedGlyphList;

class KEELFORM_API GlyphComposite : public virtual Glyph, public virtual ILGlyphComposite {
public:
    GlyphComposite();
    // Deletes every child, first to last, then the selected list.
    ~GlyphComposite() override;

    // ILGlyph
    void Accept(ILGlyphVisitor& visitor) override;

    // ILGlyphComposite
    void SetFlag(bool flag) override;
    bool GetFlag() const override;
    std::uint32_t GetChildCount() const override;
    void ResetChildIterator() override;
    ILGlyph* GetNextChild() override;
    void AddFirstChild(ILGlyph* child) override;
    void AddLastChild(ILGlyph* child) override;
    void InsertChild(ILGlyph* child, std::uint32_t index) override;
    std::int32_t DeleteChildAt(std::uint32_t index) override;
    std::int32_t DeleteChild(ILGlyph* child) override;
    void DetachChild(ILGlyph* child) override;
    std::int32_t GetChildIndex(ILGlyph* child) const override;
    ILGlyph* GetChildAt(std::uint32_t index) const override;
    ILSelectedGlyphList* GetSelectedGlyphList() override;

    // Glyph
    std::uint32_t GetKind() const override;
    // The union of the children's bounding rectangles; the composite's own
    // position and size do not take part.
    void GetBoundingRect(RECT& rect) override;
    void UpdateCoordinates(bool force) override;
    // The last child hit wins: children drawn later lie on top.
    Glyph* SelectAt(const POINT& point) override;
    void DeselectAll() override;
    void CollectSelected(SelectedGlyphList& list) override;
    bool IsModified() const override;
    void ClearModified() override;

    // Throws ArrayIndexOutOfBoundsException for an index at or past the count.
    Glyph* GetChildGlyph(std::uint32_t index) const;
    // Deletes every child; counts as an edit only when there were children.
    void DeleteAllChildren();
    std::int32_t GetChildIndex(Glyph* child) const;
    SelectedGlyphList* GetSelectedList() const { return m_selectedList; }
    // The composite owns the list it is given; the previous one is not
    // deleted here, the caller takes it back.
    void SetSelectedList(SelectedGlyphList* list) { m_selectedList = list; }

protected:
    // The children in their order, for walks that would otherwise step
    // through the list from its start for every index.
    const std::list<Glyph*>& Children() const { return m_children; }
    // Puts the children (exactly the ones held) into the given order,
    // without touching their parent links or modified flags.
    void ReorderChildren(const std::vector<Glyph*>& order);
    // Empties the composite as DeleteAllChildren does, but hands the
    // children, detached from it, to the caller, who deletes them.
    std::vector<Glyph*> TakeAllChildren();

private:
    using ChildList = std::list<Glyph*>;

    void Adopt(Glyph* child);
    ChildList::iterator Erase(ChildList::iterator position);

    ChildList m_children; // owned
    ChildList::iterator m_cursor;
    bool m_flag = false;
    SelectedGlyphList* m_selectedList; // owned
};

} // namespace Varnis
