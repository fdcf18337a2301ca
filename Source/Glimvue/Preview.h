#pragma once
// The preview control: plays a preview folder (IFO files and placeholder
// VOBs served by the virtual-VOB engine) through the playback graph and
// turns the graph's callbacks into its events. Methods are those of
// IPreview by dispatch id; events are those of _IPreviewEvents, handed to
// each connected sink in connection order with their values in the order
// declared (a sink over IDispatch reverses them into DISPPARAMS).
#include <cstdint>
#include <string>
#include <vector>

#include "Glimvue/DvdGraph.h"

namespace Glimvue {

// One event: its dispatch id and values (longs and shorts as long; the one
// text, when the event has one, in `text`, `nullText` when it is null).
struct PreviewEvent {
    int id = 0;
    std::vector<long> values;
    std::u16string text;
    bool hasText = false;
    bool nullText = false;
};

class IPreviewEventSink {
public:
    virtual ~IPreviewEventSink() = default;
    virtual void Invoke(const PreviewEvent& event) = 0;
};

enum PreviewEventId {
    kEvPlayComplete = 1,
    kEvTitleChange,
    kEvChapterStart,
    kEvCurrentTime,
    kEvCurrentTimeString,
    kEvPreviewPath,
    kEvGPRMsChanged,
    kEvSPRMsChanged,
    kEvVideoAttributesChanged,
    kEvAudioAttributesChanged,
    kEvSubpictureAttributesChanged,
    kEvDvdError,
    kEvSubPictureChnage,
    kEvSubAudioChnage,
    kEvSubAngleChnage,
    kEvCallRemoconDialog,
    kEvCancelFullScreen,
};

class CPreview : public CTervaneDvdGraph {
public:
    CPreview();
    ~CPreview() override;

    // The control's window under a host's parent; the host's one hosting
    // call in place of in-place activation.
    bool CreateControlWindow(HWND parent, int x, int y, int width, int height);
    void DestroyControlWindow();
    HWND ControlWindow() const { return m_window; }
    void OnSize();
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Connection point of _IPreviewEvents; cookies start at 1.
    DWORD Advise(IPreviewEventSink* sink);
    bool Unadvise(DWORD cookie);

    // IPreview, dispatch ids 1-48.
    HRESULT Open(const char16_t* path, long* res);
    HRESULT Close();
    HRESULT Play();
    HRESULT Stop();
    HRESULT GetPlayPosition(long* position);
    HRESULT SetVolume(long volume);
    HRESULT UpperButtonSelect();
    HRESULT LowerButtonSelect();
    HRESULT LeftButtonSelect();
    HRESULT RightButtonSelect();
    HRESULT ButtonActivate();
    HRESULT MenuCall(long menuId);
    HRESULT ForwardScan(double speed);
    HRESULT BackwardScan(double speed);
    HRESULT NextChapter();
    HRESULT PreviousChapter();
    HRESULT Resume();
    HRESULT get_DvdPlayState(long* value);
    HRESULT GetNumberOfChapters(long title, long* chapters);
    HRESULT GetChapterNumber(long* chapter);
    HRESULT ChapterPlay(long chapter);
    HRESULT GetNumberOfAngles(long* angles);
    HRESULT GetCurrentAngle(long* angle);
    HRESULT SetCurrentAngle(long angle);
    HRESULT SetFullScreen();
    HRESULT GetGPRMs(long pollTime);
    HRESULT GetSPRMs(long pollTime);
    HRESULT GetVideoAttributes(long pollTime);
    HRESULT GetAudioAttributes(long pollTime);
    HRESULT GetSubpictureAttributes(long pollTime);
    HRESULT GetNumberOfAudios(long* audios);
    HRESULT GetCurrentAudio(long* audio);
    HRESULT SetCurrentAudio(long audio);
    HRESULT GetNumberOfSubpictures(long* subpictures);
    HRESULT GetCurrentSubpicture(long* subpicture);
    HRESULT SetCurrentSubpicture(long subpicture);
    HRESULT GetCurrentSubpictureDisplay(long* display);
    HRESULT SetCurrentSubpictureDisplay(long display);
    HRESULT GetCurrentTitle(long* title);
    HRESULT TitlePlay(long title);
    HRESULT TimePlay(long title, long time);
    HRESULT FirstPlay();
    HRESULT Pause();
    HRESULT GetCurrentDomain(long* domain);
    HRESULT CueToPlay();
    HRESULT ReturnFromSubmenu();
    HRESULT CloseRemoconDialog();
    HRESULT CancelFullScreen();

    // IObjectSafety: the control patches the process and reads what a
    // folder's table names, so it is not safe for untrusted callers.
    HRESULT SetInterfaceSafetyOptions(DWORD mask, DWORD enabled);

    // The graph's callbacks, fired as events.
    void OnDvdError(const char16_t* text) override;
    void OnPlayComplete() override;
    void OnTitleChange(long title) override;
    void OnChapterStart(long chapter) override;
    void OnCurrentTime(long code) override;
    void OnCancelFullScreen() override;
    void OnGPRMsChanged(const std::uint16_t* registers) override;
    void OnSPRMsChanged(const std::uint16_t* registers) override;
    void OnVideoAttributesChanged(const std::uint16_t* values) override;
    void OnAudioAttributesChanged(const std::uint16_t* values) override;
    void OnSubpictureAttributesChanged(const std::uint16_t* values) override;
    void OnSubpictureStreamChange(long stream) override;
    void OnAudioStreamChange(long stream) override;
    void OnAngleChange(long angle) override;
    void OnCallRemoconDialog(long x, long y) override;

    // The CurrentTimeString text of a time code.
    static std::u16string TimeString(std::uint32_t code);

private:
    HRESULT Result(bool ok) const { return ok ? S_OK : S_FALSE; }
    void Fire(const PreviewEvent& event);
    void FireValues(int id, std::vector<long> values);
    void FireRegisters(int id, const std::uint16_t* registers, int count);

    HWND m_window = nullptr;
    HWND m_static = nullptr;
    std::vector<std::pair<DWORD, IPreviewEventSink*>> m_sinks;
    DWORD m_nextCookie = 1;
};

} // namespace Glimvue
