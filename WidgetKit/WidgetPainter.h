#pragma once
// Painters: what the skinned combo box, date-time control and scroll bars
// call for each visible piece instead of drawing pixels themselves.
// VarnisWidgetPainter draws every piece from the kit's bitmaps (fetched once
// from the bitmap cache when it is made), stretched into the rectangle.
// Of the state flags, the first set in the order disabled, pressed, hot
// wins; none set draws the normal look.
#include <array>

#include "Mfc/AfxGdi.h"

// Nine bitmaps: top-left, top, top-right, left, centre, right,
// bottom-left, bottom, bottom-right (owned by the bitmap cache).
struct NinePartSet {
    std::array<CBitmap*, 9> parts{};
};

class AbstractWidgetPainter {
public:
    enum ArrowKind { kArrowLeft = 0, kArrowRight = 1, kArrowUp = 2, kArrowDown = 3 };

    virtual ~AbstractWidgetPainter() = default;
    virtual void DrawBackground(CDC* dc, const RECT& rect, bool disabled) = 0;
    virtual void DrawDropButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot) = 0;
    virtual void DrawFrame(CDC* dc, const RECT& rect, bool plain) = 0;
    // Kinds other than 0 to 3 draw nothing.
    virtual void DrawArrowButton(CDC* dc, const RECT& rect, int kind, bool disabled, bool pressed, bool hot) = 0;
    virtual void DrawTrack(CDC* dc, const RECT& rect, bool unused1, bool unused2, bool unused3) = 0;
    virtual void DrawThumb(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot) = 0;
};

class VarnisWidgetPainter : public AbstractWidgetPainter {
public:
    // Ids from the installed kit table (KitIds()).
    VarnisWidgetPainter();

    // Nothing: the controls leave their content to the system's painting.
    void DrawBackground(CDC* dc, const RECT& rect, bool disabled) override;
    // The down-arrow button.
    void DrawDropButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot) override;
    // The frame set over the whole rectangle (callers clip the centre away).
    void DrawFrame(CDC* dc, const RECT& rect, bool plain) override;
    void DrawArrowButton(CDC* dc, const RECT& rect, int kind, bool disabled, bool pressed, bool hot) override;
    void DrawTrack(CDC* dc, const RECT& rect, bool unused1, bool unused2, bool unused3) override;
    void DrawThumb(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot) override;

    // The set over the rectangle, then the glyph stretched to 7 x 5 around
    // the rectangle's centre (truncating division; not clipped).
    void DrawGlyphButton(CDC* dc, const RECT& rect, const NinePartSet& set, CBitmap* glyph);
    void DrawNinePart(CDC* dc, const RECT& rect, const NinePartSet& set);

private:
    NinePartSet m_arrowNormal, m_arrowPressed, m_arrowHot, m_arrowDisabled;
    std::array<CBitmap*, 4> m_glyphs{};
    NinePartSet m_frame;
    NinePartSet m_thumbNormal, m_thumbPressed, m_thumbHot, m_thumbDisabled;
    CBitmap* m_track = nullptr;
};

// The first set flag in the order disabled, pressed, hot picks its choice;
// none picks the normal one.
template <typename T>
const T& PickByState(bool disabled, bool pressed, bool hot, const T& whenDisabled, const T& whenPressed,
                     const T& whenHot, const T& normal)
{
    return disabled ? whenDisabled : pressed ? whenPressed : hot ? whenHot : normal;
}

// The nine bitmaps of the ids from the bitmap cache.
NinePartSet LoadNinePartSet(const std::array<UINT, 9>& ids);

// The glyph rectangle of a button: w x h centred with C division.
RECT CentredGlyphRect(const RECT& rect, int width, int height);
