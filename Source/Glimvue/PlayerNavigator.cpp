// The DVD graph as the preview reaches it: the media graph's DVD graph
// builder, made by its class id through the component layer, with the
// navigator's IDvdControl2 and IDvdInfo2, the renderer's IVideoWindow and
// the filter graph's IMediaControl, IMediaEventEx, IMediaPosition and
// IBasicAudio. Pictures go to the shared video renderer in the control's
// window, sound to the shared sound renderer, whose clock times the
// pictures unless the caller brings a clock or a sink of its own.
#include <algorithm>
#include <string>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Glimvue/DvdGraph.h"
#include "MediaGraph/DvdGraphBuilder.h"
#include "MediaGraph/Uuids.h"
#include "MediaRender/AudioRenderer.h"
#include "MediaRender/VideoRenderer.h"

namespace Glimvue {
namespace {

namespace Dvd = Discaro::MediaGraph::Dvd;
using Discaro::Com::Ptr;

// Plays a DVD volume through the graph builder's COM interfaces and offers it as the plain bool
// calls of IDvdNavigator. The factory registers the builder and the renderers and returns a
// function that makes a navigator and opens a path. A failed open gives null, so the calls on
// playback control, events and disc information use their pointers untested, while position,
// volume and video window may be lacking and are tested. The wrappers take only S_OK as success.
// Window settings are collected in a state the caller changes and then sends with
// VideoWindowChanged.
bool Ok(HRESULT hr) { return hr == S_OK; }

class GraphNavigator : public IDvdNavigator {
public:
    ~GraphNavigator() override
    {
        // The pointers are tested because this also runs after an Open that failed halfway.
        // Playback stops first, then the notify window is cleared, so that no message is sent to a
        // window that may be going as well.
        if (m_control) m_control->Stop();
        if (m_events) m_events->SetNotifyWindow(0, 0, 0);
        // The builder joins the player's thread before the graph goes.
        m_dvd.Reset();
        // Released by hand to fix the order; the pointers not named here follow when the members
        // are destroyed.
        m_info.Reset();
        m_video.Reset();
        m_builder.Reset();
    }

    // False when the class cannot be made or the folder holds no volume.
    bool Open(const std::string& path, Dvd::Sink* sink, Dvd::Clock* clock, Dvd::Sink* observer)
    {
        // The class is found by its id because PlayerNavigatorFactory has registered it before any
        // navigator is made.
        if (FAILED(CoCreateInstance(CLSID_DvdGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_IDvdGraphBuilder,
                                    m_builder.OutVoid())))
            return false;
        Ptr<IDvdPlayerSeams> seams;
        // These have to be set before RenderDvdVideoVolume, which builds the graph that uses them.
        // A builder without this interface is accepted and plays with its own renderers.
        if (SUCCEEDED(m_builder->QueryInterface(IID_IDvdPlayerSeams, seams.OutVoid()))) {
            seams->SetSink(sink);
            seams->SetClock(clock);
            seams->SetObserver(observer);
        }
        AM_DVD_RENDERSTATUS status{};
        const std::u16string folder = Discaro::Text::Utf8ToUtf16(path);
        // FAILED and not Ok, because this call can answer S_FALSE for a volume rendered only in
        // part, which is still good enough to go on.
        if (FAILED(m_builder->RenderDvdVideoVolume(folder.c_str(), AM_DVD_SWDEC_ONLY, &status))) return false;
        Ptr<IGraphBuilder> graph;
        // All of these are required. When one is lacking, those already fetched are released by
        // the destructor; graph is only a local reference, and the interfaces taken from it keep
        // the graph alive.
        if (FAILED(m_builder->GetFiltergraph(graph.Out())) ||
            FAILED(graph->QueryInterface(IID_IMediaControl, m_control.OutVoid())) ||
            FAILED(graph->QueryInterface(IID_IMediaEventEx, m_events.OutVoid())) ||
            FAILED(m_builder->GetDvdInterface(IID_IDvdControl2, m_dvd.OutVoid())) ||
            FAILED(m_builder->GetDvdInterface(IID_IDvdInfo2, m_info.OutVoid())))
            return false;
        // The results of these three are not checked: a graph without position, sound or video
        // window still opens, and the methods that need them test the pointer.
        graph->QueryInterface(IID_IMediaPosition, m_position.OutVoid());
        graph->QueryInterface(IID_IBasicAudio, m_audio.OutVoid());
        m_builder->GetDvdInterface(IID_IVideoWindow, m_video.OutVoid());
        // Starts the state from the real window, so the first VideoWindowChanged sends back its
        // own values except where the caller changed them.
        if (m_video) ReadVideoWindow();
        return true;
    }

