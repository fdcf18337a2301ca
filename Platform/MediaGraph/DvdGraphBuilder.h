#pragma once
// The DVD graph builder (CLSID_DvdGraphBuilder) over the DVD player: a
// filter graph holding the DVD navigator filter, whose video output (each
// picture with its sub-picture and highlight, 32-bit) and sound output
// (16-bit PCM) the graph renders to the video renderer and the sound
// renderer of the process, when the process registered them. The
// navigator's commands and queries are the subset of IDvdControl2 and
// IDvdInfo2 the preview uses, in our own slot order; the navigator's
// notifications (EC_DVD_*) reach the graph's IMediaEventEx.
//
// Pictures are not stamped: the player times them against its clock (the
// sound renderer's when it offers one, see IDvdPlayerSeams) and the video
// renderer shows each as it comes.
#include "Base/WinTypes.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"
#include "MediaGraph/Strmif.h"

namespace Discaro::MediaGraph::Dvd {
class Sink;
class Clock;
} // namespace Discaro::MediaGraph::Dvd

inline constexpr CLSID CLSID_DvdGraphBuilder = Discaro::Com::MakeGuid("FCC152B7-F372-11D0-8E00-00C04FD7C08B");
inline constexpr IID IID_IDvdGraphBuilder = Discaro::Com::MakeGuid("FCC152B6-F372-11D0-8E00-00C04FD7C08B");
inline constexpr IID IID_IDvdControl2 = Discaro::Com::MakeGuid("33BC7430-EEC0-11D2-8201-00A0C9D74842");
inline constexpr IID IID_IDvdInfo2 = Discaro::Com::MakeGuid("34151510-EEC0-11D2-8201-00A0C9D74842");
inline constexpr IID IID_IDvdPlayerSeams = Discaro::Com::MakeGuid("7B3E9D20-5C41-4A8E-B6F2-0D9C1E4A7F35");

inline constexpr DWORD DVD_CMD_FLAG_None = 0;
inline constexpr DWORD DVD_CMD_FLAG_Flush = 1;
inline constexpr DWORD AM_DVD_SWDEC_ONLY = 8;

// Hours, minutes, seconds and frames as plain numbers, hours lowest.
struct DVD_HMSF_TIMECODE {
    BYTE bHours;
    BYTE bMinutes;
    BYTE bSeconds;
    BYTE bFrames;
};

struct DVD_PLAYBACK_LOCATION2 {
    ULONG TitleNum;
    ULONG ChapterNum;
    DVD_HMSF_TIMECODE TimeCode;
    ULONG TimeCodeFlags;
};

enum DVD_DOMAIN {
    DVD_DOMAIN_FirstPlay = 1,
    DVD_DOMAIN_VideoManagerMenu = 2,
    DVD_DOMAIN_VideoTitleSetMenu = 3,
    DVD_DOMAIN_Title = 4,
    DVD_DOMAIN_Stop = 5,
};

enum DVD_MENU_ID {
    DVD_MENU_Title = 2,
    DVD_MENU_Root = 3,
    DVD_MENU_Subpicture = 4,
    DVD_MENU_Audio = 5,
    DVD_MENU_Angle = 6,
    DVD_MENU_Chapter = 7,
};

enum DVD_RELATIVE_BUTTON {
    DVD_Relative_Upper = 1,
    DVD_Relative_Lower = 2,
    DVD_Relative_Left = 3,
    DVD_Relative_Right = 4,
};

typedef WORD GPRMARRAY[16];
typedef WORD SPRMARRAY[24];

struct AM_DVD_RENDERSTATUS {
    HRESULT hrVPEStatus;
    BOOL bDvdVolInvalid;
    BOOL bDvdVolUnknown;
    BOOL bNoLine21In;
    BOOL bNoLine21Out;
    int iNumStreams;
    int iNumStreamsFailed;
    DWORD dwFailedStreamsFlag;
};
inline constexpr DWORD AM_DVD_STREAM_VIDEO = 0x01;
inline constexpr DWORD AM_DVD_STREAM_AUDIO = 0x02;

// No command objects are handed out: every `cmd` must be null.
struct IDvdCmd;

