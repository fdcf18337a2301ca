/*
 * Runs a job on a media file, either a cut of a range or a re-encoding, on a background thread and
 * tells observers how it goes. Cleavon turns each call into a SplitThread: the PCM one copies
 * bytes itself, the MPEG one lets a renderer work on a timeline built by SplitQltMedia or a
 * subclass. Both send their start, percents and end through the updater and observable in
 * JobShared, which splitter and thread own together. Two semaphores there carry control: abort
 * goes from the caller to the job, finished comes back when the thread object is destroyed.
 */
#include "ILCleavon.h"

#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"
#include "QltMediaObject/IQltMediaObject.h"
#include "QltMediaObject/IQltTimeline.h"
#include "Utility/LFileReader.h"
#include "Utility/LFileWriter.h"
#include "VarnisKit/LQltUtility.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace Varnis {

ILCleavon::~ILCleavon() = default;

// The types sent here are 0 for started, 1 for progress, 2 for ended and 3 for failed; code can be
// nonzero only with the last two.
LCleavonResult::LCleavonResult(int type, int progress, int code) : m_type(type), m_progress(progress), m_code(code)
{ }
LCleavonResult::~LCleavonResult() = default;

namespace {

constexpr int STACK_SIZE = 16384;
constexpr int POLL_MS = 500;
constexpr int RELEASE_WAIT_MS = 10000;
// That is 192 bytes a millisecond, or 48 whole frames of 4 bytes, so a cut at any millisecond
// falls between frames.
constexpr std::int64_t PCM_BYTES_PER_SECOND = 192000; // 48000 Hz, 2 channels, 16 bits
constexpr std::uint32_t PCM_BUFFER = 0x30000;

// Notices may come from the job's thread and the renderer's threads while
// the caller changes the list: every use holds the monitor.
class CleavonObservable final : public SKObservable, public SKSyncObject {
public:
    void addObserver(SKObserver* o) override
    {
        SKSynchronized hold(this);
        SKObservable::addObserver(o);
    }
    void deleteObserver(SKObserver* o) override
    {
        SKSynchronized hold(this);
        SKObservable::deleteObserver(o);
    }
    void deleteObservers() override
    {
        SKSynchronized hold(this);
        SKObservable::deleteObservers();
    }
    void Notify(const LCleavonResult& result)
    {
        SKSynchronized hold(this);
        setChanged();
        // Observers are called with the monitor held, so a slow one delays a caller who adds or
        // removes. The result is a temporary of the updater: an observer must copy what it wants
        // to keep.
        notifyObservers(const_cast<LCleavonResult*>(&result));
    }
};

class SplitProgressUpdater final : public SKSyncObject {
public:
    explicit SplitProgressUpdater(CleavonObservable& observable) : m_observable(observable) { }
    void Started() { m_observable.Notify(LCleavonResult(0, 0, 0)); }
    void Progress(int percent) { m_observable.Notify(LCleavonResult(1, percent, 0)); }
    // Only remembers the code; nothing is sent until Ended. A later code replaces an earlier one.
    void Error(int code)
    {
        SKSynchronized hold(this);
        m_code = code;
    }
    void Ended()
    {
        int code;
        {
            SKSynchronized hold(this);
            code = m_code;
        }
        // An abort is reported as an ordinary end, type 2 with 100 percent, and is told apart by
        // its code; other nonzero codes give type 3.
        if (code == 0 || code == CLEAVON_ABORTED)
            m_observable.Notify(LCleavonResult(2, 100, code));
        else
            m_observable.Notify(LCleavonResult(3, 0, code));
    }

private:
    CleavonObservable& m_observable;
    int m_code = 0;
};

// What a job uses of its splitter: shared, so that a splitter released
// while its job still runs frees none of it under the job.
struct JobShared {
    SKSemaphore abort{0};
    SKSemaphore finished{0};
    CleavonObservable observable;
    SplitProgressUpdater updater{observable};
};

class SplitThread : public SKThread {
public:
    explicit SplitThread(std::shared_ptr<JobShared> shared) : SKThread(STACK_SIZE), m_shared(std::move(shared))
    {
        setPriority(MIN_PRIORITY);
    }
    // Posted from the destructor, not from run, so whoever waits knows that run has returned and
    // its locals are gone. m_shared is still held here, which keeps the semaphore alive even when
    // the splitter has been released.
    ~SplitThread() override { m_shared->finished.post(); }

