/*
 * Turns each request for a control piece into drawing from cached bitmaps. The constructor gathers
 * the pictures and keeps bare pointers to them, and the draw calls then only read those members.
 * Arrow buttons and thumbs pick their set by state; a drop button is an arrow button of the down
 * kind. Faces, frames and thumbs all end in DrawNinePart, while glyphs and the track are single
 * stretched bitmaps.
 */
#include "WidgetPainter.h"

#include "BitmapFactory.h"
#include "KitDrawing.h"
#include "KitResourceIds.h"

NinePartSet LoadNinePartSet(const std::array<UINT, 9>& ids)
{
    NinePartSet set;
    for (std::size_t i = 0; i < ids.size(); ++i) set.parts[i] = BitmapFactory::GetBitmap(ids[i]);
    return set;
}

// For {0, 0, 16, 16} and 7 x 5, left is 9 / 2 = 4 and top is 11 / 2 = 5, giving {4, 5, 11, 10}.
RECT CentredGlyphRect(const RECT& rect, int width, int height)
{
    const int left = (rect.left + rect.right - width) / 2;
    const int top = (rect.top + rect.bottom - height) / 2;
    return RECT{left, top, left + width, top + height};
}

// The id table is read just here, so a table changed later does not reach an existing painter.
VarnisWidgetPainter::VarnisWidgetPainter()
{
    const KitResourceIds& ids = KitIds();
    m_arrowNormal = LoadNinePartSet(ids.arrowNormal);
    m_arrowPressed = LoadNinePartSet(ids.arrowPressed);
    m_arrowHot = LoadNinePartSet(ids.arrowHot);
    m_arrowDisabled = LoadNinePartSet(ids.arrowDisabled);
    // The order must follow ArrowKind, since DrawArrowButton uses the kind as the index.
    m_glyphs = {BitmapFactory::GetBitmap(ids.glyphLeft), BitmapFactory::GetBitmap(ids.glyphRight),
                BitmapFactory::GetBitmap(ids.glyphUp), BitmapFactory::GetBitmap(ids.glyphDown)};
    m_frame = LoadNinePartSet(ids.frame);
    m_thumbNormal = LoadNinePartSet(ids.thumbNormal);
    m_thumbPressed = LoadNinePartSet(ids.thumbPressed);
    m_thumbHot = LoadNinePartSet(ids.thumbHot);
    m_thumbDisabled = LoadNinePartSet(ids.thumbDisabled);
    m_track = BitmapFactory::GetBitmap(ids.track);
}

void VarnisWidgetPainter::DrawBackground(CDC*, const RECT&, bool) { }

void VarnisWidgetPainter::DrawDropButton(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot)
{
    DrawArrowButton(dc, rect, kArrowDown, disabled, pressed, hot);
}

void VarnisWidgetPainter::DrawFrame(CDC* dc, const RECT& rect, bool) { DrawNinePart(dc, rect, m_frame); }

void VarnisWidgetPainter::DrawArrowButton(CDC* dc, const RECT& rect, int kind, bool disabled, bool pressed, bool hot)
{
    // Must come before the cast: -1 would turn into a huge index, and 4 would read past the last
    // glyph.
    if (kind < kArrowLeft || kind > kArrowDown) return;
    const NinePartSet& set = PickByState(disabled, pressed, hot, m_arrowDisabled, m_arrowPressed, m_arrowHot, m_arrowNormal);
    DrawGlyphButton(dc, rect, set, m_glyphs[static_cast<std::size_t>(kind)]);
}

void VarnisWidgetPainter::DrawTrack(CDC* dc, const RECT& rect, bool, bool, bool) { DrawStretchedBitmap(dc, rect, m_track); }

void VarnisWidgetPainter::DrawThumb(CDC* dc, const RECT& rect, bool disabled, bool pressed, bool hot)
{
    DrawNinePart(dc, rect, PickByState(disabled, pressed, hot, m_thumbDisabled, m_thumbPressed, m_thumbHot, m_thumbNormal));
}

void VarnisWidgetPainter::DrawGlyphButton(CDC* dc, const RECT& rect, const NinePartSet& set, CBitmap* glyph)
{
    DrawNinePart(dc, rect, set);
    DrawStretchedBitmap(dc, CentredGlyphRect(rect, 7, 5), glyph);
}

void VarnisWidgetPainter::DrawNinePart(CDC* dc, const RECT& rect, const NinePartSet& set)
{
    DrawNinePartBitmap(dc, rect, set.parts.data());
}
