#pragma once
// The intro movie of a menu group: a movie that plays when the group opens,
// with optional music of its own. Not a glyph of the tree; never visited.
#include "ILGlyphFwd.h"
#include "KeelformExport.h"

namespace Varnis {

class KEELFORM_API ILGlyphAttack {
public:
    virtual ILGlyphVideo* GetVideo() = 0;
    virtual ILGlyphBgm* GetBgm() = 0;
    // Makes the video once and the music anew, and queues their conversion
    // for the disc. NullPointerException "GlyphAttack::StartConvertingImage"
    // when a music path is set but gives no music.
    virtual void StartConvertingImage() = 0;
    // Aborts what the conversion queue is running for the intro.
    virtual void AbortConvertingImage() = 0;

protected:
    // Owned and deleted as the glyph attack it is, never through this face.
    ~ILGlyphAttack() = default;
};

} // namespace Varnis
