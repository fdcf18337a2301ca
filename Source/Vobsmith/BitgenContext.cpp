/*
 * Runs one VOB bit generation for a caller reached through IMirelCall. The parameter string is
 * split into options, the elementary stream lists and buffer sizes are checked, and BitgenCompose
 * then does the work from the same context. Run must fill in the folders, buffer sizes and disc
 * type first, because the check reads them from the context's fields. Messages leave through the
 * log, while progress and the stop flag go directly through the call object.
 */
#include "BitgenContext.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "Base/Utf8.h"
#include "Com/MethodFrame.h"
#include "CommandLine.h"
#include "EsList.h"
#include "Events/EventIds.h"
#include "MirelStager/MirelCall.h"
#include "WorkFile.h"

namespace Vobsmith {

namespace {

constexpr std::size_t OPTION_COUNT = 11;
// Positions count from zero, so the output path is the last of the eleven tokens.
constexpr std::size_t WORK_DIR_TOKEN = 7;
constexpr std::size_t OUTPUT_TOKEN = 10;
constexpr std::uint64_t MIB = 0x100000;

std::u16string Utf16(std::string_view text)
{
    return Discaro::Text::Utf8ToUtf16(text);
}

std::string Utf8(std::u16string_view text)
{
    return Discaro::Text::Utf16ToUtf8(text, U'?');
}

// Lets "/INFO/contents.info" be appended without doubling the separator: "/work//" becomes
// "/work". A lone "/" is kept and an empty path is left alone.
void DropTrailingSeparator(std::u16string& path)
{
    while (path.size() > 1 && path.back() == u'/') path.pop_back();
}

// How long a stop the caller asked for through its flag may go unseen.
constexpr std::chrono::milliseconds kStopAskInterval{50};

} // namespace

// Returns the number of tokens found, not stored, so the caller can reject surplus as well as
// missing ones: 13 tokens fill 11 positions and return 13. The caller's string is changed in
// place.
std::size_t ParseOptions(std::u16string& param, BitgenOptions& options)
{
    options = BitgenOptions();
    for (char16_t& c : param)
        if (c == u',') c = u' ';
    const std::vector<std::u16string> tokens = SplitCommandLine(param);
    options.tokenCount = tokens.size();
    for (std::size_t i = 0; i < tokens.size() && i < OPTION_COUNT; ++i) {
        if (i == WORK_DIR_TOKEN || i == OUTPUT_TOKEN) {
            const std::u16string text = TrimChars(UnquoteSpaces(tokens[i]), u"\"' ,");
            (i == WORK_DIR_TOKEN ? options.workDir : options.outputVob) = text;
        } else {
            // Indexed by token position, so the entries at the two path positions keep their reset
            // values.
            options.numbers[i] = DecimalOrZero(tokens[i]);
        }
    }
    return options.tokenCount;
}

// The context lives as long as its thread and carries its fields from one run to the next, which
// is why Run resets them.
BitgenContext& BitgenContext::ForThisThread()
{
    thread_local BitgenContext context;
    return context;
}

// The error mark stays set until a later Run gets past its argument checks.
void BitgenContext::RaiseError(int id)
{
    error_ = true;
    log_.RaiseMessage(id);
}

// Returns S_FALSE for the stop event, BITGEN_E_STOPPED for the caller's flag and S_OK otherwise.
// Progress is sent only when it has grown: 41 after 40 is posted, 40 after 40 is not.
HRESULT BitgenContext::ReportProgress(int current, int previous)
{
    if (HANDLE stop = EventFromId(stopHandle_); stop != nullptr && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)
        return S_FALSE;
    if (call_ == nullptr) return S_OK;
    if (previous < current) call_->Progress(current);
    // The caller's flag lives in its process: each look is a round trip that
    // waits for the caller to take the lines posted before it, which, asked
    // at every percent, held the writing of a VOB up by a fifth to a half
    // on a busy machine. It is asked at the start and then at most every
    // kStopAskInterval, its last answer standing between; the stop event
    // above is seen at every percent.
    const auto now = std::chrono::steady_clock::now();
    // With an answer taken at 0 ms, a call at 30 ms reuses it and one at 50 ms asks again.
    if (!stopAskedYet_ || now - stopAsked_ >= kStopAskInterval) {
        stopAskedYet_ = true;
        stopAsked_ = now;
        VARIANT_BOOL flag = VARIANT_FALSE;
        call_->get_Stop(&flag);
        stopFlag_ = flag == VARIANT_TRUE;
    }
    return stopFlag_ ? BITGEN_E_STOPPED : S_OK;
}

void BitgenContext::ReportStatus(std::u16string_view text)
{
    std::u16string line = statusFolder_;
    line += u' ';
    line += text;
    log_.SendText(IDS_TEXT, LEVEL_STATUS, {line});
}

// Only sets the caller's flag; nothing is unwound here, so the calling method must still return
// its own code.
void BitgenContext::Stop()
{
    if (call_ != nullptr) call_->set_Stop(VARIANT_TRUE);
}

// Counting the VOBs, creating the lists and checking the files each depend on the step before. The
// buffer sizes are tested regardless, and a zero there replaces an earlier reason, so one message
// at most is sent.
HRESULT BitgenContext::CheckElementaryStreams()
{
    HRESULT hr = S_OK;
    std::string reason;
    char buffer[512];
    WorkFile contents;
    if (!contents.Open(workFolder_ + "/INFO/contents.info", "r", 1)) {
        hr = E_FAIL;
        reason = "Unable to get number of VOB";
    } else {
        int vobs = 0;
        std::u16string line;
        while (contents.ReadLine(line, 512)) {
            char key[512] = "";
            int value = 0;
            // Both fields must convert, so a key without a number is skipped. "NUM_VOBS 3" gives
            // 3; a repeated key takes the last value, and without one the count stays 0.
            if (std::sscanf(Utf8(line).c_str(), "%511s %d", key, &value) == 2 && std::strcmp(key, "NUM_VOBS") == 0)
                vobs = value;
        }
        contents.Close();
        hr = CreateEsList2(workFolder_, vobs);
        if (hr != S_OK) {
            const char* text = EsListCodeText(hr);
            if (*text != '\0')
                std::snprintf(buffer, sizeof buffer, "%08x: Unable to creat ES LIST2 files. Because %s",
                              static_cast<unsigned>(hr), text);
            else
                std::snprintf(buffer, sizeof buffer, "%08x: Unable to creat ES LIST2 files", static_cast<unsigned>(hr));
            reason = buffer;
        } else {
            hr = CheckEsFiles(workFolder_, vobs);
            if (hr != S_OK) {
                const char* text = EsListCodeText(hr);
                if (*text != '\0')
                    std::snprintf(buffer, sizeof buffer, "%08x: Fail to check ES files. Because %s",
                                  static_cast<unsigned>(hr), text);
                else
                    std::snprintf(buffer, sizeof buffer, "%08x: Fail to check ES files", static_cast<unsigned>(hr));
                reason = buffer;
            }
        }
    }
    if (readBufferBytes_ == 0) {
        hr = E_FAIL;
        reason = "Wrong argument. value of READ BUFFER SIZE = 0";
    }
    if (writeBufferBytes_ == 0) {
        hr = E_FAIL;
        reason = "Wrong argument. value of WRITE BUFFER SIZE = 0";
    }
    if (hr != S_OK) {
        log_.SendPrefixedText(Utf16(reason), u"Bitgen start up", LEVEL_PRINT);
        Stop();
    }
    return hr;
}

HRESULT BitgenContext::Run(IMirelCall* call, LONG stopHandle, std::u16string& param)
{
    call_ = call;
    stopHandle_ = stopHandle;
    stopAskedYet_ = false;
    stopFlag_ = false;
    // Set before parsing so that argument errors can reach this caller.
    log_.SetSink(call);

    BitgenOptions options;
    for (char16_t& c : param)
        if (c == u',') c = u' ';
    workFolder_.clear();
    outputPath_.clear();
    statusFolder_.clear();

    // An argument error ends the run as a failure of its own: returning the
    // previous run's result would report a run that never happened as done.
    auto argumentError = [&](std::u16string_view text, std::u16string_view prefix) {
        log_.SendPrefixedText(text, prefix, LEVEL_PRINT);
        result_ = E_FAIL;
        Stop();
        return result_;
    };
    if (param.empty()) return argumentError(u"No parameter ERROR", u"ERROR");
    if (ParseOptions(param, options) != OPTION_COUNT)
        return argumentError(u"Parameter Number Error\nThe bit generator ends.", {});

    std::u16string work = options.workDir;
    std::u16string output = options.outputVob;
    DropTrailingSeparator(work);
    DropTrailingSeparator(output);
    workFolder_ = Utf8(work);
    outputPath_ = Utf8(output);
    statusFolder_ = work;
    // Widened to 64 bits before multiplying, so 4096 MiB gives 4294967296 instead of wrapping to
    // 0.
    readBufferBytes_ = static_cast<std::uint64_t>(static_cast<std::uint32_t>(options.ReadBufferMiB())) * MIB;
    writeBufferBytes_ = static_cast<std::uint64_t>(static_cast<std::uint32_t>(options.WriteBufferMiB())) * MIB;
    discType_ = options.DiscType();

    // The writer belongs to the thread's context and may still hold a file from an earlier run.
    writer_.Close();
    if (!writer_.SetOutputName(outputPath_)) return argumentError(u"Output (Vob) file name is wrong", {});

    // Only the low four bits count: 0x12 turns this on, 0x10 does not.
    adaptedDisc_ = (discType_ & 0x0F) != 0;
    if (adaptedDisc_) {
        const std::size_t slash = output.rfind(u'/');
        log_.SendPrefixedText(u"'Adapted Disc Type' is set DVD-R/RW.",
                              slash == std::u16string::npos ? output : output.substr(slash + 1), LEVEL_PRINT);
    }

    error_ = false;
    log_.SendText(IDS_BEGIN, LEVEL_PRINT, {work});
    // Since -1 is below 0, this posts 0 percent.
    ReportProgress(0, -1);

    HRESULT hr = CheckElementaryStreams();
    if (hr == S_OK) {
        // An exception ends as E_FAIL with the writer closed; the text is sent only if there is
        // one.
        hr = Discaro::Com::MethodFrame([&] { return BitgenCompose(*this); },
                                       [&](const char* what) {
                                           if (what != nullptr) log_.SendFreeText(Utf16(what));
                                           writer_.Close();
                                           return E_FAIL;
                                       });
    }
    result_ = hr;
    if (result_ >= 0) log_.SendText(IDS_FINISHED, LEVEL_PRINT, {work});
    // After a failed stream check this repeats the Stop made there, setting the same flag to the
    // same value.
    if (result_ < 0) Stop();
    return result_;
}

} // namespace Vobsmith
