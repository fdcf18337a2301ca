#pragma once
// The filter graph of a theme preview, kept apart from the drawing headers
// (the media layer declares its own picture structures): demultiplexer, the
// MPEG video decoder by class id, the rest connected by RenderFile, seeking
// and the event interface that posts to the monitor's window.
#include <cstdint>

#include "Base/WinTypes.h"

struct IGraphBuilder;
struct IMediaControl;
struct IMediaEventEx;
struct IMediaSeeking;
struct IBaseFilter;
struct IVideoWindow;

namespace Varnis {

class PreviewGraph {
public:
    enum class Event { None, Complete, UserAbort };

    PreviewGraph() = default;
    ~PreviewGraph() { Release(); }
    PreviewGraph(const PreviewGraph&) = delete;
    PreviewGraph& operator=(const PreviewGraph&) = delete;

    // Every step must succeed (a movie that cannot seek at all fails too);
    // a failure releases what was built. Events post `message` to `window`.
    // The video window becomes a child of `window` (with `videoStyle`) over
    // its whole client area (width x height).
    bool Build(const char16_t* path, HWND window, UINT message, LONG videoStyle, int width, int height);
    bool Built() const { return m_graph != nullptr; }
    bool Run();
    // Pause, then stop once the graph is ready.
    void Stop();
    // Takes the waiting events without blocking, up to the first one that
    // ends or loops the movie.
    Event TakeEvent();
    // Back to the first frame, absolute and without a flush; the stop
    // position stays.
    void SeekToStart();
    // The video window hidden and let go, then every interface released.
    void Release();
    // Pictures the renderer has shown (0 without a graph).
    std::int64_t FramesShown() const;

private:
    bool AttachVideoWindow(HWND window, LONG style, int width, int height);

    IVideoWindow* m_video = nullptr;
    IGraphBuilder* m_graph = nullptr;
    IMediaControl* m_control = nullptr;
    IMediaEventEx* m_events = nullptr;
    IMediaSeeking* m_seeking = nullptr;
    IBaseFilter* m_decoder = nullptr;
    IBaseFilter* m_splitter = nullptr;
};

} // namespace Varnis
