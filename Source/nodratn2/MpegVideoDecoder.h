/*
 * Declares the filter that takes MPEG video in through Receive and sends pictures on from there,
 * bypassing the base class's one-in, one-out Transform step. The base class settles media types
 * and buffers first, then brackets the sample flow with StartStreaming and StopStreaming. The
 * members fall into facts of the connection, timing state of the running stream, and the decoder
 * with its output stage and record. Settings, rate scaling and thumbnails are reached through
 * separate COM interfaces on the same object.
 */
#pragma once
// The MPEG video decoder filter: one elementary-stream input, one packed
// YUV/RGB output, the decoding core between them, and the private settings
// and rate-scaling interfaces.
#include "ConnectionFormat.h"
#include "DecoderCore.h"
#include "PictureOutput.h"
#include "SceneThumbnails.h"
#include "Streaming.h"

#include "MediaGraph/PropertyPage.h"
#include "MediaGraph/Transform.h"

#include <memory>
#include <mutex>

inline constexpr CLSID CLSID_PostPropertiesPage = Discaro::Com::MakeGuid("C868451F-B886-464B-B5EB-0DCBF7E97DD9");
inline constexpr CLSID CLSID_MpegPropertiesPage = Discaro::Com::MakeGuid("04874845-55C1-42F8-9A8F-F4C42BC97331");
inline constexpr IID IID_IRateScaling = Discaro::Com::MakeGuid("6E3450F6-5393-4AB6-9722-28D6FACD568F");

#ifndef DV_E_FORMATETC
// Both codes hang on the one guard, so a header that defines DV_E_FORMATETC is taken to define
// DV_E_DVTARGETDEVICE as well.
#define DV_E_FORMATETC static_cast<HRESULT>(0x80040064L)
#define DV_E_DVTARGETDEVICE static_cast<HRESULT>(0x80040065L)
#endif

// COM clients call through the vtable by position, so the order and signatures of these two
// methods are fixed along with the interface's IID.
struct DISCARO_COM_INTERFACE IRateScaling : IUnknown {
    virtual HRESULT SetRateScaling(LONG value) = 0;
    virtual HRESULT GetRateScaling(LONG* value) = 0;
};

namespace Nodratn2 {

class CMpegOutputPin final : public CTransformOutputPin {
public:
    CMpegOutputPin(CTransformFilter* filter, HRESULT* phr);
    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
    HRESULT QueryId(LPWSTR* id) override;
};

class CMpegVideoDecoder final : public CTransformFilter,
                                public IDecoderSettings,
                                public ISpecifyPropertyPages,
                                public IRateScaling,
                                public ISceneThumbnails {
public:
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
    CMpegVideoDecoder(IUnknown* outer, HRESULT* phr, std::uint32_t features = 0);
    ~CMpegVideoDecoder() override;

    // Each interface base brings its own IUnknown methods. This macro answers them all by
    // forwarding to the owner, and NonDelegatingQueryInterface has to hand out the interfaces the
    // base class does not know.
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // IDecoderSettings
    HRESULT GetValue(LONG id, LONG* value) override;
    HRESULT SetValue(LONG id, LONG value) override;
    // ISpecifyPropertyPages
    HRESULT GetPages(CAUUID* pages) override;
    // IRateScaling
    HRESULT SetRateScaling(LONG value) override;
    HRESULT GetRateScaling(LONG* value) override;
    // ISceneThumbnails (*size on entry: the buffer's capacity)
    HRESULT SetThumbnailFormat(LONG divisor, LONG capacity) override;
    HRESULT GetThumbnailSize(LONG* size) override;
    HRESULT GetSceneThumbnail(LONG sceneNumber, BYTE* buffer, LONG* size, LONG* reserved) override;
    HRESULT GetFirstSceneThumbnail(LONG* identifierHigh, BYTE* buffer, LONG* size, LONG* flags) override;
    HRESULT GetRecentThumbnail(LONG sceneNumber, BYTE* buffer, LONG* size, LONG* reserved) override;
    HRESULT GetFirstRecentThumbnail(LONG* identifierHigh, BYTE* buffer, LONG* size, LONG* flags) override;
    HRESULT ClearSceneThumbnails() override;

    // The stock GetPin creates a plain CTransformOutputPin, so a filter with its own output pin
    // class has to override it.
    CBasePin* GetPin(int n) override;
    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT AlterQuality(Quality q) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;
    // The base class calls this from its own Receive, which is overridden here. The base still
    // needs a definition, and a stray call fails instead of passing on an unfilled sample.
    HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }

    // For tests.
    std::uint32_t InputBufferCapacity() const { return core_.buffer.capacity; }
    const DecodeRecord& Record() const { return record_; }
    PictureOutput& Output() { return output_; }

private:
    void Reset();
    HRESULT DeliverOnePicture();
    void SetOutputFormat(const CMediaType& mt);
    void WriteSettings() const;
    // The store is a parameter so that one routine can serve both stores of output_, scenes and
    // recent. RecentPicture clears its store before adding, so that one holds a single picture at
    // most.
    HRESULT TakeThumbnail(ThumbnailStore& store, int index, BYTE* buffer, LONG* size);

    // Connection facts.
    int width_ = 0, height_ = 0;
    std::int64_t frameDuration_ = 0;
    std::vector<std::uint8_t> sequenceHeader_;
    // Streaming.
    QualityState quality_;
    std::int64_t baseTime_ = kResetTime, offset_ = 0, nextStart_ = kResetTime;
    std::int64_t remaining_ = INT64_MAX;
    TimestampRing ring_;
    bool matched_ = false;
    std::uint32_t pictureNumberBase_ = 0;

    DecoderCore core_;
    PictureOutput output_;
    DecodeRecord record_;
    bool greyscale_ = false;
    // Neither mutex is mutable, so a const method such as WriteSettings cannot lock them itself.
    // Where the lock is needed, the caller must take it first.
    std::mutex settingsLock_, rateLock_;
    int mpeg2_ = 0;
    int mmx_ = 0;
    LONG rateScaling_ = 0;
    int typeMask_ = 7;
    int disableMpeg1_ = 0, disableMpeg2_ = 0;
};

} // namespace Nodratn2
