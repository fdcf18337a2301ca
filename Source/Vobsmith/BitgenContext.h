#pragma once
// The run context of the bit generator, one per thread that calls doit,
// made on the thread's first call and kept for the thread's life: the
// callback and stop handle of the call, the options of the run, the message
// object and the VOB writer. BitgenContext::Run is the whole road of one
// doit call: options, the begin line, the elementary-stream lists, the
// composition, the finished line, the result.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Base/WinTypes.h"
#include "BitgenLog.h"
#include "VobWriter.h"

struct IMirelCall;

namespace Vobsmith {

inline constexpr HRESULT BITGEN_E_STOPPED = static_cast<HRESULT>(0xC0A00001);

// The eleven tokens of the option string, typed by position.
struct BitgenOptions {
    std::int32_t numbers[11] = {}; // integer tokens by position (0-based)
    std::u16string workDir; // token 8
    std::u16string outputVob; // token 11
    std::size_t tokenCount = 0;
    std::int32_t ReadBufferMiB() const { return numbers[4]; }
    std::int32_t WriteBufferMiB() const { return numbers[5]; }
    std::int32_t DiscType() const { return numbers[9]; }
};
// Commas become blanks (in param itself), then the command-line split; the
// count of tokens found.
std::size_t ParseOptions(std::u16string& param, BitgenOptions& options);

class BitgenContext {
public:
    // This thread's context.
    static BitgenContext& ForThisThread();

    // One doit call. param is changed in place (commas become blanks).
    HRESULT Run(IMirelCall* call, LONG stopHandle, std::u16string& param);

    // S_FALSE when the stop event is set, 0xC0A00001 when the callback's
    // stop flag is, else S_OK; calls Progress(current) when current >
    // previous.
    HRESULT ReportProgress(int current, int previous);
    // "<working folder> <text>" as a status line.
    void ReportStatus(std::u16string_view text);

    BitgenLog& Log() { return log_; }
    VobWriter& Writer() { return writer_; }
    IMirelCall* Call() const { return call_; }
    const std::string& WorkFolder() const { return workFolder_; }
    bool AdaptedDisc() const { return adaptedDisc_; }
    bool ErrorRaised() const { return error_; }
    // Raises error text id: the message, and the run's error flag.
    void RaiseError(int id);
    HRESULT LastResult() const { return result_; }

private:
    HRESULT CheckElementaryStreams();
    void Stop();

    IMirelCall* call_ = nullptr;
    LONG stopHandle_ = 0;
    // When the caller's stop flag was last asked for (see ReportProgress).
    std::chrono::steady_clock::time_point stopAsked_{};
    bool stopAskedYet_ = false;
    bool stopFlag_ = false; // its last answer
    std::string workFolder_; // UTF-8, no trailing '/'
    std::string outputPath_;
    std::u16string statusFolder_;
    std::uint64_t readBufferBytes_ = 0;
    std::uint64_t writeBufferBytes_ = 0;
    std::int32_t discType_ = 0;
    bool adaptedDisc_ = false;
    bool error_ = false;
    HRESULT result_ = S_OK;
    BitgenLog log_;
    VobWriter writer_;
};

// The composition of the working folder's VOBs into the context's VOB file.
HRESULT BitgenCompose(BitgenContext& context);

} // namespace Vobsmith
