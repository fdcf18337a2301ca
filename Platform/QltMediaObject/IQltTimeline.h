#pragma once
// The timeline library: a timeline holds groups, a group tracks, a track
// sources; a source is a frame range of a media object placed on the
// timeline. The timeline's renderer writes what the timeline shows to an
// MPEG program stream on a worker thread of its own: it demultiplexes and
// decodes the source, encodes the pictures anew (mpeg2video with the DVD
// settings, or mpeg1video for an MPEG-1 model) and the sound as MPEG audio
// (copied when it already is MPEG audio at 48 kHz), and multiplexes them
// with the "dvd" muxer (MPEG-2) or the "mpeg" muxer (MPEG-1).
//
// Ranges are frames of the media object, both ends included. Every started
// render ends with exactly one completion notice (progress kind 3), also
// after an error or a cancel; a render that does not complete whole removes
// its partial output. Objects are reference counted like the media object.
#include <cstdint>

#include "IQltMediaObject.h"
#include "Base/WinTypes.h"

#define QLT_INTERFACE __attribute__((visibility("default")))

// Progress kinds of IQltRenderNotify::Progress.
enum : std::uint32_t {
    QLT_RENDER_STARTED = 1, // value 0
    QLT_RENDER_PROGRESS = 2, // value in hundredths of a percent
    QLT_RENDER_COMPLETE = 3, // the last notice of a render
};

// Error kinds of IQltRenderNotify::Error; the render then completes.
enum : std::uint32_t {
    RENDER_ERROR_END = 1, // the source ended before the range did
    RENDER_ERROR_MEMORY = 2, // out of memory, or a codec could not be set up
    RENDER_ERROR_READFILE = 3, // the source could not be opened or read
    RENDER_ERROR_WRITEFILE = 4, // the output could not be created or written
    RENDER_ERROR_DISKFULL = 5,
    RENDER_ERROR_ABORT = 6, // the render stopped by itself
};

// Group types.
enum : std::uint32_t {
    QLT_GROUP_AUDIO = 1,
    QLT_GROUP_VIDEO = 2,
};

// The 64-byte parameter record of IQltRenderer::RenderToFileWithParameters:
// sixteen 32-bit fields, except that bytes 40 and 41 are single-byte flags.
struct QltRenderParameters {
    std::uint32_t mediaKind; // QLT_KIND_MPEG
    std::uint32_t mpegKind; // QLT_MPEG_TYPE_MPEG1 or QLT_MPEG_TYPE_MPEG2: the output's video
    std::uint32_t width; // of the source
    std::uint32_t height;
    std::uint32_t aspectDen; // display aspect, width term
    std::uint32_t aspectNum; // height term
    std::uint32_t reserved24;
    std::uint32_t frameRateNum;
    std::uint32_t frameRateDen;
    std::uint32_t videoBitRate; // bit/s
    std::uint8_t flag40; // byte 40: reserved, 0
    std::uint8_t dvdTarget; // byte 41: 1 scales a picture of no DVD size to full D1
    std::uint8_t reserved42[2];
    std::uint32_t videoSystem; // QLT_SYSTEM_*
    std::uint32_t audioChannels; // of the output sound; 0 keeps the source's (at most 2)
    std::uint32_t audioBitRate; // bit/s of the output sound; 0 for 224000
    std::uint32_t audioSampleRate; // of the source sound; 0 when unknown
    std::uint32_t reserved60;
};
static_assert(sizeof(QltRenderParameters) == 64);

class QLT_INTERFACE IQltRenderNotify {
public:
    // Called on the renderer's thread.
    virtual void Progress(std::uint32_t kind, std::uint32_t value) = 0;
    virtual std::uint32_t Error(std::uint32_t kind) = 0;

protected:
    virtual ~IQltRenderNotify();
};

class QLT_INTERFACE IQltRenderer {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    // The same format as the model (MPEG-1 or MPEG-2 at the model's size and
    // rates).
    virtual std::uint32_t RenderToFile(const char16_t* path, IQltMediaObject* model, std::uint32_t reserved) = 0;
    virtual std::uint32_t RenderToFileWithParameters(const char16_t* path, std::uint32_t reserved,
                                                     const QltRenderParameters* parameters,
                                                     std::uint32_t reserved2) = 0;
    // Starts the render after one of the two above. frames: -1 for the whole
    // timeline. 0 when the render has started.
    virtual std::uint32_t Start(IQltRenderNotify* notify, std::int32_t frames) = 0;
    // mode 1 ends the render at its next picture; the completion notice follows.
    virtual std::uint32_t Cancel(std::uint32_t mode) = 0;

protected:
    virtual ~IQltRenderer();
};

