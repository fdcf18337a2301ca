/*
 * Walks the log in order, holding the latest begin line until some other line clears it; a begin
 * met before then is an overlap.
 */
#include "Capvault/testing/AvcLog.h"

#include <fstream>
#include <sstream>

AvcLogCheck CheckAvcLog(const std::filesystem::path& log)
{
    AvcLogCheck check;
    std::ifstream in(log);
    std::string line, open;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string pid, opcode, what;
        words >> pid >> opcode >> what;
        check.pids.insert(pid);
        if (what == "begin") {
            if (!open.empty()) check.overlaps.push_back(line + " began while " + open + " was in flight");
            // The newest begin becomes the open one even after an overlap.
            open = line;
            ++check.commands;
        } else {
            open.clear();
        }
    }
    return check;
}
