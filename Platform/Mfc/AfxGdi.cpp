// Device-context and drawing-object classes.
#include "Mfc/AfxGdi.h"

#include <cstring>
#include <memory>

#include "Base/Utf8.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)

BOOL CGdiObject::Attach(HGDIOBJ object)
{
    // A held handle is not overwritten; it must be detached or deleted first. Null is refused too,
    // so a create method reports a failed creation just by passing the result through here.
    if (!object || m_hObject) return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject) return FALSE;
    // Detach clears the member before the handle is destroyed, so the destructor's later call
    // finds nothing to delete.
    return ::DeleteObject(Detach());
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* description)
{
    if (!description) return FALSE;
    LOGFONTA narrow{};
    // The fields before the face name have the same layout in both structures and can be copied as
    // one block; only the name needs converting.
    std::memcpy(&narrow, description, offsetof(LOGFONTW, lfFaceName));
    std::u16string face;
    for (int i = 0; i < LF_FACESIZE && description->lfFaceName[i]; ++i) face += description->lfFaceName[i];
    std::string utf8 = Discaro::Text::Utf16ToUtf8(face, 0xFFFD);
    if (utf8.size() > LF_FACESIZE - 1) {
        // Step back from byte 31 while it is a UTF-8 continuation byte. Eleven three-byte
        // characters take 33 bytes: byte 31 is a continuation and byte 30 starts the eleventh
        // character, so 30 bytes, ten characters, are kept.
        std::size_t cut = LF_FACESIZE - 1;
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
        utf8.resize(cut);
    }
    // At most 31 bytes go into the zeroed structure, which leaves a terminator after them.
    std::memcpy(narrow.lfFaceName, utf8.data(), utf8.size());
    return Attach(::CreateFontIndirectA(&narrow));
}

BOOL CBitmap::CreateBitmap32(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    return Attach(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
}

namespace {

std::unordered_map<HDC, std::unique_ptr<CDC>>& TemporaryDCs()
{
    thread_local std::unordered_map<HDC, std::unique_ptr<CDC>> map;
    return map;
}

} // namespace

CDC::~CDC()
{
    // A DC made by CreateCompatibleDC belongs to its object.
    if (m_hDC) ::DeleteDC(Detach());
}

// One handle gives the same wrapper on repeated calls within a thread until DeleteTempMap, after
// which pointers handed out earlier are dangling.
CDC* CDC::FromHandle(HDC dc)
{
    if (!dc) return nullptr;
    auto& map = TemporaryDCs();
    auto it = map.find(dc);
    if (it != map.end()) return it->second.get();
    auto wrapper = std::make_unique<CDC>();
    wrapper->m_hDC = dc;
    CDC* result = wrapper.get();
    map.emplace(dc, std::move(wrapper));
    return result;
}

void CDC::DeleteTempMap()
{
    // The handles are borrowed. Clearing them first keeps the wrappers' destructors from deleting
    // the DCs when the map is emptied.
    for (auto& [dc, wrapper] : TemporaryDCs()) wrapper->m_hDC = nullptr;
    TemporaryDCs().clear();
}

BOOL CDC::Attach(HDC dc)
{
    if (!dc || m_hDC) return FALSE;
    m_hDC = dc;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC dc = m_hDC;
    m_hDC = nullptr;
    return dc;
}

BOOL CDC::DeleteDC()
{
    return m_hDC ? ::DeleteDC(Detach()) : FALSE;
}

void CDC::FillSolidRect(const RECT* rect, COLORREF colour)
{
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(m_hDC, rect, brush);
    ::DeleteObject(brush);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF colour)
{
    const RECT r{x, y, x + width, y + height};
    FillSolidRect(&r, colour);
}

CPoint CDC::MoveTo(int x, int y)
{
    POINT previous{0, 0};
    ::MoveToEx(m_hDC, x, y, &previous);
    return previous;
}

CSize CDC::GetTextExtent(const char16_t* text, int length) const
{
    SIZE size{0, 0};
    ::GetTextExtentPoint32W(m_hDC, text, length, &size);
    return CSize(size.cx, size.cy);
}

CPoint CDC::SetViewportOrg(int x, int y)
{
    POINT previous{0, 0};
    ::SetViewportOrgEx(m_hDC, x, y, &previous);
    return previous;
}

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->m_hWnd)
{
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC()
{
    // A DC from BeginPaint goes back through EndPaint. Detaching first keeps the base destructor
    // from passing it to DeleteDC.
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
}

// A null window gives the DC of the whole screen, as GetDC does for a null handle.
CClientDC::CClientDC(CWnd* window) : m_hWnd(window ? window->m_hWnd : nullptr)
{
    Attach(::GetDC(m_hWnd));
}

// Detach yields the handle and empties the member in one step, so the base destructor has nothing
// left to delete.
CClientDC::~CClientDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(CWnd* window) : m_hWnd(window ? window->m_hWnd : nullptr)
{
    Attach(::GetWindowDC(m_hWnd));
}

CWindowDC::~CWindowDC()
{
    ::ReleaseDC(m_hWnd, Detach());
}
