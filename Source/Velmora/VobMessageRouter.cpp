/*
 * Carries what a stage has to say to the build callback, the log file and the caller's error
 * information. Printf-style routines format a text and pass it to the current object, where a
 * string resource is filled with it and wrapped in the method's tags. A numbered failure goes from
 * FailWithMessage through FormatErrorText, which fills in the slots, to LogAndFail, which writes
 * the log line and then reports and throws. RouteByKind is the other way, which returns a result
 * instead of ending the stage. The current object and the slots are shared by the process and not
 * locked here, so callers rely on RunnerLock.
 */
#include "VobMessageRouter.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "Base/Utf8.h"
#include "Com/ErrorInfo.h"
#include "MirelStager/MirelCall.h"
#include "MirelStager/MirelMessages.h"
#include "Resource/Resource.h"
#include "Utility/LDebug.h"
#include "VobCoreIds.h"

HMODULE DiscaroResourceModule_VelmoraEngine();

namespace Velmora {

namespace {

// Not owned: the object's constructor sets it and its destructor clears it.
VobCoreState* g_current = nullptr;

constexpr UINT JAPANESE_VARIANT_OFFSET = 10000;
// Room for a full body and two tags: 512 + 68 + 68 = 648. A name cut to 64 units makes a closing
// tag of at most 67, so the cuts do not take off the final bracket that HasStageTags looks for.
constexpr std::size_t TAGGED_UNITS = 648;
constexpr std::size_t TAG_NAME_UNITS = 64;
constexpr std::size_t TAG_UNITS = 68;
constexpr std::size_t MODULE_BYTES = 31;
constexpr std::size_t FOLDER_BYTES = 255;
constexpr std::size_t SLOT_BYTES = 255;

// The position is the message number that the stages pass, so entries must not be moved or
// removed. The marks ^0 to ^3 stand for the parameter slots; message 19, for example, takes slots
// 0, 1 and 2.
constexpr const char* kMessages[35] = {
    "",
    "Failed to open ^0",
    "Cannot create file ^0",
    "Failed to set VOBU flag. GOP:^0",
    "Invalid parameters in pack.info\nVOB:^0 Line:^1 ^2",
    "Payload size must be positive\nVOB:^0 Line:^1",
    "Invalid interleave.info\nLine: ^0",
    "VOB_id ^1 in \"interleave.info\" is inconsistent with \"vob_struc.info\"\nLine:^0",
    "Too many VOBs in Interleaved block. Check \"vob_struc.info\"",
    "Invalid ^0 buffer number ^1",
    "Elementary stream file already opened ^0 ^1",
    "Unexpected EOF while reading ^0. ^1",
    "Pack alignment error at ^0",
    "^0 not opened.\n^1",
    "Effective payload size of ^0 < 0.\n^1",
    "^0 in pack.info is inconsistent with ^0 in aui.file",
    "NV_PCK_LBN inconsistent with current pack",
    "^0 Access Units still exist which are not packetized. ^1 ^2",
    "Invalid struct.info. ^0 ^1",
    "Invalid ^0. ^1 ^2",
    "Corresponding adrs not found in vobu.info. Angle:^0",
    "Cannot write to disk correctly",
    "Extra charcters after switch \"-^0\"",
    "Internal error. Array index out of range",
    "Cannot find sync word 0x0b77",
    "VOBU too large. VOB:^0",
    "Interleave scheduling fault",
    "ILB# or AGLB# inconsistency exists between pgc^0.info and others. ^1",
    "First or last VOB cannot belong to interleaved block.",
    "Failed to read ^0",
    "Failed to write ^0",
    "Inconsistent video aui files in angle block. ^0",
    "Character code '^0' cannot be used for ISRC",
    "Seamless angle block and parental block cannot be in same block",
    "Debug in Func ^0",
};

void DefaultUnattended(std::u16string_view text)
{
    // The log format needs a terminated string, which a view does not promise.
    const std::u16string copy(text);
    Varnis::LFILE_LOG(u"%s", copy.c_str());
    std::cerr << Discaro::Text::Utf16ToUtf8(text, U'\uFFFD');
    if (text.empty() || text.back() != u'\n') std::cerr << '\n';
}

UnattendedSink g_unattended = &DefaultUnattended;

// Despite the name, the bytes are taken as UTF-8, and ToAnsi gives UTF-8 back.
std::u16string FromAnsi(std::string_view text)
{
    return Discaro::Text::Utf8ToUtf16(text);
}

std::string ToAnsi(std::u16string_view text)
{
    return Discaro::Text::Utf16ToUtf8(text, U'?');
}

std::u16string Cut(std::u16string text, std::size_t units)
{
    if (text.size() > units) text.resize(units);
    return text;
}

// The string's "%s" filled with text, cut as the formatting buffer cut it.
std::u16string FormatById(UINT id, std::u16string_view text)
{
    return Cut(Discaro::Mirel::FillFormat(LoadStageString(id), {text}), FORMAT_UNITS - 1);
}

// A longer text is cut to 511 bytes, which leaves one for the terminator.
std::string VFormat(const char* format, va_list args)
{
    char buffer[FORMAT_UNITS];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

// Without a callback the text goes to the unattended sink instead of being lost. A delivery
// failure is not passed on, so printing does not end a stage by its result.
void Deliver(VobCoreState& object, const std::u16string& text)
{
    IMirelCall* call = object.Callback();
    if (!call) {
        g_unattended(text);
        return;
    }
    Discaro::Mirel::Deliver(*call, Discaro::Mirel::Channel::Print, text);
}

std::string JoinPath(const std::string& folder, const char* name)
{
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

} // namespace

// Defined here because releasing the callback needs the full IMirelCall type, which the header
// only declares.
VobCoreState::~VobCoreState() = default;

void VobCoreState::SetCallback(IMirelCall* callback)
{
    // The new reference is taken before the old one is dropped, so setting the callback that is
    // already held does not release it in between. Null just drops the old one.
    callback_ = Discaro::Com::Ptr<IMirelCall>(callback, true);
}

VobCoreState* CurrentVobCore()
{
    return g_current;
}

void SetCurrentVobCore(VobCoreState* state)
{
    g_current = state;
}

StageGlobals& Globals()
{
    static StageGlobals globals;
    return globals;
}

void SetStageIdentity(std::string_view module, std::string_view folder)
{
    Globals().module = std::string(module.substr(0, MODULE_BYTES));
    Globals().folder = std::string(folder.substr(0, FOLDER_BYTES));
}

void SetSlot(int d, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    if (text.size() > SLOT_BYTES) text.resize(SLOT_BYTES);
    // The mask keeps the index within the four slots, so 4 would write slot 0. A slot keeps its
    // text until it is written again or cleared, and a later message can still show it.
    Globals().slots[d & 3] = std::move(text);
}

std::u16string LoadStageString(UINT id)
{
    return LoadUserString(DiscaroResourceModule_VelmoraEngine(), id, JAPANESE_VARIANT_OFFSET);
}

// Reads the string under the given id itself, without the language choice of LoadStageString. The
// caller owns the result and must free it with SysFreeString.
BSTR LoadStringBstr(UINT id)
{
    char16_t buffer[FORMAT_UNITS];
    const int n = LoadStringW(DiscaroResourceModule_VelmoraEngine(), id, buffer, static_cast<int>(FORMAT_UNITS));
    if (n <= 0) return nullptr;
    return SysAllocStringLen(buffer, static_cast<UINT>(n));
}

void SetStageTags(VobCoreState& object, std::u16string_view name)
{
    // An empty name leaves the tags of the method before in place.
    if (name.empty()) return;
    const std::u16string cut(name.substr(0, TAG_NAME_UNITS));
    object.openTag = Cut(u"<" + cut + u">", TAG_UNITS);
    object.closeTag = Cut(u"</" + cut + u">", TAG_UNITS);
}

bool HasStageTags(const VobCoreState& object)
{
    return !object.openTag.empty() && object.openTag.front() == u'<' && object.openTag.back() == u'>';
}

// The body is cut to 511 units before the tags go round it, so a long text loses its own end and
// not the closing tag.
void PrintById(VobCoreState& object, UINT id, std::u16string_view text)
{
    std::u16string body = FormatById(id, text);
    if (HasStageTags(object)) body = Cut(object.openTag + body + object.closeTag, TAGGED_UNITS);
    Deliver(object, body);
}

void FailById(VobCoreState& object, UINT id, std::u16string_view text)
{
    ReportFailureById(object, id, text);
    throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
}

void ReportFailureById(VobCoreState& object, UINT id, std::u16string_view text)
{
    PrintById(object, id, text);
    Discaro::Com::Ptr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.Out())) && create) {
        create->SetGUID(CLSID_VobCore);
        // The description is built from the IDS_ERROR string whatever id was printed, so the
        // caller's error text can differ from the delivered one.
        std::u16string description = FormatById(IDS_ERROR, text);
        create->SetDescription(description.data());
        Discaro::Com::Ptr<IErrorInfo> info;
        // The error information belongs to the calling thread, so this must run on the thread that
        // returns to the client. If it cannot be made, the text has still been delivered.
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.OutVoid())) && info) SetErrorInfo(0, info.Get());
    }
}

