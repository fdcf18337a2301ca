#pragma once
// The live picture of a stream: a memory source fed with the stream's bytes,
// the MPEG-2 demultiplexer, the MPEG video and audio decoders and the video
// renderer in a child of the monitor window. Kept apart from the windowing
// headers: the media layer declares picture structures of its own.
#include <cstddef>
#include <memory>

#include "Base/WinTypes.h"

namespace VhExLiveWire {

class LivePicture {
public:
    LivePicture();
    ~LivePicture();
    LivePicture(const LivePicture&) = delete;
    LivePicture& operator=(const LivePicture&) = delete;

    // A fresh memory source in the graph (made when none is held).
    bool Build();
    // Decoders and renderer by the graph's intelligent connection, the video
    // window inside `owner` at (0, 0, width, height), then run. The decode
    // option picks the decoded picture types: 1 I only, 3 all, else I and P.
    bool Start(HWND owner, int width, int height, int decodeOption);
    // Hands stream bytes to the memory source, when one is open.
    void Feed(const char* data, std::size_t count);
    // Pauses and stops the graph (filters that lag are told one by one) and
    // lets go of its control interfaces.
    void Stop();
    // The video window neither shows by itself nor is visible.
    void Hide();
    // Lets go of the graph and closes the memory source.
    void Release();

    bool HasSource() const;
    bool HasGraph() const;
    bool Running() const;
    // Pictures the renderer has shown (0 without one).
    long long PicturesShown() const;

private:
    struct Objects;
    std::unique_ptr<Objects> m;
};

} // namespace VhExLiveWire
