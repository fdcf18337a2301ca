#pragma once
// The full disc of the generator's benchmark and of the document checks:
// 99 chapters, 99 stills, a slide show of 20 cells with music, a top menu
// with an intro movie and full chapter and still menus (6 buttons a page,
// arrow-key neighbours, previous and next page buttons, a sub-picture on
// every page).
#include <string>
#include <vector>

#include "DiscFixture.h"

namespace TagwrightFakes {

constexpr int CHAPTERS = 99;
constexpr int STILLS = 99;
constexpr int SLIDES = 20;
constexpr int BUTTONS_PER_PAGE = 6;

// Pages of 6 buttons over the targets, each page linked to its neighbours.
template <class Target>
inline void AddMenuPages(DiscFixture& disc, FakeMenuGroup& group, const std::vector<Target*>& targets)
{
    FakeMenu* previous = nullptr;
    for (std::size_t first = 0; first < targets.size(); first += BUTTONS_PER_PAGE) {
        FakeMenu& page = disc.AddMenu(group);
        page.subPicturePath = disc.File("SubPicture" + std::to_string(disc.menus.size()) + ".bmp").GetPathName();
        FakeButton* left = nullptr;
        for (std::size_t index = first; index < targets.size() && index < first + BUTTONS_PER_PAGE; ++index) {
            const int slot = static_cast<int>(index - first);
            FakeButton& button = disc.AddButton(page, targets[index], 60 + 200 * (slot % 3), 100 + 150 * (slot / 3));
            if (left) {
                left->adjoin[ADJOIN_RIGHT] = &button;
                button.adjoin[ADJOIN_LEFT] = left;
            }
            left = &button;
        }
        if (previous) {
            FakeButton& back = disc.AddButton(page, previous, 40, 420, 60, 30);
            page.buttons.pop_back();
            page.previous = &back;
            FakeButton& forward = disc.AddButton(*previous, &page, 620, 420, 60, 30);
            previous->buttons.pop_back();
            previous->next = &forward;
        }
        previous = &page;
    }
}

inline void BuildFullDisc(DiscFixture& disc)
{
    std::vector<FakeCut*> cuts;
    for (int chapter = 0; chapter < CHAPTERS; ++chapter) cuts.push_back(&disc.AddCut());
    std::vector<FakeStill*> stills;
    for (int still = 0; still < STILLS; ++still) stills.push_back(&disc.AddStill());
    for (int slide = 0; slide < SLIDES; ++slide)
        disc.AddSlide({{static_cast<std::uint32_t>(slide) * 5000, static_cast<std::uint32_t>(slide + 1) * 5000}});

    FakeMenuGroup& top = disc.AddGroup(true);
    top.attack = &disc.Attack(true);
    FakeMenu& topPage = disc.AddMenu(top);
    topPage.bgm = &disc.Music();
    topPage.subPicturePath = disc.File("SubPictureTop.bmp").GetPathName();
    FakeMenuGroup& chapters = disc.AddGroup();
    FakeMenuGroup& stillMenu = disc.AddGroup();
    disc.AddButton(topPage, &disc.storyBoard, 100, 100);
    disc.AddButton(topPage, &chapters, 100, 200);
    disc.AddButton(topPage, &stillMenu, 100, 300);
    AddMenuPages(disc, chapters, cuts);
    AddMenuPages(disc, stillMenu, stills);
    disc.disc.startGlyph = &top;
}

} // namespace TagwrightFakes
