#pragma once
// Item id lists of the shell layer: an absolute path's components, each in
// one item id (a 16-bit size that counts itself, then the name's bytes),
// ended by a zero size. The empty list is the root of the namespace, "/".
#include <cstddef>
#include <string>
#include <vector>

#include "Base/WinTypes.h"

#pragma pack(push, 1)
struct SHITEMID {
    WORD cb;
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
#pragma pack(pop)

namespace Discaro::Shell {

// The list of an absolute path; "." and ".." are resolved by name, and a
// component longer than an id can hold gives an empty result and false.
bool IdListFromPath(const std::string& path, std::vector<BYTE>& list);
std::string PathFromIdList(const ITEMIDLIST* list);
std::vector<std::string> Components(const ITEMIDLIST* list);
// Bytes of the list with its 2-byte terminator; 0 for null.
std::size_t IdListSize(const ITEMIDLIST* list);
int IdListDepth(const ITEMIDLIST* list);

} // namespace Discaro::Shell
