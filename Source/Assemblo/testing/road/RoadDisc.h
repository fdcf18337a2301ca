#pragma once
// The road after the project: the DVDML multiplexer package makes the
// preview DVD and, through the build server's own process, the final
// VIDEO_TS; the disc writer writes the final folder to a stdio pseudo-drive.
#include <string>
#include <vector>

namespace Road {

// One build of the multiplexer package: the end notification's code (-1
// when none came in time) and message (the failed step's last lines),
// every notification as "step S code C", and the lines its steps printed
// (the package keeps them in the application log), one a line.
struct MuxRun {
    int code = -1;
    std::string message;
    std::vector<std::string> notes;
    std::string printed;
    std::string Notes() const;
};

// BuildImage (final) or BuildPreview of a DVDML file into a folder; abortAt
// > 0 asks AbortBuild once that step is notified.
MuxRun RunMux(const std::string& dvdml, const std::string& output, bool preview, int abortAt = 0);

// The preview DVD of the document into base + "preview", materialised by
// the outside tool into base + "preview-disc"; "" when it was made, else
// why not.
std::string BuildPreview(const std::string& dvdml, const std::string& base);
// The final build of the document into output; "" or why not.
std::string BuildFinal(const std::string& dvdml, const std::string& output);

// The package reports only a step and a code: what its check and IFOML
// derivation say of the document, from the tool that runs them alone.
std::string Diagnosis(const std::string& dvdml, const std::string& output);

// Writes the folder to a stdio pseudo-drive at image (a file path) through
// the disc writer; the notifications "{command, status, progress}" and
// whether the write finished.
bool WriteDisc(const std::string& folder, const std::string& image, const std::string& label, std::string& notes);

} // namespace Road
