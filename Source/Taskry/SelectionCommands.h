#pragma once
// The two queries every package offers through its controller. Both are
// accessor commands: they answer their result and report to nobody.
#include "ILCommand.h"
#include "Base/WinTypes.h"

namespace Varnis {
class ILDvdStructManager;
class ILGlyph;
class ILGlyphComposite;
} // namespace Varnis

// Selects the glyph of the subtree under the point; answers it, or null.
class CommandSelectGlyph : public ILAccessorCommand {
public:
    CommandSelectGlyph(ILCommandObservable& observable, Varnis::ILDvdStructManager& structure, Varnis::ILGlyph* glyph,
                       const POINT& point);
    ~CommandSelectGlyph() override;

    void* executeProcess() override;

private:
    Varnis::ILDvdStructManager& structure;
    Varnis::ILGlyph* glyph;
    POINT point;
};

// Answers the composite's list of selected glyphs.
class CommandGetSelectedGlyphList : public ILAccessorCommand {
public:
    CommandGetSelectedGlyphList(ILCommandObservable& observable, Varnis::ILGlyphComposite* composite);
    ~CommandGetSelectedGlyphList() override;

    void* executeProcess() override;

private:
    Varnis::ILGlyphComposite* composite;
};
