#pragma once
// The colours the kit's button, caption and list pictures share
// (COLORREF, 0x00BBGGRR).
#include "KitArt.h"

namespace ArtColours {
constexpr COLORREF kFace = 0xF7F5F5; // face and light background
constexpr COLORREF kPanel = 0xCCC2C0; // panel and frame
constexpr COLORREF kFrameLine = 0x878280;
constexpr COLORREF kText = 0x402B27;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGrey = RGB(192, 192, 192); // disabled text
constexpr COLORREF kHotTop = RGB(240, 248, 255);
constexpr COLORREF kHotBottom = RGB(200, 222, 246);
constexpr COLORREF kHotLine = RGB(96, 140, 196);
} // namespace ArtColours
