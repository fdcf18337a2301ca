// dvdnav-walk DIR: plays a DVD-Video folder the way a player does, through
// libdvdnav, and fails on anything a player would stumble over.
//
//  1. Every title is played from its start to the end of its last program
//     chain; each must read blocks, reach its last sector and leave the title
//     by its own navigation (or stop), within a bound.
//  2. From first play on, every button of every menu reached (to a depth of
//     two presses) is pressed on a fresh player; where it lands is printed:
//       button 1.2 -> title 2 chapter 1
//       button 1 -> menu vmgm 3
//     so that a test compares the landings with the buttons it built, and
//     the sub-picture stream the first menu shows.
//  3. From first play, with no button pressed, the disc plays on by itself
//     until it stops, waits in a menu or comes back to a title it played:
//       first play -> title 1 chapter 1
//       first play: title 1 played to its end
//       first play: then stop
//     A first play that stops before any title or menu, or a title it
//     leaves before the title's end, is an error.
//
// dvdnav-walk [--menu-language xx] DIR: the player's menu language (en when
// not given) chooses the menu language unit.
// dvdnav-walk --angle N DIR: the titles of N angles or more are played in
// angle N, and the cells each one played and the VOBs of its navigation
// packs are printed:
//       title 1 angle 2: cells 1 3 5, VOBs 1 3 5
// dvdnav-walk --switch-angle N DIR: the first angle block met is changed to
// angle N as it plays (seamlessly, at the end of an interleaved unit):
//       title 1 to angle 2: cells 1 2 5, VOBs 1 2 3 5
// dvdnav-walk --menus OUT DIR: part 2 goes to every menu reachable from the
// first, however deep (each menu's buttons pressed once), and each menu met
// leaves in OUT its picture's packs (menu-PATH.vob, PATH "top" for the
// first menu, else the presses that reach it, "4.9") and its buttons'
// highlight rectangles, a line each (menu-PATH.buttons): "N x0 y0 x1 y1".
//
// Exit status 0 when everything played, 1 on any error, 2 on bad usage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dvdnav/dvdnav.h>

#include "Base/ProgramUsage.h"

