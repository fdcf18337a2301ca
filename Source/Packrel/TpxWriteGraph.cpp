/*
 * Runs a transport stream file through a filter graph of push source, TS file writer and null
 * renderer, and returns what the writer reported. The run goes in a fixed order: configure the
 * source, set up the writer through its control and sink interfaces, connect the pins, start
 * writing, run the graph. The graph's event queue is then drained until an end event or a timeout,
 * and once more after the stop. Payloads of file-done events are copied into the result and freed
 * on the way, so the caller gets plain values.
 */
#include "TpxWriteGraph.h"

#include "TsFileWriter.h"

#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/TestFilters.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"

#include <chrono>
#include <thread>

namespace {

using Discaro::Com::Ptr;

// The results of FindPin are not looked at; a pin left null is what shows a wrong name. Both
// filters must already be in the graph, as ConnectDirect requires.
HRESULT Connect(IGraphBuilder* graph, IBaseFilter* from, const char16_t* out, IBaseFilter* to, const char16_t* in)
{
    Ptr<IPin> o, i;
    from->FindPin(out, o.Out());
    to->FindPin(in, i.Out());
    if (!o || !i) return VFW_E_NOT_FOUND;
    return graph->ConnectDirect(o.Get(), i.Get(), nullptr);
}

// Takes the event's payload over into the record and frees it, as a host does.
void Take(TpxWriteEvent& e)
{
    if (e.code != EC_TSWRITER_FILE_DONE) return;
    auto* name = reinterpret_cast<char16_t*>(e.param1);
    auto* info = reinterpret_cast<TsFileDoneInfo*>(e.param2);
    if (name) e.name = Discaro::Text::Utf16ToUtf8(name, U'?');
    if (info) {
        e.fileIndex = info->fileIndex;
        // The date is a separate allocation reached through info, so it has to be copied and freed
        // before info itself.
        if (info->date) {
            e.hasDate = true;
            e.date = *info->date;
            CoTaskMemFree(info->date);
        }
    }
    CoTaskMemFree(name);
    CoTaskMemFree(info);
    // The record is stored after this, so the freed pointers must not stay in it.
    e.param1 = e.param2 = 0;
}

} // namespace

