/*
 * Writes a small black BMP file and has the prepacker, a COM object, encode it into a still MPEG-2
 * clip with the wanted video attributes. The picture's name carries the attribute word, so each
 * word has its own picture in the folder. A step that fails gives an empty path.
 */
#include "FillerClip.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "MirelStager/PrePackInterfaces.h"

namespace DvdmlVerifier {

namespace {

// A 16 by 16 picture of 24-bit black pixels, rows bottom-up.
bool WriteBlackBitmap(const std::string& path)
{
    // The numbers work out to 48 bytes a row, 768 bytes of pixels and a 54-byte header. BMP rows
    // must fill a multiple of four bytes, which 48 does, so no padding is written; another side
    // may need it.
    constexpr std::uint32_t side = 16, row = side * 3, pixels = row * side, offset = 14 + 40;
    std::string bmp = "BM";
    auto le = [&](std::uint32_t v, int bytes) {
        // Numbers are stored low byte first, as BMP requires: 822 in four bytes becomes 36 03 00
        // 00.
        for (int k = 0; k < bytes; ++k) bmp += static_cast<char>(v >> (8 * k));
    };
    // File size 822, reserved, pixel offset 54, then the information header's own size of 40,
    // width and height.
    for (std::uint32_t v : {offset + pixels, 0u, offset, 40u, side, side}) le(v, 4);
    le(1, 2);
    le(24, 2);
    // No compression, 768 bytes of pixels, the resolution in pixels per metre and no colour table.
    for (std::uint32_t v : {0u, pixels, 2835u, 2835u, 0u, 0u}) le(v, 4);
    bmp.append(pixels, '\0');
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bmp.data(), static_cast<std::streamsize>(bmp.size()));
    return static_cast<bool>(out);
}

} // namespace

std::string PrepackerFillerClip(const std::string& folder, unsigned videoAttribute)
{
    char name[32];
    // The low sixteen bits name the picture: 0x4F00 gives /blank-4F00.bmp.
    std::snprintf(name, sizeof name, "/blank-%04X.bmp", videoAttribute & 0xFFFFu);
    const std::string picture = folder + name;
    // Written once: a picture newer than its clip has the clip made anew.
    if (!std::ifstream(picture) && !WriteBlackBitmap(picture)) return {};
    CLSID clsid{};
    Discaro::Com::Ptr<IPREPACK> prepacker;
    if (FAILED(CLSIDFromProgID(PROGID_PrePack, &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IPREPACK, prepacker.OutVoid())) || !prepacker)
        return {};
    BSTR input = Discaro::Com::AllocBstr(Discaro::Text::Utf8ToUtf16(picture));
    BSTR output = nullptr;
    // The prepacker allocates the output string and this function frees it, whatever the result.
    const HRESULT made = prepacker->CreateVideoM2VwithVATR(input, videoAttribute, &output);
    prepacker.Reset();
    ::SysFreeString(input);
    std::string clip;
    // Just S_OK counts as made; another success code leaves the path empty.
    if (made == S_OK && output != nullptr) clip = Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(output), 0xFFFD);
    ::SysFreeString(output);
    return clip;
}

} // namespace DvdmlVerifier
