// The reading rules of the project file, case by case, through a whole load
// into the real model and theme manager.
#include <gtest/gtest.h>

#include <functional>
#include <fstream>

#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/ILGlyphVideo.h"
#include "Keelform/NullDvdStructManager.h"
#include "Stylestead/ILThemeCategory.h"
#include "Utility/LUnique.h"
#include "WorkaraFixture.h"

using namespace WorkaraTest;

namespace {

// Reads the raw bytes, so that UTF-8 text and line ends compare exactly as they were written. A
// file that cannot be opened gives an empty string, which then fails the comparison at the caller.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One row of a test table: the XML to load, the result the load must report and what the model
// must hold afterwards. The check takes the fixture as an argument because Load makes a new one
// for each row.
struct Case {
    const char* what;
    std::string body; // below DiscaroProject; MOVIE stands for a movie the model takes
    std::function<void(Fixture&)> check;
    // Rows leave this out when the load is to succeed. A row that names another result still has
    // its check run, so it can also say what the model holds after such a load.
    int result = WorkaraCommandResultId::SCCEEDED;
};

// Wraps the body in a complete project file, loads it and hands the fixture to the check. The
// fixture is made anew here, so nothing one case sets in the model or the themes carries over, and
// cases may be added or reordered freely. A failed ASSERT leaves this function only; the loop in
// the calling test goes on with the next case.
void Load(const Case& c)
{
    SCOPED_TRACE(c.what);
    Fixture f;
    std::string body = c.body;
    const std::string movie = f.Movie("m.mpg");
    // Each search starts again at the front of the body, so the path put in must not itself
    // contain MOVIE, or the loop would never end. A body with several movies gets the same path in
    // each place.
    for (std::size_t at; (at = body.find("MOVIE")) != std::string::npos;) body.replace(at, 5, movie);
    const std::string path = f.Dir() + "/case.qdp";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // load opens the file.
    std::ofstream(path) << "<?xml version=\"1.0\"?><DiscaroProject version=\"9\">" << body << "</DiscaroProject>";
    // The check runs only when the result is the expected one, as its lambdas go straight into the
    // model.
    ASSERT_EQ(c.result, f.Load(path).result);
    c.check(f);
}

const std::string kMenus = "<Dvd><MenuGroup type=\"top\"/></Dvd>";
// The smallest cut list with a movie in it. The cases that look at the top menu all put it before
// their Dvd element.
const std::string kCut = "<CutList><Cut><Video source=\"MOVIE\"/></Cut></CutList>";

// Gives null when there is no top group, so callers test the result before using it. The menu
// belongs to the model: fetch it again after another load instead of keeping the pointer.
ILGlyphMenu* TopMenu(Fixture& f)
{
    ILGlyphMenuGroup* top = f.manager->GetGlyphDvd()->GetTopMenuGroup();
    return top ? top->GetActiveMenu() : nullptr;
}

} // namespace

