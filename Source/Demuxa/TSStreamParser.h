#pragma once
// The engine of the TS splitter: finds the program through PAT and PMT,
// picks one MPEG-2 video and one MPEG-1 audio stream, follows the
// camcorder's DIT, SIT and registration descriptor, learns the formats,
// builds the output media types, cuts the elementary-stream bytes out of
// the packets and stamps them with times from the PES time stamps. It has
// no lock: the filter calls it under its own locks.
#include "SplitterSettings.h"
#include "TsReaders/TsReaders.h"

#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/MediaType.h"

#include <cstdint>

// Implemented by each output pin.
class ISplitterStreamSink {
public:
    virtual HRESULT Deliver(const BYTE* data, LONG length, REFERENCE_TIME start, bool hasTime) = 0;
    virtual HRESULT AddMediaType(const CMediaType& type) = 0;
    virtual HRESULT GetConnectionMediaType(CMediaType* type) = 0;
    virtual HRESULT SetDiscontinuity(bool discontinuity) = 0;

protected:
    ~ISplitterStreamSink() = default;
};

// Implemented by the filter.
class ISplitterParserSite {
public:
    virtual HRESULT CreateOutputPin(const char16_t* name, ISplitterStreamSink** sink) = 0;
    virtual HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
    virtual HRESULT InfoChanged() = 0;
    virtual HRESULT StreamTime(REFERENCE_TIME* time) = 0;

protected:
    ~ISplitterParserSite() = default;
};

// Synchronous reads from position 0 on, for the pre-scan at connection.
class ISplitterReader {
public:
    virtual HRESULT Read(BYTE* buffer, LONG length) = 0;

protected:
    ~ISplitterReader() = default;
};

struct VideoFormatRecord {
    std::uint32_t profile = 0, level = 0, width = 0, height = 0;
    std::uint32_t vbvSize = 0;
    REFERENCE_TIME frameDuration = 0;
    float frameRate = 0;
    std::uint32_t frameTicks = 0; // 90 kHz
    std::uint32_t bitRate = 0;
    std::int32_t xPelsPerMeter = 2000, yPelsPerMeter = 0;
    std::uint32_t startTimeCode = 0;
    std::uint32_t headerLength = 0;
    std::uint8_t header[150] = {};
};

class CTSStreamParser {
public:
    explicit CTSStreamParser(ISplitterParserSite* site);

    HRESULT Init(ISplitterReader* reader);
    HRESULT GetAllocatorRequirements(LONG* bufferSize, LONG* count);
    HRESULT Reset();
    HRESULT Parse(const BYTE* data, LONG length, LONG* consumed);

    HRESULT OnStop();
    HRESULT SetVideoInfo(const SplitterVideoInfo& info);
    void GetVideoInfo(SplitterVideoInfo* info) const;
    HRESULT SetAudioHeader(const BYTE header[4]);
    void GetAudioHeader(BYTE header[4]) const;
    void GetStreamInfo(SplitterStreamInfo* info) const;
    void SetNotifyFlags(std::uint32_t flags) { m_notifyFlags = flags; }

    // The headers on their own (the property pages and tests use them).
    HRESULT ParseVideoHeader(const BYTE* bytes, std::uint32_t available);
    HRESULT FindAudioHeader(const BYTE* bytes, std::uint32_t length);
    const VideoFormatRecord& VideoFormat() const { return m_video; }
    const MPEG1WAVEFORMAT& AudioFormat() const { return m_audioFormat; }
    HRESULT VideoMediaType(CMediaType* mt) const;
    HRESULT AudioMediaType(CMediaType* mt) const;

    // The pure header check of an MPEG-1 audio frame header.
    static bool IsAudioHeader(const BYTE* b);
    // A sequence header and extension built from the values.
    static void BuildVideoHeader(const SplitterVideoInfo& info, BYTE out[150]);

private:
    struct Yield {
        std::uint32_t streamId = 0;
        const BYTE* data = nullptr;
        std::uint32_t length = 0;
        bool hasTime = false;
        std::uint64_t pts = 0;
    };
    void HandlePacket(const BYTE* packet);
    bool Demux(const BYTE* packet, Yield& y);
    void DitReaction();
    void SitReaction(const BYTE* p);
    void PmtReaction();
    bool TakeElementary(PesState& pes, bool video, Yield& y);
    void Discover(std::uint32_t streamId);
    bool DiscoveryComplete() const;
    void RemapAndDeliver(const Yield& y);
    HRESULT CreateVideoPin(std::uint32_t streamId);
    HRESULT CreateAudioPin(std::uint32_t streamId);
    HRESULT RegisterSink(std::uint32_t streamId, const char16_t* name, const CMediaType& type);
    // For the pre-scan: a found stream makes its pin at once.
    bool ScanFound(const Yield& y);
    bool InspectVideo(std::uint32_t streamId);
    bool InspectAudio(std::uint32_t streamId);
    void Notify(std::uint32_t flag, LONG subCode, LONG_PTR param);

    ISplitterParserSite* m_site;
    BYTE m_hold[2 * kTsPacketSize + 8]; // a tail below 188 bytes and the bytes that complete it
    std::uint32_t m_held = 0;
    std::uint32_t m_videoPid = 0, m_audioPid = 0, m_pmtPid = 0;
    TsCursor m_cursor;
    TsPacketHeader m_header{};
    PesState m_videoPes, m_audioPes;
    PatSection m_pat;
    PmtSection m_pmt;
    ISplitterStreamSink* m_sinks[0x100 - 0xBC] = {};
    bool m_videoAcquired = false, m_audioAcquired = false;
    std::uint32_t m_lastVideoId = 0, m_lastAudioId = 0, m_foundVideoId = 0, m_foundAudioId = 0;
    bool m_waitPat = true, m_waitPmt = false, m_waitSit = true;
    std::uint32_t m_broadcast = 0, m_selfEncoded = 0, m_pal = 0, m_lp = 0, m_playMode = 0, m_aspect = 0;
    struct Saved {
        std::uint32_t broadcast = 0, selfEncoded = 0, pal = 0, lp = 0, playMode = 0, width = 0, height = 0, aspect = 0,
                      audioMode = 0, audioRate = 0;
    } m_saved;
    bool m_checkAfterDit = false;
    VideoFormatRecord m_video;
    MPEG1WAVEFORMAT m_audioFormat{};
    BYTE m_audioHeader[4] = {};
    std::uint32_t m_notifyFlags = SPLITTER_NOTIFY_DIT;
    bool m_streamsAnnounced = false, m_pinsMade = false;
    std::int64_t m_basePts = 0, m_lastPts = 0;
    REFERENCE_TIME m_lastStreamTime = 0;
    bool m_timeBaseSet = false;
};