class QLT_INTERFACE IQltSource {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    virtual std::uint32_t SetMedia(IQltMediaObject* media) = 0;
    // Frames; both stops included.
    virtual void SetTimelineStart(std::uint32_t frame) = 0;
    virtual void SetTimelineStop(std::uint32_t frame) = 0;
    virtual void SetMediaStart(std::uint32_t frame) = 0;
    virtual void SetMediaStop(std::uint32_t frame) = 0;
    // 0 regulation, 1 strong repair: every frame of the range is written,
    // a missing or undecodable picture replaced by the one before it; strong
    // repair also encodes the sound anew instead of copying it.
    virtual void SetRegulationMode(std::uint8_t mode) = 0;

protected:
    virtual ~IQltSource();
};

class QLT_INTERFACE IQltTrack {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    virtual std::uint32_t AddSource(IQltSource* source, std::uint32_t reserved) = 0;
    // The player's operations (this one and those below) answer "not
    // prepared" in objects that only stand in for the renderer's.
    virtual std::uint32_t RemoveAllSources() { return QLT_E_NOT_PREPARED; }

protected:
    virtual ~IQltTrack();
};

class QLT_INTERFACE IQltGroup {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    virtual void SetType(std::uint32_t type) = 0;
    virtual std::uint32_t AddTrack(IQltTrack* track, std::uint32_t reserved) = 0;
    // A new reference to the track at the index; QLT_E_NULL_ARGUMENT past
    // the last.
    virtual std::uint32_t GetTrack(std::uint32_t, IQltTrack**) { return QLT_E_NOT_PREPARED; }

protected:
    virtual ~IQltGroup();
};

// Preview notices: kind 2 reports the position (every interval while
// playing), kind 4 the end of the timeline (the player is back at frame 0). Called on the player's thread; a notice
// ends before the preview that sent it is closed.
enum : std::uint32_t {
    QLT_PREVIEW_POSITION = 2,
    QLT_PREVIEW_END = 4,
};

class QLT_INTERFACE IQltPreviewNotify {
public:
    virtual void Notification(std::uint32_t kind, std::uint32_t parameter) = 0;
    // A source could not be opened or decoded; the player stops.
    virtual void ErrorNotification(std::uint32_t parameter) = 0;

protected:
    virtual ~IQltPreviewNotify();
};

// Plays the timeline's sources in timeline order on a thread of its own:
// pictures into a video child of the owner window, scaled to the window
// position's size, the sound to the sound output, paced by the clock.
// Positions are timeline frames.
class QLT_INTERFACE IQltPreview {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    // Null detaches: the player stops, its thread and notices end, and the
    // video child goes. Call on the owner's thread.
    virtual std::uint32_t SetOwner(HWND owner) = 0;
    // The video child's rectangle in the owner's client coordinates.
    virtual std::uint32_t SetWindowPosition(int left, int top, int right, int bottom) = 0;
    // Milliseconds between position notices while playing (200 when never set).
    virtual std::uint32_t SetNotifyInterval(std::uint32_t milliseconds) = 0;
    virtual std::uint32_t SetNotify(IQltPreviewNotify* notify) = 0;
    // flags: 1 decodes as fast as it can, unpaced and without sound.
    virtual std::uint32_t Play(std::uint32_t flags) = 0;
    // Back to frame 0, not playing.
    virtual std::uint32_t Stop() = 0;
    virtual std::uint32_t Pause() = 0;
    // Pauses at the frame (the last frame at most) and returns once its
    // picture shows, or after two seconds.
    virtual std::uint32_t Seek(std::uint32_t frame) = 0;
    virtual std::uint32_t GetPosition(std::uint32_t* frame) = 0;
    // The pictures shown since the preview was made.
    virtual std::uint64_t GetShownCount() = 0;

protected:
    virtual ~IQltPreview();
};

class QLT_INTERFACE IQltTimeline {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    virtual std::uint32_t AddGroup(IQltGroup* group, std::uint32_t reserved) = 0;
    // A new reference to the timeline's renderer; null when the timeline
    // holds no video group with a source.
    virtual IQltRenderer* GetRenderer() = 0;
    // A new reference to the group at the index; QLT_E_NULL_ARGUMENT past
    // the last.
    virtual std::uint32_t GetGroup(std::uint32_t, IQltGroup**) { return QLT_E_NOT_PREPARED; }
    // A new player of what the timeline's video group holds; null without
    // memory.
    virtual IQltPreview* CreatePreview() { return nullptr; }

protected:
    virtual ~IQltTimeline();
};

extern "C" {
QLT_INTERFACE std::uint32_t QltCreateTimelineObject(IQltTimeline** timeline);
QLT_INTERFACE std::uint32_t QltCreateGroup(IQltGroup** group);
QLT_INTERFACE std::uint32_t QltCreateTrack(IQltTrack** track);
QLT_INTERFACE std::uint32_t QltCreateSource(IQltSource** source);
}

#undef QLT_INTERFACE
