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
    explicit ThemeFolder(const std::vector<ThemeEntry>& themes = {})
    {
        namespace fs = std::filesystem;
        const fs::path shipped = DISCARO_THEME_FOLDER;
        std::string list;
        if (themes.empty()) {
            list = TestSupport::ReadFile(shipped / "ThemeList.xml");
        } else {
            list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DvdThemeList version=\"1\">\n"
                   "<ThemeXmlFile name=\"Theme.xml\"/><BackgroundPicture name=\"Sample.png\"/>"
                   "<BackgroundMovie name=\"Sample.mpg\"/><Bgm name=\"SampleBgm.txt\"/>\n"
                   "<ThemeCategory name=\"Test\">\n";
            for (const ThemeEntry& t : themes)
                list += "<Theme folder_name=\"" + t.folder + "\" name=\"" + t.folder + "\" still_menu_button_max=\"" +
                    std::to_string(t.stillMax) + "\" chapter_menu_button_max=\"" + std::to_string(t.chapterMax) +
                    "\"/>\n";
            list += "</ThemeCategory>\n</DvdThemeList>\n";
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
