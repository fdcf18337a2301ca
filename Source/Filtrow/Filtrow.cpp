#include "ILFiltrow.h"
#include "FiltrowTesting.h"

#include "DvConvertFilterGraph.h"
#include "SilenceFill.h"
#include "StreamEnd.h"
#include "WrittenStreamIndex.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"
#include "Utility/LDebug.h"
#include "Utility/LFolder.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>

namespace Varnis {

LFiltrowResult::LFiltrowResult(int resultCode, int progress, int errorFlag, const LFile& videoFile,
                               const LFile& audioFile)
    : m_resultCode(resultCode),
      m_progress(progress),
      m_errorFlag(errorFlag),
      m_videoFile(videoFile),
      m_audioFile(audioFile)
{ }

LFiltrowResult::~LFiltrowResult() = default;

namespace {

using FiltrowGraph::DvConvertFilterGraph;
using FiltrowGraph::OutputWriteWatch;

// A manual-reset event, never reset. An event descriptor rather than a
// condition variable, so that one wait can also watch the graph's news.
class AbortEvent {
public:
    AbortEvent() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }
    ~AbortEvent()
    {
        if (m_fd >= 0) close(m_fd);
    }
    AbortEvent(const AbortEvent&) = delete;
    AbortEvent& operator=(const AbortEvent&) = delete;

    void Set()
    {
        if (m_fd >= 0) eventfd_write(m_fd, 1);
    }

    enum class Woken { TimedOut, Signalled, Other };
    // Waits up to the time for the event or for `other` (when not -1) to
    // turn readable. A wait that cannot be made counts as signalled.
    Woken Wait(int ms, int other = -1)
    {
        if (m_fd < 0) return Woken::Signalled;
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {other, POLLIN, 0}};
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const int n = poll(fds, other >= 0 ? 2 : 1, ms);
            if (n > 0) return fds[0].revents ? Woken::Signalled : Woken::Other;
            if (n == 0) return Woken::TimedOut;
            if (errno != EINTR) return Woken::Signalled;
            ms = MillisecondsUntil(until);
        }
    }

    static int MillisecondsUntil(std::chrono::steady_clock::time_point until)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

private:
    int m_fd;
};

class FiltrowObservable final : public SKObservable {
public:
    virtual void SetChanged() { setChanged(); }
    virtual void NotifyObservers(void* argument) { notifyObservers(argument); }
};

int VideoGraphType(int code)
{
    switch (code) {
    case 1: return FiltrowGraph::RawDv;
    case 2: return FiltrowGraph::DvAvi;
    case 3: return FiltrowGraph::Mpeg1;
    case 5: return FiltrowGraph::Mpeg2;
    default: return 0;
    }
}

int AudioGraphType(int code)
{
    switch (code) {
    case 1: return FiltrowGraph::Pcm;
    case 2: return FiltrowGraph::Ac3;
    case 3: return FiltrowGraph::Wave;
    case 4: return FiltrowGraph::Mp3;
    case 5: return FiltrowGraph::RawDv;
    case 6: return FiltrowGraph::DvAvi;
    case 7: return FiltrowGraph::Mpeg1;
    case 8: return FiltrowGraph::Mpeg2;
    default: return 0;
    }
}

class Filtrow final : public ILFiltrow, public SKThread {
public:
    Filtrow() : SKThread(16384) { setJoinable(true); }
    ~Filtrow() override
    {
        delete m_folder;
        m_observable.deleteObservers();
        m_abort.Set();
    }

    bool Start() override
    {
        if (m_started || m_input.IsNullFile() || m_input.GetPathName().IsEmpty() ||
            (m_videoOutCode == 0 && m_audioOutCode == 0))
            return false;
        m_started = true;
        start();
        return true;
    }
    void Abort() override { m_abort.Set(); }
    int Join(int milliseconds) override { return join(milliseconds); }

