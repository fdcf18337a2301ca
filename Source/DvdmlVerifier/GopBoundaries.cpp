#include "GopBoundaries.h"

#include <sys/stat.h>

#include <algorithm>

#include "MirelStager/PrePackEngine.h"

namespace DvdmlVerifier {

std::vector<long long> PrepackedGopStarts(const std::string& source)
{
    struct stat st { };
    if (source.empty() || ::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    try {
        MirelStager::CPrePackEngine engine;
        if (engine.IsPrePacked(source)) {
            engine.LoadPrePack(source);
        } else {
            engine.SetFile(source);
            engine.Identify();
            if (engine.Kind() != MirelStager::StreamKind::MpegVideo) return {};
            engine.PrePack(nullptr);
        }
        if (engine.Kind() != MirelStager::StreamKind::MpegVideo) return {};
        MirelStager::CVideoIPF& video = engine.Video();
        std::vector<long long> starts{0};
        for (std::int32_t g = 0; g < video.GetNumberGop(); ++g)
            starts.push_back(starts.back() + video.GetNumberFramesInGop(g));
        return starts;
    } catch (...) {
        return {};
    }
}

long long NearestGopBoundary(long long frame, const std::vector<long long>& starts)
{
    if (starts.empty() || frame >= starts.back() || frame <= 0) return frame;
    const auto after = std::lower_bound(starts.begin(), starts.end(), frame);
    if (*after == frame) return frame;
    const long long before = *(after - 1);
    return frame - before <= *after - frame ? before : *after;
}

} // namespace DvdmlVerifier
