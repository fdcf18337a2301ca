#pragma once
// The steps of the road's main project that its other projects walk too.
#include <ostream>
#include <string>

namespace Varnis {
class ILDvdStructManager;
} // namespace Varnis

namespace Road::Steps {

// The process's settings for a project in dir: its work folder, the
// installation's values, NTSC and the jump-root clips.
void Settings(const std::string& dir);
// The top and chapter menus from the suite's motion theme, drawn into menu
// videos, with the intro movie and the menu music converted.
void Menus(Varnis::ILDvdStructManager& m, std::ostream& log);
// The disc's menus as they stand (a loaded project's), drawn the same way.
void DrawMenus(Varnis::ILDvdStructManager& m, std::ostream& log);
// The movies' DVD image sources (the conversions a movie needs run here).
void ImageSources(Varnis::ILDvdStructManager& m, std::ostream& log);
// The preview and the final build of the project as it stands, under
// names beginning with prefix in dir; a failed step leaves STEP.failed.
void Build(Varnis::ILDvdStructManager& m, const std::string& dir, const std::string& prefix, std::ostream& log);
// Keeps a step's failure ("" when it ran) as STEP.failed; whether it ran.
bool Keep(const std::string& dir, std::ostream& log, const std::string& step, const std::string& failure);

} // namespace Road::Steps
