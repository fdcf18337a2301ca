/*
 * Stretches bitmaps into rectangles and builds three-part and nine-part frames from them, beside
 * helpers for window text and registry numbers. The frame functions measure the end or corner
 * bitmaps, give the remaining space to the middle, and send each cell through DrawStretchedBitmap.
 * A missing bitmap counts as zero in size, so the middle takes over its space and the result is
 * FALSE.
 */
#include "KitDrawing.h"

#include <algorithm>

#include "User/User.h"
#include "Utility/LRegistry.h"

std::u16string GetWindowTextString(HWND window)
{
    // The extra character is for the terminator: a text of 5 needs a buffer of 6. The resize below
    // cuts back to what was really copied, which also covers a text that changed in between.
    std::u16string text(static_cast<std::size_t>(std::max(::GetWindowTextLengthW(window), 0)) + 1, u'\0');
    const int got = ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

bool GetBitmapSize(CBitmap* bitmap, SIZE& size)
{
    // Cleared before the checks because the frame functions ignore the result and use the size
    // regardless.
    size = SIZE{0, 0};
    BITMAP info{};
    if (!bitmap || !bitmap->m_hObject || ::GetObjectW(bitmap->m_hObject, sizeof info, &info) != sizeof info) return false;
    // A negative height marks a top-down bitmap; the layout needs the plain number of rows.
    size = SIZE{info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
    return true;
}

BOOL DrawStretchedBitmap(CDC* dc, const RECT& rect, CBitmap* bitmap)
{
    // A missing bitmap (a cached id the library does not hold) has no size:
    // nothing is drawn.
    SIZE size;
    if (!dc || !dc->m_hDC || !GetBitmapSize(bitmap, size)) return FALSE;
    HDC memory = ::CreateCompatibleDC(dc->m_hDC);
    if (!memory) return FALSE;
    HGDIOBJ old = ::SelectObject(memory, bitmap->m_hObject);
    const BOOL done = ::StretchBlt(dc->m_hDC, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                   memory, 0, 0, size.cx, size.cy, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    return done;
}

BOOL DrawHorizontalThreePartBitmap(CDC* dc, const RECT& rect, CBitmap* left, CBitmap* centre, CBitmap* right)
{
    SIZE leftSize, rightSize;
    GetBitmapSize(left, leftSize);
    GetBitmapSize(right, rightSize);
    // The ends keep their own width and take the full height. In a width of 100 with ends of 8 and
    // 10, the centre runs from 8 to 90.
    const RECT leftCell{rect.left, rect.top, rect.left + leftSize.cx, rect.bottom};
    const RECT rightCell{rect.right - rightSize.cx, rect.top, rect.right, rect.bottom};
    const RECT centreCell{leftCell.right, rect.top, rightCell.left, rect.bottom};
    // Each result is stored before they are combined, so a part that fails does not keep the
    // others from being drawn.
    const BOOL a = DrawStretchedBitmap(dc, leftCell, left);
    const BOOL b = DrawStretchedBitmap(dc, centreCell, centre);
    const BOOL c = DrawStretchedBitmap(dc, rightCell, right);
    return a && b && c;
}

BOOL DrawVerticalThreePartBitmap(CDC* dc, const RECT& rect, CBitmap* top, CBitmap* middle, CBitmap* bottom)
{
    SIZE topSize, bottomSize;
    GetBitmapSize(top, topSize);
    GetBitmapSize(bottom, bottomSize);
    // Here the ends keep their height: with 5 and 7 in a height of 60, the middle runs from 5 to
    // 53.
    const RECT topCell{rect.left, rect.top, rect.right, rect.top + topSize.cy};
    const RECT bottomCell{rect.left, rect.bottom - bottomSize.cy, rect.right, rect.bottom};
    const RECT middleCell{rect.left, topCell.bottom, rect.right, bottomCell.top};
    const BOOL a = DrawStretchedBitmap(dc, topCell, top);
    const BOOL b = DrawStretchedBitmap(dc, middleCell, middle);
    const BOOL c = DrawStretchedBitmap(dc, bottomCell, bottom);
    return a && b && c;
}

BOOL DrawNinePartBitmap(CDC* dc, const RECT& rect, CBitmap* const parts[9])
{
    SIZE topSize, bottomSize;
    // Only the top-left and bottom-right corners set the row heights, and the other parts are
    // stretched to them. Column widths are measured anew in each row, so the left and right parts
    // of the three rows should match in width.
    GetBitmapSize(parts[0], topSize);
    GetBitmapSize(parts[8], bottomSize);
    const RECT topRow{rect.left, rect.top, rect.right, rect.top + topSize.cy};
    const RECT bottomRow{rect.left, rect.bottom - bottomSize.cy, rect.right, rect.bottom};
    const RECT middleRow{rect.left, topRow.bottom, rect.right, bottomRow.top};
    const BOOL a = DrawHorizontalThreePartBitmap(dc, topRow, parts[0], parts[1], parts[2]);
    const BOOL b = DrawHorizontalThreePartBitmap(dc, middleRow, parts[3], parts[4], parts[5]);
    const BOOL c = DrawHorizontalThreePartBitmap(dc, bottomRow, parts[6], parts[7], parts[8]);
    return a && b && c;
}

bool LoadRegistryDword(const Varnis::LString& key, const Varnis::LString& name, DWORD& value)
{
    try {
        std::uint32_t read = 0;
        // `value` is written only after a successful load, so a default the caller put there
        // survives a failure. The key object is made inside the try block because opening it may
        // throw.
        if (!Varnis::LRegistry(key).Load(name, read)) return false;
        value = read;
        return true;
    } catch (const Varnis::SystemApiErrorException&) {
        // A key that cannot be opened holds no value.
        return false;
    }
}

bool SaveRegistryDword(const Varnis::LString& key, const Varnis::LString& name, DWORD value)
{
    // A failed write and a key that cannot be opened both reach the caller as false.
    try {
        return Varnis::LRegistry(key).Save(name, static_cast<std::uint32_t>(value));
    } catch (const Varnis::SystemApiErrorException&) {
        return false;
    }
}