    bool Run() override { return Ok(m_control->Run()); }
    bool Stop() override { return Ok(m_control->Stop()); }
    // Pauses the whole filter graph. IMediaControl answers S_FALSE while the change of state is
    // still under way, and that too comes back as false.
    bool PauseGraph() override { return Ok(m_control->Pause()); }
    bool GetEvent(long& code, long& p1, long& p2) override
    {
        LONG c = 0;
        LONG_PTR a = 0, b = 0;
        // With a timeout of 0 the call does not wait: an empty queue gives false at once, so a
        // caller can loop until then.
        if (m_events->GetEvent(&c, &a, &b, 0) != S_OK) return false;
        code = c;
        p1 = long(a);
        p2 = long(b);
        // Each event fetched has to be freed, and only after its parameters are copied. What a
        // parameter may have pointed to is gone afterwards; only its number is handed on.
        m_events->FreeEventParams(c, a, b);
        return true;
    }
    bool SetNotifyWindow(HWND window, UINT message, LONG_PTR instance) override
    {
        return Ok(m_events->SetNotifyWindow(reinterpret_cast<OAHWND>(window), LONG(message), instance));
    }
    // Without a position interface this gives false and leaves seconds as it was.
    bool GetPosition(double& seconds) override { return m_position && Ok(m_position->get_CurrentPosition(&seconds)); }
    bool SetVolume(long volume) override { return m_audio && Ok(m_audio->put_Volume(volume)); }
    VideoWindowState* VideoWindow() override { return m_video ? &m_state : nullptr; }
    // The state the graph changed, to the renderer's window: the owner only
    // when it changed (the same owner keeps the window and its picture).
    void VideoWindowChanged() override
    {
        if (!m_video) return;
        IVideoWindow& v = *m_video.Get();
        // m_applied makes the first call set the owner even when it is null. Without it a null
        // owner would equal the initial m_appliedOwner and never be sent.
        if (!m_applied || m_state.owner != m_appliedOwner) {
            v.put_Owner(reinterpret_cast<OAHWND>(m_state.owner));
            m_appliedOwner = m_state.owner;
            m_applied = true;
        }
        v.put_WindowStyle(m_state.style);
        v.put_WindowStyleEx(m_state.exStyle);
        v.put_MessageDrain(reinterpret_cast<OAHWND>(m_state.drain));
        // Automation booleans are -1 for true, so a C++ bool, which converts to 1, is not passed
        // directly.
        v.put_AutoShow(m_state.autoShow ? -1 : 0);
        v.SetWindowPosition(m_state.x, m_state.y, m_state.width, m_state.height);
        v.put_Visible(m_state.visible ? -1 : 0);
        // Only a window without an owner is brought to the front, and only after it has been
        // placed and its visibility set.
        if (!m_state.owner && m_state.foreground) v.SetWindowForeground(-1);
    }

