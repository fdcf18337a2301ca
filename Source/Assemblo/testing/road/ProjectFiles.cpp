/*
 * Runs the project-file tool as child processes and keeps their output, with the exit statuses of
 * make, dump and build, as small files in fixture folders. MadeProject reads those files back into
 * one static record, and a later call with built set adds the build to that same record, so a
 * reference returned earlier shows it too.
 */
#include "ProjectFiles.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Base/testing/RunFixture.h"
#include "RoadMedia.h"

namespace Road {

namespace {

// What the tool printed; what the libraries below it wrote on the error
// stream is left out.
std::string Tool(const std::string& tool, const std::string& arguments, int* status)
{
    return Shell("{ '" + tool + "' " + arguments + " 2>/dev/null; }", status);
}

// A file that is not there reads as an empty string, and atoi turns that into 0, so a caller must
// look at the text before it trusts a status.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

const ProjectFiles& MadeProject(const std::string& tool, bool built)
{
    static ProjectFiles road;
    static bool made = false, builtDone = false;
    if (!made) {
        // Set before the work, so a failed attempt is not repeated in this process; without a
        // folder madeStatus stays -1 and the build below is skipped as well.
        made = true;
        const std::string media = Media();
        if (media.empty()) return road;
        road.dir = TestSupport::RunFixture("project-files-made-1", [&](const std::string& dir) {
            int status = -1;
            const std::string project = dir + "/trip.qdp";
            std::ofstream(dir + "/make.out") << Tool(
                tool,
                "make '" + dir + "/work' '" + project + "' '" + media + "/ntsc43-ac3.mpg' '" + media +
                    "/ntsc43-mp2.mpg' '" + media + "/photo1.jpg' '" + media + "/photo2.jpg' '" + media + "/music.wav'",
                &status);
            std::ofstream(dir + "/make.status") << status;
            // The failure is handed on through make.status, not through the return value; no
            // dump.out is written then.
            if (status != 0) return true;
            std::ofstream(dir + "/dump.out") << Tool(tool, "dump '" + project + "'", &status);
            std::ofstream(dir + "/dump.status") << status;
            std::ofstream(dir + "/estimate.out") << Tool(tool, "estimate '" + project + "'", &status);
            return true;
        });
        if (road.dir.empty()) return road;
        road.made = Read(road.dir + "/make.out");
        road.madeStatus = std::atoi(Read(road.dir + "/make.status").c_str());
        road.dumped = Read(road.dir + "/dump.out");
        // After a failed make both dump files are absent, and atoi alone would give 0, which reads
        // as success; the empty text gives -1 instead.
        road.dumpedStatus = road.dumped.empty() ? -1 : std::atoi(Read(road.dir + "/dump.status").c_str());
        road.estimated = Read(road.dir + "/estimate.out");
    }
    // The build, which renders the menu videos, only for the cases that
    // judge the disc: the others do not wait for it.
    if (!built || builtDone || road.madeStatus != 0) return road;
    builtDone = true;
    const std::string project = road.dir + "/trip.qdp";
    road.builtDir = TestSupport::RunFixture("project-files-built-1", [&](const std::string& dir) {
        int status = -1;
        std::ofstream(dir + "/build.out")
            << Tool(tool, "build '" + dir + "/build' '" + project + "' '" + dir + "/final'", &status);
        std::ofstream(dir + "/build.status") << status;
        return true;
    });
    if (road.builtDir.empty()) return road;
    road.built = Read(road.builtDir + "/build.out");
    road.builtStatus = road.built.empty() ? -1 : std::atoi(Read(road.builtDir + "/build.status").c_str());
    return road;
}

} // namespace Road
