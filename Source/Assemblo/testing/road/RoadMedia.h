#pragma once
// The road test's inputs, made once per run by ffmpeg, sox-free filters and
// exiftool: short DVD program streams of both TV systems and aspects with
// the three audio kinds, two movies as ffmpeg's NTSC DVD target writes them
// (which the disc takes only re-encoded), a DV file, a WAV file and JPEG photos whose Exif
// orientation turns them.
#include <string>
#include <vector>

#include "Utility/LString.h"

namespace Road {

// What the media folder holds; every name is relative to Media().
struct Input {
    const char* name;
    const char* video; // ffprobe's codec name of the first video stream, or ""
    const char* audio; // of the first audio stream, or ""
    const char* size; // "WxH", or ""
    const char* aspect; // display aspect ratio, or ""
    double seconds; // duration
};

// The media folder, or an empty string when ffmpeg could not make it.
std::string Media();
const std::vector<Input>& Inputs();

// The command's output (stdout and stderr) and its exit status.
std::string Shell(const std::string& command, int* status = nullptr);
// Two camcorder recordings of `seconds` each, one after the other on an NTSC
// DV tape made by the simulated deck's tool `simtape`, then 2 s of blank
// tape; the tape's index is dir + "/tape". False (the failing command and its
// output on stderr) when a step fails.
bool MakeTwoRecordingDvTape(const std::string& dir, int seconds, const std::string& simtape);
// The lines of text that begin with start, in order.
std::vector<std::string> Lines(const std::string& text, const std::string& start);

// A UTF-8 text (a path, a name) as the packages take it.
Varnis::LString L(const std::string& utf8);

} // namespace Road
