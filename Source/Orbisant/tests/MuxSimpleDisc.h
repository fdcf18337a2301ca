#pragma once
// The call script of a small disc as the disc-image build would make it:
// one title of `chapters` cells (one chapter each, every cell the same
// video clip and, when given, audio clip of stream 0), under a video
// manager with first play. The lines are those discaro-muxplay replays.
#include <string>
#include <vector>

#include "IfoFill.h"

namespace MuxTest {

struct SimpleDisc {
    std::u16string video;
    std::u16string audio;
    int chapters = 1;
    std::u16string cellOut = u"00000140"; // 1 s at 25 frames a second

    std::vector<IfoTest::FillOp> Calls() const;
};

// One line per call ("SetHex 0011", "SetArraySize 18 1", "SetText /a.m2v"),
// then "MuxDVD DIR" when dir is given.
std::string ScriptOf(const std::vector<IfoTest::FillOp>& calls, const std::string& dir = {});

} // namespace MuxTest