namespace {

constexpr long kBlockBudget = 4000000; // far beyond any test disc
constexpr int kMenuDepth = 2;
constexpr long kMenuPictureBudget = 20000; // blocks of a menu's picture kept, a motion menu's first seconds

std::string g_menuLanguage = "en";
int g_angle = 0; // the angle the titles are played in, 0: the player's choice
int g_switchTo = 0; // the angle a block is changed to as it plays, 0: none
std::string g_menuDir; // where each menu's picture and buttons go, "": nowhere

struct Player {
    dvdnav_t* nav = nullptr;
    explicit Player(const char* dir)
    {
        if (dvdnav_open(&nav, dir) != DVDNAV_STATUS_OK) {
            std::fprintf(stderr, "dvdnav-walk: cannot open %s\n", dir);
            nav = nullptr;
            return;
        }
        dvdnav_set_readahead_flag(nav, 0);
        dvdnav_set_PGC_positioning_flag(nav, 1);
        dvdnav_menu_language_select(nav, g_menuLanguage.data());
        dvdnav_audio_language_select(nav, const_cast<char*>("en"));
        dvdnav_spu_language_select(nav, const_cast<char*>("en"));
    }
    ~Player()
    {
        if (nav) dvdnav_close(nav);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
};

struct Event {
    int32_t kind = 0;
    int32_t length = 0;
    uint8_t block[DVD_VIDEO_LB_LEN];
};

bool Next(dvdnav_t* nav, Event& e, const char* what)
{
    uint8_t* buf = e.block;
    if (dvdnav_get_next_block(nav, buf, &e.kind, &e.length) != DVDNAV_STATUS_OK) {
        std::fprintf(stderr, "dvdnav-walk: %s: %s\n", what, dvdnav_err_to_string(nav));
        return false;
    }
    return true;
}

// The answers a player gives to pauses that only a viewer would wait out.
void SkipPauses(dvdnav_t* nav, const Event& e)
{
    if (e.kind == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
    if (e.kind == DVDNAV_WAIT) dvdnav_wait_skip(nav);
}

bool InMenu(dvdnav_t* nav)
{
    return dvdnav_is_domain_vmgm(nav) || dvdnav_is_domain_vtsm(nav);
}

bool PlayTitle(const char* dir, int32_t title)
{
    Player p(dir);
    if (!p.nav) return false;
    int32_t parts = 0;
    dvdnav_get_number_of_parts(p.nav, title, &parts);
    if (dvdnav_title_play(p.nav, title) != DVDNAV_STATUS_OK) {
        std::fprintf(stderr, "dvdnav-walk: title %d: %s\n", title, dvdnav_err_to_string(p.nav));
        return false;
    }
    // The angle is a player setting read as each cell begins: the title is
    // begun again once it is set, so that a block at its start obeys too.
    int32_t angle = 0, angles = 0;
    if (dvdnav_get_angle_info(p.nav, &angle, &angles) != DVDNAV_STATUS_OK) angles = 1;
    const bool inAngle = g_angle > 0 && angles > 1 && angles >= g_angle;
    // Positions count sectors, which in another angle than the first run
    // past the chain's length: such a chain ends with the last VOBU of its
    // last cell, the title left.
    const bool byCells = angles > 1 && (g_angle > 0 || g_switchTo > 0);
    if (inAngle &&
        (dvdnav_angle_change(p.nav, g_angle) != DVDNAV_STATUS_OK ||
         dvdnav_part_play(p.nav, title, 1) != DVDNAV_STATUS_OK)) {
        std::fprintf(stderr, "dvdnav-walk: title %d angle %d: %s\n", title, g_angle, dvdnav_err_to_string(p.nav));
        return false;
    }
    std::string played; // the cells, in the order they began
    std::string vobs; // the VOBs of the navigation packs, in the order they began
    int lastVob = 0;
    bool switched = false;
    long blocks = 0;
    int cells = 0;
    uint32_t lastPos = 0, pgcLength = 0;
    bool reachedEnd = false, left = false, cellEnded = false;
    Event e;
    for (long budget = 0; budget < kBlockBudget && !left; ++budget) {
        if (!Next(p.nav, e, ("title " + std::to_string(title)).c_str())) return false;
        int32_t now = 0, part = 0;
        switch (e.kind) {
        case DVDNAV_BLOCK_OK: {
            ++blocks;
            // A demultiplexer gives up on a sector that is not a pack.
            if (e.length != DVD_VIDEO_LB_LEN || std::memcmp(e.block, "\x00\x00\x01\xBA", 4) != 0 ||
                (e.block[4] & 0xC4) != 0x44) {
                std::fprintf(stderr, "dvdnav-walk: title %d: block %ld is not an MPEG-2 pack\n", title, blocks);
                return false;
            }
            uint32_t pos = 0, len = 0;
            if (dvdnav_get_position(p.nav, &pos, &len) == DVDNAV_STATUS_OK) {
                lastPos = pos;
                pgcLength = len;
                if (len && pos + 1 >= len && !byCells) reachedEnd = true;
            }
            break;
        }
        case DVDNAV_CELL_CHANGE:
            // A cell change after the end was reached is the next chain.
            if (reachedEnd) {
                left = true;
                break;
            }
            if (byCells && dvdnav_current_title_info(p.nav, &now, &part) == DVDNAV_STATUS_OK && now != title) {
                left = true;
                break;
            }
            cells = std::max(cells, reinterpret_cast<dvdnav_cell_change_event_t*>(e.block)->cellN);
            played += " " + std::to_string(reinterpret_cast<dvdnav_cell_change_event_t*>(e.block)->cellN);
            cellEnded = false;
            break;
        case DVDNAV_STOP: left = true; break;
        case DVDNAV_VTS_CHANGE:
        case DVDNAV_NAV_PACKET:
            if (blocks &&
                (!dvdnav_is_domain_vts(p.nav) ||
                 (dvdnav_current_title_info(p.nav, &now, &part) == DVDNAV_STATUS_OK && now != title))) {
                left = true;
                break;
            }
            // A cell may end in VOBUs of a navigation pack alone (a still
            // shown past its picture): reading them is playing them.
            if (e.kind == DVDNAV_NAV_PACKET && blocks) {
                uint32_t pos = 0, len = 0;
                if (dvdnav_get_position(p.nav, &pos, &len) == DVDNAV_STATUS_OK) {
                    lastPos = pos;
                    pgcLength = len;
                    if (len && pos + 1 >= len && !byCells) reachedEnd = true;
                }
            }
            if (e.kind == DVDNAV_NAV_PACKET && byCells) {
                const dsi_t* dsi = dvdnav_get_current_nav_dsi(p.nav);
                cellEnded = dsi && (dsi->vobu_sri.next_vobu & SRI_END_OF_CELL) == SRI_END_OF_CELL;
                if (dsi && dsi->dsi_gi.vobu_vob_idn != lastVob) {
                    lastVob = dsi->dsi_gi.vobu_vob_idn;
                    vobs += " " + std::to_string(lastVob);
                }
                // Inside a block whose unit has a next one in that angle: the
                // player changes angle where the unit ends.
                if (dsi && g_switchTo > 0 && !switched && g_switchTo <= 9 &&
                    dsi->sml_agli.data[g_switchTo - 1].address != 0 &&
                    dsi->sml_agli.data[g_switchTo - 1].address != 0x7FFFFFFF) {
                    if (dvdnav_angle_change(p.nav, g_switchTo) != DVDNAV_STATUS_OK) {
                        std::fprintf(stderr, "dvdnav-walk: title %d to angle %d: %s\n", title, g_switchTo,
                                     dvdnav_err_to_string(p.nav));
                        return false;
                    }
                    switched = true;
                }
            }
            break;
        default: SkipPauses(p.nav, e);
        }
    }
    if (left && cellEnded && byCells) reachedEnd = true;
    std::printf("title %d: chapters %d, cells %d, blocks %ld, %s\n", title, parts, cells, blocks,
                reachedEnd ? "end reached" : "end not reached");
    if (inAngle) std::printf("title %d angle %d: cells%s, VOBs%s\n", title, g_angle, played.c_str(), vobs.c_str());
    if (switched)
        std::printf("title %d to angle %d: cells%s, VOBs%s\n", title, g_switchTo, played.c_str(), vobs.c_str());
    if (!blocks || !reachedEnd) {
        std::fprintf(stderr, "dvdnav-walk: title %d stopped at sector %u of %u\n", title, lastPos, pgcLength);
        return false;
    }
    if (!left) {
        std::fprintf(stderr, "dvdnav-walk: title %d never ends\n", title);
        return false;
    }
    return true;
}

std::string PathText(const std::vector<int>& path)
{
    std::string s;
    for (std::size_t i = 0; i < path.size(); ++i) s += (i ? "." : "") + std::to_string(path[i]);
    return s;
}

// Writes a menu's buttons and the packs of its picture (up to the still the
// menu waits in) to g_menuDir.
bool KeepMenu(dvdnav_t* nav, const pci_t& pci, Event& e, const std::string& name)
{
    const std::string base = g_menuDir + "/menu-" + name;
    FILE* buttons = std::fopen((base + ".buttons").c_str(), "w");
    FILE* packs = std::fopen((base + ".vob").c_str(), "wb");
    bool ok = buttons && packs;
    for (int b = 0; ok && b < (pci.hli.hl_gi.btn_ns & 0x3F); ++b) {
        const btni_t& button = pci.hli.btnit[b];
        std::fprintf(buttons, "%d %u %u %u %u\n", b + 1, button.x_start, button.y_start, button.x_end, button.y_end);
    }
    ok = ok && std::fwrite(e.block, 1, e.length, packs) == static_cast<size_t>(e.length);
    for (long budget = 0; ok && budget < kMenuPictureBudget; ++budget) {
        if (!Next(nav, e, name.c_str())) ok = false;
        else if (e.kind == DVDNAV_BLOCK_OK) ok = std::fwrite(e.block, 1, e.length, packs) == static_cast<size_t>(e.length);
        else if (e.kind == DVDNAV_STILL_FRAME || e.kind == DVDNAV_STOP || e.kind == DVDNAV_CELL_CHANGE) break;
    }
    if (buttons) std::fclose(buttons);
    if (packs) std::fclose(packs);
    if (!ok) std::fprintf(stderr, "dvdnav-walk: menu %s: cannot keep its picture in %s\n", name.c_str(), g_menuDir.c_str());
    return ok;
}

// Plays from first play, pressing the buttons of |path| in the menus met on
// the way. Reports where the last press lands; |buttonsThere| gets the
// button count of a menu it lands in (0 for a title or a stop).
bool PressPath(const char* dir, const std::vector<int>& path, int& buttonsThere, int& firstMenuButtons,
               int* firstMenuSubPicture = nullptr, std::string* menuThere = nullptr)
{
    buttonsThere = 0;
    Player p(dir);
    if (!p.nav) return false;
    std::size_t pressed = 0;
    uint32_t pressedAt = 0xFFFFFFFFu;
    Event e;
    const std::string what = path.empty() ? std::string("first play") : "button " + PathText(path);
    for (long budget = 0; budget < kBlockBudget; ++budget) {
        if (!Next(p.nav, e, what.c_str())) return false;
        if (e.kind == DVDNAV_STOP) {
            if (!path.empty() && pressed == path.size()) std::printf("%s -> stop\n", what.c_str());
            return true;
        }
        if (e.kind != DVDNAV_NAV_PACKET) {
            SkipPauses(p.nav, e);
            continue;
        }
        pci_t* pci = dvdnav_get_current_nav_pci(p.nav);
        const bool menu = InMenu(p.nav) && pci && (pci->hli.hl_gi.hli_ss & 3) && (pci->hli.hl_gi.btn_ns & 0x3F);
        if (pressed == path.size()) {
            // Landed: a title that plays, or a menu that waits for a press.
            if (dvdnav_is_domain_vts(p.nav)) {
                int32_t title = 0, part = 0;
                dvdnav_current_title_info(p.nav, &title, &part);
                if (!path.empty()) std::printf("%s -> title %d chapter %d\n", what.c_str(), title, part);
                return true;
            }
            if (menu && pci->pci_gi.nv_pck_lbn != pressedAt) {
                int32_t title = 0, part = 0;
                dvdnav_current_title_info(p.nav, &title, &part);
                buttonsThere = pci->hli.hl_gi.btn_ns & 0x3F;
                if (path.empty()) firstMenuButtons = buttonsThere;
                if (path.empty() && firstMenuSubPicture) *firstMenuSubPicture = dvdnav_get_active_spu_stream(p.nav);
                if (!path.empty())
                    std::printf("%s -> menu %s %d (%d buttons)\n", what.c_str(),
                                dvdnav_is_domain_vmgm(p.nav) ? "vmgm" : "vtsm", part, buttonsThere);
                if (menuThere) {
                    int32_t none = 0, pgcn = 0, pgn = 0;
                    dvdnav_current_title_program(p.nav, &none, &pgcn, &pgn);
                    *menuThere = std::string(dvdnav_is_domain_vmgm(p.nav) ? "vmgm " : "vtsm ") +
                                 std::to_string(pgcn) + " " + std::to_string(pci->pci_gi.nv_pck_lbn);
                }
                return g_menuDir.empty() || KeepMenu(p.nav, *pci, e, path.empty() ? "top" : PathText(path));
            }
            continue;
        }
        if (!menu) continue;
        const int button = path[pressed];
        if (button > (pci->hli.hl_gi.btn_ns & 0x3F)) {
            std::fprintf(stderr, "dvdnav-walk: %s: the menu has only %d buttons\n", what.c_str(),
                         pci->hli.hl_gi.btn_ns & 0x3F);
            return false;
        }
        if (dvdnav_button_select_and_activate(p.nav, pci, button) != DVDNAV_STATUS_OK) {
            std::fprintf(stderr, "dvdnav-walk: %s: %s\n", what.c_str(), dvdnav_err_to_string(p.nav));
            return false;
        }
        pressedAt = pci->pci_gi.nv_pck_lbn;
        ++pressed;
    }
    std::fprintf(stderr, "dvdnav-walk: %s: nothing happened within the bound\n", what.c_str());
    return false;
}

// Plays on from first play without a press (part 3 above).
bool PlayFromFirstPlay(const char* dir)
{
    Player p(dir);
    if (!p.nav) return false;
    std::vector<int32_t> played;
    int32_t current = 0;
    bool reachedEnd = false;
    // A title ends where the disc leaves it: reached its end, or an error.
    auto leave = [&]() {
        if (!current) return true;
        const int32_t title = current;
        current = 0;
        if (!reachedEnd) {
            std::fprintf(stderr, "dvdnav-walk: first play: title %d is left before its end\n", title);
            return false;
        }
        std::printf("first play: title %d played to its end\n", title);
        played.push_back(title);
        return true;
    };
    auto position = [&]() {
        uint32_t pos = 0, len = 0;
        if (current && dvdnav_get_position(p.nav, &pos, &len) == DVDNAV_STATUS_OK && len && pos + 1 >= len)
            reachedEnd = true;
    };
    Event e;
    for (long budget = 0; budget < kBlockBudget; ++budget) {
        if (!Next(p.nav, e, "first play")) return false;
        if (e.kind == DVDNAV_STOP) {
            if (!leave()) return false;
            if (played.empty()) {
                std::fprintf(stderr, "dvdnav-walk: first play stops before any title or menu\n");
                return false;
            }
            std::printf("first play: then stop\n");
            return true;
        }
        if (e.kind == DVDNAV_BLOCK_OK) {
            position();
            continue;
        }
        if (e.kind != DVDNAV_NAV_PACKET) {
            SkipPauses(p.nav, e);
            continue;
        }
        int32_t title = 0, part = 0;
        dvdnav_current_title_info(p.nav, &title, &part);
        if (dvdnav_is_domain_vts(p.nav)) {
            if (title != current) {
                if (!leave()) return false;
                if (std::find(played.begin(), played.end(), title) != played.end()) {
                    std::printf("first play: then title %d again\n", title);
                    return true;
                }
                if (played.empty()) std::printf("first play -> title %d chapter %d\n", title, part);
                current = title;
                reachedEnd = false;
            }
            position();
            continue;
        }
        pci_t* pci = dvdnav_get_current_nav_pci(p.nav);
        if (InMenu(p.nav) && pci && (pci->hli.hl_gi.hli_ss & 3) && (pci->hli.hl_gi.btn_ns & 0x3F)) {
            if (!leave()) return false;
            std::printf("first play: then menu %s %d (%d buttons)\n", dvdnav_is_domain_vmgm(p.nav) ? "vmgm" : "vtsm",
                        part, pci->hli.hl_gi.btn_ns & 0x3F);
            return true;
        }
    }
    std::fprintf(stderr, "dvdnav-walk: first play: nothing ends within the bound\n");
    return false;
}

bool WalkMenus(const char* dir, std::vector<int>& path, int buttons)
{
    bool ok = true;
    for (int b = 1; b <= buttons; ++b) {
        path.push_back(b);
        int there = 0, unused = 0;
        ok = PressPath(dir, path, there, unused) && ok;
        if (there && path.size() < static_cast<std::size_t>(kMenuDepth)) ok = WalkMenus(dir, path, there) && ok;
        path.pop_back();
    }
    return ok;
}

// Every menu reachable from the first, each one's buttons pressed once.
bool WalkAllMenus(const char* dir, const std::string& firstMenu, int buttons)
{
    struct Menu {
        std::vector<int> path;
        int buttons;
    };
    std::vector<std::string> seen{firstMenu};
    std::vector<Menu> queue{{{}, buttons}};
    bool ok = true;
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const Menu menu = queue[next];
        for (int b = 1; b <= menu.buttons; ++b) {
            std::vector<int> path = menu.path;
            path.push_back(b);
            int there = 0, unused = 0;
            std::string key;
            ok = PressPath(dir, path, there, unused, nullptr, &key) && ok;
            if (!there) continue;
            // A menu met before keeps the picture of its first meeting.
            const auto met = std::find(seen.begin(), seen.end(), key);
            if (met != seen.end()) {
                const std::string base = g_menuDir + "/menu-" + PathText(path);
                std::remove((base + ".buttons").c_str());
                std::remove((base + ".vob").c_str());
                const auto& first = queue[static_cast<std::size_t>(met - seen.begin())].path;
                std::printf("button %s: menu-%s\n", PathText(path).c_str(),
                            first.empty() ? "top" : PathText(first).c_str());
                continue;
            }
            std::printf("button %s: menu-%s\n", PathText(path).c_str(), PathText(path).c_str());
            seen.push_back(key);
            queue.push_back({path, there});
        }
    }
    return ok;
}

} // namespace

constexpr char kUsage[] = "usage: dvdnav-walk [--menu-language xx | --angle N | --switch-angle N | --menus OUT] DIR\n";

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc == 4 && std::strcmp(argv[1], "--menu-language") == 0 && std::strlen(argv[2]) == 2) {
        g_menuLanguage = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc == 4 && std::strcmp(argv[1], "--angle") == 0) {
        g_angle = std::atoi(argv[2]);
        if (g_angle < 1 || g_angle > 9) argc = 0;
        argv += 2;
        argc -= 2;
    } else if (argc == 4 && std::strcmp(argv[1], "--menus") == 0) {
        g_menuDir = argv[2];
        argv += 2;
        argc -= 2;
    } else if (argc == 4 && std::strcmp(argv[1], "--switch-angle") == 0) {
        g_switchTo = std::atoi(argv[2]);
        if (g_switchTo < 1 || g_switchTo > 9) argc = 0;
        argv += 2;
        argc -= 2;
    }
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* dir = argv[1];
    int32_t titles = 0;
    {
        Player p(dir);
        if (!p.nav) return 1;
        if (dvdnav_get_number_of_titles(p.nav, &titles) != DVDNAV_STATUS_OK || titles < 1) {
            std::fprintf(stderr, "dvdnav-walk: %s has no titles\n", dir);
            return 1;
        }
    }
    std::printf("titles %d\n", titles);
    bool ok = true;
    for (int32_t t = 1; t <= titles; ++t) ok = PlayTitle(dir, t) && ok;

    ok = PlayFromFirstPlay(dir) && ok;
    std::vector<int> path;
    int there = 0, firstMenu = 0, subPicture = -1;
    std::string firstKey;
    ok = PressPath(dir, path, there, firstMenu, &subPicture, &firstKey) && ok;
    if (firstMenu) {
        std::printf("first menu: %d buttons\n", firstMenu);
        std::printf("first menu: sub-picture stream %d\n", subPicture);
        ok = (g_menuDir.empty() ? WalkMenus(dir, path, firstMenu) : WalkAllMenus(dir, firstKey, firstMenu)) && ok;
    }
    return ok ? 0 : 1;
}
