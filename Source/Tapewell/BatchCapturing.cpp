/*
 * Cuts scanned tape segments into pieces by ATN and captures them one at a time on a thread of its
 * own. After Start, each successful Next wakes that thread, which pops a piece, hands it to the
 * manager and waits for internal events: first a file started, then the piece captured. Queue and
 * running total are shared by caller and thread under the object's lock; the flags and file
 * counters are atomics. Close ends the thread's waits when pieces or time run out, or on Abort.
 */
#include "BatchCapturing.h"

#include <cstdlib>

#include "CapturingHost.h"
#include "Com/Com.h"
#include "Events/Clock.h"
#include "TapewellThread.h"
#include "TapewellWaitableTimer.h"

using Varnis::LCapturingEvent;

namespace {

// One recording class: ATN per frame as the class is chosen and as pieces
// are measured (they differ only for the 525-line long play).
struct RecordingClass {
    std::uint32_t frames; // the segment's frames if it were of this class
    std::uint32_t atnPerFrame;
};

// The unsigned subtraction wraps when the frames last longer than the segment, and the signed cast
// turns that back into a negative number: 1000 ms against 26 frames of 40 ms gives -40, so 40.
std::uint32_t Deviation(std::uint32_t durationMs, std::uint32_t frames, std::uint32_t frameMs)
{
    const auto difference = static_cast<std::int32_t>(durationMs - frames * frameMs);
    return static_cast<std::uint32_t>(std::llabs(static_cast<long long>(difference)));
}

} // namespace

// Example, 625 lines, 15 s pieces, a segment of 12000 ATN and 40000 ms: 12 ATN per frame gives
// 1000 frames and no deviation, so n is 375 * 12 = 4500, k is 2 and three pieces of 4000 ATN
// result.
std::deque<BatchPiece> MakeBatchPieces(int is625, std::uint32_t pieceSeconds, const std::vector<ScanSegment>& segments)
{
    std::deque<BatchPiece> pieces;
    const std::uint32_t frameMs = is625 ? 40 : 33;
    const std::uint32_t framesPerPiece = pieceSeconds * (is625 ? 2500u : 2997u) / 100u;
    for (const ScanSegment& segment : segments) {
        const std::uint32_t s = segment.startAtn, e = segment.endAtn, d = segment.durationMs;
        const std::uint32_t len = e > s ? e - s : s - e;
        // The 525-line long play has no whole ATN count per frame: 2000 ATN make (2000 - 200) / 6
        // = 300 frames, about 6.67 each, which piece cutting rounds up to 7.
        const RecordingClass classes[3] = {
            is625 ? RecordingClass{len / 12, 12} : RecordingClass{len / 10, 10},
            is625 ? RecordingClass{len / 8, 8} : RecordingClass{(len - 2 * (len / 20)) / 6, 7},
            is625 ? RecordingClass{len / 18, 18} : RecordingClass{len / 15, 15},
        };
        const std::uint32_t e0 = Deviation(d, classes[0].frames, frameMs);
        const std::uint32_t e1 = Deviation(d, classes[1].frames, frameMs);
        const std::uint32_t e2 = Deviation(d, classes[2].frames, frameMs);
        std::uint32_t least = e0;
        if (e1 < least) least = e1;
        if (e2 < least) least = e2;
        // On a tie the second class wins, then the third.
        const int chosen = least == e1 ? 1 : least == e2 ? 2 : 0;
        const std::uint32_t n = framesPerPiece * classes[chosen].atnPerFrame;
        // A piece length of 0 s leaves the segment whole, and the division below never sees a
        // zero.
        if (n == 0) {
            pieces.push_back({s | kSegmentBoundary, e | kSegmentBoundary, d});
            continue;
        }
        const std::uint32_t k = len / n;
        const std::uint32_t step = len / (k + 1);
        const std::uint32_t p = d / (k + 1);
        std::uint32_t c = s | kSegmentBoundary;
        for (std::uint32_t i = 0; i < k; ++i) {
            // The boundary bit is stripped before adding, so only the first piece carries it in
            // its start.
            const std::uint32_t cut = (c & ~kSegmentBoundary) + step;
            pieces.push_back({c, cut, p});
            c = cut;
        }
        // The last piece takes what the divisions left over, so the durations add up to d: 13333,
        // 13333 and 13334 in the example.
        pieces.push_back({c, e | kSegmentBoundary, d - k * p});
    }
    return pieces;
}

