#pragma once
// Shared fills of the multiplexer's tests: a highlight table of two buttons
// given field by field through any setter set.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace MuxTest {

struct Setters {
    std::function<void(const std::u16string&)> hex;
    std::function<void(std::int32_t)> hint;
    std::function<void(const std::uint8_t (&)[8])> command;
};

inline std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// BTN_POSI: colour number, x from..to, y from..to (10 bits each).
inline std::u16string ButtonPosition(int colour, int x0, int x1, int y0, int y1)
{
    const std::uint64_t v = std::uint64_t(colour) << 46 | std::uint64_t(x0) << 36 | std::uint64_t(x1) << 24 |
        std::uint64_t(y0) << 12 | std::uint64_t(y1);
    // Room for every digit a 64-bit value can take, so no compiler sees a cut.
    char text[17];
    std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(v));
    return Wide(text);
}

// Times 0, -1 and 9000; two buttons side by side, the others empty; each
// button's command links to the program chain of its number.
inline void FillHighlight(const Setters& s, int buttons = 36)
{
    s.hex(u"0001");
    s.hint(0);
    s.hint(-1);
    s.hint(9000);
    s.hex(u"1000");
    s.hex(u"00");
    s.hex(u"02");
    s.hex(u"02");
    s.hex(u"01");
    s.hex(u"00");
    for (int i = 0; i < 3; ++i) {
        s.hex(u"FFA00000");
        s.hex(u"FFB00000");
    }
    for (int b = 1; b <= buttons; ++b) {
        if (b <= 2) {
            s.hex(ButtonPosition(1, 100 + 200 * (b - 1), 200 + 200 * (b - 1), 100, 150));
            s.hex(b == 1 ? u"01010202" : u"02020101");
            const std::uint8_t cmd[8] = {0x20, 0x04, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(b)};
            s.command(cmd);
        } else {
            s.hex(u"000000000000");
            s.hex(u"00000000");
            const std::uint8_t none[8] = {};
            s.command(none);
        }
    }
}

} // namespace MuxTest
