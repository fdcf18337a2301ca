#pragma once
// The decisions of the DVD menu screen and its dialogs that need no window:
// super-chapter numbers, the chapter limit, the slide-show timings, the
// menu-group entries, the page buttons and the disc-fill state.
#include <vector>

#include "Base/WinTypes.h"

namespace Varnis::MenuScreenRules {

// The super-chapter number of each row: a chapter that would be the
// (perGroup + 1)-th of its group starts the next group; a row that is no
// chapter carries the number of the chapter before it (1 before the first).
std::vector<int> NumberSuperChapters(const std::vector<bool>& chapters, int perGroup);

// What a click on a row's chapter mark does.
enum class ChapterClick { Toggle, RefuseFirstRow, RefuseLimit };
// limit < 0: no limit (the still list).
ChapterClick DecideChapterClick(int row, bool isChapter, int rowCount, int chapterCount, int limit);

// Slide-show timing radios: 0 (follow the music) 1142, 3000 1139, 5000 1140,
// 10000 1141; any other time checks none (0 answered).
UINT RadioOfPlayTime(int milliseconds);
// The time of the checked radio; 5000 when none (0) is checked.
int PlayTimeOfRadio(UINT radio);

// The entry of the menu-group set a still group of type 2..4 stands at.
int StillGroupEntry(int type, bool entryOneIsMovie);

// The group buttons for the menu-group types the producer lists.
struct GroupButtons {
    bool movieEnabled = false;
    bool firstStillEnabled = false;
    bool firstStillNumbered = false; // its caption ends in " 1"
    bool secondStillShown = false;
    bool thirdStillShown = false;
};
GroupButtons GroupButtonsOf(const std::vector<int>& types);

struct PageButtons {
    bool previousEnabled = false;
    bool nextEnabled = false;
    int shownIndex = 1; // the page text's first number
    int shownCount = 1;
};
PageButtons PageButtonsOf(int pageIndex, int pageCount);

// Tenths of the disc the project fills, rounded up ((10 s + c - 1) / c,
// never wrapping round; UINT_MAX at most); 0 for a disc of no capacity.
unsigned DiscFillState(unsigned long size, unsigned long capacity);

} // namespace Varnis::MenuScreenRules
