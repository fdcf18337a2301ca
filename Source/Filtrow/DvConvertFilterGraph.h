#pragma once
// The conversion graphs: a table of the seventeen filters the converter
// knows (id 0..16), one builder per kind of input file that adds its
// filters, connects them, hands them their files and applies the encoder
// settings, and the wrapper that owns the graph manager, builds, runs,
// stops and polls it. Everything runs on the converter's worker thread.
#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/SystemFilters.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

#include <string>

namespace Varnis::FiltrowGraph {

// A write of an output file: its offset and bytes (IFileSinkWriteWatch's).
using OutputWriteWatch = void (*)(void* context, std::int64_t position, const BYTE* bytes, LONG length);

enum GraphType { RawDv = 1, DvAvi = 2, Mpeg1 = 3, Mpeg2 = 4, Wave = 5, Pcm = 6, Mp3 = 7, Ac3 = 8 };

enum FilterId {
    RawDvReader = 0,
    DvSplitter = 1,
    DvToMpegWriter = 2,
    PcmWriter = 3,
    Ac3Encoder = 4,
    FileSourceAsync = 5,
    PcmFilePuller = 6,
    AviSplitter = 7,
    WaveParser = 8,
    Mpeg1Splitter = 9,
    Mpeg2Splitter = 10,
    Mp3Decoder = 11,
    VideoDump = 12,
    MpegAudioDecoder = 13,
    Mpeg1AudioDecoder = 14,
    DvMuxer = 15,
    Mpeg2Demultiplexer = 16,
};

// The AC-3 rate index for a requested rate in bit/s: the largest nominal
// rate not above it, at least 5 (80 kbit/s), at most 15 (448 kbit/s).
int Ac3RateIndex(unsigned bitRate);

class BaseCreateFilterGraph {
public:
    explicit BaseCreateFilterGraph(IGraphBuilder*& graph) : m_graph(graph) { }
    virtual ~BaseCreateFilterGraph();
    BaseCreateFilterGraph(const BaseCreateFilterGraph&) = delete;
    BaseCreateFilterGraph& operator=(const BaseCreateFilterGraph&) = delete;

    virtual bool AddFilters() { return true; }
    virtual bool SetSourceFile(const LString&) { return true; }
    virtual bool SetDestinationFiles(const LString&, const LString&) { return true; }
    virtual bool Connect() { return true; }
    virtual bool SetParameters(unsigned videoBitRate, unsigned audioBitRate, bool applyExtra) = 0;
    virtual bool HasVideo() { return false; }
    virtual bool HasAudio() { return true; }
    virtual HRESULT GetFilterPosition(LONGLONG*) { return E_FAIL; }
    // Shows every read of the source file to the watch; false when the
    // graph's source cannot show them.
    virtual bool WatchSourceReads(FileReadWatch, void*) { return false; }
    // Shows every write of the video file to the watch (the writer's own
    // watch, see IFileSinkWriteWatch); false when the graph writes no video
    // file that can show them.
    virtual bool WatchVideoWrites(OutputWriteWatch, void*) { return false; }
    // The same of the AC-3 file, where the graph encodes one.
    bool WatchAc3Writes(OutputWriteWatch watch, void* context);
    // The splitter offered no audio output at all (the source has no sound).
    bool NoAudioPin() const { return m_noAudioPin; }

    bool AddFilterById(IBaseFilter** out, int id);
    HRESULT CreateFilter(const char* file, REFCLSID clsid, IBaseFilter** out);
    bool FindPin(IBaseFilter* filter, PIN_DIRECTION direction, const GUID* major, IPin** out);
    bool ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream, const GUID* major);
    bool RemoveFilter(IBaseFilter* filter);
    bool LoadSource(IBaseFilter* filter, const LString& path);
    bool SetSinkFile(IBaseFilter* filter, const LString& path);
    bool ConfigureTranscoder(IBaseFilter* filter, unsigned videoBitRate, int videoCode, bool applyExtra);
    bool SetAc3BitRate(IBaseFilter* filter, unsigned audioBitRate);
    HRESULT GetPositionOf(IBaseFilter* filter, LONGLONG* position);
    static bool IsWindowsXpOrLater();

protected:
    // Filters as added, released last added first.
    IBaseFilter*& Slot(int id) { return m_filters[id]; }
    // Connects the splitter's audio, noting a splitter without any.
    bool ConnectAudio(IBaseFilter* splitter, IBaseFilter* downstream);
    IGraphBuilder*& m_graph;
    bool m_noAudioPin = false;

private:
    IBaseFilter* m_filters[17] = {};
    int m_order[17] = {};
    int m_added = 0;
};