struct DISCARO_COM_INTERFACE IDvdControl2 : IUnknown {
    virtual HRESULT SetDVDDirectory(LPCWSTR path) = 0;
    virtual HRESULT PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) = 0;
    virtual HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) = 0;
    virtual HRESULT PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) = 0;
    virtual HRESULT PlayNextChapter(DWORD flags, IDvdCmd** cmd) = 0;
    virtual HRESULT PlayPrevChapter(DWORD flags, IDvdCmd** cmd) = 0;
    virtual HRESULT PlayForwards(double speed, DWORD flags, IDvdCmd** cmd) = 0;
    virtual HRESULT PlayBackwards(double speed, DWORD flags, IDvdCmd** cmd) = 0;
    virtual HRESULT ShowMenu(DVD_MENU_ID menu, DWORD flags, IDvdCmd** cmd) = 0;
    virtual HRESULT Resume(DWORD flags, IDvdCmd** cmd) = 0;
    virtual HRESULT ReturnFromSubmenu(DWORD flags, IDvdCmd** cmd) = 0;
    virtual HRESULT Pause(BOOL on) = 0;
    virtual HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON direction) = 0;
    virtual HRESULT ActivateButton() = 0;
    virtual HRESULT SelectAtPosition(POINT point) = 0;
    virtual HRESULT SelectAndActivateButton(ULONG button) = 0;
    virtual HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) = 0;
    virtual HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) = 0;
    virtual HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) = 0;
    virtual HRESULT SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) = 0;
};

struct DISCARO_COM_INTERFACE IDvdInfo2 : IUnknown {
    virtual HRESULT GetCurrentDomain(DVD_DOMAIN* domain) = 0;
    virtual HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) = 0;
    virtual HRESULT GetNumberOfChapters(ULONG title, ULONG* chapters) = 0;
    virtual HRESULT GetCurrentAngle(ULONG* available, ULONG* current) = 0;
    virtual HRESULT GetCurrentAudio(ULONG* available, ULONG* current) = 0;
    virtual HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) = 0;
    // VFW_E_DVD_NO_BUTTON (as E_FAIL) when no button holds the point.
    virtual HRESULT GetButtonAtPosition(POINT point, ULONG* button) = 0;
    virtual HRESULT GetAllGPRMs(GPRMARRAY* registers) = 0;
    virtual HRESULT GetAllSPRMs(SPRMARRAY* registers) = 0;
};

struct DISCARO_COM_INTERFACE IDvdGraphBuilder : IUnknown {
    // The filter graph: IGraphBuilder, IMediaControl, IMediaEventEx,
    // IMediaPosition, IBasicAudio.
    virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
    // IDvdControl2 and IDvdInfo2 of the navigator, IVideoWindow of the video
    // renderer, IBasicAudio of the sound renderer; E_NOINTERFACE for what the
    // graph does not hold, VFW_E_DVD_GRAPHNOTREADY before the render.
    virtual HRESULT GetDvdInterface(REFIID iid, void** out) = 0;
    // Opens the folder's volume and renders its streams once; S_FALSE when
    // a stream found no renderer (the status names which), E_FAIL when the
    // folder holds no DVD volume.
    virtual HRESULT RenderDvdVideoVolume(LPCWSTR path, DWORD flags, AM_DVD_RENDERSTATUS* status) = 0;
};

// Ours, asked before RenderDvdVideoVolume: a sink takes the player's packets
// in place of the navigator's decoders (nothing then reaches the renderers);
// an observer sees them beside the decoders; a clock times the pictures in
// place of the sound renderer's. None of them is owned; each must outlive
// the graph builder.
struct DISCARO_COM_INTERFACE IDvdPlayerSeams : IUnknown {
    virtual HRESULT SetSink(Discaro::MediaGraph::Dvd::Sink* sink) = 0;
    virtual HRESULT SetObserver(Discaro::MediaGraph::Dvd::Sink* observer) = 0;
    virtual HRESULT SetClock(Discaro::MediaGraph::Dvd::Clock* clock) = 0;
};

namespace Discaro::MediaGraph::Dvd {

// CLSID_DvdGraphBuilder as a process class (once; later calls do nothing).
void RegisterDvdGraphBuilder();

} // namespace Discaro::MediaGraph::Dvd
