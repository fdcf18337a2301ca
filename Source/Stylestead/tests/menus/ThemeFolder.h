#pragma once
// The suite's themes under a theme list of the test's own: the theme
// folders are linked into a fresh folder, so a test can give a theme other
// button maxima than the shipped list does, and the settings point there.
#include <filesystem>
#include <string>

#include "Base/testing/TempDir.h"
#include "Stylestead/DvdThemeList.h"
#include "Stylestead/tests/StylesteadTestSupport.h"

namespace MenuModel {

// Themes: (folder, chapter maximum, still maximum) for one category, or
// the shipped list when none are given.
struct ThemeEntry {
    std::string folder;
    int chapterMax = 0;
    int stillMax = 0;
};

class ThemeFolder {
public:
    // With separate, each theme gets a category of its own ("Test 0", ...).
    explicit ThemeFolder(const std::vector<ThemeEntry>& themes = {}, bool separate = false, bool empty = false)
    {
        namespace fs = std::filesystem;
        const fs::path shipped = DISCARO_THEME_FOLDER;
        std::string list;
        if (themes.empty() && !empty) {
            list = TestSupport::ReadFile(shipped / "ThemeList.xml");
        } else {
            list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DvdThemeList version=\"1\">\n"
                   "<ThemeXmlFile name=\"Theme.xml\"/><BackgroundPicture name=\"Sample.png\"/>"
                   "<BackgroundMovie name=\"Sample.mpg\"/><Bgm name=\"SampleBgm.txt\"/>\n";
            int category = 0;
            for (std::size_t i = 0; i < themes.size(); ++i) {
                const ThemeEntry& t = themes[i];
                if (i == 0 || separate) list += "<ThemeCategory name=\"Test " + std::to_string(category++) + "\">\n";
                list += "<Theme folder_name=\"" + t.folder + "\" name=\"" + t.folder + "\" still_menu_button_max=\"" +
                    std::to_string(t.stillMax) + "\" chapter_menu_button_max=\"" + std::to_string(t.chapterMax) +
                    "\"/>\n";
                if (i + 1 == themes.size() || separate) list += "</ThemeCategory>\n";
            }
            list += "</DvdThemeList>\n";
        }
        for (const auto& entry : fs::directory_iterator(shipped))
            if (entry.is_directory())
                fs::create_directory_symlink(entry.path(), dir.path() + "/" + entry.path().filename().string());
        TestSupport::WriteFile(dir.path() + "/ThemeList.xml", list);
        Varnis::DvdThemeRegistry registry;
        registry.Save(u"ThemeFolder", StylesteadTest::L(dir.path()));
        registry.Save(u"ThemeListXmlFileName", u"ThemeList.xml");
    }

    TestSupport::TempDir dir;
};

} // namespace MenuModel
