#pragma once
// The road's project, made the way the editing program makes one: the
// structure manager with its conversion queue, cuts of two movies split into
// chapters, imported photos as a still list and a slide show with music,
// menus generated from one of the suite's themes and drawn into menu videos,
// the conversions and the movies' DVD image sources, and the DVDML
// documents of the disc and of its preview.
#include <string>

namespace Road {

// The project folder (made once per run): "DVDML.xml", "PreviewDVDML.xml",
// the work folder "work/" the documents point into, "project.log" with
// what every step reported. Empty when a step failed; then *why (when
// given) names the step and what it met.
std::string Project(std::string* why = nullptr);

// What the disc holds, for the judges.
inline constexpr int MOVIE_CHAPTERS = 5; // 6 s movie split at 2 s and 4 s, 5 s movie split at 2.5 s
inline constexpr int PHOTOS = 3;

} // namespace Road
