/*
 * Replays a DV file through a graph of push source, DV scan and raw DV writer, and passes the
 * graph's events to a callback. RunCapture does this in one blocking call: it reads the video
 * system from the file's first bytes, makes and connects the filters, sets up the writer, runs
 * until the graph completes or aborts, then drains the event queue and collects the scenes. The
 * scan and the writer come from modules loaded at run time. Events reach the callback through
 * Deliver, which also frees the memory that a file-done event carries.
 */
#include "CaptureGraph.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Framrel/IRawDvWriter.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/TestFilters.h"
#include "MediaGraph/Uuids.h"
#include "Sweepo/IDvScan.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace {

using Discaro::Com::Ptr;

// The filter modules sit beside the program, or in ../lib of a build tree.
std::string ModuleFolder()
{
    std::error_code ec;
    // A link that cannot be read gives an empty path here, not an exception. For /opt/x/bin/tool
    // the first choice is /opt/x/bin and the fallback /opt/x/lib.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (std::filesystem::exists(self / "Framrel.ax")) return self.string();
    return (self.parent_path() / "lib").string();
}

HRESULT CreateFromModule(const std::string& module, REFCLSID clsid, IBaseFilter** out)
{
    // The handle stays open: the filter handed back runs code inside the module, which must remain
    // mapped while the filter lives.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return E_FAIL;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(dlsym(handle, "DllGetClassObject"));
    if (!get) return E_FAIL;
    Discaro::Com::Ptr<IClassFactory> factory;
    HRESULT hr = get(clsid, IID_IClassFactory, factory.OutVoid());
    if (FAILED(hr)) return hr;
    // The caller owns the reference placed in out; the factory is released by its Ptr on return.
    return factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(out));
}

HRESULT ConnectPins(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to, const AM_MEDIA_TYPE* mt)
{
    Ptr<IPin> out, in;
    from->FindPin(u"Output", out.Out());
    to->FindPin(u"Input", in.Out());
    // A pin that was not found shows up here as an empty pointer.
    if (!out || !in) return E_FAIL;
    // ConnectDirect inserts no converter between the pins, so they must agree on a type
    // themselves. A null mt leaves the choice to them.
    return graph->ConnectDirect(out.Get(), in.Get(), mt);
}

void Deliver(const std::function<void(LONG, LONG_PTR, LONG_PTR)>& onEvent, LONG code, LONG_PTR p1, LONG_PTR p2)
{
    if (onEvent) onEvent(code, p1, p2);
    // Freeing waits until the callback has returned, because it may still read the path in p1 and
    // the block in p2.
    if (code == EC_RAWDV_FILE_DONE) {
        auto* info = reinterpret_cast<RawDvFileDoneInfo*>(p2);
        // The date goes first, as its pointer is stored inside the info block.
        CoTaskMemFree(info->date);
        CoTaskMemFree(info);
        CoTaskMemFree(reinterpret_cast<void*>(p1));
    }
}

} // namespace

