#pragma once
// The stage runner: a method call becomes a call of a stage entry with an
// argument count and vector, as the stages were command-line programs.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "AuiFiles.h"
#include "Com/Bstr.h"

struct IMirelCall;

namespace Velmora {

class VobCoreState;

using StageEntry = int (*)(int argc, char** argv);

inline constexpr int STAGE_MAX_ARGUMENTS = 9;

// The working-path text split at comma, TAB and line feed (never at a
// blank) into argv[1..9] behind the tag; a ReportedFailure leaving the entry
// gives its result, any other exception is reported and gives E_FAIL.
HRESULT VobStageRunner(StageEntry entry, const char* tag, BSTR workingPath);

// The stages keep process-wide state and report to the current object: one
// method runs at a time in the process, and objects come and go between
// methods. Recursive, so that a callback may release an object.
std::recursive_mutex& RunnerLock();

// What every method does: keep the callback, set the tags, say "Start..."
// and run the stage, holding the runner's lock.
HRESULT RunMethod(VobCoreState& object, IMirelCall* call, const char* tag, StageEntry entry, BSTR workingPath);

// The stages of this server, by their entry names.
int def_cell(int argc, char** argv);
int pre_processor(int argc, char** argv);
int max_br(int argc, char** argv);
int buildup_aui(int argc, char** argv);
int setflags(int argc, char** argv);
int pre_angle(int argc, char** argv);
int rev_aui(int argc, char** argv);
int rev_pi(int argc, char** argv);
int sch(int argc, char** argv);
int mk_vobui(int argc, char** argv);
int interleave(int argc, char** argv);
int pci_dsi(int argc, char** argv);
int cell_info(int argc, char** argv);
int post_angle(int argc, char** argv);
int lead_vob(int argc, char** argv);
int set_navi_flags(int argc, char** argv);
int alloc_aui(int argc, char** argv);
// The audio-gap rules of allocAUI on a gap table entry; 0 or the rule's code
// with its text.
HRESULT CheckAudioGap(AudioGapTable& table, int number, std::uint32_t period, std::string& rule);

// The method table: name, tag and entry (null where the stage is not part
// of this server yet).
struct VobMethod {
    const char16_t* name;
    int dispid;
    const char* tag;
    StageEntry entry;
};
extern const VobMethod kVobMethods[17];

// The opening every line-based stage shares: identity, mux.history, the
// opening text. Returns the working folder.
const char* BeginStage(int argc, char** argv, const char* module, const char* version, const char* opening);

} // namespace Velmora