TpxWriteResult RunTpxWrite(const std::string& input, const TpxWriteOptions& o)
{
    TpxWriteResult r;
    Ptr<IGraphBuilder> graph;
    r.hr = CreateFilterGraph(nullptr, IID_IGraphBuilder, graph.OutVoid());
    if (FAILED(r.hr)) return r;
    PushSourceConfig config;
    config.mediaType.InitMediaType();
    config.mediaType.SetType(&MEDIATYPE_Stream);
    config.mediaType.SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
    config.mediaType.SetFormatType(&FORMAT_None);
    config.file = input;
    config.frameBytes = o.sampleBytes;
    config.keepShortLastFrame = true;
    if (o.sampleDuration > 0) {
        config.realTime = true;
        config.frameDuration = o.sampleDuration;
    }
    config.discontinuities = o.discontinuities;
    config.buffers = 8;
    Ptr<IBaseFilter> source, writer, renderer;
    HRESULT hr = S_OK;
    auto* object = static_cast<CMPEG2TSFileWriter*>(CMPEG2TSFileWriter::CreateInstance(nullptr, &hr));
    if (!object) {
        r.hr = E_OUTOFMEMORY;
        return r;
    }
    // This query gives writer its reference to the object; the bare pointer is used afterwards
    // only to reach the engine.
    r.hr = object->NonDelegatingQueryInterface(IID_IBaseFilter, writer.OutVoid());
    if (FAILED(r.hr)) return r;
    if (o.writerKeepsUp) {
        // A split pending without its point is a cut whose overlap is not
        // written yet. Points and cuts come only from this (the streaming)
        // thread; the writer thread only ends the pending state, after the
        // overlap or when a file fails.
        TsCaptureEngine* engine = &object->Engine();
        config.beforeFrame = [engine] {
            while (engine->SplitPending() && !engine->SplitPointSet())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    r.hr = CreatePushSource(config, source.Out());
    if (FAILED(r.hr)) return r;
    r.hr = CreateNullRenderer(renderer.Out());
    if (FAILED(r.hr)) return r;
    Ptr<ITsFileWriterControl> control;
    Ptr<IFileSinkFilter> sink;
    writer->QueryInterface(IID_ITsFileWriterControl, control.OutVoid());
    writer->QueryInterface(IID_IFileSinkFilter, sink.OutVoid());
    const std::u16string name = Discaro::Text::Utf8ToUtf16(o.fileTemplate);
    r.hr = sink->SetFileName(name.c_str(), nullptr);
    if (FAILED(r.hr)) return r;
    const std::size_t slash = o.fileTemplate.rfind('/');
    // "/tmp/a.ts" gives "/tmp"; a template without a slash gives the current folder.
    const std::u16string folder =
        Discaro::Text::Utf8ToUtf16(slash == std::string::npos ? std::string(".") : o.fileTemplate.substr(0, slash));
    control->SetFreeSpaceFolder(folder.c_str());
    control->SetFileIndex(o.fileIndex);
    control->SetSplitMode(o.splitMode);
    control->SetOptions(o.options);
    control->SetHeaderValue(o.headerValue);
    // The 64-bit size goes over as low and high halves: 5368709120 (5 GiB) becomes 1073741824 and
    // 1. Zero leaves the split size unset.
    if (o.splitSize)
        control->SetSplitSize(static_cast<std::uint32_t>(o.splitSize), static_cast<std::uint32_t>(o.splitSize >> 32));

    graph->AddFilter(source.Get(), u"Source");
    graph->AddFilter(writer.Get(), u"Writer");
    graph->AddFilter(renderer.Get(), u"Preview");
    r.hr = Connect(graph.Get(), source.Get(), u"Output", writer.Get(), u"Input");
    if (SUCCEEDED(r.hr)) r.hr = Connect(graph.Get(), writer.Get(), u"Output", renderer.Get(), u"Input");
    if (FAILED(r.hr)) return r;
    // Writing starts before the graph runs, so the first samples already find it on. A failure is
    // only recorded in startHr, and the graph still runs.
    if (o.write) r.startHr = o.startFlags ? control->StartWritingEx(o.startFlags) : control->StartWriting();

    Ptr<IMediaControl> media;
    Ptr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaControl, media.OutVoid());
    graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
    r.hr = media->Run();
    if (FAILED(r.hr)) return r;
    // The timeout applies to each wait for an event, not to the whole run. Without untilComplete
    // the loop ends only when GetEvent fails, which with a timeout of 0 means an empty queue.
    auto drain = [&](LONG timeout, bool untilComplete) {
        for (;;) {
            TpxWriteEvent e{};
            if (FAILED(events->GetEvent(&e.code, &e.param1, &e.param2, timeout))) return false;
            if (e.code >= EC_USER) {
                Take(e);
                r.events.push_back(e);
            } else {
                events->FreeEventParams(e.code, e.param1, e.param2);
            }
            if (untilComplete && (e.code == EC_COMPLETE || e.code == EC_ERRORABORT || e.code == EC_USERABORT))
                return true;
        }
    };
    // An error or user abort ends the wait like a completion and leaves r.hr as it was; only a
    // failed wait gives E_ABORT. The steps below run in either case.
    if (!drain(static_cast<LONG>(o.timeoutMs), true)) r.hr = E_ABORT;
    control->StopWriting();
    control->GetLastVideoTick(&r.lastVideoTick);
    media->Stop();
    // Picks up events that were posted while writing and the graph were being stopped.
    drain(0, false);
    for (const TpxWriteEvent& e : r.events)
        if (e.code == EC_TSWRITER_FILE_DONE) r.files.push_back(e.name);
    return r;
}
