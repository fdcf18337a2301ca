#pragma once
// The graphs of a Tapex device. The capture graph: the driver's capture
// filter, the TS transform and file writer ("Packrel.ax") that writes the
// stream as it arrives and passes it on, and the TS splitter ("Demuxa.ax")
// behind it. The batch graph is the same graph with the splitter left at
// its own settings and connected intelligently. The scan graph: the driver,
// the splitter, the MPEG video decoder keeping scene pictures
// ("nodratn2.ax") and a null renderer. Built and used on the main worker.
#include <memory>
#include <string>

#include "Capvault/PluginGraph.h"
#include "Demuxa/SplitterSettings.h"
#include "Packrel/TsWriterControl.h"
#include "TpxPreview.h"
#include "nodratn2/SceneThumbnails.h"

namespace Tessaro {

class TpxGraph : public Capvault::PluginGraph {
public:
    // A running graph over the driver's filter (videoSystem 0: 525 lines,
    // 1: 625), with a preview branch when preview is given. Only the
    // manager, the run and the event handle fail the build; a writer,
    // splitter or preview part that cannot be had leaves a running graph
    // without it.
    static HRESULT Build(IBaseFilter* driver, DWORD videoSystem, DWORD bitRate, bool batch, PreviewSettings* preview,
                         std::unique_ptr<TpxGraph>& out);
    ~TpxGraph() override;
    void FreeEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    // Null when the writer could not be added.
    ITsFileWriterControl* Writer() const { return m_control.Get(); }
    IFileSinkFilter* Sink() const { return m_sink.Get(); }
    IMPEG2SplitterSettings* Splitter() const { return m_splitter.Get(); }
    // The preview branch over the splitter's outputs (again when they
    // change; the graph then runs again).
    void BuildPreview(PreviewSettings& settings, bool run);
    PreviewBranch preview;

    const bool batch;
    bool writing = false;
    bool firstInformation = false; // until the splitter's stream information was taken
    std::u16string folder, name;
    // The stream-running test: the writer's last tick and whether a check
    // saw it in time once already.
    std::uint32_t lastTick = 0;
    bool seenOnce = false;

private:
    explicit TpxGraph(bool isBatch) : batch(isBatch) { }
    void AddWriter(IBaseFilter* driver, DWORD bitRate);
    void AddSplitter(DWORD videoSystem);

    Discaro::Com::Ptr<ITsFileWriterControl> m_control;
    Discaro::Com::Ptr<IFileSinkFilter> m_sink;
    Discaro::Com::Ptr<IPin> m_writerOut;
    Discaro::Com::Ptr<IMPEG2SplitterSettings> m_splitter;
    Discaro::Com::Ptr<IBaseFilter> m_splitterFilter;
};

// The scene pictures' sizes by the size code (bits 8 to 15 of the scan's
// parameter): the decoder's divisor and the bytes of a 24-bit DIB of
// 720/d x 576/d with its 40-byte header.
struct ScenePictureSize {
    LONG divisor;
    LONG bytes;
};
ScenePictureSize ScenePictureSizeOf(WORD sizeCode);

class TpxScanGraph : public Capvault::PluginGraph {
public:
    static HRESULT Build(IBaseFilter* driver, WORD sizeCode, std::unique_ptr<TpxScanGraph>& out);
    ~TpxScanGraph() override;
    ISceneThumbnails* Thumbnails() const { return m_thumbnails.Get(); }
    // Unhooks the driver's outputs before the graph goes.
    void DisconnectDriver();

    LONG pictureBytes = 311080;
    LONG lastScene = -1; // none

private:
    TpxScanGraph() = default;
    HRESULT Connect(IBaseFilter* driver, WORD sizeCode);

    Discaro::Com::Ptr<IBaseFilter> m_driver;
    Discaro::Com::Ptr<ISceneThumbnails> m_thumbnails;
};

} // namespace Tessaro
