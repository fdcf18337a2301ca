#pragma once
// Every resource id the widget kit loads, in one table per program: the
// editing program installs EditingKitResourceIds() at start, the
// automatic-mode program a table of its own, tests whichever they draw
// with. The kit reads ids only through KitIds().
//
// Adding ids: a field (UINT, or std::array<UINT, N> for a set) at the end
// of your area's block below, its line in ForEachId's block of the same
// area (KitResourceIds.cpp), and its value in EditingKitResourceIds()'s
// block. A new area appends a block, marked by a one-line comment, at the
// end of each of the three. Every field is a UINT or an array of them: a
// test checks that ForEachId lists each field once.
#include <array>
#include <functional>

#include "Base/WinTypes.h"

// What a resource id names in the resource library.
enum class KitIdKind { Bitmap, String, Dialog, Menu, Icon };

struct KitResourceIds {
    // Painters and the skinned standard controls (the painter framework,
    // progress bar, check and radio buttons, combo box, scroll bars, spin
    // button): nine-part sets in the order top-left, top, top-right, left,
    // centre, right, bottom-left, bottom, bottom-right.
    std::array<UINT, 9> arrowNormal{};
    std::array<UINT, 9> arrowPressed{};
    std::array<UINT, 9> arrowHot{};
    std::array<UINT, 9> arrowDisabled{};
    UINT glyphLeft = 0;
    UINT glyphRight = 0;
    UINT glyphUp = 0;
    UINT glyphDown = 0;
    std::array<UINT, 9> frame{};
    std::array<UINT, 9> thumbNormal{};
    std::array<UINT, 9> thumbPressed{};
    std::array<UINT, 9> thumbHot{};
    std::array<UINT, 9> thumbDisabled{};
    UINT track = 0;
    // Progress bar: end caps, empty segment, filled segment of the running,
    // stopped and completed looks.
    UINT progressLeftCap = 0;
    UINT progressRightCap = 0;
    UINT progressEmpty = 0;
    UINT progressRunning = 0;
    UINT progressStopped = 0;
    UINT progressCompleted = 0;
    // Check boxes and radio buttons: marks of states 0 to 5 (unchecked,
    // unchecked pushed, checked, checked pushed, unchecked disabled,
    // checked disabled), small and alternate sets.
    std::array<UINT, 6> checkBox{};
    std::array<UINT, 6> checkBoxAlternate{};
    std::array<UINT, 6> radioButton{};
    std::array<UINT, 6> radioButtonAlternate{};
    // Spin button: nine-part backgrounds; glyphs normal, pressed, hot, disabled.
    std::array<UINT, 9> spinNormal{};
    std::array<UINT, 9> spinPressed{};
    std::array<UINT, 9> spinHot{};
    std::array<UINT, 9> spinDisabled{};
    std::array<UINT, 4> spinUpGlyph{};
    std::array<UINT, 4> spinDownGlyph{};
    // The edit box's border.
    std::array<UINT, 9> editFrame{};