TEST(WorkaraFormat, TheDiscAndItsMenus)
{
    // The edge's red of 300 does not fit a byte, and the font has no b attribute. With distinct
    // numbers for red, green and blue in the shade, a swapped channel shows in the colours
    // expected below.
    const std::string title =
        "<EffectText><Text string=\"Titel \xC3\xA4\">"
        "<Font r=\"1\" g=\"2\" font_size=\"33\" single_byte_font_face=\"Serif\"/>"
        "<Style bold=\"on\" italic=\"yes\"/><Align horiz_align=\"right\"/>"
        "<Edge edge=\"on\" r=\"300\" g=\"0\" b=\"1\"/><Shade r=\"4\" g=\"5\" b=\"6\"/></Text></EffectText>";
    // Words are matched by case for top_menu_start: "on" turns it on, "ON" leaves it off. Compare
    // use_bgm of the slide show in the next test, where "ON" is the word that turns it on.
    const Case cases[] = {
        {"language codes", "<Dvd language_code=\"ko\"/>",
         [](Fixture& f) { EXPECT_EQ(8, f.manager->GetGlyphDvd()->GetLanguageCode()); }},
        {"an unknown language is English", "<Dvd language_code=\"xx\"/>",
         [](Fixture& f) { EXPECT_EQ(1, f.manager->GetGlyphDvd()->GetLanguageCode()); }},
        {"disc settings and the user's settings",
         "<Dvd menu_aspect=\"16:9\" system_information=\"secam\" video_codec=\"mpeg1\" top_menu_start=\"on\"/>",
         [](Fixture& f) {
             ILGlyphDvd* dvd = f.manager->GetGlyphDvd();
             EXPECT_EQ(1, dvd->GetMenuAspectMode());
             // "secam" gives the disc's value 1 and makes the user's settings answer PAL, so both
             // places are checked after one load.
             EXPECT_EQ(1, dvd->GetSystemInformation());
             EXPECT_EQ(0, dvd->GetVideoCodec());
             EXPECT_TRUE(dvd->IsTopMenuStart());
             EXPECT_TRUE(LUnique::GetInstance()->IsVideoSystemPAL());
             EXPECT_TRUE(LUnique::GetInstance()->IsVideoAspectRatioWide());
         }},
        {"top_menu_start missing is off", "<Dvd top_menu_start=\"ON\"/>",
         [](Fixture& f) { EXPECT_FALSE(f.manager->GetGlyphDvd()->IsTopMenuStart()); }},
        {"a title's text, font, style, alignment, edge and shade",
         kCut + "<Dvd><MenuGroup type=\"top\"><Menu>" + title + "</Menu></MenuGroup></Dvd>",
         [](Fixture& f) {
             ILGlyphMenu* menu = TopMenu(f);
             ASSERT_TRUE(menu);
             ILGlyphEffectText* text = menu->GetMenuTitle();
             ASSERT_TRUE(text);
             EXPECT_EQ(U(text->GetText()), "Titel \xC3\xA4");
             EXPECT_EQ(33, text->GetFontSize());
             EXPECT_EQ(U(LString(text->GetSingleByteFontFace())), "Serif");
             EXPECT_TRUE(text->IsBold());
             // The low three bits hold the horizontal alignment; the mask keeps the vertical part
             // of the same value out of the comparison.
             EXPECT_EQ(0x04u, text->GetHorizontalAlign() & 0x07);
             EXPECT_TRUE(text->IsEdge());
             // Red sits in the lowest byte and blue in the third. Red 300 is 0x12C, of which the
             // low byte 0x2C stays without spilling into green; green 0 and blue 1 make 0x01002C.
             // The single Edge element sets the outer edge to the same colour.
             EXPECT_EQ(0x01002Cu, text->GetEdgeColor());
             EXPECT_EQ(0x01002Cu, text->GetOuterEdgeColor());
             EXPECT_EQ(0x060504u, text->GetShadeColor());
         }},
        {"a group's unreadable index ends that group only",
         kCut + "<Dvd><MenuGroup type=\"top\" active_menu_index=\"x\"><Menu>" + title +
             "</Menu></MenuGroup><MenuGroup type=\"chapter\" bgm=\"off\"/></Dvd>",
         [](Fixture& f) {
             // The menu is there and has a title, but not the one from the file: the unreadable
             // index stops the group before its Menu is read. The chapter group that follows must
             // still take its bgm="off".
             ILGlyphMenu* menu = TopMenu(f);
             ASSERT_TRUE(menu && menu->GetMenuTitle());
             EXPECT_NE(U(menu->GetMenuTitle()->GetText()), "Titel \xC3\xA4");
             ASSERT_GT(f.manager->GetGlyphDvd()->GetChapterMenuGroupCount(), 0u);
             EXPECT_FALSE(f.manager->GetGlyphDvd()->GetChapterMenuGroupAt(0)->IsUseBgm());
         }},
        {"more buttons in the file than on the menu",
         kCut +
             "<Dvd><MenuGroup type=\"top\"><Menu><Button/><Button/><Button/><Button/><Button/><Button/><Button/>"
             "<Button/><Button/><Button/></Menu></MenuGroup></Dvd>",
         [](Fixture& f) { EXPECT_TRUE(TopMenu(f)); }},
        {"a group type that is none", kCut + "<Dvd><MenuGroup type=\"bonus\"/><MenuGroup/></Dvd>",
         [](Fixture& f) { EXPECT_TRUE(TopMenu(f)); }},
    };
    for (const Case& c : cases) Load(c);
}

