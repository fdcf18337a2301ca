// The date-time wrapper, the file dialog object and the tracker's drawing.
#include "Mfc/AfxCommon.h"

#include <algorithm>

// ---- CDateTimeCtrl --------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDateTimeCtrl, CWnd)

BOOL CDateTimeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // CreateEx takes a position and a size, hence the subtractions. For a child window the menu
    // argument carries the control id.
    return CreateEx(0, u"SysDateTimePick32", nullptr, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)));
}

DWORD CDateTimeCtrl::GetRange(SYSTEMTIME* minimum, SYSTEMTIME* maximum) const
{
    // Zeroed first, so a limit that the control doesn't fill in reads as all zeros. The returned
    // GDTR_MIN and GDTR_MAX flags tell which limits are set.
    SYSTEMTIME range[2]{};
    const auto flags = static_cast<DWORD>(SendMessage(DTM_GETRANGE, 0, reinterpret_cast<LPARAM>(range)));
    if (minimum) *minimum = range[0];
    if (maximum) *maximum = range[1];
    return flags;
}

BOOL CDateTimeCtrl::SetRange(const SYSTEMTIME* minimum, const SYSTEMTIME* maximum)
{
    // A null argument leaves its flag clear, which tells the control to ignore that zeroed entry.
    SYSTEMTIME range[2]{};
    WPARAM flags = 0;
    if (minimum) {
        range[0] = *minimum;
        flags |= GDTR_MIN;
    }
    if (maximum) {
        range[1] = *maximum;
        flags |= GDTR_MAX;
    }
    return static_cast<BOOL>(SendMessage(DTM_SETRANGE, flags, reinterpret_cast<LPARAM>(range)));
}

// ---- CFileDialog ----------------------------------------------------------------

IMPLEMENT_DYNAMIC(CFileDialog, CCmdTarget)

CFileDialog::CFileDialog(BOOL openFileDialog, const char16_t* defaultExtension, const char16_t* fileName, DWORD flags,
                         const char16_t* filter, CWnd* parent)
    : m_filter(filter), m_defaultExtension(defaultExtension), m_title(openFileDialog ? u"Open" : u"Save As"),
      m_buffer(4096, u'\0'), m_parent(parent)
{
    if (fileName) {
        const std::u16string name(fileName);
        // Copies at most 4095 of the 4096 characters, so the last one stays null and the name is
        // always terminated. Longer names are cut.
        std::copy_n(name.begin(), std::min<size_t>(name.size(), m_buffer.size() - 1), m_buffer.begin());
    }
    m_ofn.lStructSize = sizeof m_ofn;
    m_open = openFileDialog != FALSE;
    // A save may name a file that doesn't exist yet, so the must-exist flag is removed for it.
    m_ofn.Flags = openFileDialog ? flags : (flags & ~static_cast<DWORD>(OFN_FILEMUSTEXIST));
    m_ofn.lpstrDefExt = m_defaultExtension.IsEmpty() ? nullptr : m_defaultExtension.GetString();
}

INT_PTR CFileDialog::DoModal()
{
    // Emptied before the dialog opens, so after a cancel the path getters return empty strings
    // rather than the previous choice.
    m_paths.clear();
    CWnd* owner = m_parent ? m_parent : AfxGetMainWnd();
    m_ofn.hwndOwner = owner ? owner->m_hWnd : nullptr;
    // A child window can't serve as the dialog's owner, so its top-level ancestor takes that role.
    if (m_ofn.hwndOwner && (::GetWindowLongPtrW(m_ofn.hwndOwner, GWL_STYLE) & WS_CHILD))
        m_ofn.hwndOwner = ::GetAncestor(m_ofn.hwndOwner, GA_ROOT);
    m_ofn.lpstrFilter = m_filter.IsEmpty() ? nullptr : m_filter.GetString();
    // The buffer works both ways: it supplies the initial name and receives the result. A later
    // DoModal therefore starts from what the buffer last held.
    m_ofn.lpstrFile = m_buffer.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_buffer.size());
    // A title already placed in m_ofn wins over the default one.
    if (!m_ofn.lpstrTitle) m_ofn.lpstrTitle = m_title.GetString();
    if (!(m_open ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn))) return IDCANCEL;
    // One path, or the folder and its names.
    std::vector<std::u16string> parts;
    // Each string ends with a null and an empty string ends the list, so p advances by the length
    // plus one. "/tmp", "a.txt", "b.txt" gives three parts, which become "/tmp/a.txt" and
    // "/tmp/b.txt".
    for (const char16_t* p = m_buffer.data(); *p; p += parts.back().size() + 1) parts.emplace_back(p);
    if (parts.size() == 1) {
        // A lone part is already a full path and needs no folder in front.
        m_paths.emplace_back(parts[0]);
    } else {
        // The root folder already ends in a slash; adding another would turn "/a.txt" into
        // "//a.txt".
        const std::u16string& folder = parts[0];
        for (size_t i = 1; i < parts.size(); ++i)
            m_paths.emplace_back((folder == u"/" ? folder : folder + u"/") + parts[i]);
    }
    return IDOK;
}

CString CFileDialog::GetPathName() const
{
    return m_paths.empty() ? CString() : m_paths.front();
}

