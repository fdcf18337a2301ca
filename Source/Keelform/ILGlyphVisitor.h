#pragma once
// Walks the disc model depth-first in document order: each glyph's Visit
// comes before anything of its subtree, its Leave after all of it. Every
// operation does nothing here, so a visitor overrides only the kinds it
// cares about.
#include "ILGlyphFwd.h"
#include "KeelformExport.h"

namespace Varnis {

class KEELFORM_API ILGlyphVisitor {
public:
    virtual void VisitDvd(ILGlyphDvd*) { }
    virtual void LeaveDvd(ILGlyphDvd*) { }
    virtual void VisitMenuGroup(ILGlyphMenuGroup*) { }
    virtual void LeaveMenuGroup(ILGlyphMenuGroup*) { }
    virtual void VisitMenu(ILGlyphMenu*) { }
    virtual void LeaveMenu(ILGlyphMenu*) { }
    virtual void VisitButton(ILGlyphButton*) { }
    virtual void LeaveButton(ILGlyphButton*) { }
    virtual void VisitEffectText(ILGlyphEffectText*) { }
    virtual void LeaveEffectText(ILGlyphEffectText*) { }
    virtual void VisitPicture(ILGlyphPicture*) { }
    virtual void LeavePicture(ILGlyphPicture*) { }
    virtual void VisitStill(ILGlyphStill*) { }
    virtual void LeaveStill(ILGlyphStill*) { }
    virtual void VisitStillList(ILGlyphStillList*) { }
    virtual void LeaveStillList(ILGlyphStillList*) { }
    virtual void VisitCut(ILGlyphCut*) { }
    virtual void LeaveCut(ILGlyphCut*) { }
    virtual void VisitCutList(ILGlyphCutList*) { }
    virtual void LeaveCutList(ILGlyphCutList*) { }
    virtual void VisitMovie(ILGlyphMovie*) { }
    virtual void LeaveMovie(ILGlyphMovie*) { }
    virtual void VisitVideo(ILGlyphVideo*) { }
    virtual void LeaveVideo(ILGlyphVideo*) { }
    virtual void VisitAudio(ILGlyphAudio*) { }
    virtual void LeaveAudio(ILGlyphAudio*) { }
    virtual void VisitSlideShow(ILGlyphSlideShow*) { }
    virtual void LeaveSlideShow(ILGlyphSlideShow*) { }
    virtual ~ILGlyphVisitor() = default;
};

} // namespace Varnis