int RunCapture(const CaptureOptions& o, const std::function<void(LONG, LONG_PTR, LONG_PTR)>& onEvent,
               std::vector<CaptureScene>* scenes, bool* palOut)
{
    // Frames are sized by their own header; the type announces DV.
    std::FILE* probe = std::fopen(o.input.c_str(), "rb");
    unsigned char header[4] = {};
    if (!probe || std::fread(header, 1, 4, probe) != 4) {
        if (probe) std::fclose(probe);
        std::cerr << "discaro-dvcapture: cannot read " << o.input << "\n";
        return 1;
    }
    std::fclose(probe);
    // The top bit of the fourth byte tells the system: 0xBF gives PAL, 0x3F the 525-line system.
    const bool pal = (header[3] & 0x80) != 0;
    // Set before the graph runs, so the callback can already rely on the caller's variable to size
    // frames.
    if (palOut) *palOut = pal;

    const std::string folder = ModuleFolder();
    Ptr<IBaseFilter> source, scan, writer;
    PushSourceConfig config;
    config.mediaType.SetType(&MEDIATYPE_Interleaved);
    config.mediaType.SetSubtype(&MEDIASUBTYPE_dvsd);
    config.mediaType.SetFormatType(&FORMAT_DvInfo);
    DVINFO info{};
    config.mediaType.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    config.file = o.input;
    // In units of 100 ns: 400000 is 40 ms, or 25 frames a second, and 333667 is about 29.97 a
    // second. PAL at speed 4 is stamped every 100000 units; a speed of zero or less keeps the
    // nominal step.
    const REFERENCE_TIME frameDuration = pal ? 400000 : 333667;
    // Faster than a tape: the frames are stamped closer together.
    config.frameDuration = o.speed > 0 ? static_cast<REFERENCE_TIME>(frameDuration / o.speed) : frameDuration;
    config.realTime = o.realTime;
    if (FAILED(CreatePushSource(config, source.Out())) ||
        FAILED(CreateFromModule(folder + "/Sweepo.ax", CLSID_DvScanFilter, scan.Out())) ||
        FAILED(CreateFromModule(folder + "/Framrel.ax", CLSID_RawDvWriter, writer.Out()))) {
        std::cerr << "discaro-dvcapture: the filters cannot be made (modules in " << folder << ")\n";
        return 1;
    }
    Ptr<IGraphBuilder> graph;
    if (FAILED(CreateFilterGraph(nullptr, IID_IGraphBuilder, graph.OutVoid()))) return 1;
    // The filters must be in the graph before their pins can be connected.
    graph->AddFilter(source.Get(), u"Camcorder");
    graph->AddFilter(scan.Get(), u"Scan");
    graph->AddFilter(writer.Get(), u"Writer");
    // The writer takes DV as video: the scan passes frames on under that type.
    CMediaType video;
    video.SetType(&MEDIATYPE_Video);
    video.SetSubtype(&MEDIASUBTYPE_dvsd);
    video.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER vih{};
    // The format states the nominal duration, whatever speed the source stamps at.
    vih.AvgTimePerFrame = frameDuration;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = 720;
    vih.bmiHeader.biHeight = pal ? 576 : 480;
    video.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
    if (FAILED(ConnectPins(graph.Get(), source.Get(), scan.Get(), nullptr)) || FAILED(ConnectPins(graph.Get(), scan.Get(), writer.Get(), &video))) {
        std::cerr << "discaro-dvcapture: the graph cannot be connected\n";
        return 1;
    }
    Ptr<IRawDvWriter> control;
    Ptr<IFileSinkFilter> sink;
    Ptr<IDvScan> scanner;
    writer->QueryInterface(IID_IRawDvWriter, control.OutVoid());
    writer->QueryInterface(IID_IFileSinkFilter, sink.OutVoid());
    scan->QueryInterface(IID_IDvScan, scanner.OutVoid());
    const HRESULT hr = sink->SetFileName(Discaro::Text::Utf8ToUtf16(o.pattern).c_str(), nullptr);
    if (FAILED(hr)) {
        std::cerr << "discaro-dvcapture: the pattern is refused (0x" << std::hex << hr << std::dec << ")\n";
        return 2;
    }
    // The folder of the pattern, its escaped percent signs as themselves.
    std::string patternFolder = std::filesystem::path(o.pattern).parent_path().string();
    // Erasing one sign of a pair and searching on from the next position keeps the remaining sign
    // from being paired again: "a%%b" becomes "a%b", and "%%%%" becomes "%%".
    for (std::size_t p = patternFolder.find("%%"); p != std::string::npos; p = patternFolder.find("%%", p + 1))
        patternFolder.erase(p, 1);
    control->SetFolder(Discaro::Text::Utf8ToUtf16(patternFolder.empty() ? "." : patternFolder).c_str());
    control->SetSplitConditions(o.split);
    control->SetAcceptFlags(o.accept);
    if (o.setRange) control->SetAtnRange(o.start, o.end);
    // The size is passed as low and high halves: 5000000000 becomes 0x2A05F200 and 1. With zero
    // the writer's own setting stands.
    if (o.maxSize) control->SetMaxFileSize(static_cast<DWORD>(o.maxSize), static_cast<DWORD>(o.maxSize >> 32));
    if (o.mpeg2) control->SetOutputFormat(RAWDV_OUTPUT_MPEG2, o.mode, o.videoRate, 224000);

    Ptr<IMediaControl> media;
    Ptr<IMediaEventEx> events;
    graph->QueryInterface(IID_IMediaControl, media.OutVoid());
    graph->QueryInterface(IID_IMediaEventEx, events.OutVoid());
    // Recording is started before the graph runs, so the writer is ready for the first frame.
    if (!o.scanOnly && FAILED(control->StartRecording())) {
        std::cerr << "discaro-dvcapture: the recording cannot start (no room beside the reserve)\n";
        return 1;
    }
    if (FAILED(media->Run())) {
        std::cerr << "discaro-dvcapture: the graph does not run\n";
        return 1;
    }
    int result = 0;
    for (;;) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // Waits up to 200 ms and tries again on a timeout; only completion or an abort ends the
        // loop.
        if (events->GetEvent(&code, &p1, &p2, 200) != S_OK) continue;
        if (code == EC_COMPLETE) break;
        if (code == EC_ERRORABORT || code == EC_USERABORT) {
            std::cerr << "discaro-dvcapture: the graph stopped (0x" << std::hex << p1 << std::dec << ")\n";
            result = 1;
            break;
        }
        Deliver(onEvent, code, p1, p2);
        events->FreeEventParams(code, p1, p2);
    }
    control->StopRecording();
    media->Stop();
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Empties the queue without waiting, so events posted up to or during the stop still reach the
    // callback and are freed.
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        Deliver(onEvent, code, p1, p2);
        events->FreeEventParams(code, p1, p2);
    }
    if (scenes) {
        std::vector<DvScene> found(10);
        DvSceneList list{10, found.data()};
        // Room for ten scenes is tried first. On E_FAIL, Count is taken as the number needed: with
        // 14 scenes the vector grows to 14, Entries is set again because resizing may move the
        // data, and the call is repeated.
        if (scanner->GetScenes(&list) == E_FAIL) {
            found.resize(list.Count);
            list.Entries = found.data();
            scanner->GetScenes(&list);
        }
        for (std::uint32_t k = 0; k < list.Count && k < found.size(); ++k)
            scenes->push_back({found[k].StartAtn, found[k].EndAtn, found[k].TrackFormat});
    }
    return result;
}