    // The fields are set before start() because run reads them on the new thread without a lock.
    void Start(const LFile& output, const LFile& input, unsigned long from, unsigned long to)
    {
        m_output = output;
        m_input = input;
        m_from = from;
        m_to = to;
        start();
    }

protected:
    std::shared_ptr<JobShared> m_shared;
    LFile m_output;
    LFile m_input;
    unsigned long m_from = 0;
    unsigned long m_to = 0;
};

class PcmSplitThread final : public SplitThread {
public:
    using SplitThread::SplitThread;

    void run() override
    {
        m_shared->updater.Started();
        const int code = Copy();
        if (code != 0) m_shared->updater.Error(code);
        m_shared->updater.Ended();
    }

private:
    int Copy()
    {
        // Here from and to are milliseconds: for 1000 to 1999 the copy starts at byte 192000 and
        // ends before 384000. The cast comes before the multiplication because a 32-bit unsigned
        // long would overflow from 22370 ms on.
        const std::int64_t start = static_cast<std::int64_t>(m_from) * PCM_BYTES_PER_SECOND / 1000;
        // The last millisecond belongs to the range, hence the + 1: equal from and to still give
        // 192 bytes.
        const std::int64_t end = (static_cast<std::int64_t>(m_to) + 1) * PCM_BYTES_PER_SECOND / 1000;
        const std::int64_t length = end - start;
        if (length <= 0) return CLEAVON_FILE_ERROR;
        LFileReader reader;
        LFileWriter writer;
        // The order matters: the output is opened only once the input is open and positioned, so
        // an input that cannot be opened leaves the output file alone.
        if (!reader.Open(m_input.GetPathName().GetString()) || !reader.Seek(start) || !writer.Open(m_output) ||
            !writer.SetSize(length))
            return CLEAVON_FILE_ERROR;
        std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[PCM_BUFFER]);
        if (!buffer) return CLEAVON_SETUP_ERROR;
        std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::int64_t>(length, PCM_BUFFER));
        std::int64_t written = 0;
        for (;;) {
            if (m_shared->abort.wait(0)) return CLEAVON_ABORTED;
            std::uint32_t n = reader.Read(buffer.get(), chunk);
            if (n == 0) {
                // Past the input's end the range is silence.
                std::memset(buffer.get(), 0, PCM_BUFFER);
                // Silence is written a chunk at a time until the full length is reached, so the
                // output has the size set above even when the input is short.
                n = chunk;
            }
            if (!writer.Write(buffer.get(), n)) return CLEAVON_FILE_ERROR;
            written += n;
            if (written > length) return CLEAVON_FILE_ERROR;
            if (written == length) return 0;
            // Shrinks the last chunk to what is left. For 500000 bytes the chunks are 196608,
            // 196608 and 106784.
            if (length - written < chunk) chunk = static_cast<std::uint32_t>(length - written);
            // Reached only while bytes are missing, so it gives 99 at most; the 100 comes from
            // Ended. With 196608 of 500000 written it is 39.
            m_shared->updater.Progress(static_cast<int>(written * 100 / length));
        }
    }
};

// ---- Rendering jobs --------------------------------------------------------------------

class MpegSplitProgressNotifyer final : public IQltRenderNotify {
public:
    MpegSplitProgressNotifyer(SplitProgressUpdater& updater, SKSemaphore& done) : m_updater(updater), m_done(done) { }
    ~MpegSplitProgressNotifyer() override = default;

    void Progress(std::uint32_t kind, std::uint32_t value) override
    {
        switch (kind) {
        case QLT_RENDER_STARTED: m_updater.Progress(0); break;
        // The value is divided down from hundredths of a percent: 2550 becomes 25.
        case QLT_RENDER_PROGRESS: m_updater.Progress(static_cast<int>(value / 100)); break;
        // Once the render has started, this post is the only way out of the wait loop in run,
        // after a cancel too.
        case QLT_RENDER_COMPLETE: m_done.post(); break;
        default: break;
        }
    }
    // Only notes the cause. The job still waits for the complete notice, and Ended then reports
    // the code. Kinds not listed leave the code as it was.
    std::uint32_t Error(std::uint32_t kind) override
    {
        switch (kind) {
        case RENDER_ERROR_END:
        case RENDER_ERROR_ABORT: m_updater.Error(CLEAVON_RENDER_ENDED); break;
        case RENDER_ERROR_MEMORY: m_updater.Error(CLEAVON_SETUP_ERROR); break;
        case RENDER_ERROR_READFILE:
        case RENDER_ERROR_WRITEFILE: m_updater.Error(CLEAVON_FILE_ERROR); break;
        case RENDER_ERROR_DISKFULL: m_updater.Error(CLEAVON_DISK_FULL); break;
        default: break;
        }
        return 0;
    }

private:
    SplitProgressUpdater& m_updater;
    SKSemaphore& m_done;
};

