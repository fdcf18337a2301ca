#pragma once
// How the stages report: text to the build callback wrapped in the running
// method's tags, numbered error lines to mux_error.log of the working folder,
// and the end of a stage by a thrown ReportedFailure whose result the stage
// runner returns. Every routine delivers to the current object (the VobCore made
// last); the stages keep the shape of command-line programs, so their module
// name, working folder and message parameters are process-wide.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "Base/WinTypes.h"
#include "Com/Bstr.h"
#include "Com/MethodFrame.h"
#include "Com/Object.h"

struct IMirelCall;

namespace Velmora {

inline constexpr HRESULT STAGE_E_REPORTED = static_cast<HRESULT>(0x8004FFE0);
inline constexpr HRESULT STAGE_E_STOPPED = static_cast<HRESULT>(0xC0A00001);

inline constexpr UINT IDS_START = 201;
inline constexpr UINT IDS_PLAIN = 0xFFD0;
inline constexpr UINT IDS_ERROR = 0xFFE0;

inline constexpr std::size_t FORMAT_UNITS = 512;
inline constexpr std::size_t ERROR_LINE_BYTES = 260;

// What the routines need of one VobCore object: its tags, its callback and
// the wide log identity that the class-based stages set.
class VobCoreState {
public:
    VobCoreState() = default;
    ~VobCoreState();
    VobCoreState(const VobCoreState&) = delete;
    VobCoreState& operator=(const VobCoreState&) = delete;

    // Takes a reference on the new callback and drops the old one.
    void SetCallback(IMirelCall* callback);
    IMirelCall* Callback() const { return callback_.Get(); }

    std::u16string openTag;
    std::u16string closeTag;
    std::u16string wideModule;
    std::u16string wideFolder;

private:
    Discaro::Com::Ptr<IMirelCall> callback_;
};

// The object that receives every message; null when none.
VobCoreState* CurrentVobCore();
void SetCurrentVobCore(VobCoreState* state);

// The running stage's process-wide identity and message parameters.
struct StageGlobals {
    std::string module; // at most 31 characters
    std::string folder; // at most 255 characters
    std::string slots[4]; // at most 255 characters each
};
StageGlobals& Globals();
// Stores the stage's identity (cut to its limits).
void SetStageIdentity(std::string_view module, std::string_view folder);
// Fills parameter slot d with printf-formatted text (cut to 255 bytes).
void SetSlot(int d, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The string table of the server; English unless the locale asks for
// Japanese. Empty when the id is missing.
std::u16string LoadStageString(UINT id);
// The table text as a BSTR, null when missing.
BSTR LoadStringBstr(UINT id);

// Routines on an object.
void SetStageTags(VobCoreState& object, std::u16string_view name);
bool HasStageTags(const VobCoreState& object);
// The id's string is a format with at most one "%s", filled by text.
void PrintById(VobCoreState& object, UINT id, std::u16string_view text = {});
// FailById reports (the text and the thread's error information) and ends
// the stage; ReportFailureById only reports.
[[noreturn]] void FailById(VobCoreState& object, UINT id, std::u16string_view text = {});
void ReportFailureById(VobCoreState& object, UINT id, std::u16string_view text = {});
void StatusById(VobCoreState& object, UINT id, std::u16string_view text = {});
HRESULT QueryStop(VobCoreState& object);

// Routines for the stages. The console stream argument of the command-line
// shape has no meaning here and is left out.
void StagePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void StageFail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void StageStatus(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Log line, report and ReportedFailure(0x8004FFE0); -1 without a current object.
int FailWithMessage(int id);
int LogAndFail(std::string_view text);
// Route a formatted text by its kind letter or number (never throws).
HRESULT StageMessage(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
HRESULT RouteByKind(int kind, std::u16string_view text);
void SetLogIdentity(std::u16string_view module, std::u16string_view folder);
HRESULT AppendErrorLogW(std::u16string_view text);
HRESULT StopRequested();
// "Error: " and message id with its placeholders filled, cut to size - 1
// bytes (size counts the terminator, as the line buffer of the log did).
std::string FormatErrorText(std::size_t size, int id);

// Without a callback the texts that would have gone to a message box go to
// the application log and to standard error; tests may catch them here.
using UnattendedSink = void (*)(std::u16string_view text);
void SetUnattendedSink(UnattendedSink sink);

} // namespace Velmora
