/*
 * Splits a DV tape into scenes from frames seen one after another, possibly with gaps, as in a
 * fast search. AnalyseSample checks a raw frame and reads its system data, and AnalyseFrame
 * compares that with the previous frame and closes the open scene at a break. The open scene is
 * held as its first and its latest record, and AddScene stores it when it closes. Call Start
 * before the first frame and Stop after the last, since the final scene is stored only then;
 * GetScenes copies the result out.
 */
#include "DvScanAnalyser.h"

#include "CaptureKit/DvPackFields.h"

#include <cmath>
#include <cstring>

using namespace Discaro::DvCodec;

namespace {

int SystemBit(const DvSystemData& d)
{
    return (PackByte(d.videoSource, 3) >> 5) & 1;
}

// The flag is inverted: a clear bit marks the start of a recording.
bool IsRecordingStart(const DvSystemData& d)
{
    return (PackByte(d.videoControl, 2) & 0x80) == 0;
}

int Disp(const DvSystemData& d)
{
    return PackByte(d.videoControl, 2) & 0x07;
}

constexpr std::uint32_t ATN_LIMIT = 0x7F0000;

// Whether the recording clock jumped ahead of the tape between two frames: a
// new recording whose start-point frame went by unseen, as a fast search
// shows only one frame in several. The tape between them lasted at most its
// tracks at the fewest tracks a frame (long play, where the formats say
// nothing); the clock counts whole seconds, so one more may tick.
bool IsRecordingClockJump(const DvSystemData& previous, const DvSystemData& next, int previousFormat, int nextFormat,
                          int system)
{
    // Besides refusing frames that do not move forward, this keeps the unsigned subtraction below
    // from wrapping.
    if (previous.atn >= next.atn || next.atn >= ATN_LIMIT) return false;
    long long seconds = 0;
    if (!Discaro::Capture::RecSecondsApart(previous, next, &seconds)) return false;
    double tracks = 0;
    // Takes the smaller of the known track counts, which gives the longest possible tape time and
    // so the fewest false jumps.
    for (int format : {previousFormat, nextFormat}) {
        const double t = TracksPerFrame(format, system);
        if (t > 0 && (tracks == 0 || t < tracks)) tracks = t;
    }
    if (tracks == 0) tracks = TracksPerFrame(2, system);
    const double frameSeconds = system == DV_SYSTEM_625_50 ? 0.04 : 1001.0 / 30000.0;
    const double tapeSeconds = (next.atn - previous.atn) / tracks * frameSeconds;
    // For example, 300 tracks at 10 a frame are 30 frames, or 1.001 seconds at 30000/1001 frames a
    // second. That rounds up to 2, plus 1 is 3, so a clock 3 seconds ahead is no jump and one 4
    // seconds ahead is.
    return static_cast<double>(seconds) > std::ceil(tapeSeconds) + 1;
}

// Records start zeroed, not as "no pack".
constexpr DvSystemData CLEARED = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

} // namespace

DvScanAnalyser::DvScanAnalyser(const Brimlet& brimlet, std::function<void()> earlierDate)
    : m_brimlet(brimlet), m_earlierDate(std::move(earlierDate))
{
    m_previous = m_sceneStart = CLEARED;
}

void DvScanAnalyser::Start()
{
    // The records, the system and the format need no reset, as the first frame overwrites them.
    m_scenes.clear();
    m_firstFrame = true;
    m_stopped = m_noDate = m_pendingStart = false;
}

void DvScanAnalyser::Stop()
{
    // After an earlier date stopped the scan, the last scene is already stored; without a frame
    // there is none to store.
    if (!m_stopped && !m_firstFrame) CloseScene();
}

bool DvScanAnalyser::CloseScene()
{
    // A scene of which one frame was seen (a short recording under a fast
    // search) still is one: it ends just past its start.
    const std::uint32_t end = m_previous.atn == m_sceneStart.atn ? m_sceneStart.atn + 1 : m_previous.atn;
    return AddScene(m_sceneStart.atn, end, m_previousFormat);
}

bool DvScanAnalyser::AnalyseSample(const std::uint8_t* frame, long length)
{
    int system;
    if (length >= 120000 && length <= 129999)
        system = DV_SYSTEM_525_60;
    else if (length >= 144000 && length <= 149999)
        system = DV_SYSTEM_625_50;
    else
        return false;
    const int status = m_brimlet.CheckID(frame, system, -1);
    if (status != 0 && status != 8) return false;
    DvSystemData record = CLEARED;
    int trackFormat = 0;
    m_brimlet.GetSystemData(frame, system, &record, &trackFormat);
    // Both packs are needed: the system bit comes from one, the recording start and display mode
    // from the other.
    if (record.videoSource == DV_NO_PACK || record.videoControl == DV_NO_PACK) return false;
    if (SystemBit(record) != system) return false;
    return AnalyseFrame(record, trackFormat);
}