// The outside objects of one render, released in the order renderer,
// source, track, group, timeline, media object.
class SplitQltMedia {
public:
    SplitQltMedia() = default;
    SplitQltMedia(const SplitQltMedia&) = delete;
    SplitQltMedia& operator=(const SplitQltMedia&) = delete;
    // The null checks let a Prepare that stopped halfway be cleaned up here, which is why its
    // early returns release nothing. Virtual because run deletes the subclasses through this base.
    virtual ~SplitQltMedia()
    {
        if (m_renderer) m_renderer->Release();
        if (m_source) m_source->Release();
        if (m_track) m_track->Release();
        if (m_group) m_group->Release();
        if (m_timeline) m_timeline->Release();
        if (m_media) m_media->Release();
    }

    // 0 or CLEAVON_SETUP_ERROR.
    int Prepare(const LFile& input, unsigned long from, unsigned long to, const LFile& output)
    {
        if (QltCreateMediaObjectW(input.GetPathName().GetString(), &m_media) != 0 || !m_media)
            return CLEAVON_SETUP_ERROR;
        if (QltCreateTimelineObject(&m_timeline) != 0 || QltCreateGroup(&m_group) != 0 ||
            QltCreateTrack(&m_track) != 0 || QltCreateSource(&m_source) != 0)
            return CLEAVON_SETUP_ERROR;
        m_group->SetType(QLT_GROUP_VIDEO);
        if (m_timeline->AddGroup(m_group, 0) != 0 || m_group->AddTrack(m_track, 0) != 0 ||
            m_track->AddSource(m_source, 0) != 0 || m_source->SetMedia(m_media) != 0)
            return CLEAVON_SETUP_ERROR;
        if (WholeFile()) {
            const std::uint32_t frames = m_media->GetFrameCount();
            // With no frames, frames - 1 would wrap to 4294967295. A file of 300 frames gives 0 to
            // 299 on both sides.
            if (frames == 0) return CLEAVON_SETUP_ERROR;
            SetRange(0, frames - 1, 0, frames - 1);
        } else {
            if (to < from) return CLEAVON_SETUP_ERROR;
            // Here from and to are frame numbers, both included: 100 to 249 puts those media
            // frames at 0 to 149 on the timeline. The check above keeps the subtraction from
            // wrapping.
            SetRange(0, static_cast<std::uint32_t>(to - from), static_cast<std::uint32_t>(from),
                     static_cast<std::uint32_t>(to));
        }
        m_renderer = m_timeline->GetRenderer();
        if (!m_renderer) return CLEAVON_SETUP_ERROR;
        // Regulation relies on this check: its SetOutput uses the same cast without testing the
        // result.
        if (!dynamic_cast<IQltMpegMediaObject*>(m_media)) return CLEAVON_SETUP_ERROR;
        m_output = output;
        return SetOutput();
    }

    // True when the render started.
    bool Render(IQltRenderNotify* notify) { return m_renderer->Start(notify, -1) == 0; }
    void Cancel() { m_renderer->Cancel(1); }

protected:
    // When true, Prepare ignores from and to and takes the full frame count.
    virtual bool WholeFile() const { return false; }
    virtual int SetOutput()
    {
        return m_renderer->RenderToFile(m_output.GetPathName().GetString(), m_media, 0) == 0 ? 0 : CLEAVON_SETUP_ERROR;
    }
    int RenderWith(const QltRenderParameters& parameters)
    {
        return m_renderer->RenderToFileWithParameters(m_output.GetPathName().GetString(), 0, &parameters, 0) == 0
            ? 0
            : CLEAVON_SETUP_ERROR;
    }
    // The fields both record kinds fill alike.
    QltRenderParameters CommonRecord() const
    {
        QltRenderParameters p{};
        p.width = m_media->GetWidth();
        p.height = m_media->GetHeight();
        p.aspectDen = LQltUtility::GetAspectDen(m_media);
        p.aspectNum = LQltUtility::GetAspectNum(m_media);
        p.frameRateNum = m_media->GetTimeScale();
        p.frameRateDen = m_media->GetFrameLength();
        p.videoSystem = m_media->GetVideoSystem();
        p.audioChannels = 2;
        p.audioBitRate = m_media->GetAudioBitRate();
        p.audioSampleRate = m_media->GetAudioSamplingRate();
        return p;
    }

