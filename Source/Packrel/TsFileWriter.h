#pragma once
// The TS transform and file writer: an in-place filter passes the stream
// through unchanged (for the preview) while the writer object follows its
// tables and, while writing is on, stores it through the capture engine,
// ending files at discontinuities and DITs, splitting long recordings and
// collecting the camcorder's recording date of each file.
#include "TsCaptureEngine.h"
#include "TsWriterControl.h"

#include "TsReaders/TsReaders.h"

#include "MediaGraph/FactoryTemplate.h"
#include "MediaGraph/TransInPlace.h"

#include <atomic>
#include <memory>

class CMPEG2TSFileWriter;

class CMPEG2TSTransformFilter final : public CTransInPlaceFilter {
public:
    CMPEG2TSTransformFilter(CMPEG2TSFileWriter* writer, IUnknown* outer, HRESULT* phr);
    HRESULT CheckInputType(const CMediaType* mt) override;
    HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
    HRESULT Transform(IMediaSample* sample) override;
    HRESULT Stop() override;

private:
    CMPEG2TSFileWriter* m_writer;
};

// The camcorder's recording date and time of an auxiliary packet; -1: absent.
struct RecordingDate {
    int ds = -1, tm = -1, timeZone = -1, year = -1, month = -1, day = -1, weekday = -1, hour = -1, minute = -1,
        second = -1, frames = -1;
    bool HasDate() const { return year != -1; }
};

// Reads an auxiliary packet's packs; flag is -1 when pack 0x11 is absent.
void ReadAuxPacket(const TsPacketHeader& header, RecordingDate& date, int& flag);

class CMPEG2TSFileWriter final : public CUnknown, public IFileSinkFilter, public ITsFileWriterControl {
public:
    CMPEG2TSFileWriter(IUnknown* outer, HRESULT* phr);
    ~CMPEG2TSFileWriter() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE* mt) override;
    HRESULT GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt) override;

    HRESULT StartWriting() override;
    HRESULT StartWritingEx(std::uint32_t flags) override;
    HRESULT StopWriting() override;
    HRESULT SetFileIndex(std::uint32_t index) override;
    HRESULT SetSplitMode(std::uint32_t flags) override;
    HRESULT GetLastVideoTick(std::uint32_t* tick) override;
    HRESULT SetFreeSpaceFolder(const char16_t* folder) override;
    HRESULT SetSplitSize(std::uint32_t low, std::uint32_t high) override;
    HRESULT SetFreeSpaceReserve(std::uint32_t low, std::uint32_t high) override;
    HRESULT SetHeaderValue(std::uint32_t value) override;
    HRESULT SetOptions(std::uint32_t value) override;
    HRESULT Reserved1(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT Reserved2(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }

    // The filter's streaming path.
    HRESULT Transform(IMediaSample* sample);
    void EndFile() { m_engine->EndFile(false); }
    TsCaptureEngine& Engine() { return *m_engine; }

private:
    void PacketPass(const BYTE* data, std::uint32_t n);
    HRESULT Notify(LONG code, LONG_PTR p1, LONG_PTR p2);
    void ResetTables();

    std::unique_ptr<CMPEG2TSTransformFilter> m_filter;
    std::unique_ptr<TsCaptureEngine> m_engine;
    CPosPassThru* m_position = nullptr;
    CCritSec m_positionLock;

    // Streaming thread only.
    TsCursor m_cursor;
    TsPacketHeader m_header{};
    PatSection m_pat;
    PmtSection m_pmt;
    PesState m_pes;
    bool m_waitPat = true, m_waitPmt = false, m_firstSample = true;
    std::uint32_t m_pmtPid = 0, m_videoPid = 0, m_auxPid = 0;
    int m_sequenceHeaders = 0;
    RecordingDate m_saved;
    int m_lastFlag = -1;

    std::atomic<std::uint32_t> m_splitMode{3}, m_options{0x3F};
    std::atomic<bool> m_stopAtDit{false};
    std::atomic<int> m_ditSkip{0};
    std::atomic<std::uint32_t> m_lastVideoTick{0};
    std::atomic<bool> m_clearSaved{false};
};

extern const AMOVIESETUP_FILTER g_PackrelSetup;
