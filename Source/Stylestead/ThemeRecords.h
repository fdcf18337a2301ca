#pragma once
// What a theme file's contents become for menu construction. Colours are
// 0x00BBGGRR. Every number starts at zero and every text empty.
#include <cstdint>

#include "Keelform/TextPropertyRecord.h"
#include "Utility/LString.h"

namespace Varnis {

// Menu-picture pixels; the angle in tenths of a degree.
struct ThemeArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t angle = 0;
};

struct ThemePicture {
    ThemeArea area;
    LString path; // empty when there is none
};

struct ThemeTextInformation {
    LString text;
    LString singleByteFontFace;
    LString multiByteFontFace;
    TextPropertyRecord property;
    ThemeArea area;
};

struct ThemeButtonInformation {
    ThemeTextInformation text;
    ThemePicture picture;
    ThemePicture frame; // all zero and no path when the button has no frame
};

// One sub-picture state; indices point into the group's 16 colours.
struct ColorInfo {
    std::int32_t backgroundIndex = 0;
    std::int32_t backgroundContrast = 0;
    std::int32_t patternIndex = 0;
    std::int32_t patternContrast = 0;
    std::int32_t emphasis1Index = 0;
    std::int32_t emphasis1Contrast = 0;
    std::int32_t emphasis2Index = 0;
    std::int32_t emphasis2Contrast = 0;
};

struct ButtonColorInfo {
    ColorInfo select;
    ColorInfo action;
};

inline constexpr int THEME_COLOR_COUNT = 16;
inline constexpr int THEME_BUTTON_COLOR_INFO_COUNT = 3;

struct ThemeColorInformation {
    std::uint32_t colors[THEME_COLOR_COUNT] = {};
    ColorInfo defaultColorInfo;
    ButtonColorInfo buttonColorInfo[THEME_BUTTON_COLOR_INFO_COUNT];
    LString attackMoviePath;
    LString attackBgmPath;
};

inline constexpr int THEME_MENU_TITLE_COUNT = 7;

struct ThemeMenuInformation {
    std::int32_t naviColorIndex = 0; // -1: the menu has no navigation buttons
    std::int32_t buttonColorIndex = 0;
    ThemeTextInformation title;
    LString bgmPath;
    LString backgroundPicturePath;
    LString backgroundMoviePath;
    ThemeButtonInformation previousButton;
    ThemeButtonInformation nextButton;
    ThemeButtonInformation topButton;
    std::int32_t maxButtonsPerPage = 0;
    // all-play, chapter-menu, slide-show, still-menu, still-menu 1 to 3
    LString titles[THEME_MENU_TITLE_COUNT];
};

} // namespace Varnis
