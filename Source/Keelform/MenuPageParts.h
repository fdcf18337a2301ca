#pragma once
// What the parts of a menu page ask of what holds them, knowing no more of
// it than this: a button group hands a button about to go to the page that
// keeps every button's neighbours (GlyphSelectingRoot), a part that changes
// drops the rendered image of its page (GlyphMenu), and a page reads the
// colours of its group (GlyphMenuGroup).
#include <cstdint>

#include "KeelformExport.h"

namespace Varnis {

class Glyph;
class GlyphButton;

class KEELFORM_API PageButtonKeeper {
public:
    virtual ~PageButtonKeeper() = default;
    // The page's buttons and navigation buttons let go of a button about to
    // be deleted (GlyphButton::ForgetButton).
    virtual void ForgetButton(const GlyphButton* gone) = 0;
};

class KEELFORM_API MenuImageHolder {
public:
    virtual ~MenuImageHolder() = default;
    // Forgets the rendered image; nothing when there is none.
    virtual void DestroyMenuImage() = 0;
};

class KEELFORM_API MenuGroupColours {
public:
    virtual ~MenuGroupColours() = default;
    virtual const std::uint32_t* GetButtonColorInformation() const = 0;
    virtual const std::uint32_t* GetSubPictureColorInformation() const = 0;
};

// Drops the rendered image of the nearest page above the glyph; nothing when
// the glyph is not on a page.
KEELFORM_API void DestroyOwningMenuImage(Glyph* glyph);

} // namespace Varnis
