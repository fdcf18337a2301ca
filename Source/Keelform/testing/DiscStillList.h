#pragma once
// A still list for the tests and benches of stills and slide shows: content
// 720 wide in an NTSC or PAL frame, normal or wide, and nothing to encode
// when asked.
#include "Keelform/StillGlyphs.h"

namespace Varnis {

class DiscStillList : public GlyphStillList {
public:
    SIZE GetContentAspectRatio() const override { return SIZE{720, pal ? 576 : 480}; }
    int GetContentAspect() const override { return wide ? 1 : 0; }
    int GetMenuAspect() const override { return 0; }
    FileConversionTask* EncodeToMpeg() override { return nullptr; }
    bool pal = false;
    bool wide = false;
};

} // namespace Varnis