class DvConvertFilterGraph {
public:
    DvConvertFilterGraph(const LFile& input, int graphType, const LString& videoPath, int videoCode,
                         const LString& audioPath, int audioCode);
    virtual ~DvConvertFilterGraph();
    DvConvertFilterGraph(const DvConvertFilterGraph&) = delete;
    DvConvertFilterGraph& operator=(const DvConvertFilterGraph&) = delete;

    void SetVideoBitRate(unsigned rate) { m_videoBitRate = rate; }
    void SetAudioBitRate(unsigned rate) { m_audioBitRate = rate; }
    // Every read of the input that the built graph makes is shown to the
    // watch (set before Build; see IFileSourceReadWatch).
    void SetSourceReadWatch(FileReadWatch watch, void* context)
    {
        m_watch = watch;
        m_watchContext = context;
    }
    // The source shows its reads to the watch given.
    bool WatchesSourceReads() const { return m_watching; }
    // After Build: the video file's writes are shown to the watch, which
    // must outlive the graph; false when it cannot see them.
    bool WatchVideoWrites(OutputWriteWatch watch, void* context);
    // After Build: the same of the AC-3 file the graph encodes; false when
    // it writes none.
    bool WatchAc3Writes(OutputWriteWatch watch, void* context);
    bool Build();
    bool Run();
    bool Stop();
    // 0 running, 1 already completed (and stopped), 2 neither.
    int WaitUntilRunning(unsigned tries);
    // The stream ran to its end (EC_COMPLETE).
    bool IsComplete();
    // The graph ended with EC_ERRORABORT or EC_USERABORT: what was written
    // is not whole.
    bool IsAborted();
    // A descriptor that turns readable when the graph has news for its
    // host, its end among them; -1 when there is none to watch.
    int EventDescriptor();
    // Takes the news the graph holds, so its descriptor waits for more.
    void DrainEvents();
    unsigned GetProgress(unsigned short scale);
    bool HasVideo();
    bool HasAudio();
    // After a failed build: the source has no sound track to convert.
    bool SourceLacksAudio() const { return m_sourceLacksAudio; }

private:
    LONG CompletionCode();

    LFile m_input;
    int m_graphType;
    LString m_videoPath, m_audioPath;
    BaseCreateFilterGraph* m_builder = nullptr;
    IGraphBuilder* m_graph = nullptr;
    unsigned m_videoBitRate = 7620000;
    unsigned m_audioBitRate = 0;
    bool m_sourceLacksAudio = false;
    FileReadWatch m_watch = nullptr;
    void* m_watchContext = nullptr;
    bool m_watching = false;
    bool m_watchingWrites = false;
    bool m_watchingAc3Writes = false;
};

// What the progress loop reports of the graph's raw progress: never 100
// (that comes only with the finished notice), and never 0 again once
// something else was seen (the position can read 0 between segments).
class ProgressReport {
public:
    int Next(unsigned raw)
    {
        int p = raw > 99 ? 99 : static_cast<int>(raw);
        if (p != 0) m_seen = true;
        if (p == 0 && m_seen) p = 99;
        return p;
    }

private:
    bool m_seen = false;
};

namespace Testing {
// The branch of systems before Windows XP (the MPEG-2 splitter only).
void SetWindowsXpOrLater(bool later);
// The folder filter modules are loaded from instead of the converter's own
// (empty: the converter's own).
void SetModuleFolder(const std::string& folder);
} // namespace Testing

} // namespace Varnis::FiltrowGraph
