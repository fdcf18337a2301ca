#pragma once
// The graphs of a DV device. The capture graph: the driver's capture
// filter, the DV stamper ("dvstamp.ax"), the DV splitter, the Smart Tee and
// the raw DV file writer ("Framrel.ax") on its capture branch, the preview
// decoder and the renderers on the tee's preview and the sound. The scan
// graph: the driver's filter, the DV scan filter and a null renderer. Both
// run without a reference clock; built and used on the main worker.
#include <memory>
#include <string>

#include "Capvault/PluginGraph.h"
#include "Com/Object.h"
#include "DecodeSize.h"
#include "Framrel/IRawDvWriter.h"
#include "Sweepo/IDvScan.h"

namespace Dovetta {

// The preview settings of a device: one set, applied to every graph built.
struct PreviewSettings {
    bool enabled = true; // graphs get a decoder and renderers
    HWND owner = nullptr;
    bool hasRect = false;
    RECT rect{};
    bool visible = false;
    bool follow = false; // visible follows the stream-running flag
    DWORD volume = 100; // per cent
    LONG decodeSize = kDecodeHalf;
    LONG interlace = 0;
};

// Every graph of the device: the plug-ins' common graph, with the driver's
// filter added by its interleaved pin, and the preview's parts.
class DeviceGraph : public Capvault::PluginGraph {
public:
    bool HasDecoder() const { return static_cast<bool>(m_decoder); }
    bool MakersDecoder() const { return m_makersDecoder; }
    bool IsRunning();
    HRESULT Run();

    // The window settings on the graph's video window.
    HRESULT ApplyWindow(const PreviewSettings& settings);
    // Size and interlace on the decoder (the system decoder has no
    // interlaced output) and read back from it.
    HRESULT SetDecodeSize(LONG size, LONG interlace);
    HRESULT GetDecodeSize(LONG& size, LONG& interlace);
    // The stored percentage on the graph's sound renderer; 101 and above
    // read the renderer's level back into it instead.
    HRESULT ApplyVolume(DWORD& volume);

protected:
    DeviceGraph() = default;
    HRESULT AddDriver(IBaseFilter* driver, Discaro::Com::Ptr<IPin>& interleaved);
    // The maker's decoder from its module, else the system DV video decoder,
    // as "DV Video Decoder"; the renderers made available to Render.
    HRESULT AddPreviewDecoder();

    Discaro::Com::Ptr<IBaseFilter> m_decoder;
    bool m_makersDecoder = false;
};

// Whether the maker's DV video decoder can be made: from its module beside
// the plug-in (file), or through the class table (no file).
bool MakersDecoderAvailable(bool fromFile);

class CaptureGraph : public DeviceGraph {
public:
    // A running graph over the driver's filter; the writer is loaded from the
    // plug-in's folder. The failing step's result otherwise.
    // With preview settings (null: no preview) the preview branch and the
    // sound are rendered and the settings applied.
    static HRESULT Build(IBaseFilter* driver, PreviewSettings* preview, std::unique_ptr<CaptureGraph>& out);
    ~CaptureGraph() override;

    // After a stream error: every filter out, the same filters in again
    // with the same writer, run again.
    HRESULT Rebuild(IBaseFilter* driver, PreviewSettings* preview);
    void FreeEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    IRawDvWriter* Writer() const { return m_control.Get(); }
    IFileSinkFilter* Sink() const { return m_sink.Get(); }

    bool writing = false;
    std::u16string folder, name;
    bool batch = false; // built for batch capture
    bool rangeStartSeen = false;

private:
    CaptureGraph() = default;
    HRESULT Connect(IBaseFilter* driver, PreviewSettings* preview);

    Discaro::Com::Ptr<IBaseFilter> m_writer;
    Discaro::Com::Ptr<IRawDvWriter> m_control;
    Discaro::Com::Ptr<IFileSinkFilter> m_sink;
};

// The write-back: a DV file read by the file source and a DV tee, whose "DV
// Out" feeds the driver's input and whose "DV Preview" the preview renders.
// Built stopped.
class TransmitGraph : public DeviceGraph {
public:
    static HRESULT Build(IBaseFilter* driver, const std::u16string& file, PreviewSettings* preview,
                         std::unique_ptr<TransmitGraph>& out);
    ~TransmitGraph() override;
    HRESULT SetBlank(DWORD before, DWORD after);

    bool running = false;
    std::u16string file;

private:
    TransmitGraph() = default;
    // The tee behind the file source's byte pin: "rawdvtee.ax" for a raw DV
    // file; for a DV AVI file the AVI splitter, the DV muxer (type-2) and
    // "dvtee.ax", told the file's frame count.
    HRESULT AddRawTee(IPin* bytes);
    HRESULT AddAviTee(IPin* bytes);
    Discaro::Com::Ptr<IBaseFilter> m_tee;
};

// The scene scan: the driver's filter, the DV scan filter ("Sweepo.ax") and
// the null renderer ("nullrnd.ax").
class ScanGraph : public DeviceGraph {
public:
    static HRESULT Build(IBaseFilter* driver, BYTE setting, std::unique_ptr<ScanGraph>& out);
    ~ScanGraph() override;
    IDvScan* Scan() const { return m_scan.Get(); }
    bool complete = false; // the scan filter said it is done

private:
    ScanGraph() = default;
    Discaro::Com::Ptr<IDvScan> m_scan;
};

} // namespace Dovetta
