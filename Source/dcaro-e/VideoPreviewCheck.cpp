// Apart from the windowing headers: the media graph's picture structures
// are its own.
#include "VideoPreviewCheck.h"

#include <vector>

#include "Com/Com.h"
#include "MediaGraph/FilterGraph.h"
#include "MediaGraph/MpegVideoDecoderFilter.h"
#include "MediaGraph/Uuids.h"
#include "VarnisShell/PreviewFilters.h"
#include "Utility/LRegistry.h"

namespace Varnis {

namespace {

// {9E5530C5-7034-48B4-BB46-0B8A6EFC8E36}
constexpr IID kVmrFilterConfig = Discaro::Com::MakeGuid("9E5530C5-7034-48B4-BB46-0B8A6EFC8E36");

// The renderer's configuration interface, as far as the check calls it.
struct DISCARO_COM_INTERFACE VmrFilterConfig : IUnknown {
    // A call goes through the table slot that a method's place in this list gives it, so order and
    // signatures must match the real interface. The two methods the check calls are fourth and
    // sixth, and those before them must stay to hold the places.
    virtual HRESULT SetImageCompositor(IUnknown* compositor) = 0;
    virtual HRESULT SetNumberOfStreams(DWORD streams) = 0;
    virtual HRESULT GetNumberOfStreams(DWORD* streams) = 0;
    virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
    virtual HRESULT GetRenderingPrefs(DWORD* prefs) = 0;
    virtual HRESULT SetRenderingMode(DWORD mode) = 0;
    virtual HRESULT GetRenderingMode(DWORD* mode) = 0;
};

// Releases what the check took, newest first.
class Held {
public:
    ~Held()
    {
        for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) (*it)->Release();
    }
    template <class T>
    T* Keep(T* object)
    {
        // Takes over the caller's reference without adding one, so an object is kept once for each
        // reference received. Null is passed through but not stored, so the destructor needs no
        // null test.
        if (object) m_objects.push_back(object);
        return object;
    }

private:
    std::vector<IUnknown*> m_objects;
};

} // namespace

bool CheckVideoPreview()
{
    // Declared before any object is obtained, so each return below releases what has been kept so
    // far; the graph, kept first, goes last.
    Held held;
    IFilterGraph* graph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph,
                                reinterpret_cast<void**>(&graph))))
        return false;
    held.Keep(graph);
    IBaseFilter* decoder = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TervaneMpegVideoDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&decoder))))
        return false;
    held.Keep(decoder);
    if (FAILED(graph->AddFilter(decoder, u"Tervane Mpeg Video Decoder"))) return false;
    IBaseFilter* renderer = nullptr;
    const HRESULT made = CoCreateInstance(CLSID_VideoMixingRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                          reinterpret_cast<void**>(&renderer));
    // A media layer without a video renderer has no playback path to test,
    // as systems before the path existed had none.
    if (made == REGDB_E_CLASSNOTREG) return true;
    if (FAILED(made)) return false;
    held.Keep(renderer);
    if (FAILED(graph->AddFilter(renderer, u"Video Mixing Renderer"))) return false;
    VmrFilterConfig* config = nullptr;
    // A renderer without this interface does not fail the check, which goes on with the renderer's
    // own settings. Where it exists, the mode is set before RenderFile, because it has to be fixed
    // before the renderer's pins are connected.
    if (SUCCEEDED(renderer->QueryInterface(kVmrFilterConfig, reinterpret_cast<void**>(&config)))) {
        held.Keep(config);
        // Windowless, overlays forced.
        if (FAILED(config->SetRenderingMode(2)) || FAILED(config->SetRenderingPrefs(2))) return false;
    }
    IGraphBuilder* builder = nullptr;
    if (FAILED(graph->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&builder)))) return false;
    held.Keep(builder);
    LString movie;
    LRegistry general{LString(u"Tervane\\Discaro\\1.3\\General")};
    general.Load(LString(u"TestMoviePath"), movie); // an absent value renders nothing
    // The result is not looked at: what counts is whether the renderer's first pin has a peer
    // afterwards.
    builder->RenderFile(movie.GetString(), nullptr);
    IEnumPins* pins = nullptr;
    if (FAILED(renderer->EnumPins(&pins))) return false;
    held.Keep(pins);
    IPin* first = nullptr;
    // Next answers S_FALSE when there are too few pins, which SUCCEEDED would accept, so the test
    // is for S_OK itself.
    if (pins->Next(1, &first, nullptr) != S_OK || !first) return false;
    held.Keep(first);
    IPin* peer = nullptr;
    const HRESULT connected = first->ConnectedTo(&peer);
    // An unconnected pin leaves the peer null, which Keep ignores.
    held.Keep(peer);
    return SUCCEEDED(connected) && peer;
}

} // namespace Varnis
