#pragma once
// A dialog template as a module's bundle describes it (a `dialog` entry and
// its `control` lines), read back by the dialog manager. Units are pixels of
// the dialog's client area; styles are the Win32 window styles as numbers.
#include <cstdint>
#include <string>
#include <vector>

#include "Resource.h"

namespace Discaro::Resource {

struct DialogControlTemplate {
    int id = 0; // the control's id (-1, IDC_STATIC, as 0xFFFF reads back as -1)
    std::u16string className; // "BUTTON", "EDIT", "STATIC", ... or a registered class
    std::u16string text; // the window text, "" when none
    int x = 0, y = 0, width = 0, height = 0;
    std::uint32_t style = 0; // WS_CHILD is the dialog manager's to add
    std::uint32_t exStyle = 0;
};

struct DialogTemplate {
    int x = 0, y = 0, width = 0, height = 0;
    std::u16string caption;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    std::u16string face; // the font's face name, "" for the default GUI font
    int points = 0; // the font's size in points (0 with no face)
    std::vector<DialogControlTemplate> controls; // in the bundle's order (tab order)
};

} // namespace Discaro::Resource

// The dialog of the given id (or name, MAKEINTRESOURCEA or text) in a module
// (null: the main program); false when the module has none or its bytes
// are malformed.
RESOURCE_API bool LoadDialogTemplate(HMODULE module, const char* name, Discaro::Resource::DialogTemplate& out);
