#pragma once
// In-process drag and drop with the calling shape of the OLE calls: a data
// object of this layer, drop targets registered per window, and DoDragDrop's
// own loop holding the pointer. No drag image is drawn.
#include "Com/Unknown.h"
#include "User/Controls.h"

typedef WORD CLIPFORMAT;
#define TYMED_HGLOBAL 1
#define DVASPECT_CONTENT 1
#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
#define DRAGDROP_S_DROP ((HRESULT)0x00040100L)
#define DRAGDROP_S_CANCEL ((HRESULT)0x00040101L)
#define DRAGDROP_S_USEDEFAULTCURSORS ((HRESULT)0x00040102L)
#define DRAGDROP_E_NOTREGISTERED ((HRESULT)0x80040100L)
#define DRAGDROP_E_ALREADYREGISTERED ((HRESULT)0x80040101L)
#define DV_E_FORMATETC ((HRESULT)0x80040064L)
#define DV_E_TYMED ((HRESULT)0x80040069L)

struct FORMATETC {
    CLIPFORMAT cfFormat;
    void* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};
// Only memory blocks travel in process.
struct STGMEDIUM {
    DWORD tymed;
    HGLOBAL hGlobal;
    IUnknown* pUnkForRelease;
};
struct POINTL {
    LONG x;
    LONG y;
};

inline constexpr IID IID_IDataObject = Discaro::Com::MakeGuid("0000010E-0000-0000-C000-000000000046");
inline constexpr IID IID_IDropSource = Discaro::Com::MakeGuid("00000121-0000-0000-C000-000000000046");
inline constexpr IID IID_IDropTarget = Discaro::Com::MakeGuid("00000122-0000-0000-C000-000000000046");

struct DISCARO_COM_INTERFACE IDataObject : IUnknown {
    virtual HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(const FORMATETC* format) = 0;
    // The object takes the block when `release` is TRUE, else copies it.
    virtual HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
};
struct DISCARO_COM_INTERFACE IDropSource : IUnknown {
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    virtual HRESULT GiveFeedback(DWORD effect) = 0;
};
struct DISCARO_COM_INTERFACE IDropTarget : IUnknown {
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;
};

// A data object of memory blocks by format (one reference, the caller's).
USER_API IDataObject* CreateDataObject();
USER_API void ReleaseStgMedium(STGMEDIUM* medium);
USER_API HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
USER_API HRESULT RevokeDragDrop(HWND window);
// Runs until the source answers DRAGDROP_S_DROP or DRAGDROP_S_CANCEL; the
// target under the pointer (the window or its nearest registered ancestor)
// gets DragEnter/DragOver/DragLeave and, on a drop with an effect, Drop.
USER_API HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect);