TEST(WorkaraFormat, ThemeMoviesStillsAndTheSlideShow)
{
    const Case cases[] = {
        {"an unreadable theme index keeps the theme but not the title",
         "<ThemeInfomation content_title=\"T\" active_category_index=\"1\" active_theme_index=\"x\"/>",
         [](Fixture& f) {
             // The title is taken although the selection beside it fails. Category 1 exists, as
             // the third case selects it, but it is not set alone when the theme index cannot be
             // read.
             EXPECT_EQ(U(f.themes->GetContentTitle()), "T");
             EXPECT_EQ(0u, f.themes->GetActiveThemeCategoryIndex());
         }},
        {"a refused category", "<ThemeInfomation active_category_index=\"77\"/>",
         [](Fixture& f) { EXPECT_EQ(0u, f.themes->GetActiveThemeCategoryIndex()); }},
        {"the theme selection", "<ThemeInfomation active_category_index=\"1\" active_theme_index=\"0\"/>",
         [](Fixture& f) { EXPECT_EQ(1u, f.themes->GetActiveThemeCategoryIndex()); }},
        {"cut attributes after the merge",
         "<CutList aspect_ratio=\"16:9\"><Cut chapter=\"on\" caption_title=\"K\" in_point=\"250\" "
         "recording_date_time=\"-7\"><Video source=\"MOVIE\" state=\"3\"/><Video source=\"MOVIE\" bilingual=\"true\"/>"
         "</Cut></CutList><CutList aspect_ratio=\"wide\"><Cut><Video source=\"MOVIE\"/></Cut></CutList>"
         "<CutList><Cut><Video source=\"MOVIE\"/></Cut></CutList>",
         [](Fixture& f) {
             // The first list goes to the story board and the second to the movie trash; the third
             // adds to neither count. The board's list says "16:9", which is neither of the words
             // "wide" and "normal", so both questions are answered with no.
             ILGlyphCutList* board = f.manager->GetStoryBoard();
             ASSERT_EQ(1u, board->GetChildCount());
             EXPECT_FALSE(board->IsAspectWide());
             EXPECT_FALSE(board->IsAspectNormal());
             ILGlyphCut* cut = board->GetCut(0);
             // Two Video elements in one Cut become one cut with two children. The cut's own
             // attributes must still hold once the second movie has been merged in.
             EXPECT_EQ(2u, cut->GetChildCount());
             EXPECT_TRUE(cut->IsChapter());
             EXPECT_EQ(250u, cut->GetInPoint());
             EXPECT_EQ(-7, cut->GetRecordingDateTime());
             EXPECT_EQ(1u, f.manager->GetMovieTrash()->GetChildCount());
             EXPECT_TRUE(f.manager->GetMovieTrash()->IsAspectWide());
         }},
        {"a Video without source, and one the model refuses",
         "<CutList><Cut><Video/></Cut><Cut><Video source=\"MOVIE\" in_point=\"999999\"/></Cut></CutList>",
         [](Fixture& f) { EXPECT_EQ(0u, f.manager->GetStoryBoard()->GetChildCount()); },
         WorkaraCommandResultId::LINKED_DATA_NOT_FOUND},
        {"an empty slide show element", "<SlideShowInformation/>",
         [](Fixture& f) {
             // With no attributes at all the show must come out with these values; a transition of
             // -1 stands for none named.
             ILGlyphSlideShow* show = f.manager->GetGlyphSlideShow();
             EXPECT_EQ(5000u, show->GetPlayTime());
             EXPECT_EQ(0, show->GetCalculateMode());
             EXPECT_FALSE(show->IsUseBgm());
             EXPECT_EQ(-1, show->GetTransition());
         }},
        {"transitions by name",
         "<SlideShowInformation transition_name=\"SLIDESHOW_TRANSITION_ALPHA_ID_OFFSET\" "
         "calculate_mode=\"by_bgm\" use_bgm=\"ON\" play_time=\"-3\"/>",
         [](Fixture& f) {
             ILGlyphSlideShow* show = f.manager->GetGlyphSlideShow();
             EXPECT_EQ(200, show->GetTransition());
             EXPECT_EQ(1, show->GetCalculateMode());
             EXPECT_TRUE(show->IsUseBgm());
         }},
        {"project flags",
         "<DvdInformation should_create_movie_title=\"off\" movie_quality=\"LongtimeQuality\" "
         "should_use_photo_content=\"on\" should_copy_original_image=\"yes\"/>",
         [](Fixture& f) {
             EXPECT_FALSE(f.manager->ShouldCreateMovieTitle());
             EXPECT_EQ(2, f.manager->GetMovieQuality());
             EXPECT_TRUE(f.manager->ShouldUsePhotoContent());
             // "yes" does not count as "on", so the flag stays off.
             EXPECT_FALSE(f.manager->ShouldCopyOriginalImage());
         }},
    };
    for (const Case& c : cases) Load(c);
}

