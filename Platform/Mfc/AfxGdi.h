/*
 * Gives each drawing handle one owning object that destroys it, and turns drawing calls into
 * methods on a DC object. The create methods of brushes, pens, fonts, bitmaps and regions pass
 * their new handle to Attach, which accepts it only while the object is empty. A CDC works the
 * same way for a memory DC, while the paint, client and window variants take their DC in the
 * constructor and give it back in their own destructor before the base one runs. Drawing goes
 * straight to the held handle, so a DC must be attached first and objects must be selected into it
 * before the calls that use them.
 */
#pragma once
// Device contexts and drawing objects as classes over the drawing layer's
// handles. Wrappers made by FromHandle are the thread's temporary objects.
#include "Mfc/Afx.h"

// Owns at most one handle. Reusing an object for a new handle takes a DeleteObject or Detach
// first, because Attach refuses a second one.
class AFX_API CGdiObject : public CObject {
    DECLARE_DYNAMIC(CGdiObject)
public:
    CGdiObject() = default;
    // GDI objects should be selected out of a DC before they are deleted, so a wrapper has to
    // outlive its selection.
    ~CGdiObject() override { DeleteObject(); }
    // A copy would hold the same handle and delete it a second time.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const { return this ? m_hObject : nullptr; }
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();
};

class AFX_API CBrush : public CGdiObject {
    DECLARE_DYNAMIC(CBrush)
public:
    CBrush() = default;
    // The result is dropped here: if creation fails, the handle stays null, and that is the sign
    // to test for.
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
    BOOL CreateSolidBrush(COLORREF colour) { return Attach(::CreateSolidBrush(colour)); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class AFX_API CPen : public CGdiObject {
    DECLARE_DYNAMIC(CPen)
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    BOOL CreatePen(int style, int width, COLORREF colour) { return Attach(::CreatePen(style, width, colour)); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class AFX_API CFont : public CGdiObject {
    DECLARE_DYNAMIC(CFont)
public:
    // The face is kept whole or cut before a character that would not fit
    // the drawing layer's 31 bytes.
    BOOL CreateFontIndirect(const LOGFONTW* description);
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};

class AFX_API CBitmap : public CGdiObject {
    DECLARE_DYNAMIC(CBitmap)
public:
    // A 32-bit top-down section of the size asked for.
    BOOL CreateBitmap32(int width, int height);
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
};

class AFX_API CRgn : public CGdiObject {
    DECLARE_DYNAMIC(CRgn)
public:
    // The right and bottom edges lie outside the region: 0, 0, 10, 10 contains the point 9, 9 but
    // not 10, 10.
    BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
    BOOL CreateRectRgnIndirect(const RECT& r) { return CreateRectRgn(r.left, r.top, r.right, r.bottom); }
    BOOL CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }
    // The result replaces the shape of this object's region, which must therefore already exist,
    // for example as an empty rectangle. The second source may be null for a mode such as RGN_COPY
    // that reads one source; the first is required.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode)
    {
        return ::CombineRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(a->m_hObject),
                            b ? static_cast<HRGN>(b->m_hObject) : nullptr, mode);
    }
    int OffsetRgn(int dx, int dy) { return ::OffsetRgn(static_cast<HRGN>(m_hObject), dx, dy); }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(static_cast<HRGN>(m_hObject), x, y); }
    int GetRgnBox(RECT* box) const { return ::GetRgnBox(static_cast<HRGN>(m_hObject), box); }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
};

// Deletes the DC it still holds when destroyed, which suits a DC made by CreateCompatibleDC. For a
// DC obtained in another way, detach it before the object goes.
class AFX_API CDC : public CObject {
    DECLARE_DYNAMIC(CDC)
public:
    CDC() = default;
    ~CDC() override;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return this ? m_hDC : nullptr; }
    // Lets a CDC be passed directly where a drawing function expects the handle.
    operator HDC() const { return m_hDC; }
    // A temporary object of the thread for a DC this code does not own.
    static CDC* FromHandle(HDC dc);
    static void DeleteTempMap();
    BOOL Attach(HDC dc);
    HDC Detach();
    // A null reference gives a DC compatible with the screen. A new memory DC has a one-pixel
    // monochrome bitmap, so select a bitmap before drawing to it.
    BOOL CreateCompatibleDC(CDC* reference) { return Attach(::CreateCompatibleDC(reference ? reference->m_hDC : nullptr)); }
    BOOL DeleteDC();

