#pragma once
// A DVDML fixture edit shared by the preview's and the final build's tests.
#include <string>

namespace TestSupport {

// Turns the text of movie-three-chapters.xml into a smaller top menu: the
// menu's V_ATR takes `attributes` from Coding on, its first cell plays
// `clip` where it played `titleClip`, and a second cell with no video
// follows it. False, with the text that was not found in `missing`, when
// the fixture no longer has the shape the edit expects.
bool MakeSmallMenuWithACellWithoutVideo(std::string& text, const std::string& titleClip, const std::string& clip,
                                        const std::string& attributes, std::string& missing);

} // namespace TestSupport