    bool SetDVDDirectory(const std::string& path) override
    {
        const std::u16string folder = Discaro::Text::Utf8ToUtf16(path);
        return Ok(m_dvd->SetDVDDirectory(folder.c_str()));
    }
    // Like the other commands with flags, this passes null for the command object, so there is
    // nothing to wait on: true means the command was accepted, not that it has finished.
    bool PlayTitle(long title, long flags) override { return Ok(m_dvd->PlayTitle(ULONG(title), DWORD(flags), nullptr)); }
    bool PlayAtTimeInTitle(long title, std::uint32_t time, long flags) override
    {
        // The time is packed with the hours in the lowest byte, then minutes, seconds and frames.
        // 0x00051E01 gives 1 hour, 30 minutes, 5 seconds and frame 0.
        DVD_HMSF_TIMECODE code{BYTE(time & 0xFF), BYTE(time >> 8 & 0xFF), BYTE(time >> 16 & 0xFF), BYTE(time >> 24 & 0xFF)};
        return Ok(m_dvd->PlayAtTimeInTitle(ULONG(title), &code, DWORD(flags), nullptr));
    }
    bool PlayChapterInTitle(long title, long chapter, long flags) override
    {
        return Ok(m_dvd->PlayChapterInTitle(ULONG(title), ULONG(chapter), DWORD(flags), nullptr));
    }
    bool PlayNextChapter(long flags) override { return Ok(m_dvd->PlayNextChapter(DWORD(flags), nullptr)); }
    bool PlayPrevChapter(long flags) override { return Ok(m_dvd->PlayPrevChapter(DWORD(flags), nullptr)); }
    bool PlayForwards(double speed, long flags) override { return Ok(m_dvd->PlayForwards(speed, DWORD(flags), nullptr)); }
    bool PlayBackwards(double speed, long flags) override { return Ok(m_dvd->PlayBackwards(speed, DWORD(flags), nullptr)); }
    // The number is cast without a check, so menu must already be a DVD_MENU_ID value; the same
    // holds for the direction in SelectRelativeButton.
    bool ShowMenu(long menu, long flags) override { return Ok(m_dvd->ShowMenu(DVD_MENU_ID(menu), DWORD(flags), nullptr)); }
    bool ReturnFromSubmenu(long flags) override { return Ok(m_dvd->ReturnFromSubmenu(DWORD(flags), nullptr)); }
    bool Resume(long flags) override { return Ok(m_dvd->Resume(DWORD(flags), nullptr)); }
    // Pauses the disc navigation through IDvdControl2, whereas PauseGraph changes the state of the
    // filter graph.
    bool Pause(bool on) override { return Ok(m_dvd->Pause(on ? TRUE : FALSE)); }
    bool SelectRelativeButton(long direction) override
    {
        return Ok(m_dvd->SelectRelativeButton(DVD_RELATIVE_BUTTON(direction)));
    }
    bool ActivateButton() override { return Ok(m_dvd->ActivateButton()); }
    bool SelectAtPosition(long x, long y) override { return Ok(m_dvd->SelectAtPosition(POINT{LONG(x), LONG(y)})); }
    bool SelectAndActivateButton(long button) override { return Ok(m_dvd->SelectAndActivateButton(ULONG(button))); }
    bool SelectAngle(long angle, long flags) override { return Ok(m_dvd->SelectAngle(ULONG(angle), DWORD(flags), nullptr)); }
    bool SelectAudioStream(long stream, long flags) override
    {
        return Ok(m_dvd->SelectAudioStream(ULONG(stream), DWORD(flags), nullptr));
    }
    bool SelectSubpictureStream(long stream, long flags) override
    {
        return Ok(m_dvd->SelectSubpictureStream(ULONG(stream), DWORD(flags), nullptr));
    }
    bool SetSubpictureState(bool on, long flags) override
    {
        return Ok(m_dvd->SetSubpictureState(on ? TRUE : FALSE, DWORD(flags), nullptr));
    }

