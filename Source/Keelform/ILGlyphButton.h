#pragma once
// A selectable button of a menu page: where it jumps, its caption, its
// highlight frame and its neighbours for the remote control's arrow keys.
// The DVDML generator also numbers it through its tag part.
#include "ILDvdmlTagMixin.h"
#include "ILGlyph.h"
#include "Utility/LString.h"

namespace Varnis {

class LGlyphCoordinate;

// Neighbour directions.
inline constexpr int ADJOIN_UP = 0;
inline constexpr int ADJOIN_DOWN = 1;
inline constexpr int ADJOIN_LEFT = 2;
inline constexpr int ADJOIN_RIGHT = 3;

class KEELFORM_API ILGlyphButton : public virtual ILGlyph, public virtual ILDvdmlTagMixin {
public:
    // Null when the button leads nowhere.
    virtual ILGlyph* GetJumpTarget() = 0;
    virtual ILGlyphEffectText* GetCaptionText() = 0;
    // The button itself when the arrow key leaves the selection where it is;
    // null for a direction outside 0 to 3.
    virtual ILGlyphButton* GetAdjoinButton(int direction) = 0;
    // False, with nothing changed, when the glyph is not a button of the
    // model or the direction is outside 0 to 3.
    virtual bool SetAdjoinButton(int direction, ILGlyph* glyph) = 0;
    // Free for the packages that fill it; the model never reads it.
    virtual LString& GetButtonString() = 0;
    // NoSuchElementException "GlyphButton::GetFrameCoordinate" when none
    // has been set.
    virtual LGlyphCoordinate& GetFrameCoordinate() = 0;

protected:
    ~ILGlyphButton() override = default;
};

} // namespace Varnis
