#pragma once
// The call script of a small disc as the disc-image build would make it:
// titles of chapters (one cell each, every cell the same video clip and an
// audio clip per stream), under a video manager with first play; on
// request a still menu with buttons in the title set and a two-angle block
// at the end of the first title. The lines are those discaro-muxplay
// replays.
#include <string>
#include <vector>

#include "IfoFill.h"

namespace MuxTest {

struct SimpleDisc {
    std::u16string video;
    std::u16string audio; // stream 0; none when empty
    std::vector<std::u16string> moreAudio; // streams 1..
    // VTS_AST_ATR of each stream (hex); AC-3 when absent.
    std::vector<std::u16string> audioAttributes;
    int chapters = 1;
    std::vector<int> titles; // chapters per title; {chapters} when empty
    bool pal = true;
    std::u16string cellOut = u"00000140"; // 1 s at 25 frames a second
    // When above 0, the cells of the titles follow each other through the
    // clips, this many frames each, instead of each repeating 0..cellOut.
    int cellFrames = 0;
    // A title-set menu: a one-picture clip shown `menuOut` long with a palette
    // bitmap and `buttons` buttons over it.
    std::u16string menuVideo;
    // Empty: 10 (PAL) or 12 (NTSC) frames, which a one-frame still counts as.
    std::u16string menuOut;
    std::u16string menuPicture;
    int pictureWidth = 0, pictureHeight = 0;
    int buttons = 3;
    // A block of two angles of this clip, as the last chapter of title 1.
    std::u16string angleVideo;
    // A time map per title of this many entries (one a second); none when empty.
    std::vector<int> timeMapEntries;

    std::vector<IfoTest::FillOp> Calls() const;
};

// One line per call ("SetHex 0011", "SetArraySize 18 1", "SetText /a.m2v"),
// then "MuxDVD DIR" when dir is given.
// The hex time code of a frame number at 25 (pal) or 30 frames a second.
std::u16string TimeCodeOf(int frames, bool pal);

std::string ScriptOf(const std::vector<IfoTest::FillOp>& calls, const std::string& dir = {});

} // namespace MuxTest
