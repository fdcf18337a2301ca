#pragma once
// The shape the three writer filters share: one rendered input "Input",
// IFileSinkFilter, IMediaSeeking and IMediaPosition reporting the end of the
// last sample written. The file is made when the filter leaves the stopped
// state and completed at the end of the stream (or at the stop). A write
// that fails ends the graph with EC_ERRORABORT and removes the partial file.
#include "MediaGraph/BaseClasses.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Discaro::ConversionFilters {

class FileWriterFilter;

class FileWriterInput final : public CRenderedInputPin {
public:
    FileWriterInput(FileWriterFilter* filter, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    FileWriterFilter* m_writer;
};

class FileWriterFilter : public CBaseFilter, public IFileSinkFilter, public IMediaSeeking {
public:
    FileWriterFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr);
    ~FileWriterFilter() override;

    HRESULT QueryInterface(REFIID iid, void** out) override { return CBaseFilter::QueryInterface(iid, out); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_input : nullptr; }
    HRESULT Pause() override;
    HRESULT Stop() override;

    // IFileSinkFilter
    HRESULT SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE* mt) override;
    HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) override;

    // IMediaSeeking: the position is the end of the last sample written.
    HRESULT GetCapabilities(DWORD* caps) override;
    HRESULT CheckCapabilities(DWORD* caps) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    // What the subclass does with the stream.
    virtual HRESULT CheckInputType(const CMediaType* mt) = 0;
    virtual bool Begin(const CMediaType& mt) = 0; // file open; false fails the pause
    virtual bool Consume(const BYTE* data, LONG length) = 0; // false: a write failed
    virtual bool Finish() = 0; // end of stream: drain; false: a write failed

    bool Received(IMediaSample* sample); // false once a write has failed
    bool Ended();

protected:
    bool WriteBytes(const void* data, std::size_t length);

private:
    void CloseFile(bool keep);
    void Fail();

    CCritSec m_lock;
    CCritSec m_receiveLock;
    FileWriterInput m_input;
    CRendererPosPassThru* m_position = nullptr;
    std::u16string m_fileName;
    std::string m_path;
    std::FILE* m_file = nullptr;
    bool m_failed = false;
    bool m_finished = false;
};

} // namespace Discaro::ConversionFilters
