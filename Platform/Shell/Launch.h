#pragma once
// Opening a file, folder or program with the user's preferred application:
// the opener program (xdg-open unless replaced) is started with the path as
// its one argument, never through a shell, and is not waited for.
#include <string>

namespace Discaro::Shell {

// True when the opener was started.
bool OpenWithDefaultApplication(const std::string& path);
// Empty goes back to "xdg-open".
void SetOpenProgram(const std::string& program);

} // namespace Discaro::Shell
