/*
 * Picks the up, down, left and right neighbours of menu buttons by geometry. CollectButtons has to
 * run first: it fills the list that AssignAdjoinButtons then goes through, and the plain pointers
 * in it must stay valid until that is done. For each button, assignFor looks for the nearest
 * candidate per direction, straight or within a 90-degree sector, and turns to wider sectors only
 * for directions left empty. Links are written back once both passes are over.
 */
#include "AdjoinButton.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "GlyphButton.h"
#include "ILGlyphMenu.h"

namespace Varnis {

namespace {

constexpr int DIRECTIONS = 4;
constexpr double DIAGONAL = 0.7071;
// Tangents of 30 and 60 degrees: the widened sectors reach 60 degrees to
// either side of their axis.
constexpr double STEEP = 0.5773;
constexpr double FLAT = 1.732;

struct Centre {
    int x;
    int y;
};

Centre centreOf(GlyphButton& button)
{
    const LGlyphCoordinate& frame = button.GetFrameCoordinate();
    return Centre{frame.GetCenterPositionX(), frame.GetCenterPositionY()};
}

// Squared distances rank candidates just as well as real ones, so no root is taken.
std::int64_t squared(std::int64_t dx, std::int64_t dy)
{
    return dx * dx + dy * dy;
}

// The cast yields null for a null pointer as well as for a foreign type, so absent page buttons
// drop out here.
void append(std::vector<GlyphButton*>& list, ILGlyphButton* button)
{
    if (auto* glyph = dynamic_cast<GlyphButton*>(button)) list.push_back(glyph);
}

} // namespace

AdjoinButton::~AdjoinButton() = default;

void AdjoinButton::CollectButtons(ILGlyphMenu& menu)
{
    // Clearing first lets one object serve several pages in turn.
    m_buttons.clear();
    const std::uint32_t count = menu.GetButtonCount();
    for (std::uint32_t i = 0; i < count; ++i) append(m_buttons, menu.GetButton(i));
    append(m_buttons, menu.GetPreviousPageButton());
    append(m_buttons, menu.GetNextPageButton());
    append(m_buttons, menu.GetReturnButton());
}

void AdjoinButton::AssignAdjoinButtons()
{
    for (GlyphButton* button : m_buttons) {
        // A button made without a highlight frame has no position yet.
        if (!button->HasFrameCoordinate()) continue;
        m_current = button;
        assignFor(*button);
    }
    m_current = nullptr;
}

void AdjoinButton::assignFor(GlyphButton& button)
{
    const Centre b = centreOf(button);
    std::int64_t alignedBest[DIRECTIONS];
    std::int64_t sectorBest[DIRECTIONS];
    GlyphButton* found[DIRECTIONS] = {nullptr, nullptr, nullptr, nullptr};
    bool aligned[DIRECTIONS] = {false, false, false, false};
    bool open[DIRECTIONS];
    for (int d = 0; d < DIRECTIONS; ++d) {
        alignedBest[d] = DISTANCE_LIMIT;
        sectorBest[d] = DISTANCE_LIMIT;
        // A direction is open while the button still names itself there; closed ones can never
        // receive a candidate below.
        open[d] = button.GetAdjoinButton(d) == &button;
    }

    // First pass: candidates on the button's row or column win over those
    // in the 90-degree sector of a direction.
    for (GlyphButton* candidate : m_buttons) {
        if (candidate == &button || !candidate->HasFrameCoordinate()) continue;
        const Centre c = centreOf(*candidate);
        const std::int64_t dx = static_cast<std::int64_t>(c.x) - b.x;
        const std::int64_t dy = static_cast<std::int64_t>(c.y) - b.y;
        if (dx == 0 || dy == 0) {
            int d = -1;
            if (dx == 0 && dy < 0)
                d = ADJOIN_UP;
            else if (dx == 0 && dy > 0)
                d = ADJOIN_DOWN;
            else if (dx < 0)
                d = ADJOIN_LEFT;
            else if (dx > 0)
                d = ADJOIN_RIGHT;
            if (d < 0) continue; // same centre: no direction
            const std::int64_t w = squared(dx, dy);
            // Replaces even a nearer sector candidate found earlier, since only aligned distances
            // are compared. On a tie the button earlier in the list stays.
            if (open[d] && w < alignedBest[d]) {
                found[d] = candidate;
                alignedBest[d] = w;
                aligned[d] = true;
            }
            continue;
        }
        // Turns the offset by 45 degrees so that the sector borders become the axes. For dx = 30,
        // dy = -40, u is about 49.5 and v about -7.1, which is the up sector.
        const double u = DIAGONAL * static_cast<double>(dx) - DIAGONAL * static_cast<double>(dy);
        const double v = DIAGONAL * static_cast<double>(dx) + DIAGONAL * static_cast<double>(dy);
        const double q = std::trunc(u * u + v * v);
        // Entries run up, down, left, right and share their index with found and open. A candidate
        // exactly on a diagonal lies in two sectors and may serve both.
        const bool inSector[DIRECTIONS] = {u >= 0 && v <= 0, u <= 0 && v >= 0, u <= 0 && v <= 0, u >= 0 && v >= 0};
        for (int d = 0; d < DIRECTIONS; ++d) {
            if (inSector[d] && !aligned[d] && open[d] && q < static_cast<double>(sectorBest[d])) {
                found[d] = candidate;
                sectorBest[d] = static_cast<std::int64_t>(q);
            }
        }
    }

    // Widened pass for the directions still without a candidate.
    for (int d = 0; d < DIRECTIONS; ++d) {
        if (found[d] != nullptr) continue;
        for (GlyphButton* candidate : m_buttons) {
            if (candidate == &button || !candidate->HasFrameCoordinate()) continue;
            const Centre c = centreOf(*candidate);
            const std::int64_t dx = static_cast<std::int64_t>(c.x) - b.x;
            const std::int64_t dy = static_cast<std::int64_t>(c.y) - b.y;
            // With dx = 100 and dy = -60 the ratio is 0.6: the candidate was in the right sector
            // before, but now counts for up too.
            const double ratio = dx == 0 ? std::numeric_limits<double>::infinity()
                                         : static_cast<double>(std::llabs(dy)) / static_cast<double>(std::llabs(dx));
            bool inside = false;
            switch (d) {
            case ADJOIN_UP: inside = dy < 0 && ratio > STEEP; break;
            case ADJOIN_DOWN: inside = dy > 0 && ratio > STEEP; break;
            case ADJOIN_LEFT: inside = dx < 0 && ratio < FLAT; break;
            default: inside = dx > 0 && ratio < FLAT; break;
            }
            const std::int64_t w = squared(dx, dy);
            // No aligned candidate was found for this direction, so alignedBest still holds
            // DISTANCE_LIMIT and can be used afresh.
            if (inside && open[d] && w < alignedBest[d]) {
                found[d] = candidate;
                alignedBest[d] = w;
            }
        }
    }

    for (int d = 0; d < DIRECTIONS; ++d) {
        if (found[d] != nullptr) button.SetAdjoinButton(d, found[d]);
    }
}

} // namespace Varnis