    // Returns the handle that was selected before, not a wrapper. Keep it and select it back
    // through the other overload before the new object is destroyed.
    HGDIOBJ SelectObject(CGdiObject* object) { return ::SelectObject(m_hDC, object->m_hObject); }
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    HGDIOBJ SelectStockObject(int index) { return ::SelectObject(m_hDC, ::GetStockObject(index)); }
    void FillRect(const RECT* rect, CBrush* brush) { ::FillRect(m_hDC, rect, static_cast<HBRUSH>(brush->m_hObject)); }
    void FillSolidRect(const RECT* rect, COLORREF colour);
    void FillSolidRect(int x, int y, int width, int height, COLORREF colour);
    // The source may be null for operations that read no source, such as PATCOPY. StretchBlt below
    // reads its source without that check and needs a real one.
    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop)
    {
        return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sx, sy, rop);
    }
    BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sw, int sh, DWORD rop)
    {
        return ::StretchBlt(m_hDC, x, y, width, height, source->m_hDC, sx, sy, sw, sh, rop);
    }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF colour) { return ::SetPixel(m_hDC, x, y, colour); }
    CPoint MoveTo(int x, int y);
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL Ellipse(const RECT& r) { return ::Ellipse(m_hDC, r.left, r.top, r.right, r.bottom); }
    BOOL Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF SetTextColor(COLORREF colour) { return ::SetTextColor(m_hDC, colour); }
    COLORREF SetBkColor(COLORREF colour) { return ::SetBkColor(m_hDC, colour); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }

    // Text: UI text of the selected font (see Gdi.h for the flags).
    int DrawText(const char16_t* text, int length, RECT* rect, UINT format)
    {
        return ::DrawTextW(m_hDC, text, length, rect, format);
    }
    int DrawText(const CString& text, RECT* rect, UINT format)
    {
        return ::DrawTextW(m_hDC, text.GetString(), text.GetLength(), rect, format);
    }
    // The length has to be the real count: the cast to UINT would turn -1 into 4294967295.
    // Options, clip rectangle and spacing are left out, so the DC's own settings apply.
    BOOL TextOut(int x, int y, const char16_t* text, int length)
    {
        return ::ExtTextOutW(m_hDC, x, y, 0, nullptr, text, static_cast<UINT>(length), nullptr);
    }
    BOOL TextOut(int x, int y, const CString& text) { return TextOut(x, y, text.GetString(), text.GetLength()); }
    BOOL ExtTextOut(int x, int y, UINT options, const RECT* rect, const char16_t* text, UINT length, const int* dx)
    {
        return ::ExtTextOutW(m_hDC, x, y, options, rect, text, length, dx);
    }
    CSize GetTextExtent(const char16_t* text, int length) const;
    CSize GetTextExtent(const CString& text) const { return GetTextExtent(text.GetString(), text.GetLength()); }
    BOOL GetTextMetrics(TEXTMETRICW* metrics) const { return ::GetTextMetricsW(m_hDC, metrics); }

    // Outlines: one-pixel frames and focus rectangles, edges.
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(const RECT& r) { return ::Rectangle(m_hDC, r.left, r.top, r.right, r.bottom); }
    void FrameRect(const RECT* rect, CBrush* brush) { ::FrameRect(m_hDC, rect, static_cast<HBRUSH>(brush->m_hObject)); }
    void DrawFocusRect(const RECT* rect) { ::DrawFocusRect(m_hDC, rect); }
    BOOL DrawEdge(RECT* rect, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rect, edge, flags); }
    // This can only shrink the clip area. To widen it again, select another region or a null one
    // through SelectClipRgn.
    int IntersectClipRect(const RECT& r) { return ::IntersectClipRect(m_hDC, r.left, r.top, r.right, r.bottom); }
    // Null removes the clip region. GDI selects a copy, so the CRgn can be changed or destroyed
    // afterwards without affecting the DC.
    int SelectClipRgn(CRgn* region) { return ::SelectClipRgn(m_hDC, region ? static_cast<HRGN>(*region) : nullptr); }
    int GetClipBox(RECT* box) const { return ::GetClipBox(m_hDC, box); }
    // Returns the earlier origin, so a caller can shift the drawing and later restore it with the
    // same method.
    CPoint SetViewportOrg(int x, int y);
};

// WM_PAINT's DC: BeginPaint at construction, EndPaint at destruction.
class AFX_API CPaintDC : public CDC {
public:
    // The window must not be null, because its handle is read without a check.
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;
    // Filled by BeginPaint and passed to EndPaint, so it must stay unaltered in between. Its
    // rcPaint is the area that needs painting.
    PAINTSTRUCT m_ps{};

private:
    // Kept as a handle, so the destructor does not depend on the CWnd still existing.
    HWND m_hWnd;
};

// A DC for a window's client area, held for the object's lifetime. Declare it as a local so that
// it is released soon.
class AFX_API CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* window);
    ~CClientDC() override;

private:
    HWND m_hWnd;
};

// As CClientDC, but it covers the whole window including frame and caption, with the origin at the
// window's top left corner.
class AFX_API CWindowDC : public CDC {
public:
    explicit CWindowDC(CWnd* window);
    ~CWindowDC() override;

private:
    HWND m_hWnd;
};