    // Hover, recessed, colour and step buttons, caption painting, the
    // custom header, list and tree. Button sets: four nine-part sets
    // (normal, disabled, pressed, hover) in a row.
    std::array<UINT, 36> rectButton{};
    std::array<UINT, 36> roundButton{};
    std::array<UINT, 36> defaultButton{};
    std::array<UINT, 9> kubomiRecessedStyle{}; // style flag set
    std::array<UINT, 9> kubomiRecessedPlain{};
    std::array<UINT, 5> kubomiGlyphs{}; // normal, disabled, pressed, hover, recessed
    std::array<UINT, 9> kubomiFontRecessed{};
    std::array<UINT, 3> naviHighlight{};
    // Three-part sets: active, active hover, inactive, inactive hover.
    std::array<UINT, 12> naviUpper{};
    std::array<UINT, 12> naviLower{};
    // [close, maximize, minimize, restore][active, inactive][normal,
    // pressed, hover, disabled]
    std::array<UINT, 32> captionButtons{};
    UINT captionActive = 0;
    UINT captionInactive = 0;
    std::array<UINT, 8> listPictures{};
    std::array<UINT, 7> treePictures{};
    UINT treeFontFace = 0;
    UINT treeFontSize = 0;
    UINT listFontFace = 0;
    UINT listFirstFontSize = 0;
    std::array<UINT, 4> listColumnTitles{};
    std::array<UINT, 4> listColumnWidths{};
    UINT listHeaderFontFace = 0;
    UINT listHeaderPaintSize = 0;
    UINT listHeaderWindowSize = 0;
    UINT listDurationPattern = 0;
    UINT listSizeFormat = 0;
    UINT listOtherFontSize = 0;
    // Dialogs: the message boxes' and small dialogs' templates, the OK
    // caption of the OK/Cancel box.
    UINT okBoxTemplate = 0;
    UINT okCancelBoxTemplate = 0;
    UINT yesNoBoxTemplate = 0;
    UINT yesNoCancelBoxTemplate = 0;
    UINT cancelBoxTemplate = 0;
    UINT checkBoxTemplate = 0;
    UINT okCheckBoxTemplate = 0;
    UINT importDuplicateTemplate = 0;
    UINT textInputTemplate = 0;
    UINT workFinishTemplate = 0;
    UINT okCancelOkCaption = 0;
    // Task-list panels, step-guide bar, indicators, colour palette.
    std::array<UINT, 4> taskExecutableButton{}; // normal, disabled, pressed, hot
    std::array<UINT, 4> taskHelpButton{};
    std::array<UINT, 9> taskFrameStyle1{}; // balloon frames, top-left to bottom-right
    std::array<UINT, 9> taskFrameStyle2{}; // also style 0
    std::array<UINT, 9> taskFrameStyle3{};
    UINT taskTemplateDialog = 0;
    UINT stepGuideTemplate = 0;
    UINT stepSeparator = 0;
    std::array<UINT, 4> stepMenuIcon{}; // normal, disabled, pressed, hover
    std::array<UINT, 4> stepHelpIcon{};
    std::array<UINT, 11> hddIndicator{}; // by state
    std::array<UINT, 21> dvdIndicator{}; // by state
    UINT viewTitleIcon = 0;
    std::array<UINT, 6> workingAnimation{}; // stopped frames 0-2, running frames 0-2
    UINT workingLeftCaption = 0;
    UINT workingRightCaption = 0;
    std::array<UINT, 7> paletteNames{};
    // The yes/no box with "do not show again".
    UINT yesNoCheckBoxTemplate = 0;
    // The settings sheet: its template and its tab buttons' skin (normal,
    // pressed, hover).
    UINT sheetTemplate = 0;
    std::array<UINT, 3> sheetTab{};

    // Calls fn(kind, id, name) once for every id of every field (a set's
    // ids as "name[i]"), in field order.
    void ForEachId(const std::function<void(KitIdKind kind, UINT id, const char* name)>& fn) const;
};

// The table the kit draws with: the one installed last (the editing
// program's until a program or test installs another).
const KitResourceIds& KitIds();
// Copies the table in; the kit's objects read ids when they are made.
void InstallKitResourceIds(const KitResourceIds& ids);
// The editing program's table (the ids of its resource library qdpRes-e).
const KitResourceIds& EditingKitResourceIds();
// The automatic-mode program's table (qdpRes-a): its own numbering of the
// painters', buttons', check and radio marks', progress bar's and task-list
// frames' bitmaps; every other id as the editing program's.
const KitResourceIds& AutomaticKitResourceIds();

// The few behaviours in which the automatic-mode program's kit differs from
// the editing program's, installed with its table.
struct KitProfile {
    // A task-list frame of a style above 3 has no pictures (the editing
    // program draws it with the style 2 set).
    bool emptyFramesBeyondStyle3 = false;
    // The 80 x 60 thumbnail is the whole picture resampled to that size
    // (the editing program fits it between black bars instead).
    bool plainThumbnails = false;
};
const KitProfile& CurrentKitProfile();
void InstallKitProfile(const KitProfile& profile);
const KitProfile& EditingKitProfile();
const KitProfile& AutomaticKitProfile();

// A program's table and profile together, by name: "editing" or
// "automatic"; false (nothing installed) for any other name.
bool InstallKitProgram(const char* name);