TEST(WorkaraFormat, ValuesAreWrittenByTheirTables)
{
    Fixture f;
    ILGlyphDvd* dvd = f.manager->GetGlyphDvd();
    // These numbers have no word of their own to be written with. Language 9 falls back to "en",
    // system -1 to "pal" and transition 1003 to the NO_ID name, while quality 5 leaves an empty
    // attribute.
    dvd->SetLanguageCode(9);
    dvd->SetSystemInformation(-1);
    f.manager->SetMovieQuality(5);
    f.manager->GetGlyphSlideShow()->SetTransition(1003);
    const std::string path = f.Dir() + "/values.qdp";
    ASSERT_EQ(WorkaraCommandResultId::SCCEEDED, f.SaveAs(path).result);
    const std::string bytes = Read(path);
    for (const char* expected : {"language_code=\"en\"", "system_information=\"pal\"", "movie_quality=\"\"",
                                 "transition_name=\"SLIDESHOW_TRANSITION_NO_ID\"", "use_bgm=\"OFF\""})
        EXPECT_NE(std::string::npos, bytes.find(expected)) << expected << "\n" << bytes;
    // Right after a new project: the theme, two empty cut lists, an empty
    // still list, the show without music, the disc and the flags.
    ASSERT_EQ(WorkaraCommandResultId::SCCEEDED, f.New().result);
    ASSERT_EQ(WorkaraCommandResultId::SCCEEDED, f.SaveAs(path).result);
    const std::string fresh = Read(path);
    // Each search starts where the last one matched, which checks the order as well as the
    // presence. It also matters for the second cut list: searched from the front, its pattern
    // would already match the end of ThemeInfomation followed by the first list. Starting at the
    // first list, a match proves that list closes itself and so is empty.
    std::size_t at = 0;
    for (const char* element : {"<ThemeInfomation ", "<CutList aspect_ratio=\"", "\"/><CutList aspect_ratio=\"",
                                "\"/><StillList/>", "<SlideShowInformation ", "<Dvd ", "<DvdInformation "}) {
        at = fresh.find(element, at);
        ASSERT_NE(std::string::npos, at) << element << "\n" << fresh;
    }
}