void StatusById(VobCoreState& object, UINT id, std::u16string_view text)
{
    IMirelCall* call = object.Callback();
    // Status texts are dropped without a callback. They carry no tags and do not go to the
    // unattended sink.
    if (!call) return;
    Discaro::Mirel::Deliver(*call, Discaro::Mirel::Channel::Status, FormatById(id, text));
}

HRESULT QueryStop(VobCoreState& object)
{
    IMirelCall* call = object.Callback();
    if (!call) return S_OK;
    VARIANT_BOOL flag = VARIANT_FALSE;
    const HRESULT hr = call->get_Stop(&flag);
    // The flag is tested before the call's own result, so a requested stop wins even when the call
    // also returned a failure.
    if (flag == VARIANT_TRUE) return STAGE_E_STOPPED;
    return hr;
}

void StagePrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = VFormat(format, args);
    va_end(args);
    if (VobCoreState* current = CurrentVobCore()) PrintById(*current, IDS_PLAIN, FromAnsi(text));
}

void StageFail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = VFormat(format, args);
    va_end(args);
    if (VobCoreState* current = CurrentVobCore()) FailById(*current, IDS_PLAIN, FromAnsi(text));
}

void StageStatus(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = VFormat(format, args);
    va_end(args);
    if (VobCoreState* current = CurrentVobCore()) StatusById(*current, IDS_PLAIN, FromAnsi(text));
}

