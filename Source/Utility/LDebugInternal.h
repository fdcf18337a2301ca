#pragma once
// Inside the library only: routes the file-failure hook (FileLogHook.h) to
// LFILE_LOG. Called when the settings object is made and by the first
// LFILE_LOG; later calls do nothing.
#include <string>

namespace Varnis {

void InstallApplicationLogHook();

// The log file's path in UTF-8, empty for no log, as the settings object
// tells it (making that object on the first call). Defined with the
// settings object (LUnique.cpp), which logs through LFILE_LOG itself: the
// log asks through this declaration, not through LUnique.h. Throws when the
// settings object cannot be made.
std::string ApplicationLogPath();

} // namespace Varnis
