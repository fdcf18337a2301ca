#pragma once
// The Tapex device's preview: the settings IBasicPreview changes (kept with
// the device across graphs) and the preview branch of a capture graph, which
// shows the splitter's video through the MPEG video decoder ("nodratn2.ax")
// and the default video renderer in a child of the owner's window, and
// plays its sound through the MPEG audio decoder ("tmadtn.ax") and the sound
// renderer. Used on the main worker, and by SetOwner and the decode
// property's reads under the graph lock.
#include "Com/Object.h"
#include "MediaGraph/Strmif.h"
#include "nodratn2/SceneThumbnails.h"

namespace Tessaro {

struct PreviewSettings {
    bool enabled = true; // false: later capture graphs have no preview
    HWND owner = nullptr;
    RECT rect{};
    bool rectSet = false;
    bool visible = false;
    bool follow = false; // visibility follows the stream
    DWORD volume = 100; // percent
    DWORD decodeProperty = 7; // 1 I, 3 I and P, 7 all picture types
};

// The level in hundredths of a decibel of a volume from 0 to 100 (0 is
// silence); a volume above 100 is none of these.
LONG AttenuationOf(DWORD volume);
// The volume of a renderer's level, truncated.
DWORD VolumeOf(LONG attenuation);

class PreviewBranch {
public:
    // The splitter's video through the decoder to the video renderer and,
    // when that worked, its sound through the audio decoder to the sound
    // renderer; each part made once per graph, missing parts leave it out.
    // The graph's owner runs it afterwards.
    void Build(IGraphBuilder* graph, IBaseFilter* splitter, PreviewSettings& settings);
    void ApplyWindow(const PreviewSettings& settings);
    // A volume above 100 reads the renderer's level back into settings.
    HRESULT ApplyVolume(PreviewSettings& settings);
    bool HasDecoder() const { return m_decoderSettings.Get() != nullptr; }
    HRESULT SetDecodeProperty(DWORD value);
    HRESULT ReadDecodeProperty();

private:
    Discaro::Com::Ptr<IBaseFilter> m_videoDecoder, m_audioDecoder, m_soundRenderer;
    Discaro::Com::Ptr<IDecoderSettings> m_decoderSettings;
    Discaro::Com::Ptr<IVideoWindow> m_window;
    Discaro::Com::Ptr<IBasicAudio> m_audio;
};

} // namespace Tessaro
