#pragma once
// Two pieces of both GUI programs' start-up: the splash shown while the
// program starts, and the object that keeps the desktop's AutoPlay from
// reacting to discs while the program runs (the program reacts to inserted
// discs itself).
#include <atomic>
#include <functional>
#include <map>

#include "Com/Unknown.h"
#include "Mfc/AfxGdi.h"

namespace Varnis {

class CSplashWnd final : public CWnd {
    DECLARE_MESSAGE_MAP()
public:
    static void SetEnabled(int enabled);
    // The splash picture's id in the program's resource module (102 unless set).
    static void SetBitmapId(UINT id);
    // Shows the bitmap of the resource module centred on the screen, once.
    static void Show(CWnd* parent);
    // A key or mouse-button press hides the splash and is consumed.
    static BOOL FilterMessage(const MSG* message);
    static void Hide();
    static CSplashWnd* Current();

protected:
    void PostNcDestroy() override;
    int OnCreate(CREATESTRUCTW* cs);
    void OnPaint();
    void OnTimer(UINT_PTR id);

private:
    CSplashWnd() = default;
    ~CSplashWnd() override;
    CBitmap m_bitmap;
};

// {DDEFE873-6997-4E68-BE26-39B633ADBE12}
inline constexpr IID IID_IQueryCancelAutoPlay = Discaro::Com::MakeGuid("DDEFE873-6997-4E68-BE26-39B633ADBE12");

struct DISCARO_COM_INTERFACE IQueryCancelAutoPlay : IUnknown {
    virtual HRESULT AllowAutoPlay(LPCWSTR path, DWORD contentType, LPCWSTR label, DWORD serialNumber) = 0;
};

// Answers S_FALSE to every medium: AutoPlay is cancelled.
class CQueryCancelAutoPlay final : public IQueryCancelAutoPlay {
public:
    CQueryCancelAutoPlay() = default;
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT AllowAutoPlay(LPCWSTR path, DWORD contentType, LPCWSTR label, DWORD serialNumber) override;

private:
    ~CQueryCancelAutoPlay() = default;
    std::atomic<long> m_references{1};
};

// The system's table of running objects as this program sees it: the
// desktop asks the object registered under the AutoPlay class moniker.
// Nothing outside the process reads it on this system, so the table keeps
// the registrations (and their references) for whoever asks in-process.
class RunningObjectTable {
public:
    // The cookie of the registration (never 0); the table holds a reference.
    static DWORD Register(const IID& moniker, IUnknown* object);
    static HRESULT Revoke(DWORD cookie);
    // The object registered under the moniker, with a reference; null when none.
    static IUnknown* Find(const IID& moniker);
    static int Count();
};

// {60703E48-0BEC-40E0-A91D-920CF2AACA40}
inline constexpr IID CLSID_AutoPlayMoniker = Discaro::Com::MakeGuid("60703E48-0BEC-40E0-A91D-920CF2AACA40");

class CQueryCancelAutoPlayWrapper {
public:
    virtual ~CQueryCancelAutoPlayWrapper();
    HRESULT Register();
    // Always S_OK.
    HRESULT Revoke();
    DWORD Cookie() const { return m_cookie; }

private:
    DWORD m_cookie = 0;
};

} // namespace Varnis