// A title's alignment is written by its own name and reads back as itself.
TEST(WorkaraFormat, ATitlesAlignmentIsWrittenByItsName)
{
    const struct {
        std::uint32_t flag;
        const char* name;
    } cases[] = {{TEXT_ALIGN_LEFT, "left"}, {TEXT_ALIGN_CENTER, "center"}, {TEXT_ALIGN_RIGHT, "right"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::string project = f.Dir() + "/titled.qdp";
        std::ofstream(project) << "<?xml version=\"1.0\"?><DiscaroProject version=\"9\"><CutList><Cut><Video source=\""
                               << f.Movie("m.mpg") << "\"/></Cut></CutList><Dvd><MenuGroup type=\"top\"><Menu>"
                               << "<EffectText><Text string=\"T\"/></EffectText></Menu></MenuGroup></Dvd>"
                               << "</DiscaroProject>";
        ASSERT_EQ(WorkaraCommandResultId::SCCEEDED, f.Load(project).result);
        ILGlyphMenu* menu = TopMenu(f);
        ASSERT_TRUE(menu && menu->GetMenuTitle());
        ILGlyphEffectText* text = menu->GetMenuTitle();
        // Replaces the horizontal part and keeps the vertical bits the title was loaded with.
        text->SetHorizontalAlign((text->GetHorizontalAlign() & TEXT_ALIGN_VERTICAL_MASK) | c.flag);
        const std::string saved = f.Dir() + "/aligned.qdp";
        ASSERT_EQ(WorkaraCommandResultId::SCCEEDED, f.SaveAs(saved).result);
        const std::string bytes = Read(saved);
        EXPECT_NE(std::string::npos, bytes.find("horiz_align=\"" + std::string(c.name) + "\"")) << bytes;
        ASSERT_EQ(WorkaraCommandResultId::SCCEEDED, f.Load(saved).result);
        // The second load builds the menus again, so the title must be reached afresh and not
        // through the earlier pointer.
        menu = TopMenu(f);
        ASSERT_TRUE(menu && menu->GetMenuTitle());
        EXPECT_EQ(c.flag, menu->GetMenuTitle()->GetHorizontalAlign() & 0x07);
    }
}

// A model whose disc cannot be read: the save fails as a whole.
class BrokenDisc : public NullDvdStructManager {
public:
    // Keeps a reference and owns nothing, so the real model has to outlive this object.
    explicit BrokenDisc(ILDvdStructManager& real) : m_real(real) { }
    ILGlyphCutList* GetStoryBoard() override { return m_real.GetStoryBoard(); }
    // The exception arises in the middle of the save, when the disc is asked for; the story board
    // before it is still answered by the real model.
    ILGlyphDvd* GetGlyphDvd() override { throw std::runtime_error("disc"); }
    bool IsModified() override { return true; }

private:
    ILDvdStructManager& m_real;
};

TEST(WorkaraSaving, APartThatCannotBeWrittenFailsTheWholeSave)
{
    Fixture f;
    // Declared after the fixture and before the package, so that destruction runs the other way:
    // the package goes first, then this model, then the real one it refers to.
    BrokenDisc broken(*f.manager);
    std::unique_ptr<ILWorkara> workara(CreateWorkara(*f.taskry, broken, *f.themes, f.tapeforge));
    workara->AddObserver(&f.log);
    const std::string path = f.Dir() + "/kept.qdp";
    // Known content in the target shows afterwards whether the failed save touched it.
    std::ofstream(path) << "old";
    const Outcome o = f.Run([&] { return workara->SaveProjectAs(L(path)); });
    // The exception must come out as a result and not escape the save. The path given to the
    // failed save is kept, and the project still counts as modified.
    EXPECT_EQ(WorkaraCommandResultId::INTERNAL_ERROR, o.result);
    EXPECT_EQ("old", Read(path));
    EXPECT_TRUE(workara->IsModified());
    EXPECT_TRUE(workara->HasProjectPath());
}

TEST(WorkaraFormat, ElementsAndAttributesInTheirOrder)
{
    Fixture f;
    ILGlyphCut* cut = f.AddCut("m.mpg", 2000);
    ASSERT_TRUE(cut);
    cut->SetChapter(true);
    // Holds the characters that XML must escape in an attribute: the expected text below has &lt;,
    // &gt;, &amp; and &quot; in their places.
    cut->SetCaptionTitle(L("K <1> & \"2\""));
    ILGlyphStill* still = f.AddStill("p.jpg");
    ASSERT_TRUE(still);
    still->SetPhotoDateTime(86400); // names the still by its date
    still->SetCaptionTitle(L("S"));
    const std::string path = f.Dir() + "/order.qdp";
    ASSERT_EQ(WorkaraCommandResultId::SCCEEDED, f.SaveAs(path).result);
    const std::string d = f.Dir();
    // The start of the file is compared byte for byte, up to the end of the first cut list.
    // Aspect, recording time and end frame are asked of the model, so the test pins their form and
    // place, not their values.
    const std::string expected =
        "<?xml version=\"1.0\"?>\n<DiscaroProject version=\"1.0\">"
        "<ThemeInfomation content_title=\"\" active_category_index=\"0\" active_theme_index=\"0\"/>"
        "<CutList aspect_ratio=\"" +
        std::string(f.manager->GetStoryBoard()->IsAspectWide() ? "wide" : "normal") +
        "\"><Cut chapter=\"on\" caption_title=\"K &lt;1&gt; &amp; &quot;2&quot;\" in_point=\"0\" "
        "recording_date_time=\"" +
        std::to_string(std::int32_t(cut->GetRecordingDateTime())) +
        "\">"
        "<Video source=\"" +
        d + "/m.mpg\" in_point=\"0\" out_point=\"" + std::to_string(cut->GetVideo(0)->GetEndFrame()) +
        "\" bilingual=\"false\" state=\"0\"/></Cut></CutList>";
    EXPECT_EQ(expected, Read(path).substr(0, expected.size()));
    // What follows is checked by fragments that leave out the values not set here. A fragment that
    // runs across the end of one element into the next, as from Still to SlideShowInformation,
    // also pins that nothing stands between them.
    const std::string rest = Read(path).substr(expected.size());
    const std::string still1 = "<StillList><Still photo_date_time=\"86400\" original_source=\"" + d +
        "/original-p.jpg\" copy_file=\"" + d + "/p.jpg\" original_source_size=\"1234\" angle=\"0\" chapter=\"";
    EXPECT_NE(std::string::npos, rest.find(still1)) << rest;
    EXPECT_NE(std::string::npos, rest.find("\" caption_title=\"S\"/></StillList><SlideShowInformation play_time=\""))
        << rest;
    EXPECT_NE(std::string::npos, rest.find("\" calculate_mode=\"by_time\" use_bgm=\"OFF\" transition_name=\"")) << rest;
    EXPECT_NE(std::string::npos, rest.find("<Dvd menu_aspect=\"")) << rest;
    EXPECT_NE(std::string::npos, rest.find("\" language_code=\"en\" resolution=\"")) << rest;
    EXPECT_NE(std::string::npos, rest.find("<DvdInformation should_create_movie_title=\"on\" movie_quality=\""))
        << rest;
    EXPECT_NE(std::string::npos,
              rest.find("\" should_use_photo_content=\"off\" should_create_still_title=\"on\" "
                        "should_create_slide_show=\"on\" should_copy_original_image=\"off\"/>"
                        "</DiscaroProject>"))
        << rest;
}
