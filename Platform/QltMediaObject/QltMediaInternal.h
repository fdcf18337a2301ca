#pragma once
// What the renderer needs to know of a media object of this library beyond
// its public queries: where its file is and how it was demultiplexed.
#include <cstdint>
#include <string>

#include "IQltMediaObject.h"

namespace Qlt {

struct MediaFacts {
    std::string path; // UTF-8
    std::string formats; // the libavformat demuxers the file opened with
    int videoIndex = -1;
    std::uint32_t kind = 0;
    std::uint32_t mpegType = 0;
    std::uint32_t audioType = 0;
    std::uint32_t rateNum = 0, rateDen = 0; // frames per second
    std::uint32_t frameCount = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t aspectWidth = 0, aspectHeight = 0;
    std::uint32_t system = 0;
    std::uint32_t videoBitRate = 0;
    std::uint32_t audioRate = 0;
    std::uint32_t audioBitRate = 0;
};

// False for an object this library did not make.
bool ReadMediaFacts(IQltMediaObject* media, MediaFacts& facts);

} // namespace Qlt

#include <atomic>
#include <functional>
#include <vector>

class IQltPreview;

namespace Qlt {

// The reference counting of the timeline's objects: made with one
// reference, deleted by the last Release.
template <class Interface>
class Counted : public Interface {
public:
    std::uint32_t AddRef() override { return m_references.fetch_add(1) + 1; }
    std::uint32_t Release() override
    {
        const std::uint32_t left = m_references.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    ~Counted() override = default;

private:
    std::atomic<std::uint32_t> m_references{1};
};

// One source of the timeline as the player reads it: its file, and where
// its frame range lies on the timeline (both ends included).
struct PlaySource {
    MediaFacts facts;
    std::uint32_t timelineStart = 0, timelineStop = 0, mediaStart = 0, mediaStop = 0;
};

// The sources of the timeline's video group in timeline order, asked for
// at each start of playing.
using PlaySources = std::function<std::vector<PlaySource>()>;

// A player of what the provider gives; null without memory.
IQltPreview* NewPreview(PlaySources sources);

} // namespace Qlt
