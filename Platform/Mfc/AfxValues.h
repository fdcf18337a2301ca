/*
 * Gives strings and geometry value semantics: CString wraps one std::u16string, and CSize, CPoint
 * and CRect derive from the plain Win32 structs without adding data, so they can be passed where
 * those structs are expected. Small operations are inline here; searching, editing and rectangle
 * combination are built on them elsewhere. Lengths and indexes are int at the surface and are cast
 * to size_t for the string, so negative values must be stopped before the cast. Objects share no
 * state, and copies are independent.
 */
#pragma once
// Value classes of the class layer: UTF-16 strings and the geometry records
// as classes over their Win32 structs.
#include <string>

#include "Base/WinTypes.h"
#include "Mfc/AfxExport.h"

// Lengths and positions count UTF-16 units, so a character outside the basic plane takes two. The
// text may hold embedded nulls, which GetLength counts but readers of the raw pointer stop at.
class AFX_API CString {
public:
    CString() = default;
    CString(const char16_t* text) : m_text(text ? text : u"") { }
    // Takes exactly this many units, nulls included, and needs no terminator. The text must hold
    // that many, and the length must not be negative.
    CString(const char16_t* text, int length) : m_text(text, static_cast<std::size_t>(length)) { }
    CString(const std::u16string& text) : m_text(text) { }
    CString(char16_t c, int repeat = 1) : m_text(static_cast<std::size_t>(repeat), c) { }

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    // The index is not checked. Reading at GetLength() yields the terminating null; anything
    // beyond that is out of bounds.
    char16_t GetAt(int i) const { return m_text[static_cast<std::size_t>(i)]; }
    void SetAt(int i, char16_t c) { m_text[static_cast<std::size_t>(i)] = c; }
    char16_t operator[](int i) const { return GetAt(i); }
    // The pointer refers to the string's own storage: it lasts until the string is changed or
    // destroyed, so one taken from a temporary is gone after the full expression.
    operator const char16_t*() const { return m_text.c_str(); }
    const char16_t* GetString() const { return m_text.c_str(); }
    const std::u16string& Str() const { return m_text; }

    CString& operator=(const char16_t* text) { m_text = text ? text : u""; return *this; }
    CString& operator+=(const CString& other) { m_text += other.m_text; return *this; }
    CString& operator+=(const char16_t* text) { if (text) m_text += text; return *this; }
    CString& operator+=(char16_t c) { m_text += c; return *this; }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
    friend CString operator+(const CString& a, const char16_t* b) { return CString(a.m_text + (b ? b : u"")); }
    friend CString operator+(const char16_t* a, const CString& b) { return CString((a ? a : u"") + b.m_text); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    // Null equals an empty string here, matching the constructor and Compare.
    friend bool operator==(const CString& a, const char16_t* b) { return a.m_text == (b ? b : u""); }
    int Compare(const char16_t* other) const;
    int CompareNoCase(const char16_t* other) const;

    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first, int count = -1) const;
    int Find(char16_t c, int start = 0) const;
    int Find(const char16_t* text, int start = 0) const;
    int ReverseFind(char16_t c) const;
    int Replace(const char16_t* from, const char16_t* to);
    int Remove(char16_t c);
    int Insert(int index, const char16_t* text);
    int Delete(int index, int count = 1);
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim() { return TrimRight().TrimLeft(); }
    CString& MakeUpper();
    CString& MakeLower();

    // printf-style, %s taking char16_t text; the Utility formatter.
    void Format(const char16_t* format, ...);
    void AppendFormat(const char16_t* format, ...);
    // A string of the current resource handle's string table; false (and
    // the string kept) when it has none by that id.
    BOOL LoadString(UINT id);

    // A writable buffer of at least `minimum` characters; ReleaseBuffer
    // takes the length up to the first null (or `length`).
    char16_t* GetBuffer(int minimum);
    void ReleaseBuffer(int length = -1);

private:
    std::u16string m_text;
};

class AFX_API CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} { }
    CSize(int x, int y) : SIZE{x, y} { }
    CSize(SIZE s) : SIZE(s) { }
    bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const SIZE& o) const { return !(*this == o); }
};

class AFX_API CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} { }
    CPoint(int px, int py) : POINT{px, py} { }
    CPoint(POINT p) : POINT(p) { }
    // Unpacks a mouse message's position. The casts to short keep the sign, which matters left of
    // or above the origin: 0xFFFE0005 gives x = 5 and y = -2.
    explicit CPoint(LPARAM l) : POINT{static_cast<short>(l & 0xFFFF), static_cast<short>((l >> 16) & 0xFFFF)} { }
    void Offset(int dx, int dy) { x += dx; y += dy; }
    bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
    bool operator!=(const POINT& o) const { return !(*this == o); }
    CPoint operator+(SIZE s) const { return {x + s.cx, y + s.cy}; }
    CPoint operator-(SIZE s) const { return {x - s.cx, y - s.cy}; }
    // The difference of two points is a size, while a point plus or minus a size stays a point.
    CSize operator-(POINT p) const { return {x - p.x, y - p.y}; }
    CPoint operator-() const { return {-x, -y}; }
};

// Right and bottom lie just outside the rectangle, which is why the width is simply right - left
// and adjoining rectangles share no point. Edges may be given in any order; NormalizeRect sorts
// them, and until then a reversed rectangle counts as empty.
class AFX_API CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} { }
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} { }
    CRect(const RECT& r) : RECT(r) { }
    CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} { }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return {Width(), Height()}; }
    CPoint TopLeft() const { return {left, top}; }
    CPoint BottomRight() const { return {right, bottom}; }
    // Integer division drops the fraction: edges 0 and 5 give 2.
    CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
    // Empty means without area, null means all four edges are zero. (5,5,5,9) is empty but not
    // null.
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // For edges 0 and 10, 0 is inside and 10 is not.
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    // Moves both opposite edges, so the width grows by twice dx: InflateRect(3, 0) turns a width
    // of 10 into 16. Deflating by more than half the width crosses the edges and leaves a
    // rectangle that IsRectEmpty reports as empty.
    void InflateRect(int dx, int dy) { left -= dx; right += dx; top -= dy; bottom += dy; }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void NormalizeRect();
    // False (and this rectangle empty) when they do not meet.
    bool IntersectRect(const RECT& a, const RECT& b);
    // The smallest rectangle holding both; an empty one adds nothing.
    bool UnionRect(const RECT& a, const RECT& b);
    bool operator==(const RECT& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const RECT& o) const { return !(*this == o); }
    // Lets a CRect be passed directly to calls that fill in a RECT; they write into this object.
    operator RECT*() { return this; }
    operator const RECT*() const { return this; }
};
