#pragma once
// BitgenLog: every text of a bit-generator run goes through this object to
// the caller's IMirelCall. Three kinds: string-table lines (begin, finished,
// the short-file warning), numbered error lines built from a fixed table with
// four argument slots, and free text. An output level selects the callback
// method (0 Print, 1 Error(0), 2 Error(1), 101 set_Stop, 115 Status, any other
// Print). One object per run context, used on its thread only; argument slots
// keep their text until set again, also from one run to the next.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "Base/WinTypes.h"

struct IMirelCall;

namespace Vobsmith {

inline constexpr UINT IDS_BEGIN = 1000;
inline constexpr UINT IDS_FINISHED = 1001;
inline constexpr UINT IDS_TEXT = 2006;
inline constexpr UINT IDS_SHORT_FILE = 2007;

inline constexpr int LEVEL_PRINT = 0;
inline constexpr int LEVEL_ERROR = 1;
inline constexpr int LEVEL_WARNING = 2;
inline constexpr int LEVEL_MESSAGE = 48;
inline constexpr int LEVEL_STOP = 101;
inline constexpr int LEVEL_STATUS = 115;

inline constexpr int ERROR_TEXT_COUNT = 33;

class BitgenLog {
public:
    void SetSink(IMirelCall* sink) { sink_ = sink; }
    IMirelCall* Sink() const { return sink_; }

    // printf into slot 0..3 (at most 255 units kept); other slots ignored.
    void SetMessageArgument(int slot, const char* format, ...) __attribute__((format(printf, 3, 4)));
    std::u16string Argument(int slot) const;
    // Sends the error line of text id at level 48.
    void RaiseMessage(int id);
    // "Error: " and text id with its slots filled (the text cut at 256).
    std::u16string ErrorLine(int id) const;

    // String id of the table in the user's language, its "%s" filled in
    // order by args, cut at 519 units, sent at level.
    void SendText(UINT id, int level, std::initializer_list<std::u16string_view> args = {});
    // "prefix, text" (the text alone without a prefix) through string 2006.
    void SendPrefixedText(std::u16string_view text, std::u16string_view prefix, int level);
    void SendFreeText(std::u16string_view text, int level = LEVEL_MESSAGE);

    // The string in the user's language (English unless Japanese is asked
    // for), at most 511 units; empty when missing.
    static std::u16string LoadText(UINT id);
    static const char* ErrorText(int id);
    // The stream-kind names of pack.info and es.list2 (0..14).
    static const char* KindName(int kind);

private:
    void Send(int level, const std::u16string& text);

    IMirelCall* sink_ = nullptr;
    std::u16string slots_[4];
};

} // namespace Vobsmith
