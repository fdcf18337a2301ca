/*
 * Paints a tile list's background in its one colour, both when the view draws and when Windows
 * asks for an erase.
 */
#include "StillImportTile.h"

namespace Varnis {

BEGIN_MESSAGE_MAP(StillImportTileList, CScrollView)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void StillImportTileList::OnDraw(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    // The scroll view has already shifted this DC by the scroll position, so the rectangle must
    // follow to cover the visible part.
    client.OffsetRect(GetScrollPosition());
    dc->FillSolidRect(&client, m_background);
}

BOOL StillImportTileList::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, m_background);
    return TRUE;
}

} // namespace Varnis
