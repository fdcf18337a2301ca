#pragma once
// The DVD player's decoders over the codec back ends: MPEG-2 video (cut
// into pictures by libavcodec's parser), AC-3, DTS, MPEG audio and DVD
// LPCM. Pictures and sound go to the handlers given, on the player thread:
// the video renderer and the audio renderer in a player, sinks in tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "MediaGraph/DvdPlayer.h"

struct AVFrame;

namespace Discaro::MediaGraph::Dvd {

class Decoders : public Sink {
public:
    using PictureHandler = std::function<void(const AVFrame& picture)>;
    // Interleaved 16-bit samples.
    using SoundHandler = std::function<void(const std::int16_t* samples, std::size_t count, int rate, int channels)>;

    Decoders(PictureHandler pictures, SoundHandler sound);
    ~Decoders() override;

    void OnPacket(const Packet& packet) override;
    void OnHighlight(const Highlight& highlight) override;
    void OnPalette(const std::uint32_t* clut) override;
    // The picture as 0x00RRGGBB pixels with the shown sub-picture over it
    // and the highlighted button's area in its highlight colours (libdvdnav
    // reports the area; the sub-picture is libavcodec's dvdsub, whose
    // pixels keep their 2-bit codes).
    void Composite(const AVFrame& picture, std::vector<std::uint32_t>& pixels);
    bool ShowsSubpicture() const;
    void OnDiscontinuity() override;
    // Hands out what the decoders still hold (the end of play).
    void Drain();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Discaro::MediaGraph::Dvd