BatchCapturing::BatchCapturing(CapturingHost& manager, int is625, std::uint32_t pieceSeconds,
                               const std::vector<ScanSegment>& segments, std::uint32_t maxMinutes)
    : m_manager(manager), m_pieces(MakeBatchPieces(is625, pieceSeconds, segments)), m_maxTotal(maxMinutes * 60000u)
{ }

BatchCapturing::~BatchCapturing() = default;

// Listening begins before the thread exists, so no event of the first piece is missed. The
// lambda's shared pointer keeps the object alive until Run returns; the object must therefore
// already be owned by one.
bool BatchCapturing::Start()
{
    m_manager.AddInternalListener(this);
    auto self = shared_from_this();
    if (Tapewell::StartDetachedThread([self] { self->Run(); })) return true;
    m_manager.RemoveInternalListener(this);
    SetEvent(m_finished.m_hEvent);
    return false;
}

// The flag goes up before the events, so Run finds it set at whichever of its three waits it
// wakes.
void BatchCapturing::Close()
{
    m_stopped = true;
    SetEvent(m_pieceDone.m_hEvent);
    SetEvent(m_nextPiece.m_hEvent);
    SetEvent(m_captureStarted.m_hEvent);
}

int BatchCapturing::Next()
{
    if (!m_ready) return 1;
    {
        SKSynchronized hold(this);
        // The limit is compared with pieces already taken, so the last one released may run past
        // it.
        if (m_pieces.empty() || (m_maxTotal != 0 && m_maxTotal <= m_total)) {
            Close();
            return 2;
        }
    }
    SetEvent(m_nextPiece.m_hEvent);
    m_aborted = false;
    return 0;
}

// Ends the waits but sends the device no stop. The abort flag precedes Close so that Run, once
// woken, reports an abort.
void BatchCapturing::Abort()
{
    m_aborted = true;
    Close();
    SKSynchronized hold(this);
    m_pieces.clear();
}

void BatchCapturing::update(SKObservable*, void* argument)
{
    if (argument) m_manager.ReportProgress(*static_cast<std::uint32_t*>(argument), m_pieceDuration);
}

void BatchCapturing::update(const LCapturingEvent& event)
{
    switch (event.GetEventID()) {
    case Varnis::TAPEWELL_EVENT_FILE_STARTED:
        ++m_started;
        SetEvent(m_captureStarted.m_hEvent);
        break;
    case Varnis::TAPEWELL_EVENT_FILE_CAPTURED: ++m_completed; break;
    case Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED: SetEvent(m_pieceDone.m_hEvent); break;
    default: break; // errors end the piece through the plug-in's own report
    }
}

void BatchCapturing::Run()
{
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        TapewellWaitableTimer* timer = nullptr;
        for (;;) {
            WaitForSingleObject(m_nextPiece.m_hEvent, INFINITE);
            if (m_stopped) break;
            m_ready = false;
            BatchPiece piece{};
            {
                SKSynchronized hold(this);
                if (m_pieces.empty()) break;
                piece = m_pieces.front();
                m_pieces.pop_front();
                m_pieceDuration = piece.durationMs;
                m_total += piece.durationMs;
            }
            // A piece that starts inside a recorded segment cuts a file the
            // camcorder did not: its file says so.
            m_manager.CaptureBatchPiece(piece.startAtn, piece.endAtn, (piece.startAtn & kSegmentBoundary) == 0);
            WaitForSingleObject(m_captureStarted.m_hEvent, INFINITE);
            if (!m_stopped) {
                try {
                    timer = new TapewellWaitableTimer(1000, this);
                    timer->Start();
                } catch (...) {
                    timer = nullptr; // the piece goes on without progress
                }
            }
            WaitForSingleObject(m_pieceDone.m_hEvent, INFINITE);
            // Gives files still being finished up to 20 * 500 ms = 10 s to catch up with those
            // started; one piece may produce several.
            for (int i = 0; i < 20 && m_completed != m_started; ++i) Sleep(500);
            m_started = 0;
            m_completed = 0;
            if (m_stopped) break;
            if (timer) timer->Stop();
            timer = nullptr;
            // Ready before the report: a caller that asks for the next piece
            // as soon as it hears of this one must find the batch ready.
            m_ready = true;
            if (!m_aborted) m_manager.ReportBatchPieceEnd(false);
        }
        // A stop in mid-piece leaves the loop with the timer still ticking into this object.
        if (timer) timer->Stop();
        if (m_aborted) m_manager.ReportBatchPieceEnd(true);
        CoUninitialize();
    }
    // Also reached when COM fails to initialize. Finished comes last, after the final call into
    // the manager.
    m_manager.RemoveInternalListener(this);
    SetEvent(m_finished.m_hEvent);
}
