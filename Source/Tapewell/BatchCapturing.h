#pragma once
// Batch capture: the recorded segments of the last tape scan, cut into
// pieces of bounded length and captured one after another by ATN, each
// piece released by the caller (CaptureNextBatchItem) and announced done by
// a kind 6 event on the public source.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "LCapturingEvent.h"
#include "Pfsrc/SKEvent.h"
#include "Pfsrc/SKObservable.h"
#include "TapewellAutoEvent.h"
#include "VideoCassette.h"

class CapturingHost;

struct BatchPiece {
    std::uint32_t startAtn; // bit 31: the recorded segment begins here
    std::uint32_t endAtn; // bit 31: the recorded segment ends here
    std::uint32_t durationMs;
    bool operator==(const BatchPiece&) const = default;
};

inline constexpr std::uint32_t kSegmentBoundary = 0x80000000u;

// Cuts each segment into equal pieces shorter than pieceSeconds of its
// recording class (the ATN per frame that best explains its duration).
std::deque<BatchPiece> MakeBatchPieces(int is625, std::uint32_t pieceSeconds, const std::vector<ScanSegment>& segments);

class BatchCapturing final : public SKObserver,
                             public SKSafeEventListener<Varnis::LCapturingEvent>,
                             public std::enable_shared_from_this<BatchCapturing> {
public:
    // maxMinutes 0: no limit on the total.
    BatchCapturing(CapturingHost& manager, int is625, std::uint32_t pieceSeconds,
                   const std::vector<ScanSegment>& segments, std::uint32_t maxMinutes);
    ~BatchCapturing() override;

    // Puts the listener on the device's internal source and starts the
    // thread, which waits for the first piece. False when it cannot.
    bool Start();
    // 0 the next piece was released, 1 a piece is still running, 2 nothing
    // left or the limit reached (the batch is then closed).
    int Next();
    void Abort();
    HANDLE Finished() const { return m_finished.m_hEvent; }

    void update(SKObservable* source, void* argument) override;
    void update(const Varnis::LCapturingEvent& event) override;

private:
    void Run();
    void Close();

    CapturingHost& m_manager;
    std::deque<BatchPiece> m_pieces;
    std::atomic<std::uint32_t> m_started{0};
    std::atomic<std::uint32_t> m_completed{0};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_ready{true};
    std::atomic<std::uint32_t> m_pieceDuration{0};
    TapewellAutoEvent m_pieceDone{false, false};
    TapewellAutoEvent m_nextPiece{false, false};
    TapewellAutoEvent m_captureStarted{false, false};
    std::uint32_t m_maxTotal;
    std::uint32_t m_total = 0;
    std::atomic<bool> m_aborted{false};
    TapewellAutoEvent m_finished{true, false};
};