bool DvScanAnalyser::AnalyseFrame(const DvSystemData& in, int trackFormat)
{
    DvSystemData record = in;
    if (m_firstFrame) {
        m_sceneStart = m_previous = record;
        m_system = SystemBit(record);
        m_previousFormat = trackFormat;
        m_firstFrame = false;
        return true;
    }
    if (SystemBit(record) != m_system || record.atn >= ATN_LIMIT) return false;
    // This test comes first because CompareRecDateTime also updates m_noDate, which is used
    // further down. If the scene is too short to store, the scan does not stop but opens a new
    // scene at this frame.
    if (m_stopOnEarlierDate && m_previous.atn < record.atn && CompareRecDateTime(m_previous, record) == 1) {
        if (AddScene(m_sceneStart.atn, m_previous.atn, m_previousFormat)) {
            if (m_earlierDate) m_earlierDate();
            m_stopped = true;
        } else {
            m_sceneStart = m_previous = record;
            m_previousFormat = trackFormat;
        }
        return false;
    }
    // The frame right after a break may have a lower track number than the break itself. With a
    // break at 500 and the next frame at 490, the scene starts at 490.
    if (m_pendingStart) {
        if (record.atn < m_sceneStart.atn) m_sceneStart.atn = record.atn;
        m_pendingStart = false;
    }
    if (IsSceneBreak(m_previous, record, m_previousFormat, trackFormat)) {
        // Must run before m_previous is replaced, as the scene ends at the last frame before the
        // break.
        CloseScene();
        m_sceneStart = record;
        m_pendingStart = true;
    }
    // An undated frame inherits the last known date, so later frames are still compared with a
    // real one.
    if (m_noDate) {
        record.recDate = m_previous.recDate;
        record.recTime = m_previous.recTime;
    }
    m_previous = record;
    m_previousFormat = trackFormat;
    return true;
}

// A result of 1 means the recording before is the later one. One undated frame after a dated one
// is tolerated and gives 0; a second in a row gives 1, as if the date had gone back.
int DvScanAnalyser::CompareRecDateTime(const DvSystemData& previous, const DvSystemData& next)
{
    using namespace Discaro::Capture;
    if (!HasRecDate(previous) || !HasRecTime(previous)) return 0;
    if (!HasRecDate(next) || !HasRecTime(next)) {
        if (m_noDate) return 1;
        m_noDate = true;
        return 0;
    }
    m_noDate = false;
    return Discaro::Capture::CompareRecDateTime(previous, next);
}

bool DvScanAnalyser::IsSceneBreak(const DvSystemData& previous, const DvSystemData& next, int previousFormat,
                                  int nextFormat) const
{
    // Only the change to a start frame counts, so several start frames in a row make one break.
    if (!IsRecordingStart(previous) && IsRecordingStart(next)) return true;
    if (previousFormat != 0 && nextFormat != 0 && previousFormat != nextFormat) return true;
    if (Disp(previous) != Disp(next)) return true;
    if (IsRecordingClockJump(previous, next, previousFormat, nextFormat, m_system)) return true;
    return IsAudioChange(previous, next);
}

bool DvScanAnalyser::IsAudioChange(const DvSystemData& previous, const DvSystemData& next) const
{
    DvWaveInfo a, b;
    std::memset(&a, 0, sizeof a);
    std::memset(&b, 0, sizeof b);
    m_brimlet.GetWaveInfo(&previous, &a);
    m_brimlet.GetWaveInfo(&next, &b);
    // Frames without audio, or with more than 4 blocks, give nothing to compare and so no break.
    if (a.formatCode == DV_WAVE_NO_AUDIO || b.formatCode == DV_WAVE_NO_AUDIO) return false;
    if (a.blockCount > 4 || b.blockCount > 4) return false;
    if (a.blockCount != b.blockCount || a.formatCode != b.formatCode) return true;
    for (int i = 0; i < a.blockCount; ++i)
        if (a.blocks[i].audioMode != b.blocks[i].audioMode || a.blocks[i].pairBit != b.blocks[i].pairBit ||
            a.blocks[i].quantization != b.blocks[i].quantization)
            return true;
    return false;
}

bool DvScanAnalyser::AddScene(std::uint32_t startAtn, std::uint32_t endAtn, int trackFormat)
{
    if (startAtn >= endAtn) return false;
    // A new scene that begins before the last one ends cuts the last one short. If that ran from
    // 1000 to 5000, a start at 4000 ends it at 3900; a start at 1050 would give 950, so it ends at
    // 1001 instead.
    if (!m_scenes.empty() && m_scenes.back().EndAtn > startAtn) {
        DvScene& last = m_scenes.back();
        // Signed: a start under 100, or near the last start, must not wrap
        // to an end near 2^32.
        const std::int64_t end = std::int64_t(startAtn) - 100;
        last.EndAtn = end < std::int64_t(last.StartAtn) ? last.StartAtn + 1 : static_cast<std::uint32_t>(end);
    }
    m_scenes.push_back({startAtn, endAtn, trackFormat});
    return true;
}

HRESULT DvScanAnalyser::GetScenes(DvSceneList* list) const
{
    if (!list) return E_POINTER;
    // A list that is too small gets the needed count and E_FAIL, so the caller can allocate and
    // call again. Entries is checked only afterwards, so that first call may pass it as null with
    // a count of 0.
    if (m_scenes.size() > list->Count) {
        list->Count = static_cast<std::uint32_t>(m_scenes.size());
        return E_FAIL;
    }
    if (!list->Entries) return E_POINTER;
    std::copy(m_scenes.begin(), m_scenes.end(), list->Entries);
    list->Count = static_cast<std::uint32_t>(m_scenes.size());
    return S_OK;
}
