#pragma once
// What a host of the MPEG video decoder (nodratn2.ax) needs: the class, the
// settings interface (property 1030: the picture types decoded, 1 I, 3 I
// and P, 7 all), and for scene pictures the scene-picture interface and the
// scene-start graph event.
#include "MediaGraph/Strmif.h"

inline constexpr CLSID CLSID_MpegVideoDecoder = Discaro::Com::MakeGuid("94121B67-103F-4C7E-A22D-7332CD6E59BF");
inline constexpr IID IID_IDecoderSettings = Discaro::Com::MakeGuid("00703520-B199-11CF-8410-00A024EC9DA6");
inline constexpr IID IID_ISceneThumbnails = Discaro::Com::MakeGuid("D9A92F09-4B6B-465A-A735-5E280B630FB1");

// param1: the scene number of the record that began the scene.
inline constexpr LONG EC_SCENE_START = 0x8524;

struct DISCARO_COM_INTERFACE IDecoderSettings : IUnknown {
    virtual HRESULT GetValue(LONG id, LONG* value) = 0;
    virtual HRESULT SetValue(LONG id, LONG value) = 0;
};

struct DISCARO_COM_INTERFACE ISceneThumbnails : IUnknown {
    virtual HRESULT SetThumbnailFormat(LONG divisor, LONG capacity) = 0;
    virtual HRESULT GetThumbnailSize(LONG* size) = 0;
    virtual HRESULT GetSceneThumbnail(LONG sceneNumber, BYTE* buffer, LONG* size, LONG* reserved) = 0;
    virtual HRESULT GetFirstSceneThumbnail(LONG* identifierHigh, BYTE* buffer, LONG* size, LONG* flags) = 0;
    virtual HRESULT GetRecentThumbnail(LONG sceneNumber, BYTE* buffer, LONG* size, LONG* reserved) = 0;
    virtual HRESULT GetFirstRecentThumbnail(LONG* identifierHigh, BYTE* buffer, LONG* size, LONG* flags) = 0;
    virtual HRESULT ClearSceneThumbnails() = 0;
};
