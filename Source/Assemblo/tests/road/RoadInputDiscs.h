#pragma once
// The road's other inputs on discs of their own, made once per run through
// the same packages as the main project: the DV file (converted for the disc
// by the conversion queue) and the movie with LPCM sound, each on an NTSC
// 4:3 disc whose project keeps its sound linear PCM, and the PAL 16:9 movie
// on a PAL disc (an NTSC project refuses PAL clips, so a PAL source gets a
// PAL project of its own), and the two movies of ffmpeg's NTSC DVD target
// (AC-3, re-encoded for the disc) on an NTSC 4:3 disc of their own.
#include <string>

namespace Road {

struct InputDisc {
    const char* name; // names the disc's folder
    const char* label; // the volume label of its image
    bool pal; // a PAL 16:9 project, else NTSC 4:3
    bool lpcm; // the movies' sound as linear PCM, else AC-3 (the default)
    const char* movie; // the story board's first file, in the media folder
    const char* second = nullptr; // and its second, a chapter of its own
};
const InputDisc& CameraDisc();
const InputDisc& LpcmDisc();
const InputDisc& PalWideDisc();
const InputDisc& NtscDvdTargetDisc();

// The folder of the disc, made once per run: "DVDML.xml" and
// "PreviewDVDML.xml", "preview-disc/", "final/", "disc.iso" and road.log.
// A failed step leaves STEP.failed (Failure() of RoadProject.h reads it);
// a project that could not be made leaves project.failed. Empty when the
// media could not be made.
std::string DiscFolder(const InputDisc& disc, std::string* why = nullptr);

} // namespace Road
