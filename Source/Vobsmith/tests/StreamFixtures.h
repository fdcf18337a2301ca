#pragma once
// Hand-made stream bytes for the bit generator's tests: AC-3 and DTS frames
// (only their headers matter to the readers here) and WAVE files.
#include <cstdint>
#include <string>

namespace VobsmithTest {

// An AC-3 frame of the given size code byte (rate code << 6 | frame-size
// code), frameBytes long; `fill` marks its payload.
inline std::string Ac3Frame(unsigned char code, std::size_t frameBytes, char fill = 'a')
{
    std::string f(frameBytes, fill);
    f[0] = '\x0B';
    f[1] = '\x77';
    f[2] = f[3] = 0;
    f[4] = static_cast<char>(code);
    return f;
}

inline std::string Iec958(const std::string& frame)
{
    std::string h(16, '\0');
    h[0] = '\x01';
    h[1] = '\x10';
    return h + frame;
}

inline std::string DtsFrame(std::size_t frameBytes, std::size_t paddedTo = 0)
{
    std::string f(frameBytes, 'd');
    const unsigned fsize = static_cast<unsigned>(frameBytes - 1);
    f[0] = '\x7F';
    f[1] = '\xFE';
    f[2] = '\x80';
    f[3] = '\x01';
    f[4] = 0;
    f[5] = static_cast<char>((fsize >> 12) & 0x03);
    f[6] = static_cast<char>((fsize >> 4) & 0xFF);
    f[7] = static_cast<char>((fsize & 0x0F) << 4);
    if (paddedTo > frameBytes) f += std::string(paddedTo - frameBytes, '\0');
    return f;
}

inline std::string Le(std::uint32_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

struct WaveShape {
    std::uint16_t tag = 1;
    std::uint16_t channels = 2;
    std::uint16_t bits = 16;
    std::uint16_t blockAlign = 4;
    bool fact = false;
    std::uint32_t riffSizeExtra = 0; // added to the RIFF size
    bool extensible = false; // tag 0xFFFE, the coding in the sub-format
    std::uint16_t subFormat = 1;
};

inline std::string Wave(const std::string& samples, const WaveShape& w = {})
{
    std::string fmt = Le(w.tag, 2) + Le(w.channels, 2) + Le(48000, 4) + Le(48000u * w.blockAlign, 4) +
        Le(w.blockAlign, 2) + Le(w.bits, 2);
    if (w.extensible)
        fmt += Le(22, 2) + Le(w.bits, 2) + Le(3, 4) + Le(w.subFormat, 2) +
            std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    std::string body = "WAVE";
    body += "fmt " + Le(static_cast<std::uint32_t>(fmt.size()), 4) + fmt;
    if (w.fact) body += "fact" + Le(4, 4) + Le(static_cast<std::uint32_t>(samples.size()), 4);
    body += "data" + Le(static_cast<std::uint32_t>(samples.size()), 4) + samples;
    return "RIFF" + Le(static_cast<std::uint32_t>(body.size()) + w.riffSizeExtra, 4) + body;
}

} // namespace VobsmithTest
