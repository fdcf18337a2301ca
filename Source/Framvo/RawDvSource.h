/*
 * Ties three objects into one source filter: the filter takes the file name, its single output pin
 * streams and seeks, and the core holds the reader behind plain return values. A reader has to be
 * open before the pin accepts a connection. The pin keeps a plain pointer back to the filter,
 * which deletes it.
 */
#pragma once
// The raw DV file reader filter: plays a raw DV file as an interleaved DV
// stream ("Output", MEDIATYPE_Interleaved / dvsd with the file's DVINFO),
// seekable by time, at rates above 1.0 only.
#include "RawDvReader.h"

#include "MediaGraph/BaseClasses.h"

inline constexpr CLSID CLSID_RawDvSrcFilter = Discaro::Com::MakeGuid("27D0E11A-81FD-4163-B023-C8F6187A50C4");

namespace Framvo {

// Owns the reader; its failures become HRESULTs.
class RawDvReadCore {
public:
    RawDvReadCore(const std::string& path, HRESULT* result);
    virtual ~RawDvReadCore();

    std::int64_t FrameCount() const;
    bool Is525() const;
    DVINFO DvInfo() const;
    int ReadFrame(std::uint8_t* buffer, std::int64_t index); // 0 done, -1 failed

private:
    std::unique_ptr<ImproveRawDvReader> m_reader;
};

class RawDvSrcFilter;

class RawDvSrcPin final : public CSourceStream, public CSourceSeeking {
public:
    RawDvSrcPin(HRESULT* phr, RawDvSrcFilter* filter);
    ~RawDvSrcPin() override;

    // Both bases derive from IUnknown, so these three settle which one answers; references to the
    // pin go through CSourceStream.
    HRESULT QueryInterface(REFIID iid, void** out) override { return CSourceStream::QueryInterface(iid, out); }
    ULONG AddRef() override { return CSourceStream::AddRef(); }
    ULONG Release() override { return CSourceStream::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT OpenFile(const std::string& path);

    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadStartPlay() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override;
    HRESULT SetRate(double rate) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;

private:
    void RestartStreaming();

    RawDvSrcFilter* m_filter;
    // Guards the cursor, the reader and the base class's start, stop and rate; not to be held
    // while waiting for the worker, which takes it in FillBuffer.
    CCritSec m_lock;
    // In units of 100 ns; the 625/50 values stand until a file is opened.
    REFERENCE_TIME m_frameDuration = 400000;
    LONG m_frameSize = 144000;
    // Frame numbers; m_last is itself still played.
    std::int64_t m_next = 0, m_last = 0;
    // File time that goes with m_next, not divided by the rate.
    REFERENCE_TIME m_sampleTime = 0;
    bool m_discontinuity = false;
    std::unique_ptr<RawDvReadCore> m_core;
};

class RawDvSrcFilter final : public CSource, public IFileSourceFilter {
public:
    explicit RawDvSrcFilter(IUnknown* outer, HRESULT* phr);
    ~RawDvSrcFilter() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

    HRESULT QueryInterface(REFIID iid, void** out) override { return CSource::QueryInterface(iid, out); }
    ULONG AddRef() override { return CSource::AddRef(); }
    ULONG Release() override { return CSource::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT Load(LPCOLESTR file, const AM_MEDIA_TYPE* mt) override;
    HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) override;

private:
    std::u16string m_fileName;
    // Set by the first Load whatever its result, and never cleared.
    bool m_named = false;
    RawDvSrcPin* m_pin = nullptr;
};

} // namespace Framvo