    bool GetCurrentLocation(long& title, long& chapter) override
    {
        DVD_PLAYBACK_LOCATION2 location{};
        // Returns before title and chapter are touched, so on failure the caller's values stay.
        // The other queries keep the same rule.
        if (!Ok(m_info->GetCurrentLocation(&location))) return false;
        title = long(location.TitleNum);
        chapter = long(location.ChapterNum);
        return true;
    }
    bool GetNumberOfChapters(long title, long& chapters) override
    {
        ULONG count = 0;
        if (!Ok(m_info->GetNumberOfChapters(ULONG(title), &count))) return false;
        chapters = long(count);
        return true;
    }
    bool GetCurrentDomain(long& domain) override
    {
        DVD_DOMAIN d = DVD_DOMAIN_Stop;
        if (!Ok(m_info->GetCurrentDomain(&d))) return false;
        domain = long(d);
        return true;
    }
    bool GetCurrentAngle(long& available, long& current) override
    {
        return Pair(&IDvdInfo2::GetCurrentAngle, available, current);
    }
    bool GetCurrentAudio(long& available, long& current) override
    {
        return Pair(&IDvdInfo2::GetCurrentAudio, available, current);
    }
    bool GetCurrentSubpicture(long& available, long& current, bool& disabled) override
    {
        ULONG a = 0, c = 0;
        BOOL off = FALSE;
        // Has a third output, the flag that the display is off, and so cannot go through Pair.
        if (!Ok(m_info->GetCurrentSubpicture(&a, &c, &off))) return false;
        available = long(a);
        current = long(c);
        disabled = off != FALSE;
        return true;
    }
    bool GetButtonAtPosition(long x, long y, long& button) override
    {
        ULONG b = 0;
        if (!Ok(m_info->GetButtonAtPosition(POINT{LONG(x), LONG(y)}, &b))) return false;
        button = long(b);
        return true;
    }
    bool GetAllGPRMs(std::uint16_t registers[16]) override
    {
        GPRMARRAY read{};
        if (!Ok(m_info->GetAllGPRMs(&read))) return false;
        // The parameter is really a pointer, so the compiler does not check its size: the caller
        // must provide room for 16 values here and 24 in GetAllSPRMs.
        std::copy(read, read + 16, registers);
        return true;
    }
    bool GetAllSPRMs(std::uint16_t registers[24]) override
    {
        SPRMARRAY read{};
        if (!Ok(m_info->GetAllSPRMs(&read))) return false;
        std::copy(read, read + 24, registers);
        return true;
    }

private:
    // Angle and audio queries share one signature, so the method to call comes in as a member
    // pointer. Values are read as ULONG and handed on as long.
    bool Pair(HRESULT (IDvdInfo2::*query)(ULONG*, ULONG*), long& available, long& current)
    {
        ULONG a = 0, c = 0;
        if (!Ok((m_info.Get()->*query)(&a, &c))) return false;
        available = long(a);
        current = long(c);
        return true;
    }
    // The renderer's window as it was made.
    void ReadVideoWindow()
    {
        LONG value = 0, x = 0, y = 0, w = 0, h = 0;
        // value is reused for each setting and only read after a success, so a setting that cannot
        // be read keeps the default in m_state.
        if (SUCCEEDED(m_video->get_WindowStyle(&value))) m_state.style = value;
        if (SUCCEEDED(m_video->get_WindowStyleEx(&value))) m_state.exStyle = value;
        if (SUCCEEDED(m_video->get_AutoShow(&value))) m_state.autoShow = value != 0;
        if (SUCCEEDED(m_video->get_Visible(&value))) m_state.visible = value != 0;
        if (SUCCEEDED(m_video->GetWindowPosition(&x, &y, &w, &h))) {
            m_state.x = x;
            m_state.y = y;
            m_state.width = w;
            m_state.height = h;
        }
    }

    Ptr<IDvdGraphBuilder> m_builder;
    Ptr<IMediaControl> m_control;
    Ptr<IMediaEventEx> m_events;
    Ptr<IMediaPosition> m_position;
    Ptr<IBasicAudio> m_audio;
    Ptr<IDvdControl2> m_dvd;
    Ptr<IDvdInfo2> m_info;
    Ptr<IVideoWindow> m_video;
    VideoWindowState m_state;
    bool m_applied = false;
    // The owner last sent to the window, as opposed to the one wanted in m_state; comparing the
    // two avoids setting the same owner again.
    HWND m_appliedOwner = nullptr;
};

} // namespace

// The three pointers are captured as they are, without taking ownership, so what they point to
// must outlive the returned function and the navigators it makes.
NavigatorFactory PlayerNavigatorFactory(Dvd::Sink* sink, Dvd::Clock* clock, Dvd::Sink* observer)
{
    // What the graph is made of, in this process: the builder and the two
    // renderers (the graph's notifications reach windows through the poster
    // the control installs).
    Dvd::RegisterDvdGraphBuilder();
    Discaro::Media::RegisterVideoRenderer();
    Discaro::Media::RegisterAudioRenderer();
    return [sink, clock, observer](const std::string& path) -> std::unique_ptr<IDvdNavigator> {
        auto navigator = std::make_unique<GraphNavigator>();
        // On failure the half-opened navigator is destroyed here and releases what it had fetched.
        if (!navigator->Open(path, sink, clock, observer)) return nullptr;
        return navigator;
    };
}

} // namespace Glimvue
