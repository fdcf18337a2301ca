/*
 * Builds the texts of a run and hands them to the caller's callback object. Error texts come from
 * a fixed table whose marks are filled from the argument slots, so the slots must be set before
 * the error is raised. Other lines come from the string table. Both roads meet in SendText, which
 * fills and cuts the line, and end in Send, which turns the level into a channel. Without a sink
 * nothing is sent.
 */
#include "BitgenLog.h"

#include <cstdarg>
#include <cstdio>

#include "Base/Utf8.h"
#include "Com/Bstr.h"
#include "MirelStager/MirelCall.h"
#include "MirelStager/MirelMessages.h"
#include "Resource/Resource.h"

HMODULE DiscaroResourceModule_VobsmithFiles();

namespace Vobsmith {

namespace {

constexpr std::size_t SLOT_UNITS = 255;
constexpr std::size_t ERROR_UNITS = 256;
constexpr std::size_t STRING_UNITS = 512;
constexpr std::size_t SEND_UNITS = 519;
constexpr UINT JAPANESE_OFFSET = 10000;

// The index is the error id, so inserting or moving a text changes the meaning of ids already in
// use. A table with fewer texts than ERROR_TEXT_COUNT still compiles and leaves null pointers at
// its end.
constexpr const char* kErrors[ERROR_TEXT_COUNT] = {
    "NO ERROR",
    "Failed to open ^0",
    "Cannot create file ^0",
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
    "Cannot write data to the target device correctly",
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
    "Debug in Func ^0",
};

// Index 4 has no name and gives the same empty string as a kind out of range.
constexpr const char* kKindNames[15] = {"Video", "M1A", "AC3",  "DTS",    "",       "LPCM",    "SubP", "VBI",
                                        "PCI",   "DSI", "Navi", "AudioM", "AudioE", "Padding", "kHLI"};

std::u16string Cut(std::u16string text, std::size_t units)
{
    if (text.size() > units) text.resize(units);
    return text;
}

} // namespace

void BitgenLog::SetMessageArgument(int slot, const char* format, ...)
{
    if (slot < 0 || slot > 3) return;
    char buffer[STRING_UNITS * 4];
    va_list args;
    va_start(args, format);
    // The buffer's 2048 bytes are more than the 255 units kept can need (at most 3 UTF-8 bytes
    // each, 765 in all), so its own limit never shortens the part that stays.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    slots_[slot] = Cut(Discaro::Text::Utf8ToUtf16(buffer), SLOT_UNITS);
}

std::u16string BitgenLog::Argument(int slot) const
{
    return slot >= 0 && slot <= 3 ? slots_[slot] : std::u16string();
}

const char* BitgenLog::ErrorText(int id)
{
    return id >= 0 && id < ERROR_TEXT_COUNT ? kErrors[id] : nullptr;
}

const char* BitgenLog::KindName(int kind)
{
    return kind >= 0 && kind < 15 ? kKindNames[kind] : "";
}

std::u16string BitgenLog::ErrorLine(int id) const
{
    // Only the text is cut, not the prefix, so a line has at most 7 + 256 = 263 units.
    return u"Error: " + Cut(Discaro::Mirel::NumberedMessage<char16_t>(kErrors, id, slots_), ERROR_UNITS);
}

void BitgenLog::RaiseMessage(int id)
{
    SendText(IDS_TEXT, LEVEL_MESSAGE, {ErrorLine(id)});
}

std::u16string BitgenLog::LoadText(UINT id)
{
    return LoadUserString(DiscaroResourceModule_VobsmithFiles(), id, JAPANESE_OFFSET);
}

void BitgenLog::SendText(UINT id, int level, std::initializer_list<std::u16string_view> args)
{
    if (sink_ == nullptr) return;
    Send(level, Cut(Discaro::Mirel::FillFormat(LoadText(id), args), SEND_UNITS));
}

void BitgenLog::SendPrefixedText(std::u16string_view text, std::u16string_view prefix, int level)
{
    if (prefix.empty()) {
        SendText(IDS_TEXT, level, {text});
        return;
    }
    // SendText gets a view into line, which therefore has to live until the call returns.
    std::u16string line(prefix);
    line += u", ";
    line += text;
    SendText(IDS_TEXT, level, {line});
}

void BitgenLog::SendFreeText(std::u16string_view text, int level)
{
    SendText(IDS_TEXT, level, {text});
}

void BitgenLog::Send(int level, const std::u16string& text)
{
    if (sink_ == nullptr) return;
    // A stop request carries no text: whatever was formatted is dropped and only the flag is set.
    if (level == LEVEL_STOP) {
        sink_->set_Stop(VARIANT_TRUE);
        return;
    }
    using Discaro::Mirel::Channel;
    // LEVEL_MESSAGE has no case of its own, so error lines raised by RaiseMessage leave through
    // Print, not through Error.
    const Channel channel = level == LEVEL_ERROR ? Channel::Error
        : level == LEVEL_WARNING                 ? Channel::Warning
        : level == LEVEL_STATUS                  ? Channel::Status
                                                 : Channel::Print;
    Discaro::Mirel::Deliver(*sink_, channel, text);
}

} // namespace Vobsmith
