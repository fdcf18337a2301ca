// The still-picture module (MirelStagerStill.so) as the prepacker sees it:
// the picture readers, the drawing layer under them and the encoder stay out
// of every process that only indexes video (the converter, the derivation)
// until a still clip is asked for. The prepacker looks both entry points up
// by name in the module beside its own.
#pragma once

#include <cstdint>

namespace MirelStager {

struct StillFrame {
    bool mpeg1 = false;
    bool pal = false;
    bool wide = false; // 16:9
    std::int32_t width = 720;
    std::int32_t height = 480;
};

// The picture's toolkit format when it can be read and its size told, else 0.
using StillFormatFunction = int (*)(const char* picture);
inline constexpr char kStillFormatName[] = "MirelStillFormat";

// Draws the picture of that format fitted on black into the frame and encodes
// it as the one-picture clip `clip`; nonzero when the clip was written.
using MakeStillFunction = int (*)(const char* picture, int format, const StillFrame* frame, const char* clip);
inline constexpr char kMakeStillName[] = "MirelMakeStill";

inline constexpr char kStillModuleFile[] = "MirelStagerStill.so";

} // namespace MirelStager
