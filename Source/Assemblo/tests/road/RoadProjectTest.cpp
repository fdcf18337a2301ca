// The project made through the packages becomes DVDML documents that name
// only streams the conversions really wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "RoadMedia.h"
#include "RoadProject.h"

namespace {

// xmllint's answer to an XPath over the document, whose default namespace
// is reached by local names.
std::string XPath(const std::string& document, const std::string& path)
{
    return Road::Shell("xmllint --xpath '" + path + "' '" + document + "'");
}

std::string Count(const std::string& document, const std::string& element)
{
    std::string n = XPath(document, "count(//*[local-name()=\"" + element + "\"])");
    while (!n.empty() && n.back() == '\n') n.pop_back();
    return n;
}

TEST(RoadProject, TheProjectBecomesDocumentsOfTheWholeDisc)
{
    std::string why;
    const std::string project = Road::Project(&why);
    ASSERT_FALSE(project.empty()) << why;
    // The movies' disc, then the disc the photos joined.
    const struct {
        const char* name;
        const char* titles;
    } documents[] = {
        {"PreviewDVDML.xml", "1"}, {"DVDML.xml", "1"}, {"photos-PreviewDVDML.xml", "3"}, {"photos-DVDML.xml", "3"}};
    for (const auto& [name, titles] : documents) {
        SCOPED_TRACE(name);
        const std::string document = project + "/" + name;
        int status = 0;
        const std::string lint = Road::Shell("xmllint --noout '" + document + "'", &status);
        ASSERT_EQ(0, status) << lint;
        // The movie title, the still title and the slide show.
        EXPECT_EQ(titles, Count(document, "TTU"));
        EXPECT_NE("0", Count(document, "BTN"));
        EXPECT_NE("0", Count(document, "HLI"));
        // Every stream a unit of the last document names was written and
        // is not empty (the jump-root clips of the earlier documents went
        // with their generator).
        if (std::string(name) != "photos-DVDML.xml") continue;
        std::istringstream sources(XPath(document, "//*[local-name()=\"VU\" or local-name()=\"AU\"]/@Source"));
        std::set<std::string> seen;
        for (std::string item; sources >> item;) {
            const std::size_t quote = item.find('"');
            if (quote == std::string::npos) continue;
            const std::string path = item.substr(quote + 1, item.rfind('"') - quote - 1);
            if (!seen.insert(path).second) continue;
            std::error_code ec;
            EXPECT_GT(std::filesystem::file_size(path, ec), 0u) << path;
        }
        EXPECT_GE(seen.size(), 4u);
    }
}

} // namespace
