#pragma once
// Inside the library only: routes the file-failure hook (FileLogHook.h) to
// LFILE_LOG. Called when the settings object is made and by the first
// LFILE_LOG; later calls do nothing.

namespace Varnis {

void InstallApplicationLogHook();

} // namespace Varnis