    bool SetInputVideoFile(const LFile& file, int code) override
    {
        if (m_started || code == 0 || code == 4 || code == 6 || code == 7) return false;
        m_input = file;
        m_videoInCode = code;
        m_audioInCode = 0;
        return true;
    }
    bool SetInputAudioFile(const LFile& file, int code) override
    {
        // An AC-3 file is taken too: decoded, it is the PCM a linear-PCM
        // disc needs of a user's AC-3 music, which would otherwise be lost.
        if (m_started || code == 0) return false;
        m_input = file;
        m_audioInCode = code;
        m_videoInCode = 0;
        return true;
    }
    bool SetOutputVideoFile(const LFile& file, int code, unsigned bitRate) override
    {
        if (m_started || NoInput() || code == m_videoInCode || m_audioInCode != 0 || code == 1 || code == 2 ||
            code == 6)
            return false;
        m_videoBitRate = bitRate;
        m_videoOutCode = code;
        m_videoOut = file;
        LFILE_LOG(u"Filtrow SetOutputVideoFile %s format %d bitrate %d \n", file.GetPathName().GetString(), code,
                  bitRate);
        return MakeFolder(file);
    }
    bool SetOutputAudioFile(const LFile& file, int code, unsigned bitRate) override
    {
        if (m_started || NoInput() || code == m_audioInCode || (code >= 3 && code <= 9) ||
            (bitRate != 0 && bitRate < 80000))
            return false;
        m_audioOutCode = code;
        m_audioBitRate = bitRate;
        m_audioOut = file;
        LFILE_LOG(u"Filtrow SetOutputAudioFile %s format %d\n", file.GetPathName().GetString(), code);
        return MakeFolder(file);
    }
    void AddObserver(SKObserver* observer) override { m_observable.addObserver(observer); }
    void RemoveObserver(SKObserver* observer) override { m_observable.deleteObserver(observer); }

    void run() override
    {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
            Notify(3, 0, 1);
            return;
        }
        StartEndCheck();
        Convert();
        DropEndCheck();
        EndIndexes(false);
        CoUninitialize();
    }

