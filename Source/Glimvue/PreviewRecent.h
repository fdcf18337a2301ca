#pragma once
// The recent preview folders: a most-recently-used list in the user's
// settings under Software\Tervane\Mirel\1.0\GLIMVUE\OpenSaveMRU, values a-h
// with one path each and "MRUList", the letters in use, most recent first.
// It keeps no state between calls. Paths match exactly (two folders whose
// names differ in letter case are two folders here) and are read at any
// length.
#include <string>
#include <string_view>

#include "Base/WinTypes.h"

namespace Discaro::Registry {
class Store;
}

namespace Glimvue {

// A REG_SZ value: UTF-16 little-endian with its terminator.
bool WriteSettingText(const Discaro::Registry::Store& store, std::u16string_view key, std::u16string_view name,
                      std::u16string_view text);

class CPreviewRecent {
public:
    static constexpr const char16_t* kKey = u"Software\\Tervane\\Mirel\\1.0\\GLIMVUE\\OpenSaveMRU";

    HRESULT SetRecentFile(const std::u16string& path);
    // Always S_OK; empty when the key, the list or the entry is missing.
    HRESULT GetRecentPath(std::u16string& path);
    HRESULT ClearKeyOpenSaveMRU();
    HRESULT get_length(long* length);
};

} // namespace Glimvue
