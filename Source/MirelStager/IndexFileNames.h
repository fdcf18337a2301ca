#pragma once
// The names of a clip's two index files, shared by the prepacker, which
// writes them, and the multiplexer, which names them in its file table. The
// index file keeps the clip's folder and base name, then the extension's
// letters in lower case without the dot, then ".ipf" (the pack plan: ".pvf"):
//   /clips/intro.m2v -> /clips/introm2v.ipf
//   /clips/B.MPA     -> /clips/Bmpa.ipf
// so that streams differing only in extension do not collide, and both sides
// find the same file on a case-sensitive file system. The extension is the
// text after the last dot of the file name; a name without one gets the
// suffix alone.
#include <string>
#include <string_view>

namespace MirelStager {

enum class IndexFileKind { Index, PackPlan };

std::string IndexFilePath(std::string_view clipPath, IndexFileKind kind);

} // namespace MirelStager