    IQltMediaObject* m_media = nullptr;
    IQltSource* m_source = nullptr;

private:
    void SetRange(std::uint32_t timelineStart, std::uint32_t timelineStop, std::uint32_t mediaStart,
                  std::uint32_t mediaStop)
    {
        m_source->SetTimelineStart(timelineStart);
        m_source->SetTimelineStop(timelineStop);
        m_source->SetMediaStart(mediaStart);
        m_source->SetMediaStop(mediaStop);
    }

    IQltTimeline* m_timeline = nullptr;
    IQltGroup* m_group = nullptr;
    IQltTrack* m_track = nullptr;
    IQltRenderer* m_renderer = nullptr;
    LFile m_output;
};

class SplitTpxQltMedia final : public SplitQltMedia {
public:
    SplitTpxQltMedia(unsigned long bitRate, bool wholeFile) : m_bitRate(bitRate), m_wholeFile(wholeFile) { }

private:
    bool WholeFile() const override { return m_wholeFile; }
    int SetOutput() override
    {
        QltRenderParameters p = CommonRecord();
        p.mediaKind = QLT_KIND_MPEG;
        p.mpegKind = QLT_MPEG_TYPE_MPEG2;
        p.videoBitRate = static_cast<std::uint32_t>(m_bitRate);
        p.flag40 = 0;
        p.dvdTarget = 1;
        return RenderWith(p);
    }

    unsigned long m_bitRate;
    bool m_wholeFile;
};

// Renders the entire file again with the source's own stream type, size and rates, under a
// regulation mode. Only AC-3 sound changes the figures.
class RegulateMpegQltMedia final : public SplitQltMedia {
public:
    explicit RegulateMpegQltMedia(std::uint8_t mode) : m_mode(mode) { }

private:
    static constexpr std::uint32_t AUDIO_AC3 = 5;
    static constexpr std::uint32_t AC3_SOURCE_VIDEO_LIMIT = 9000000;

    bool WholeFile() const override { return true; }
    int SetOutput() override
    {
        auto* mpeg = dynamic_cast<IQltMpegMediaObject*>(m_media);
        m_source->SetRegulationMode(m_mode);
        QltRenderParameters p = CommonRecord();
        p.mediaKind = m_media->GetMediaKind();
        p.mpegKind = mpeg->GetStreamType();
        IQltVideoStream* video = m_media->GetVideoStream(0);
        p.videoBitRate = video ? video->GetBitRate() : 0;
        // A picture at 9800000 is lowered to 9000000, one at 6000000 stays. The sound figures that
        // CommonRecord took from the source are replaced.
        if (mpeg->GetAudioType() == AUDIO_AC3) {
            // AC-3 goes out as MPEG audio: leave it room beside the picture.
            p.videoBitRate = std::min(p.videoBitRate, AC3_SOURCE_VIDEO_LIMIT);
            p.audioChannels = 2;
            p.audioBitRate = 256000;
            p.audioSampleRate = 0;
        }
        return RenderWith(p);
    }

    std::uint8_t m_mode;
};

// One thread class serves the different rendering jobs: the function passed in makes the media
// object, and value is its bit rate or mode. It is called in run, so the object is made, used and
// released on the worker thread.
class MpegSplitThread final : public SplitThread {
public:
    // make: the media object of the job's kind.
    MpegSplitThread(std::shared_ptr<JobShared> shared, SplitQltMedia* (*make)(unsigned long), unsigned long value)
        : SplitThread(std::move(shared)), m_make(make), m_value(value)
    { }

    void run() override
    {
        SplitProgressUpdater& updater = m_shared->updater;
        updater.Started();
        std::unique_ptr<SplitQltMedia> media(m_make(m_value));
        SKSemaphore renderDone(0);
        MpegSplitProgressNotifyer notify(updater, renderDone);
        if (!media) {
            updater.Error(CLEAVON_SETUP_ERROR);
        } else if (const int prepared = media->Prepare(m_input, m_from, m_to, m_output); prepared != 0) {
            updater.Error(prepared);
        } else if (!media->Render(&notify)) {
            updater.Error(CLEAVON_FILE_ERROR);
        } else {
            // Looks for the render's end, then waits up to 500 ms for an abort, so an end may be
            // noticed that much late. After an abort the loop goes on until the renderer reports
            // completion; leaving at once would tear down the timeline under a running render.
            while (!renderDone.wait(0)) {
                if (m_shared->abort.wait(POLL_MS)) {
                    media->Cancel();
                    updater.Error(CLEAVON_ABORTED);
                }
            }
        }
        // Observers hear of the end before the media objects are released; a caller that needs
        // them gone uses WaitForFinish.
        updater.Ended();
        // The renderer's thread ends before the media object goes.
        media.reset();
    }

private:
    SplitQltMedia* (*m_make)(unsigned long);
    unsigned long m_value;
};

