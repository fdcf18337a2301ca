/*
 * Splits the simulation into a base class, which tracks the ring and removes units, and a
 * file-driven class, which builds and commits packs and runs the search. The ring and counters sit
 * in one copyable EsBufferState, while the clock value, payload pointer and waiting packs live
 * beside it and must be put back separately for a repeat run. Methods returning HRESULT use 0 for
 * done, 1 for nothing done and negative values for failure, whereas the int methods that fetch
 * units return 1 on success.
 */
#pragma once
// The code-buffer model of one elementary stream: packs of 2048 bytes fill
// the decoder's buffer at a fixed pack interval and access units leave it at
// their decoding times. AuiEsBuffer reads video units from an AU-line file
// and searches the earliest start SCR that decodes the first groups in time;
// the lead-delay stage derives its calculator from it. Times are 27 MHz
// counts.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AuiFiles.h"
#include "Base/WinTypes.h"

namespace Velmora {

// The top bit makes these codes negative, so a test for below zero separates them from the
// harmless 1.
inline constexpr HRESULT ES_E_UNKNOWN = static_cast<HRESULT>(0x80007000);
inline constexpr HRESULT ES_E_UNDERFLOW = static_cast<HRESULT>(0x80007001);
inline constexpr HRESULT ES_E_AU_TOO_LARGE = static_cast<HRESULT>(0x80007002);
inline constexpr HRESULT ES_E_REMAINS = static_cast<HRESULT>(0x80007003);
inline constexpr HRESULT ES_E_RATE_TOO_LOW = static_cast<HRESULT>(0x80007004);
inline constexpr HRESULT ES_E_ALIGNMENT = static_cast<HRESULT>(0x80007005);

// Sizes are in bytes and delayLimit in 27 MHz counts. In the seven stream rows firstHeader plus
// firstPayload comes to 2034, as in 22 + 2012 and 24 + 2010, so change the two together.
struct EsKindParams {
    char name[12];
    std::int32_t buffer;
    std::int32_t streams;
    std::int32_t subHeader;
    std::int32_t firstHeader;
    std::int32_t firstPayload;
    std::int32_t plainPayload;
    std::int32_t delayLimit;
    std::int32_t stampBytes;
};
const EsKindParams& EsKind(int index);

inline constexpr int kEsRing = 48;

struct EsRingEntry {
    AuRecord au;
    // Bytes already handed to packs, which may still be waiting; committed follows in CommitPack
    // once the whole unit has gone out.
    std::int32_t delivered = 0;
    std::int32_t committed = 0;
    std::int32_t second = 0;
    std::int32_t head = 0;
};

struct EsBufferState {
    std::int32_t stream = 0;
    std::int32_t mpegId = 2;
    std::int32_t pair[2] = {0, 0};
    // Points to the simulation time owned elsewhere. It is null until ComputeStartScr sets it; the
    // trace methods then print 0.
    std::int64_t* clock = nullptr;
    bool ended = false;
    EsRingEntry ring[kEsRing];
    // Next free slot. FillRing does not wrap it, whereas decode and delivery wrap at kEsRing.
    std::uint16_t fill = 0;
    std::uint16_t decode = 0;
    std::uint32_t delivery = 0;
    // Where delivery stood at the last commit; the gap between the two is the units completed
    // since.
    std::uint32_t accounted = 0;
    // Buffer level, raised by CommitPack and lowered by whole units in Remove. Together with
    // secondBytes it is held against capacity.
    std::int32_t bytes = 0;
    std::int32_t secondBytes = 0;
    std::int32_t capacity = 0;
    // Payload committed so far; removals do not lower it.
    std::int64_t total = 0;
    std::int32_t pendingPayload = 0;
    std::int32_t pendingSecond = 0;
    std::int32_t packStatus = 0;
    std::int32_t packs = 0;
    std::int32_t ausInBuffer = 0;
    EsKindParams params{};
};

class EsBufferModel : public AuiReader {
public:
    EsBufferModel(int kind, int mpegId);
    ~EsBufferModel() override;

