#pragma once
// Finds the arrow-key neighbours of the buttons of one menu page from the
// centres of their highlight frames. Only directions that still point at
// the button itself are computed; a neighbour set before is kept.
#include <vector>

#include "KeelformExport.h"

namespace Varnis {

class GlyphButton;
class ILGlyphMenu;

class KEELFORM_API AdjoinButton {
public:
    // The squared diagonal of a 720 x 480 frame: nothing this far or farther
    // is ever a neighbour.
    static constexpr int DISTANCE_LIMIT = 720 * 720 + 480 * 480;

    AdjoinButton() = default;
    virtual ~AdjoinButton();

    // The page's buttons in index order, then its previous-page, next-page
    // and return buttons, each when present.
    void CollectButtons(ILGlyphMenu& menu);
    // A button without a highlight frame is left out as a candidate and
    // gets no neighbours.
    void AssignAdjoinButtons();

    const std::vector<GlyphButton*>& GetButtons() const { return m_buttons; }

private:
    void assignFor(GlyphButton& button);

    std::vector<GlyphButton*> m_buttons; // not owned
    GlyphButton* m_current = nullptr; // the button being processed
};

} // namespace Varnis
