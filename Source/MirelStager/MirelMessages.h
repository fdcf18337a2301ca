#pragma once
// How the disc-building stages word their texts for the build's callback:
// string-table formats with "%s" holes, numbered error lines with four
// argument slots ("^0".."^3"), and the callback method a text goes to. Each
// server keeps its own table of texts; the filling and the delivery are the
// same everywhere and live here.
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "Com/Bstr.h"
#include "MirelStager/MirelCall.h"

namespace Discaro::Mirel {

// Each "%s" of the format takes the next argument (nothing once they are
// used up); "%%" is a percent sign; every other character stands as it is.
inline std::u16string FillFormat(std::u16string_view format, std::initializer_list<std::u16string_view> args)
{
    std::u16string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size()) {
            if (format[i + 1] == u's') {
                if (next != args.end()) out += *next++;
                ++i;
                continue;
            }
            if (format[i + 1] == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

// Message id of a fixed table with its first four "^0".."^3" filled from
// the slots; any other caret stands as it is. An id outside the table gives
// "Undefined error [message id N]\n". The table holds ASCII texts.
template <class Char>
std::basic_string<Char> NumberedMessage(std::span<const char* const> table, int id,
                                        const std::basic_string<Char> (&slots)[4])
{
    std::basic_string<Char> out;
    if (id < 0 || static_cast<std::size_t>(id) >= table.size()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "Undefined error [message id %d]\n", id);
        for (const char* c = buffer; *c != '\0'; ++c) out += static_cast<Char>(*c);
        return out;
    }
    int filled = 0;
    for (const char* c = table[static_cast<std::size_t>(id)]; *c != '\0'; ++c) {
        if (filled < 4 && c[0] == '^' && c[1] >= '0' && c[1] <= '3') {
            out += slots[c[1] - '0'];
            ++filled;
            ++c;
            continue;
        }
        out += static_cast<Char>(static_cast<unsigned char>(*c));
    }
    return out;
}

// The callback method a text goes to: Print, Error(0), Error(1) or Status.
enum class Channel { Print, Error, Warning, Status };

inline HRESULT Deliver(IMirelCall& call, Channel channel, std::u16string_view text)
{
    Discaro::Com::Bstr b(text);
    switch (channel) {
    case Channel::Error: return call.Error(0, b.Get());
    case Channel::Warning: return call.Error(1, b.Get());
    case Channel::Status: return call.Status(b.Get());
    case Channel::Print: break;
    }
    return call.Print(b.Get());
}

} // namespace Discaro::Mirel