    virtual HRESULT Reset() = 0;
    virtual void Close() = 0;
    virtual HRESULT BuildPack(std::int64_t scr) = 0;
    virtual HRESULT CommitPack(std::int64_t scr) = 0;
    virtual HRESULT RemoveDueAu(std::int64_t scr);
    virtual HRESULT RemoveNextAu(std::int64_t scr);
    virtual HRESULT Multiplex(std::int64_t start) = 0;
    virtual HRESULT QueryRoom(std::int64_t scr, EsBufferState** out) = 0;
    virtual HRESULT FillRing() = 0;
    virtual int NextPayloadSize();
    virtual int TimeStampBytes() const;
    virtual int CurrentAuRemainder(const AuRecord** starting, int* bytes);
    virtual int TakeBytes(const AuRecord** starting, int room, int* taken);
    virtual int CurrentAu(const AuRecord** au);
    virtual bool IsDrained() const;
    virtual const char* ErrorText(HRESULT code) const;

    EsBufferState& State() { return state_; }

protected:
    HRESULT Remove(std::int64_t scr, bool due);
    // The trace of a removal; a no-op without a trace file.
    virtual void TraceRemoval(const EsRingEntry&) { }
    virtual void TraceError(const char*) { }

    std::int32_t firstPayload_;
    std::int32_t nextPayload_;
    std::int32_t plainPayload_;
    std::int32_t stampBytes_;
    // Points at firstPayload_ or nextPayload_ of this object, and so also records whether the
    // first pack has been built.
    const std::int32_t* payloadInUse_;
    EsBufferState state_;
};

class AuiEsBuffer : public EsBufferModel {
public:
    AuiEsBuffer(int kind, int mpegId);
    ~AuiEsBuffer() override;

    HRESULT Reset() override;
    void Close() override;
    HRESULT BuildPack(std::int64_t scr) override;
    HRESULT CommitPack(std::int64_t scr) override;
    HRESULT Multiplex(std::int64_t start) override;
    HRESULT QueryRoom(std::int64_t scr, EsBufferState** out) override;
    HRESULT FillRing() override;
    virtual void TraceBegin(std::int64_t normal, std::int64_t preu, std::int64_t wait);
    virtual void TraceEnd(HRESULT result, std::int64_t endScr);

    HRESULT Open(const std::string& path, int skip);
    HRESULT ReadFirstAu(std::int64_t& firstDecoding, std::int32_t& bytes, std::int32_t& count);
    HRESULT ComputeStartScr(std::int64_t& startScr, std::int64_t& delay);
    HRESULT CheckPackSize(int stamp, int header, int stuffing, int payload);

    // The caller's duties before ComputeStartScr.
    std::int64_t packInterval = 43885;
    bool tracing = false;
    // Both files are reached through a second pointer that is checked at each use, so either level
    // may be null. This class does not close them.
    std::FILE** packList = nullptr;
    std::FILE** trace = nullptr;

protected:
    void TraceRemoval(const EsRingEntry& e) override;
    void TraceError(const char* text) override;
    void TraceEs(const char* text);

    // One line of the pack list, held from BuildPack until CommitPack accepts the pack. base and
    // ext are the SCR split into 90 kHz ticks and the remainder.
    struct PackLine {
        std::uint32_t base;
        std::uint16_t ext;
        std::uint8_t stream;
        std::uint8_t sub;
        std::int32_t stuffing;
        std::uint32_t pts;
        std::uint32_t dts;
    };
    std::FILE* file_ = nullptr;
    std::int64_t firstDecoding_ = 0;
    std::int64_t firstPresentation_ = 0;
    std::int64_t lastDecoding_ = 0;
    std::int64_t lastPresentation_ = 0;
    long startPosition_ = 0;
    std::int64_t lastPackScr_ = 0;
    std::vector<PackLine> pending_;
    std::string path_;
    std::int64_t clock_ = 0;
};

} // namespace Velmora
