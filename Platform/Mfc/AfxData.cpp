// Modal loops and data exchange.
#include "Mfc/AfxData.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "User/UserBackend.h"

namespace {

// Thrown by CDataExchange::Fail, caught by UpdateData only.
struct ExchangeRefused { };

// Accepts a whole decimal number with an optional leading sign and blanks around it. The 20
// characters allowed fit a sign and the 19 digits of the largest long long.
bool ParseInteger(const CString& text, long long& out)
{
    CString trimmed = text;
    trimmed.Trim();
    if (trimmed.IsEmpty() || trimmed.GetLength() > 20) return false;
    std::string narrow;
    for (int i = 0; i < trimmed.GetLength(); ++i) {
        const char16_t c = trimmed[i];
        if (!((c >= u'0' && c <= u'9') || (i == 0 && (c == u'-' || c == u'+')))) return false;
        narrow += static_cast<char>(c);
    }
    // strtoll sets errno on overflow but does not clear it, so an old error would refuse a good
    // number. A lone sign passes the loop above but is refused below, because end then still
    // points at the sign.
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(narrow.c_str(), &end, 10);
    return errno == 0 && end && *end == 0;
}

} // namespace

// Handles one message, waiting if there is none. The thread object does the work only when it
// belongs to the calling thread.
BOOL AfxPumpMessage()
{
    if (CWinThread* thread = AfxGetThread()) {
        if (thread->m_nThreadID == GetCurrentThreadId()) {
            if (thread->PumpMessage()) return TRUE;
            // This loop has consumed the quit message, so it is posted again with the same exit
            // code for the enclosing loop to end as well.
            PostQuitMessage(static_cast<int>(thread->m_msgCur.wParam));
            return FALSE;
        }
    }
    MSG m;
    if (!GetMessageW(&m, nullptr, 0, 0)) {
        PostQuitMessage(static_cast<int>(m.wParam));
        return FALSE;
    }
    if (!CWnd::WalkPreTranslateTree(nullptr, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return TRUE;
}

int CWnd::RunModalLoop(DWORD flags)
{
    // Nobody could answer a loop started without a display.
    if (Discaro::User::DisplayGone()) {
        m_bContinueModal = FALSE;
        m_nModalResult = IDCANCEL;
        return IDCANCEL;
    }
    Discaro::User::LoopScope scope("modal loop");
    m_bContinueModal = TRUE;
    bool idle = true;
    LONG idleCount = 0;
    // A handler may destroy the window during the pump, so the handle is copied here and tested
    // before the loop goes on. The -1 returned then does not replace m_nModalResult, which
    // CDialog::DoModal reads instead.
    HWND window = m_hWnd;
    MSG peek;
    while (ContinueModal()) {
        // While no message waits, WM_KICKIDLE is sent with a count of 0, 1, 2 and so on until the
        // window answers zero. After that the loop blocks in AfxPumpMessage.
        while (idle && ContinueModal() && !PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if ((flags & MLF_NOKICKIDLE) || !::SendMessageW(window, WM_KICKIDLE, 0, idleCount++)) idle = false;
        }
        if (!ContinueModal()) break;
        do {
            if (!AfxPumpMessage()) {
                m_bContinueModal = FALSE;
                return -1;
            }
            if (!::IsWindow(window)) return -1;
            if (Discaro::User::ModalLoopEnding()) EndModalLoop(IDCANCEL);
            if (!ContinueModal()) break;
            CWinThread* thread = AfxGetThread();
            MSG& last = thread ? thread->m_msgCur : peek;
            // A message that counts as idle work restarts the idle phase from count 0; without a
            // thread object, each message does.
            if (!thread || thread->IsIdleMessage(&last)) {
                idle = true;
                idleCount = 0;
            }
        } while (PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
    return m_nModalResult;
}

void CWnd::EndModalLoop(int result)
{
    // Stored before the loop is stopped, so the loop returns this result. A second call replaces
    // the result but posts no second wake-up.
    m_nModalResult = result;
    if (m_bContinueModal) {
        m_bContinueModal = FALSE;
        // Wakes a loop waiting in GetMessage.
        PostMessage(WM_NULL);
    }
}

// TRUE reads the controls into the members, FALSE fills the controls. The exchange stops at the
// first refusal, and members read before it keep their new values.
BOOL CWnd::UpdateData(BOOL saveAndValidate)
{
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const ExchangeRefused&) {
        return FALSE;
    }
    return TRUE;
}

HWND CDataExchange::PrepareCtrl(int id)
{
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    // Remembered even when the control does not exist; Fail then finds no window and leaves the
    // focus alone.
    m_idLastControl = id;
    return control;
}

void CDataExchange::Fail()
{
    if (HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, m_idLastControl)) ::SetFocus(control);
    throw ExchangeRefused{};
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // Attaches once, in either direction; later exchanges find the window set and do nothing.
    if (control.m_hWnd) return;
    if (!control.SubclassDlgItem(static_cast<UINT>(id), dx->m_pDlgWnd)) {
        // PrepareCtrl was not called here, so the id is set by hand; otherwise Fail would focus
        // the control prepared before this one.
        dx->m_idLastControl = id;
        dx->Fail();
    }
}

void DDX_Text(CDataExchange* dx, int id, CString& value)
{
    HWND control = dx->PrepareEditCtrl(id);
    if (!control) return;
    if (dx->m_bSaveAndValidate) CWnd::FromHandle(control)->GetWindowText(value);
    else ::SetWindowTextW(control, value);
}

namespace {

// A number in the control's text: refused (Fail) when it is no integer or
// out of T's range.
template <class T> void ExchangeNumber(CDataExchange* dx, int id, T& value, const char16_t* format)
{
    HWND control = dx->PrepareEditCtrl(id);
    if (!control) return;
    CString text;
    if (dx->m_bSaveAndValidate) {
        CWnd::FromHandle(control)->GetWindowText(text);
        long long parsed = 0;
        // Parsing in long long lets the range be tested before narrowing: for a UINT, 4294967296
        // and -1 both parse but are refused. Fail does not return, so value changes only for a
        // number that fits.
        if (!ParseInteger(text, parsed) || parsed < static_cast<long long>(std::numeric_limits<T>::min()) ||
            parsed > static_cast<long long>(std::numeric_limits<T>::max()))
            dx->Fail();
        value = static_cast<T>(parsed);
    } else {
        text.Format(format, value);
        ::SetWindowTextW(control, text);
    }
}

} // namespace

void DDX_Text(CDataExchange* dx, int id, UINT& value)
{
    ExchangeNumber(dx, id, value, u"%u");
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    ExchangeNumber(dx, id, value, u"%d");
}

// Both bounds are allowed. Call it right after the DDX_ call for the same control, since Fail
// focuses the last one prepared; by then the member already holds the refused value.
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minimum, UINT maximum)
{
    if (dx->m_bSaveAndValidate && (value < minimum || value > maximum)) dx->Fail();
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum)
{
    if (dx->m_bSaveAndValidate && (value < minimum || value > maximum)) dx->Fail();
}

// A text of exactly count characters passes: with 8, a length of 8 is accepted and 9 refused.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int count)
{
    if (dx->m_bSaveAndValidate && value.GetLength() > count) dx->Fail();
}
