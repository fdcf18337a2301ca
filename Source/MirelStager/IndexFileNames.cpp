/*
 * Builds an index file name by cutting the clip path at its extension and joining the lowered
 * letters and a suffix.
 */
#include "IndexFileNames.h"

namespace MirelStager {

std::string IndexFilePath(std::string_view clipPath, IndexFileKind kind)
{
    const std::size_t slash = clipPath.find_last_of('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t dot = clipPath.find_last_of('.');
    // In /a.b/clip the only dot belongs to the folder, so the whole path is kept and the loop adds
    // nothing.
    if (dot == std::string_view::npos || dot < nameStart) dot = clipPath.size();
    std::string result(clipPath.substr(0, dot));
    for (std::size_t i = dot + 1; i < clipPath.size(); ++i) {
        char c = clipPath[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        result.push_back(c);
    }
    result += kind == IndexFileKind::Index ? ".ipf" : ".pvf";
    return result;
}

} // namespace MirelStager
