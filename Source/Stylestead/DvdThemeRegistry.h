#pragma once
// Where the theme list lies and which theme was chosen last, as the theme
// list and the categories both read and write them.
#include <cstdint>

#include "StylesteadExport.h"
#include "Utility/LRegistry.h"
#include "Utility/LString.h"

namespace Varnis {

// The settings of "Tervane\Discaro\1.3\DvdTheme" under the Software key.
class STYLESTEAD_API DvdThemeRegistry {
public:
    DvdThemeRegistry();
    bool Load(const LString& name, LString& value);
    bool Save(const LString& name, std::uint32_t value);
    bool Save(const LString& name, const LString& value);
    bool GetThemeFolder(LString& folder);
    bool GetThemeListXmlFileName(LString& name);
    // The folder, '/', the file name; on failure out holds what was read.
    bool GetThemeListXmlFilePath(LString& path);

private:
    LRegistry m_registry;
};

} // namespace Varnis