int FailWithMessage(int id)
{
    return LogAndFail(FormatErrorText(ERROR_LINE_BYTES, id));
}

int LogAndFail(std::string_view text)
{
    const StageGlobals& g = Globals();
    // The file is opened and closed for each line, so the line is written out before the failure
    // is thrown. A log that cannot be opened is passed over, because the failure still has to be
    // reported.
    if (std::FILE* log = std::fopen(JoinPath(g.folder, "mux_error.log").c_str(), "a+e")) {
        std::fprintf(log, "Module:%s %.*s\n", g.module.c_str(), static_cast<int>(text.size()), text.data());
        std::fclose(log);
    }
    VobCoreState* current = CurrentVobCore();
    // This is the one way to return: with a current object FailById throws. Callers that must not
    // go on need their own ending after it, as Fail in WorkFiles.cpp has.
    if (!current) return -1;
    FailById(*current, IDS_ERROR, FromAnsi(text));
}

HRESULT StageMessage(int kind, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = VFormat(format, args);
    va_end(args);
    return RouteByKind(kind, FromAnsi(text));
}

// Kinds 1, 3, E and Q go to the error channel, 2 and W to warning, S to status, with letters in
// either case; anything else is printed. The text goes out without the method's tags.
HRESULT RouteByKind(int kind, std::u16string_view text)
{
    using Discaro::Mirel::Channel;
    VobCoreState* current = CurrentVobCore();
    if (!current) return S_OK;
    Channel channel = Channel::Print;
    switch (kind) {
    case 1:
    case 3:
    case 'E':
    case 'Q':
    case 'e':
    case 'q': channel = Channel::Error; break;
    case 2:
    case 'W':
    case 'w': channel = Channel::Warning; break;
    case 'S':
    case 's': channel = Channel::Status; break;
    default: break;
    }
    // Errors and warnings are logged before the callback is looked at, so they leave a trace even
    // when nobody listens.
    if (channel == Channel::Error || channel == Channel::Warning) AppendErrorLogW(text);
    IMirelCall* call = current->Callback();
    return call ? Discaro::Mirel::Deliver(*call, channel, text) : S_OK;
}

// This identity belongs to the object and serves AppendErrorLogW. LogAndFail uses the process-wide
// one in Globals, so setting one does not change the other.
void SetLogIdentity(std::u16string_view module, std::u16string_view folder)
{
    VobCoreState* current = CurrentVobCore();
    if (!current) return;
    current->wideModule = Cut(std::u16string(module), 259);
    current->wideFolder = Cut(std::u16string(folder), 259);
}

// Gives S_OK even when the log cannot be opened, so that logging does not change a stage's result.
HRESULT AppendErrorLogW(std::u16string_view text)
{
    VobCoreState* current = CurrentVobCore();
    if (!current) return S_OK;
    const std::u16string module = current->wideModule.empty() ? u"noName" : current->wideModule;
    const std::string line = "Module:" + ToAnsi(module) + " " + ToAnsi(text) + "\n";
    // A folder that was never set names no place on this system: the line
    // goes where unattended texts go rather than into the root folder.
    if (current->wideFolder.empty()) {
        g_unattended(FromAnsi(line));
        return S_OK;
    }
    if (std::FILE* log = std::fopen(JoinPath(ToAnsi(current->wideFolder), "mux_error.log").c_str(), "a+e")) {
        std::fputs(line.c_str(), log);
        std::fclose(log);
    }
    return S_OK;
}

HRESULT StopRequested()
{
    VobCoreState* current = CurrentVobCore();
    return current ? QueryStop(*current) : S_OK;
}

std::string FormatErrorText(std::size_t size, int id)
{
    // The message number is 16 bits wide: a larger id names the message of
    // its low half, while an undefined one is shown as it was given.
    const std::size_t index = static_cast<std::uint16_t>(id);
    const int number = index < std::size(kMessages) ? static_cast<int>(index) : id;
    std::string out = "Error: " + Discaro::Mirel::NumberedMessage<char>(kMessages, number, Globals().slots);
    // With a size of 260 the line keeps at most 259 bytes, "Error: " included. A size of 0 means
    // no cut.
    if (size > 0 && out.size() > size - 1) out.resize(size - 1);
    return out;
}

void SetUnattendedSink(UnattendedSink sink)
{
    // Null brings the default sink back.
    g_unattended = sink ? sink : &DefaultUnattended;
}

} // namespace Velmora