CString CFileDialog::GetFileName() const
{
    const std::u16string path = GetPathName().GetString();
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // returned.
    return CString(path.substr(path.find_last_of(u'/') + 1));
}

CString CFileDialog::GetFileExt() const
{
    const std::u16string name = GetFileName().GetString();
    const size_t dot = name.find_last_of(u'.');
    // Takes the text after the last dot, without the dot: "a.tar.gz" gives "gz". A name with no
    // dot gives an empty string.
    return dot == std::u16string::npos ? CString() : CString(name.substr(dot + 1));
}

CString CFileDialog::GetFolderPath() const
{
    const std::u16string path = GetPathName().GetString();
    const size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos) return CString();
    // For "/a.txt" the slash is at index 0 and substr would give an empty string, so the root is
    // returned explicitly.
    return CString(slash == 0 ? std::u16string(u"/") : path.substr(0, slash));
}

// Positions count the paths from 1, so that null ends the walk.
POSITION CFileDialog::GetStartPosition() const
{
    return m_paths.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<uintptr_t>(1));
}

CString CFileDialog::GetNextPathName(POSITION& position) const
{
    const auto index = reinterpret_cast<uintptr_t>(position);
    // A null or out-of-range position yields an empty string and ends the walk instead of indexing
    // past the vector.
    if (index == 0 || index > m_paths.size()) {
        position = nullptr;
        return CString();
    }
    // With two paths the position goes 1, 2, null. The last path is returned by the same call that
    // sets null, so callers test the position before each call.
    position = index < m_paths.size() ? reinterpret_cast<POSITION>(index + 1) : nullptr;
    return m_paths[index - 1];
}

// ---- CRectTracker ---------------------------------------------------------------

namespace {

void Dot(HDC dc, int x, int y)
{
    ::SetPixel(dc, x, y, RGB(0, 0, 0));
}

void Block(HDC dc, const RECT& r)
{
    HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    ::FillRect(dc, &r, black);
}

// Black diagonal lines every fourth pixel over a rectangle.
void Hatch(HDC dc, const RECT& r)
{
    // The pattern depends on device-context coordinates, not on the rectangle's corner, so the
    // lines run on unbroken between adjacent bands.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (((x + y) & 3) == 0) Dot(dc, x, y);
}

} // namespace

void CRectTracker::Draw(CDC* dc) const
{
    if (!dc || !dc->m_hDC) return;
    HDC h = dc->m_hDC;
    CRect r = m_rect;
    // Normalizing the copy lets an inverted rectangle draw properly while m_rect keeps its
    // orientation.
    r.NormalizeRect();
    // One pixel larger on each side, so the line surrounds the rectangle without covering its edge
    // pixels.
    const RECT outline{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
    if (m_nStyle & solidLine) {
        HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
        ::FrameRect(h, &outline, black);
    } else if (m_nStyle & dottedLine) {
        // Every other pixel along the outline, from its top-left corner on.
        const int parity = (outline.left + outline.top) & 1;
        // With the outline's corner at (9, 9) the parity is 0, so (9, 9) and (11, 9) are drawn and
        // (10, 9) is skipped.
        const auto dotted = [&](int x, int y) {
            if (((x + y) & 1) == parity) Dot(h, x, y);
        };
        for (int x = outline.left; x < outline.right; ++x) {
            dotted(x, outline.top);
            if (outline.bottom - 1 > outline.top) dotted(x, outline.bottom - 1);
        }
        // The corner rows belong to the horizontal pass, so this one covers only the rows between
        // them.
        for (int y = outline.top + 1; y < outline.bottom - 1; ++y) {
            dotted(outline.left, y);
            if (outline.right - 1 > outline.left) dotted(outline.right - 1, y);
        }
    }
    const int size = std::max(0, m_nHandleSize);
    if ((m_nStyle & hatchedBorder) && size > 0) {
        // The top and bottom bands include the corners and the side bands stop at the rectangle's
        // height, so no pixel is hatched twice.
        const RECT band[4] = {{r.left - size, r.top - size, r.right + size, r.top},
                              {r.left - size, r.bottom, r.right + size, r.bottom + size},
                              {r.left - size, r.top, r.left, r.bottom},
                              {r.right, r.top, r.right + size, r.bottom}};
        for (const RECT& b : band) Hatch(h, b);
    }
    if (m_nStyle & hatchInside) Hatch(h, r);
    if ((m_nStyle & (resizeInside | resizeOutside)) && size > 0) {
        const bool inside = (m_nStyle & resizeInside) != 0;
        // For left 10, right 50 and size 6, the columns start at 4, 27 and 50 outside, or 10, 27
        // and 44 inside. If both style bits are set, inside wins.
        const int xs[3] = {inside ? r.left : r.left - size, (r.left + r.right - size) / 2,
                           inside ? r.right - size : r.right};
        const int ys[3] = {inside ? r.top : r.top - size, (r.top + r.bottom - size) / 2,
                           inside ? r.bottom - size : r.bottom};
        // Skipping the centre cell of the three-by-three grid leaves eight handles: four corners
        // and four edge midpoints.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                if (row != 1 || column != 1)
                    Block(h, RECT{xs[column], ys[row], xs[column] + size, ys[row] + size});
    }
}