private:
    bool NoInput() const { return m_input.IsNullFile() || m_input.GetPathName().IsEmpty(); }

    bool MakeFolder(const LFile& file)
    {
        if (m_folder) return true;
        m_folder = new (std::nothrow) LFolder(file.GetFolderPath());
        return m_folder != nullptr;
    }

    // A conversion that did not finish leaves nothing that looks like a
    // result: its outputs are not whole.
    void RemoveOutputs()
    {
        for (const LFile* out : {&m_videoOut, &m_audioOut}) {
            if (out->IsNullFile() || out->GetPathName().IsEmpty() || out->GetPathName() == m_input.GetPathName())
                continue;
            const std::string path = Discaro::Text::Utf16ToUtf8(out->GetPathName().GetString(), U'\uFFFD');
            if (::unlink(path.c_str()) == 0)
                LFILE_LOG(u"Filtrow removed the partial output %s\n", out->GetPathName().GetString());
        }
    }

    bool ReadsProgramStream() const
    {
        return m_videoInCode == 3 || m_videoInCode == 5 || m_audioInCode == 7 || m_audioInCode == 8;
    }

    void Notify(int resultCode, int progress, int errorFlag, bool withFiles = false)
    {
        if (resultCode == 2 || resultCode == 3) RemoveOutputs();
        // A program stream cut short converts all but its last packet; the
        // caller learns that its input was not whole.
        if (resultCode == 1 && ReadsProgramStream()) {
            const FiltrowStream::EndCheck end = EndCheck();
            if (!end.whole) {
                errorFlag = 2;
                const std::u16string at = Discaro::Text::Utf8ToUtf16(std::to_string(end.cutAt));
                LFILE_LOG(u"Filtrow %s is cut short at byte %s\n", m_input.GetPathName().GetString(), at.c_str());
            }
        }
        LFiltrowResult result(resultCode, progress, errorFlag, withFiles ? m_videoOut : LFile(),
                              withFiles ? m_audioOut : LFile());
        m_observable.SetChanged();
        m_observable.NotifyObservers(&result);
    }

    // The end check walks the input's packs as the splitter reads them,
    // rather than reading the whole input a second time: its answer then
    // needs only what the splitter did not read (the input does not change
    // meanwhile).
    void StartEndCheck()
    {
        if (!ReadsProgramStream()) return;
        struct stat st { };
        const std::uint64_t size = ::stat(InputPath().c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        m_endWalk = std::make_unique<FiltrowStream::StreamEndWalk>(size);
    }
    static void SeenRead(void* walk, LONGLONG position, const BYTE* bytes, LONG length)
    {
        if (position >= 0 && length > 0)
            static_cast<FiltrowStream::StreamEndWalk*>(walk)->Seen(static_cast<std::uint64_t>(position), bytes,
                                                                   static_cast<std::size_t>(length));
    }
    FiltrowStream::EndCheck EndCheck()
    {
        if (m_endWalk) return m_endWalk->Finish(InputPath());
        return FiltrowStream::CheckProgramStreamEnd(InputPath());
    }
    // Once the graph is gone nothing reads the input any more.
    void DropEndCheck() { m_endWalk.reset(); }
    std::string InputPath() const { return Discaro::Text::Utf16ToUtf8(m_input.GetPathName().GetString(), U'\uFFFD'); }

    // The video copied out of a program stream, and the AC-3 the graph
    // encodes, are indexed as they are written when an analysis has
    // registered its index of written streams: the analysis then finds the
    // index made rather than read the stream once more. Nothing of the
    // conversion depends on it.
    void StartIndexes(DvConvertFilterGraph* graph, int type)
    {
        if ((type == FiltrowGraph::Mpeg1 || type == FiltrowGraph::Mpeg2) && m_videoOutCode != 0 &&
            graph->HasVideo())
            m_videoIndex = StartIndex(m_videoOut, [graph](OutputWriteWatch watch, void* index) {
                return graph->WatchVideoWrites(watch, index);
            });
        if (m_audioOutCode == 2 && graph->HasAudio())
            m_audioIndex = StartIndex(m_audioOut, [graph](OutputWriteWatch watch, void* index) {
                return graph->WatchAc3Writes(watch, index);
            });
    }
    template <class Watch>
    static Discaro::Com::Ptr<IWrittenStreamIndex> StartIndex(const LFile& out, Watch watch)
    {
        Discaro::Com::Ptr<IWrittenStreamIndex> index;
        if (out.IsNullFile() || out.GetPathName().IsEmpty() ||
            FAILED(CoCreateInstance(CLSID_WrittenStreamIndex, nullptr, CLSCTX_INPROC_SERVER, IID_IWrittenStreamIndex,
                                    index.OutVoid())) ||
            !index || index->Begin(out.GetPathName().GetString()) != S_OK || !watch(&SeenWrite, index.Get()))
            return {};
        return index;
    }
    static void SeenWrite(void* index, std::int64_t position, const BYTE* bytes, LONG length)
    {
        static_cast<IWrittenStreamIndex*>(index)->Write(position, bytes, length);
    }
    // Once the graph is gone and its files closed: a whole conversion's
    // indexes are written, any other's dropped.
    void EndIndexes(bool whole)
    {
        for (auto* held : {&m_videoIndex, &m_audioIndex}) {
            if (!*held) continue;
            if (whole && (*held)->Commit() == S_OK)
                LFILE_LOG(u"Filtrow indexed %s as it was written\n",
                          (held == &m_videoIndex ? m_videoOut : m_audioOut).GetPathName().GetString());
            held->Reset();
        }
    }

    bool SilenceFillApplies() const
    {
        if (m_audioOutCode != 1) return false;
        const int v = m_videoInCode, a = m_audioInCode;
        return v == 1 || v == 2 || v == 3 || v == 5 || a == 5 || a == 6 || a == 7 || a == 8;
    }

    void Fill(bool withProgress)
    {
        if (!SilenceFillApplies()) return;
        FillPcmWithSilence(m_input, m_audioOut,
                           withProgress ? [this](int p) { Notify(0, p, 0); } : std::function<void(int)>());
    }

    void Convert()
    {
        const int type = m_audioInCode ? AudioGraphType(m_audioInCode) : VideoGraphType(m_videoInCode);
        DvConvertFilterGraph* graph = nullptr;
        bool sourceLacksAudio = false;
        if (type) {
            graph = new (std::nothrow) DvConvertFilterGraph(m_input, type, m_videoOut.GetPathName(), m_videoOutCode,
                                                            m_audioOut.GetPathName(), m_audioOutCode);
            if (graph) {
                if (m_endWalk) graph->SetSourceReadWatch(&SeenRead, m_endWalk.get());
                if ((m_videoOutCode == 5 || m_videoOutCode == 7) && m_videoBitRate != 0)
                    graph->SetVideoBitRate(m_videoBitRate);
                else if (m_audioOutCode == 2 && m_audioBitRate != 0)
                    graph->SetAudioBitRate(m_audioBitRate);
                if (!graph->Build()) {
                    sourceLacksAudio = graph->SourceLacksAudio();
                    delete graph;
                    graph = nullptr;
                }
            }
        }
        if (graph) {
            StartIndexes(graph, type);
            RunGraph(graph);
            return;
        }
        // A video without a sound track still gets its PCM file: silence of
        // the video's length. Any other failure is a failure.
        if (SilenceFillApplies() && sourceLacksAudio) {
            Lower();
            Fill(true);
            Notify(1, 100, 0, true);
            return;
        }
        Notify(3, 0, 1);
    }

    // The conversion's own thread works at the lowest priority, but a thread
    // started here takes its nice value (where threads start at normal
    // priority whoever starts them), so it lowers itself only once the
    // graph's threads run: the splitter, the decoders and the encoders keep
    // the normal share of the processor (under load, a tenth of it at nice
    // 10). The graph's threads start threads of their own at their own
    // priority.
    void Lower() { setPriority(MIN_PRIORITY); }

    void RunGraph(DvConvertFilterGraph* graph)
    {
        const bool running = graph->Run();
        Lower();
        if (!running) {
            delete graph;
            Notify(3, 0, 1);
            return;
        }
        switch (graph->WaitUntilRunning(500)) {
        case 0: {
            const int end = ProgressLoop(graph);
            delete graph;
            EndIndexes(end == 1);
            if (end == 1) {
                Fill(false);
                Notify(1, 100, 0, true);
            } else if (end == 3) {
                Notify(3, 0, 1);
            } else {
                Notify(2, 0, 0);
            }
            return;
        }
        case 1:
            delete graph;
            EndIndexes(true);
            Fill(false);
            Notify(1, 100, 0, true);
            return;
        default:
            delete graph;
            Notify(3, 0, 1);
            return;
        }
    }

    // 1 completed, 2 aborted or out of disk space, 3 the graph aborted itself
    // (a failed write: what was written is not whole).
    int ProgressLoop(DvConvertFilterGraph* graph)
    {
        Notify(0, 0, 0);
        FiltrowGraph::ProgressReport report;
        const int news = graph->EventDescriptor();
        for (;;) {
            // The half-second poll ends early when the graph ends: a stream
            // that is through does not sit out the rest of the tick.
            const auto tick = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            for (;;) {
                const auto woken = m_abort.Wait(AbortEvent::MillisecondsUntil(tick), news);
                if (woken == AbortEvent::Woken::Signalled) return 2;
                if (woken == AbortEvent::Woken::TimedOut) break;
                graph->DrainEvents();
                if (graph->IsComplete() || graph->IsAborted()) break;
            }
            Notify(0, report.Next(graph->GetProgress(100)), 0);
            if (graph->IsAborted()) return 3;
            const bool complete = graph->IsComplete();
            // A disk that filled up ends the conversion as aborted, even in
            // the pass that saw the graph complete.
            if (m_folder) {
                try {
                    if (m_folder->GetFreeDiskSpace() < 50) return 2;
                } catch (const std::exception&) {
                    // A volume that cannot be asked is not known to be full.
                }
            }
            if (complete) return 1;
        }
    }

    unsigned m_videoBitRate = 0, m_audioBitRate = 0;
    AbortEvent m_abort;
    LFile m_input, m_videoOut, m_audioOut;
    int m_videoInCode = 0, m_audioInCode = 0, m_videoOutCode = 0, m_audioOutCode = 0;
    FiltrowObservable m_observable;
    bool m_started = false;
    LFolder* m_folder = nullptr;
    std::unique_ptr<FiltrowStream::StreamEndWalk> m_endWalk;
    // While the graph writes the video and the AC-3.
    Discaro::Com::Ptr<IWrittenStreamIndex> m_videoIndex, m_audioIndex;
};

} // namespace

void FiltrowTesting::SetModuleFolder(const std::string& folder)
{
    FiltrowGraph::Testing::SetModuleFolder(folder);
}

ILFiltrow* CreateFiltrow()
{
    try {
        return new (std::nothrow) Filtrow();
    } catch (const OutOfMemoryException&) {
        return nullptr;
    }
}

} // namespace Varnis
