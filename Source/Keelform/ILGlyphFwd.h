#pragma once
// The exported interfaces of the disc model. Each is defined in its own
// header of the same name (ILGlyphCut.h, ...) by the glyph kind that
// implements it; code that only passes them around needs no more than this.
namespace Varnis {

class ILGlyph;
class ILGlyphVisitor;
class ILGlyphComposite;
class ILSelectedGlyphList;
class ILPlayable;
class ILDvdmlTagMixin;
class ILCommandTag;
class ILButtonInformation;

// Kinds a visitor tells apart.
class ILGlyphDvd;
class ILGlyphMenuGroup;
class ILGlyphMenu;
class ILGlyphButton;
class ILGlyphEffectText;
class ILGlyphPicture;
class ILGlyphStill;
class ILGlyphStillList;
class ILGlyphCut;
class ILGlyphCutList;
class ILGlyphMovie;
class ILGlyphVideo;
class ILGlyphAudio;
class ILGlyphSlideShow;

// Further interfaces of the model.
class ILGlyphMaterial;
class ILGlyphBgm;
class ILSubPicture;
class ILDvdStructManager;

} // namespace Varnis
