/*
 * Converts between slash-separated paths and item lists held as bytes. Each item is a two-byte
 * size, low byte first and counting itself, followed by one path part; a zero size ends the list.
 * "/a/bc" becomes 03 00 a 04 00 b c 00 00. The readers trust these sizes, so a list must be
 * properly ended.
 */
#include "IdList.h"

#include <cstring>

namespace Discaro::Shell {

bool IdListFromPath(const std::string& path, std::vector<BYTE>& list)
{
    list.clear();
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(at, slash - at);
        // Resolved by text alone, without looking at symbolic links; at the root it has no effect.
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    for (const std::string& part : parts) {
        // The size must fit 16 bits, so 65533 bytes is the longest part. On failure a valid empty
        // list remains.
        if (part.size() + 2 > 0xFFFF) {
            list.clear();
            list.push_back(0);
            list.push_back(0);
            return false;
        }
        const WORD cb = static_cast<WORD>(part.size() + 2);
        list.push_back(BYTE(cb & 0xFF));
        list.push_back(BYTE(cb >> 8));
        list.insert(list.end(), part.begin(), part.end());
    }
    list.push_back(0);
    list.push_back(0);
    return true;
}

std::vector<std::string> Components(const ITEMIDLIST* list)
{
    std::vector<std::string> parts;
    if (!list) return parts;
    const BYTE* p = reinterpret_cast<const BYTE*>(list);
    for (;;) {
        const WORD cb = static_cast<WORD>(p[0] | (p[1] << 8));
        // Sizes 0 and 1 both end the walk, which keeps cb - 2 from going negative.
        if (cb < 2) break;
        parts.emplace_back(reinterpret_cast<const char*>(p + 2), cb - 2);
        p += cb;
    }
    return parts;
}

std::string PathFromIdList(const ITEMIDLIST* list)
{
    std::string path;
    for (const std::string& part : Components(list)) path += "/" + part;
    return path.empty() ? "/" : path;
}

std::size_t IdListSize(const ITEMIDLIST* list)
{
    if (!list) return 0;
    const BYTE* p = reinterpret_cast<const BYTE*>(list);
    std::size_t size = 0;
    for (;;) {
        const WORD cb = static_cast<WORD>(p[size] | (p[size + 1] << 8));
        // Counts the end mark: 3 + 4 + 2 = 9 for "/a/bc".
        if (cb < 2) return size + 2;
        size += cb;
    }
}

int IdListDepth(const ITEMIDLIST* list)
{
    return static_cast<int>(Components(list).size());
}

} // namespace Discaro::Shell
