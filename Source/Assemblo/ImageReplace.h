#pragma once
// The end of a build: the disc the plan wrote into the work folder is
// checked and put in the image folder's place in one step, so the output
// folder holds either the earlier disc or the new one, never a mixture.
#include <string>
#include <thread>
#include <vector>

#include "BuildPlan.h"

namespace Assemblo {

// The work folder's disc against what the plan made: VIDEO_TS.IFO and each
// title set's IFO, each beside an equal BUP, the first VOB of every domain,
// every file whole sectors and written to the disk, nothing else. A plan
// without a composite step (composed = false) writes no IFO. Empty when the
// disc is whole, else what is wrong and with which file.
std::string CheckWorkImage(const std::string& folder, const std::vector<BuildDomain>& domains, std::size_t titleSets,
                           bool composed);
// The VOBs of the work folder flushed to the disk on a thread of its own
// while the IFO files are composed, so that their writing out overlaps the
// composition instead of following it. CheckWorkImage still flushes every
// file (a VOB flushed here costs it no more than a look); Wait gives the
// first VOB this flush could not write, as "path: reason", since a failed
// flush is told to one flush only. Waited for when it goes.
class VobFlush {
public:
    explicit VobFlush(const std::string& folder);
    ~VobFlush();
    VobFlush(const VobFlush&) = delete;
    VobFlush& operator=(const VobFlush&) = delete;

    std::string Wait();

private:
    std::thread m_thread;
    std::string m_problem;
};

// Whether the plan's steps made a work folder (a plan of steps that write
// no disc makes none, and there is nothing to put in place).
bool HasWorkImage(const std::string& folder);
// Puts the checked work folder in the image folder's place (an earlier disc
// is exchanged with it at once) and removes the earlier disc. Empty, or why
// the image folder could not be replaced (it is then as it was).
std::string ReplaceImageFolder(const std::string& folder);
// Removes the work folder (never following a link out of it).
void RemoveWorkImage(const std::string& folder);

} // namespace Assemblo
