#pragma once
// Decides, cut by cut in story-board order, which cuts begin a super
// chapter (a chapter of the disc that groups the cuts after it).
#include "ILGlyphFwd.h"
#include "KeelformExport.h"

namespace Varnis {

class KEELFORM_API ISuperChapterStrategy {
public:
    virtual ~ISuperChapterStrategy() = default;
    // first: the cut is the first of the list.
    virtual bool IsNewSuperChapter(ILGlyphCut* cut, bool first) = 0;
};

} // namespace Varnis
