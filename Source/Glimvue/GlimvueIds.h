#pragma once
// The class and interface ids of the preview control's server, and the
// hosting interface through which a host gives the control its window.
#include "Com/Dispatch.h"
#include "Com/Guid.h"

inline constexpr GUID LIBID_GLIMVUELib = Discaro::Com::MakeGuid("3B424C43-E0A2-485F-91E6-9DDD88D396A4");
inline constexpr CLSID CLSID_Preview = Discaro::Com::MakeGuid("A1623C39-9421-4AAC-9BF4-3286C6D3AEC3");
inline constexpr IID IID_IPreview = Discaro::Com::MakeGuid("681D9E79-EDB3-458F-BF24-32A82C010979");
inline constexpr IID DIID__IPreviewEvents = Discaro::Com::MakeGuid("A6228DB5-8E97-4127-96E1-7BD6F3AEC534");
inline constexpr CLSID CLSID_PreviewRecent = Discaro::Com::MakeGuid("A5F49AF2-366C-49F9-B261-D38EF7212079");
inline constexpr IID IID_IPreviewRecent = Discaro::Com::MakeGuid("1C4EE3B0-94E8-4145-867B-92DDDF74729B");
inline constexpr IID IID_IPreviewHost = Discaro::Com::MakeGuid("5E0C2A71-3D7B-4F0E-9A61-2C8B4D9E7F13");

inline constexpr const char16_t* PROGID_Preview1 = u"GlimvueControl.Glimvue.1";
inline constexpr const char16_t* PROGID_Preview = u"GlimvueControl.Glimvue";
inline constexpr const char16_t* PROGID_PreviewRecent1 = u"MIRELPLAYER.PreviewRecent.1";
inline constexpr const char16_t* PROGID_PreviewRecent = u"MIRELPLAYER.PreviewRecent";

// IPreview and IPreviewRecent are reached by their dispatch ids.
struct DISCARO_COM_INTERFACE IPreview : IDispatch {};
struct DISCARO_COM_INTERFACE IPreviewRecent : IDispatch {};

// In place of in-place activation: the host hands the control its parent
// window and rectangle; a null parent destroys the control's window.
struct DISCARO_COM_INTERFACE IPreviewHost : IUnknown {
    virtual HRESULT SetParentWindow(HWND parent, LONG x, LONG y, LONG width, LONG height) = 0;
};