SplitQltMedia* MakePlain(unsigned long)
{
    return new (std::nothrow) SplitQltMedia();
}
SplitQltMedia* MakeTpxRange(unsigned long bitRate)
{
    return new (std::nothrow) SplitTpxQltMedia(bitRate, false);
}
SplitQltMedia* MakeTpxWhole(unsigned long bitRate)
{
    return new (std::nothrow) SplitTpxQltMedia(bitRate, true);
}
SplitQltMedia* MakeRegulation(unsigned long mode)
{
    return new (std::nothrow) RegulateMpegQltMedia(static_cast<std::uint8_t>(mode));
}

class Cleavon final : public ILCleavon {
public:
    Cleavon() : m_shared(std::make_shared<JobShared>()) { }

    bool Split(const LFile& input, bool pcm, unsigned long from, unsigned long to, const LFile& output) override
    {
        if (pcm) return Begin(new (std::nothrow) PcmSplitThread(m_shared), input, from, to, output);
        return Begin(new (std::nothrow) MpegSplitThread(m_shared, &MakePlain, 0), input, from, to, output);
    }
    bool SplitTpx(const LFile& input, int kind, unsigned long from, unsigned long to, const LFile& output,
                  unsigned long bitRate) override
    {
        // Too low a rate is refused, while too high a rate is quietly lowered to the maximum.
        if (kind != 2 || bitRate < CLEAVON_MIN_TPX_BITRATE) return false;
        bitRate = std::min(bitRate, CLEAVON_MAX_TPX_BITRATE);
        return Begin(new (std::nothrow) MpegSplitThread(m_shared, &MakeTpxRange, bitRate), input, from, to, output);
    }
    bool ConvertTpx(const LFile& input, const LFile& output, unsigned long bitRate) override
    {
        if (bitRate < CLEAVON_MIN_TPX_BITRATE) return false;
        bitRate = std::min(bitRate, CLEAVON_MAX_TPX_BITRATE);
        // The zeros for the range are never read, as WholeFile() is true for this job.
        return Begin(new (std::nothrow) MpegSplitThread(m_shared, &MakeTpxWhole, bitRate), input, 0, 0, output);
    }
    bool RegulateMpeg(const LFile& input, const LFile& output) override
    {
        return Begin(new (std::nothrow) MpegSplitThread(m_shared, &MakeRegulation, 0), input, 0, 0, output);
    }
    bool RegulateMpegStrong(const LFile& input, const LFile& output) override
    {
        return Begin(new (std::nothrow) MpegSplitThread(m_shared, &MakeRegulation, 1), input, 0, 0, output);
    }
    void Abort() override { m_shared->abort.post(); }
    void AddObserver(SKObserver* observer) override { m_shared->observable.addObserver(observer); }
    void RemoveObserver(SKObserver* observer) override { m_shared->observable.deleteObserver(observer); }
    void RemoveAllObservers() override { m_shared->observable.deleteObservers(); }
    void WaitForFinish() override
    {
        if (!m_started) return;
        // Cleared because a job posts finished once, and a second wait for it would never return.
        // The flag has no lock, so starting, waiting and releasing belong on one thread.
        m_started = false;
        m_shared->finished.wait();
    }
    void Release() override { delete this; }

private:
    ~Cleavon() override
    {
        // Waits but does not abort; a caller who wants a quick release calls Abort before. Skipped
        // when WaitForFinish has already taken the post.
        if (m_started && !m_shared->finished.wait(RELEASE_WAIT_MS)) {
            // The job outlives its splitter: it keeps the shared state, but
            // the caller's observers may be gone.
            m_shared->observable.deleteObservers();
        }
    }

    bool Begin(SplitThread* thread, const LFile& input, unsigned long from, unsigned long to, const LFile& output)
    {
        if (!thread) return false;
        // The thread is neither joined nor kept: its end is known only through finished, and the
        // pointer is not touched after Start.
        thread->setJoinable(false);
        m_started = true;
        thread->Start(output, input, from, to);
        return true;
    }

    std::shared_ptr<JobShared> m_shared;
    bool m_started = false;
};

} // namespace

// Construction may throw when memory runs out, so failure comes back as null. The result is freed
// with Release, the destructor being private.
ILCleavon* CreateCleavon()
{
    try {
        return new Cleavon();
    } catch (...) {
        return nullptr;
    }
}

} // namespace Varnis
