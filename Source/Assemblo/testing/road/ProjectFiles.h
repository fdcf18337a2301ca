#pragma once
// The road through project files: the project-file tool (discaro-project)
// makes a project of the road's two movies, two photos and music, reads it
// back and estimates it, each a process of its own, and builds a disc of it
// with the producer's steps. Made once per run and shared by every test
// program that judges it (the project package's and the producer's): the
// build renders three motion menus of fifteen seconds.
#include <string>

namespace Road {

struct ProjectFiles {
    std::string dir; // the made project: trip.qdp, work/
    std::string made, dumped, estimated; // what make, dump and estimate printed
    int madeStatus = -1, dumpedStatus = -1;
    std::string builtDir; // the build: build/ (its work folder, build.log), final/
    std::string built; // what build printed
    int builtStatus = -1;
};

// The project made, dumped and estimated by the tool at path tool; with
// built, also built. dir stays empty when the media could not be made.
const ProjectFiles& MadeProject(const std::string& tool, bool built);

} // namespace Road
