#pragma once
// The children of any glyph that has them. The composite owns its children:
// the Delete operations destroy them, DetachChild hands one back to the
// caller. Adding, inserting, deleting and detaching count as edits.
#include <cstdint>

#include "ILGlyph.h"

namespace Varnis {

class KEELFORM_API ILGlyphComposite : public virtual ILGlyph {
public:
    // Counts as an edit only when the value changes.
    virtual void SetFlag(bool flag) = 0;
    virtual bool GetFlag() const = 0;
    virtual std::uint32_t GetChildCount() const = 0;
    virtual void ResetChildIterator() = 0;
    // Null once the cursor has passed the last child, until the next reset.
    virtual ILGlyph* GetNextChild() = 0;
    // A glyph that is a child elsewhere must be detached there first.
    virtual void AddFirstChild(ILGlyph* child) = 0;
    virtual void AddLastChild(ILGlyph* child) = 0;
    // An index at or past the count appends through AddLastChild.
    virtual void InsertChild(ILGlyph* child, std::uint32_t index) = 0;
    // The index of the deleted child, or -1 with nothing changed.
    virtual std::int32_t DeleteChildAt(std::uint32_t index) = 0;
    virtual std::int32_t DeleteChild(ILGlyph* child) = 0;
    // Takes the glyph out without deleting it and clears its parent link.
    virtual void DetachChild(ILGlyph* child) = 0;
    // -1 for null and for a glyph whose parent is not this composite.
    virtual std::int32_t GetChildIndex(ILGlyph* child) const = 0;
    // Throws ArrayIndexOutOfBoundsException for an index at or past the count.
    virtual ILGlyph* GetChildAt(std::uint32_t index) const = 0;
    // Refilled by each call; owned by the composite.
    virtual ILSelectedGlyphList* GetSelectedGlyphList() = 0;

protected:
    ~ILGlyphComposite() override = default;
};

} // namespace Varnis
