#pragma once
// What every package sees of any node of the disc model: a rectangle placed
// by its centre and turned about it, a selected flag, a parent, a hit test,
// and Accept for visitors. Only the model deletes glyphs.
#include "ILGlyphFwd.h"
#include "KeelformExport.h"
#include "Base/WinTypes.h"

namespace Varnis {

class KEELFORM_API ILGlyph {
public:
    virtual void Accept(ILGlyphVisitor& visitor) = 0;
    // Coordinate setters change geometry only: they neither mark the project
    // modified nor notify anyone.
    virtual void SetPositionX(int x) = 0;
    virtual void SetPositionY(int y) = 0;
    virtual void SetWidth(int width) = 0;
    virtual void SetHeight(int height) = 0;
    virtual void SetAngle(int angle) = 0; // tenths of a degree
    virtual void SetSelected(bool selected) = 0;
    virtual ILGlyph* GetParent() const = 0;
    virtual int GetPositionX() const = 0; // centre
    virtual int GetPositionY() const = 0; // centre
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetAngle() const = 0;
    virtual bool IsSelected() const = 0;
    // Left and top edges are inside, right and bottom edges are not,
    // measured in the glyph's unrotated frame.
    virtual bool IsInside(const POINT& point) = 0;

protected:
    virtual ~ILGlyph() = default;
};

} // namespace Varnis
