#pragma once
// The whole road, walked once per run in one process, the way the editing
// program walks it while its project is open (the work files of a project
// go with it): the structure manager with its conversion queue, cuts of two
// movies split into chapters, imported photos as a still list and a slide
// show with music, menus generated from one of the suite's themes and drawn
// into menu videos, the conversions and the movies' DVD image sources, the
// DVDML documents of the disc and of its preview; then the preview DVD and
// two final builds through the multiplexer package, and the disc image
// written by the disc writer.
#include <string>

namespace Road {

// The road's folder: "DVDML.xml", "PreviewDVDML.xml" and the work folder
// "work/" they point into, "preview-disc/" (the preview materialised),
// "final/" and "again/" (two final builds), "disc.iso", and "road.log" with
// what every step reported. Empty when the project could not be made; then
// *why (when given) names the step and what it met. A later step that
// failed leaves STEP.failed (preview, final, again, disc) saying why.
std::string Project(std::string* why = nullptr);
// What the STEP.failed file of the road says, or "".
std::string Failure(const std::string& folder, const std::string& step);

// What the disc holds, for the judges.
inline constexpr int MOVIE_CHAPTERS = 5; // 6 s movie split at 2 s and 4 s, 5 s movie split at 2.5 s
inline constexpr int PHOTOS = 3;
inline constexpr unsigned STILL_CATEGORY = 0; // of the shipped theme list
inline constexpr unsigned MOTION_CATEGORY = 1;

} // namespace Road
