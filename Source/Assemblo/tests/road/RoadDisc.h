#pragma once
// The road after the project: the DVDML multiplexer package makes the
// preview DVD and, through the build server's own process, the final
// VIDEO_TS; the disc writer writes the final folder to a stdio pseudo-drive.
#include <string>
#include <vector>

namespace Road {

// One build of the multiplexer package: the end notification's code (-1
// when none came in time) and every notification as "step S code C".
struct MuxRun {
    int code = -1;
    std::vector<std::string> notes;
    std::string Notes() const;
};

// BuildImage (final) or BuildPreview of a DVDML file into a folder; abortAt
// > 0 asks AbortBuild once that step is notified.
MuxRun RunMux(const std::string& dvdml, const std::string& output, bool preview, int abortAt = 0);

// The final folder of the road's project (VIDEO_TS inside), made once per
// run; empty with *why naming the failing step.
std::string FinalImage(std::string* why);
// The preview folder materialised by the outside tool (VIDEO_TS inside).
std::string PreviewImage(std::string* why);
// The disc image written through the disc writer from FinalImage().
std::string DiscImage(std::string* why);

// Writes the folder to a stdio pseudo-drive at image (a file path) through
// the disc writer; the notifications "{command, status, progress}" and
// whether the write finished.
bool WriteDisc(const std::string& folder, const std::string& image, const std::string& label, std::string& notes);

} // namespace Road
