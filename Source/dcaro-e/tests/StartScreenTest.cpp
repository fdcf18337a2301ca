// The start screen in the program, headless: FakeHubward's producer and
// the real theme manager over the build's themes.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "ShellFixture.h"
#include "Hubward/testing/ThemesHub.h"
#include "Sound/Sound.h"
#include "User/UserBackend.h"
#include "User/testing/Headless.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Utility/LFolder.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "Utility/testing/FileTestSupport.h"
#include "WidgetKit/RegisteredMessages.h"
#include "dcaro-e/ShellIds.h"
#include "dcaro-e/StartView.h"
#include "dcaro-e/ThemeSelectDialog.h"

namespace EditShellTest {
namespace {

using namespace Varnis;

// A message as it was taken from the queue. The defaulted comparison covers all four fields, so
// whole lists can be compared in one check.
struct Posted {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Posted&) const = default;
};

// Runs the real start view over the fake producer. A test calls StartProgram first, since view and
// startHub are null until then, and afterwards reads what Record kept.
class StartScreen : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        RegisterStartScreen();
        // Written after the base SetUp, so that the values land in the test's own hive, and before
        // any start reads them.
        LRegistry themes(LString(u"Tervane\\Discaro\\1.3\\DvdTheme"));
        themes.Save(LString(u"ThemeFolder"), LString(Utf8ToUtf16(DISCARO_THEME_FOLDER).c_str()));
        themes.Save(LString(u"ThemeListXmlFileName"), LString(u"ThemeList.xml"));
        // The answer is read when the question comes, so a test can change it between presses.
        StartContentDialog::SetBoxHook([this](UINT id) {
            asked.push_back(id);
            return answer;
        });
        Discaro::Sound::ClearSoundEvents();
    }
    void TearDown() override
    {
        StartContentDialog::SetBoxHook(nullptr);
        Discaro::Sound::PlaySound(nullptr, 0);
        // Ends the program while startHub still exists, because the running application holds the
        // pointer the factory gave it.
        ShellTest::TearDown();
        startHub.reset();
    }
    // Starts the program over the hub with the real theme manager and
    // answers the producer's questions first.
    void StartProgram(std::map<std::string, long> producer = {})
    {
        startHub = std::make_unique<Testing::ThemesHub>(*hub);
        ASSERT_NE(startHub->GetThemeManager(), nullptr);
        // Replaces the factory that NewApp installed, which would hand out the plain fake.
        app->SetHubwardFactory([this]() -> ILHubward* { return startHub.get(); });
        // Answers are set before Start because the view asks the producer during its first
        // activation.
        hub->Ledger().SetAnswer("Authorly.GetDiscCapacity", 4300);
        for (const auto& [call, value] : producer) hub->Ledger().SetAnswer(call, value);
        ASSERT_TRUE(Start());
        // Record instead of Pump, so that messages posted during the start are kept for the tests.
        // The dispatch also carries out the posted first switch, without which there is no start
        // view to fetch.
        Record();
        view = dynamic_cast<StartView*>(Frame()->GetStepView(kStepStart));
        ASSERT_NE(view, nullptr);
    }
    // Dispatches what is posted, keeping the registered messages seen.
    void Record()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message >= 0xC000) posted.push_back({m.hwnd, m.message, m.wParam, m.lParam});
            if (m.message == WM_QUIT) return;
            if (app->PreTranslateMessage(&m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Keeps the order in which the messages were taken from the queue.
    std::vector<Posted> To(HWND window)
    {
        std::vector<Posted> out;
        for (const Posted& p : posted)
            if (p.window == window) out.push_back(p);
        return out;
    }
    // Counts over all windows, back to the last time posted was cleared.
    int Count(UINT message)
    {
        return static_cast<int>(std::count_if(posted.begin(), posted.end(), [&](const Posted& p) { return p.message == message; }));
    }
    HWND Main() { return app->m_pMainWnd->m_hWnd; }
    std::optional<std::uint32_t> ThemeDword(const char16_t* name)
    {
        return SettingsTest::GetDword(hives->User(), u"Software\\Tervane\\Discaro\\1.3\\DvdTheme", name);
    }
    // Valid only after StartProgram, since it goes through startHub.
    ILDvdThemeManager& Themes() { return *startHub->GetThemeManager(); }

    std::unique_ptr<Testing::ThemesHub> startHub;
    // Not owned: the view belongs to the frame and goes with it.
    StartView* view = nullptr;
    std::vector<Posted> posted;
    std::vector<UINT> asked;
    INT_PTR answer = IDYES;
};

TEST_F(StartScreen, TheFirstActivationAsksForTheProjectOnce)
{
    StartProgram();
    EXPECT_EQ(Count(WM_VARNIS_INIT_PROJECT), 1);
    // Leaving and coming back is a second activation, which must not ask for the project again, so
    // the count stays at 1.
    view->ActivateStep(false);
    view->ActivateStep(true);
    Record();
    EXPECT_EQ(Count(WM_VARNIS_INIT_PROJECT), 1);
}

TEST_F(StartScreen, ALeaveBeforeTheFirstActivationSuppressesTheProjectRequest)
{
    StartProgram();
    const StepViewEntry* entry = StepViewTable::Find(ShellIds::kStartView);
    ASSERT_NE(entry, nullptr);
    // A second start view that has never been activated; the program's own one already was during
    // the start. The test owns it, as the frame does not know it.
    std::unique_ptr<AbstractView> second(entry->make(startHub.get()));
    // Drops the request posted by the program's own view, so that only the second view's messages
    // count.
    posted.clear();
    // The leave comes before the view's first activation, and that order is what suppresses the
    // request.
    second->ActivateStep(false);
    second->ActivateStep(true);
    Record();
    EXPECT_EQ(Count(WM_VARNIS_INIT_PROJECT), 0);
}

TEST_F(StartScreen, TheDiscIndicatorCountsStartedTenthsAndClamps)
{
    struct Case {
        unsigned long used, capacity;
        int state;
    };
    // With a capacity of 4300 a tenth is 430: 430 used gives 1, and 431 has begun the next tenth
    // and gives 2. Over-full discs go on to 11 and stop at 20. The value 4294967295 times ten does
    // not fit in 32 bits but must still clamp to 20, and a capacity of 0 gives 0 instead of a
    // division.
    for (const Case& c : {Case{0, 4300, 0}, Case{1, 4300, 1}, Case{430, 4300, 1}, Case{431, 4300, 2},
                          Case{4300, 4300, 10}, Case{4301, 4300, 11}, Case{8600, 4300, 20}, Case{9000000, 4300, 20},
                          Case{4294967295ul, 4300, 20}, Case{500, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.used) + " of " + std::to_string(c.capacity));
        EXPECT_EQ(DvdIndicatorState(c.used, c.capacity), c.state);
    }
    // The activation's disk timer asks the producer; its usage answer of 0
    // shows an empty disc.
    StartProgram();
    EXPECT_GE(hub->Ledger().Count("Authorly.GetDiscCapacity"), 1);
    EXPECT_GE(hub->Ledger().Count("Authorly.CalculateDiscUsage"), 1);
    EXPECT_EQ(view->GetStepDialog().GetDvdIndicator().GetState(), 0);
}

// A press of the content dialog: the boxes before it, the producer's
// answers, what the dialog posts to the view, the producer calls the view
// makes, the question asked and the enabled states after it.
struct Press {
    const char* name;
    bool movieBefore, stillBefore;
    bool moviesPresent, mpeg1;
    int control;
    INT_PTR answer;
    // The messages expected in the view's queue, by short name, each with its WPARAM and LPARAM,
    // in posting order.
    std::vector<std::pair<const char*, std::pair<WPARAM, LPARAM>>> toView;
    std::vector<std::string> calls;
    std::vector<UINT> asked;
    bool movieAfter, stillAfter, qualityEnabled, stillButtonsEnabled, nextEnabled;
};

TEST_F(StartScreen, ContentPressesGiveTheirMessagesCallsAndEnabledStates)
{
    // In these rows the LPARAM of "video" and "import" says whether any content is left: switching
    // the movie off gives 1 while stills are on and 0 when nothing remains, which also disables
    // Next. The quality buttons are enabled only while the movie box is ticked and no movies are
    // present; the still buttons follow the still box. A press that is refused or answered No
    // posts nothing and leaves the boxes as they were.
    const std::vector<Press> presses = {
        {"movie on, empty project", false, false, false, false, 1017, IDYES,
         {{"video", {1, 1}}}, {"SetShouldCreateMovieTitle"}, {}, true, false, true, false, true},
        {"movie on, movies present", false, false, true, false, 1017, IDYES,
         {{"video", {1, 1}}}, {"SetShouldCreateMovieTitle"}, {}, true, false, false, false, true},
        {"movie off, movies present, No", true, false, true, false, 1017, IDNO, {}, {}, {12001}, true, false, false,
         false, true},
        {"movie off, movies present, Yes", true, false, true, false, 1017, IDYES,
         {{"video", {0, 0}}}, {"SetShouldCreateMovieTitle"}, {12001}, false, false, false, false, false},
        {"movie off, stills on", true, true, false, false, 1017, IDYES,
         {{"video", {0, 1}}}, {"SetShouldCreateMovieTitle"}, {}, false, true, false, true, true},
        {"still on", false, false, false, false, 1021, IDYES,
         {{"still", {1, 0}}, {"import", {1, 1}}}, {"SetShouldUsePhotoContent"}, {}, false, true, false, true, true},
        {"still on in MPEG-1", false, false, false, true, 1021, IDYES, {}, {}, {20092}, false, false, false, false,
         true},
        {"still off, movie on", true, true, false, false, 1021, IDYES,
         {{"still", {0, 0}}, {"import", {0, 1}}}, {"SetShouldUsePhotoContent"}, {}, true, false, true, false, true},
        {"album", true, true, false, false, 1374, IDYES,
         {{"album", {1, 0}}, {"slideshow", {0, 0}}}, {"SetShouldCreateStillTitle", "SetShouldCreateSlideShow"}, {},
         true, true, true, true, true},
        {"slide show", true, true, false, false, 1375, IDYES,
         {{"slideshow", {1, 0}}, {"album", {0, 0}}}, {"SetShouldCreateSlideShow", "SetShouldCreateStillTitle"}, {},
         true, true, true, true, true},
        {"both", true, true, false, false, 1376, IDYES,
         {{"album", {1, 0}}, {"slideshow", {1, 0}}}, {"SetShouldCreateStillTitle", "SetShouldCreateSlideShow"}, {},
         true, true, true, true, true},
        {"long-time quality", true, false, false, false, 1020, IDYES, {{"quality", {2, 0}}}, {"SetMovieQuality"}, {},
         true, false, true, false, true},
    };
    StartProgram();
    StartContentDialog& content = view->GetContentDialog();
    // Short names keep the table readable. An entry missing here would make at() throw instead of
    // passing unnoticed.
    const std::map<std::string, UINT> names = {
        {"video", WM_VARNIS_ENABLE_VIDEO_CAPTURING}, {"still", WM_VARNIS_SET_CREATE_STILL},
        {"import", WM_VARNIS_ENABLE_STILL_IMPORT},   {"album", WM_VARNIS_SET_CREATE_ALBUM},
        {"slideshow", WM_VARNIS_SET_CREATE_SLIDESHOW}, {"quality", WM_VARNIS_SET_MOVIE_QUALITY}};
    for (const Press& p : presses) {
        SCOPED_TRACE(p.name);
        // The starting state of a row is given as producer answers, which Refresh then brings into
        // the dialog.
        hub->Ledger().SetAnswer("Authorly.ShouldCreateMovieTitle", p.movieBefore);
        hub->Ledger().SetAnswer("Authorly.ShouldUsePhotoContent", p.stillBefore);
        hub->Ledger().SetAnswer("Authorly.WillCreateMovieTitle", p.moviesPresent);
        hub->Ledger().SetAnswer("Authorly.IsMpeg1Mode", p.mpeg1);
        // Quality 1 is the starting point, so the press on 1020 is a real change to 2.
        hub->Ledger().SetAnswer("Authorly.GetMovieQuality", 1);
        content.Refresh();
        // Dispatches what Refresh may have posted, so that the clearing below leaves only the
        // effects of the press.
        Record();
        posted.clear();
        asked.clear();
        hub->Ledger().ClearCalls();
        answer = p.answer;

        // The click itself runs to its end here, including any question. What it posts to the view
        // waits for the Record that follows, and the producer is called from there.
        content.GetDlgItem(p.control)->SendMessage(BM_CLICK, 0, 0);
        Record();

        std::vector<Posted> expected;
        for (const auto& [name, args] : p.toView) expected.push_back({view->m_hWnd, names.at(name), args.first, args.second});
        EXPECT_EQ(To(view->m_hWnd), expected);
        std::vector<std::string> setters;
        for (const std::string& call : hub->Ledger().Calls()) {
            // Keeps setter calls and drops the nine characters of "Authorly."; the getters that
            // the dialog calls to refresh itself would clutter the list.
            if (call.rfind("Authorly.Set", 0) == 0) setters.push_back(call.substr(9));
        }
        EXPECT_EQ(setters, p.calls);
        EXPECT_EQ(asked, p.asked);
        // Compared with the state after dispatching, so a box that ticked itself and was then put
        // back counts as unticked.
        EXPECT_EQ(content.GetMovieBox().GetCheck() == BST_CHECKED, p.movieAfter);
        EXPECT_EQ(content.GetStillBox().GetCheck() == BST_CHECKED, p.stillAfter);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(content.GetQualityButton(i).IsWindowEnabled() != FALSE, p.qualityEnabled) << "quality " << i;
            EXPECT_EQ(content.GetStillButton(i).IsWindowEnabled() != FALSE, p.stillButtonsEnabled) << "still " << i;
        }
        // Next is compared only after a content box press that reached the view. In the other rows
        // the nextEnabled value is not looked at.
        if (!p.toView.empty() && (p.control == 1017 || p.control == 1021)) {
            EXPECT_EQ(view->GetStepDialog().GetNextButton().IsWindowEnabled() != FALSE, p.nextEnabled);
        }
    }
}

TEST_F(StartScreen, TheViewForwardsOnlyQualitiesItKnowsAndOwnsTheTitleString)
{
    StartProgram();
    hub->Ledger().ClearCalls();
    // Quality 3 is dropped and 0 and 2 are passed on, hence the count of 2.
    for (WPARAM quality : {WPARAM{3}, WPARAM{0}, WPARAM{2}}) view->SendMessage(WM_VARNIS_SET_MOVIE_QUALITY, quality, 0);
    EXPECT_EQ(hub->Ledger().Count("Authorly.SetMovieQuality"), 2);
    // A null title must be accepted without being read.
    view->SendMessage(WM_VARNIS_SET_CONTENT_TITLE, 0, 0);
    // The string is handed over with the message, so the test keeps no pointer and does not delete
    // it.
    view->SendMessage(WM_VARNIS_SET_CONTENT_TITLE, reinterpret_cast<WPARAM>(new LString(u"Summer 2026")), 0);
    EXPECT_EQ(Themes().GetContentTitle(), LString(u"Summer 2026"));
}

TEST_F(StartScreen, ACategoryChangeSelectsThemeZeroRefillsTheSamplesAndStoresTheChoice)
{
    StartProgram();
    struct Case {
        WPARAM index;
        unsigned category;
    };
    // Category 7 does not exist and falls back to 0. The step from 1 to 0 before it shows that a
    // change in either direction is taken.
    for (const Case& c : {Case{1, 1}, Case{0, 0}, Case{7, 0}}) {
        SCOPED_TRACE(c.index);
        // Another theme first, so that the change visibly selects theme 0.
        if (Themes().GetThemeCategory(c.category)->GetThemeCount() > 1)
            Themes().GetThemeCategory(c.category)->SetActiveThemeIndex(1);
        // Sent, not posted, so the change is complete when the checks below run.
        view->SendMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, c.index, 0);
        EXPECT_EQ(Themes().GetActiveThemeCategoryIndex(), c.category);
        ILThemeCategory* category = Themes().GetThemeCategory(c.category);
        EXPECT_EQ(category->GetActiveThemeIndex(), 0u);
        StartThemeSamples* samples = view->GetThemeDialog().GetSamples();
        EXPECT_EQ(samples->GetCategory(), category);
        // The samples keep one byte per theme, 1 for the selected one, so after the change only
        // the first is set.
        std::vector<BYTE> selection(category->GetThemeCount(), 0);
        selection[0] = 1;
        EXPECT_EQ(samples->GetSelection(), selection);
        EXPECT_EQ(ThemeDword(u"SelectedCategory"), c.category);
        EXPECT_EQ(ThemeDword(u"SelectedTheme"), 0u);
    }
}

TEST_F(StartScreen, APressOnAnotherSampleSelectsItAndTheSameOnePostsNothing)
{
    StartProgram();
    // Brings the program to category 0 with theme 0 active, so that the first cell is the one
    // already selected.
    view->SendMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, 0, 0);
    Record();
    StartThemeSamples* samples = view->GetThemeDialog().GetSamples();
    posted.clear();
    // Cells are given in the samples window's own coordinates; adding 5 to each puts the press
    // inside the cell, away from its edge.
    const RECT first = StartThemeSamples::CellRect(0), second = StartThemeSamples::CellRect(1);
    samples->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(first.left + 5, first.top + 5));
    samples->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(first.left + 5, first.top + 5));
    Record();
    // Pressing the active theme must stay silent; otherwise its music and preview would start
    // again.
    EXPECT_EQ(Count(WM_VARNIS_THEME_SELECT), 0);
    samples->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(second.left + 5, second.top + 5));
    samples->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(second.left + 5, second.top + 5));
    Record();
    // One message in all, carrying the theme's index 1, although a press and a release were sent.
    EXPECT_EQ(To(view->m_hWnd), (std::vector<Posted>{{view->m_hWnd, WM_VARNIS_THEME_SELECT, 1, 0}}));
    EXPECT_EQ(samples->GetSelection(), (std::vector<BYTE>{0, 1}));
    EXPECT_EQ(Themes().GetThemeCategory(0)->GetActiveThemeIndex(), 1u);
    EXPECT_EQ(ThemeDword(u"SelectedTheme"), 1u);
}

// A call with an empty file name only stops the music, so it is left out.
std::vector<std::u16string> PlayedFiles()
{
    std::vector<std::u16string> files;
    for (const auto& e : Discaro::Sound::SoundEvents())
        if (e.kind == Discaro::Sound::SoundEvent::Call && !e.file.empty()) files.push_back(e.file);
    return files;
}

TEST_F(StartScreen, AThemeShowsItsPictureAndPlaysItsMusicUnlessMuted)
{
    StartProgram();
    for (unsigned category : {0u, 1u}) {
        SCOPED_TRACE(category);
        Discaro::Sound::ClearSoundEvents();
        // Theme 0 of the category is selected by this message, which starts both preview and
        // music.
        view->SendMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, category, 0);
        ThemePreviewMonitor& preview = view->GetThemeDialog().GetPreview();
        // Still themes show their picture, even with a sample movie; the
        // motion theme plays its movie.
        EXPECT_EQ(preview.HasGraph(), category == 1);
        EXPECT_EQ(preview.IsPlaying(), category == 1);
        if (category == 0) {
            EXPECT_NE(preview.GetPicture(), nullptr);
        }
        const ILDvdTheme* theme = Themes().GetThemeCategory(category)->GetTheme(0);
        const std::vector<std::u16string> files = PlayedFiles();
        // One file and no more: a category change must not start the music twice.
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0], theme->GetThemeSampleBgm().GetPathName().str());
        for (const auto& e : Discaro::Sound::SoundEvents()) {
            if (e.kind == Discaro::Sound::SoundEvent::Call && !e.file.empty()) {
                // Played in the background and repeated, so the screen stays usable and the music
                // does not end by itself.
                EXPECT_EQ(e.flags, Discaro::Sound::kSoundFile | Discaro::Sound::kSoundAsync | Discaro::Sound::kSoundLoop);
            }
        }
        EXPECT_EQ(GeneralDword(u"ThemePreviewMute"), 0u);
    }
    // Muted: the music stops and none starts; unmuting plays it at once.
    Discaro::Sound::ClearSoundEvents();
    VarnisCheckBox& mute = view->GetThemeDialog().GetMuteBox();
    // The start screen writes the switch with the press itself, unlike the theme dialog, which
    // waits for OK.
    mute.SendMessage(BM_CLICK, 0, 0);
    EXPECT_EQ(GeneralDword(u"ThemePreviewMute"), 1u);
    // Selecting a theme normally starts its music, so this proves that the switch is respected,
    // not just that the old music stopped.
    view->SendMessage(WM_VARNIS_THEME_SELECT, 0, 0);
    EXPECT_TRUE(PlayedFiles().empty());
    mute.SendMessage(BM_CLICK, 0, 0);
    EXPECT_EQ(PlayedFiles().size(), 1u);
    EXPECT_EQ(GeneralDword(u"ThemePreviewMute"), 0u);
    // Leaving the screen stops the music and the preview.
    Discaro::Sound::ClearSoundEvents();
    view->ActivateStep(false);
    std::vector<std::u16string> calls;
    for (const auto& e : Discaro::Sound::SoundEvents())
        if (e.kind == Discaro::Sound::SoundEvent::Call) calls.push_back(e.file);
    // A single call with no file name: the stop.
    EXPECT_EQ(calls, std::vector<std::u16string>{u""});
}

// The motion theme's sample movie decodes into the preview's window and,
// at its end, starts over: more pictures are shown than the movie has.
TEST_F(StartScreen, TheMotionPreviewLoopsItsSampleMovie)
{
    StartProgram();
    view->SendMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, 1, 0);
    ThemePreviewMonitor& preview = view->GetThemeDialog().GetPreview();
    ASSERT_TRUE(preview.IsPlaying());
    const ILDvdTheme* theme = Themes().GetThemeCategory(1)->GetTheme(0);
    // Counted by decoding the file, so the test does not depend on the length of the sample.
    const int frames = Testing::CountVideoFrames(Utf16ToUtf8(theme->GetThemeSampleMovie().GetPathName().str()));
    ASSERT_GT(frames, 0);
    // The video is drawn in a child window of the monitor, which exists while the graph does.
    HWND video = ::GetWindow(preview.m_hWnd, GW_CHILD);
    ASSERT_NE(video, nullptr);
    RECT area;
    ::GetClientRect(video, &area);
    EXPECT_EQ(area.right, 320);
    EXPECT_EQ(area.bottom, 240);
    // Real time: the graph runs on the monotonic clock.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Passing the movie's own count by 5 can only happen after a restart. The deadline keeps a
    // stuck graph from hanging the test.
    while (preview.FramesShown() <= frames + 5 && std::chrono::steady_clock::now() < until) {
        Record();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Checked again, as the loop may have ended by its deadline.
    EXPECT_GT(preview.FramesShown(), frames + 5);
    // Leaving the screen stops and releases it: the window goes, the
    // pictures stop.
    view->ActivateStep(false);
    // Leaving releases the graph and with it the child window; a graph left behind would go on
    // decoding for a screen nobody sees.
    EXPECT_FALSE(preview.HasGraph());
    EXPECT_EQ(::GetWindow(preview.m_hWnd, GW_CHILD), nullptr);
}

// The movie's pictures as ffmpeg decodes them and scales them as the
// preview does (the fast bilinear filter on the planar picture, then the
// conversion at that size), 0x00RRGGBB.
// Another scaler's reference differs from that by more than rounding
// wherever the picture has detail.
std::vector<std::vector<std::uint32_t>> FfmpegPictures(const std::string& movie, int width, int height)
{
    const std::string command = "ffmpeg -nostdin -v error -i '" + movie + "' -vf scale=" + std::to_string(width) + ":" +
                                std::to_string(height) + ":flags=fast_bilinear,format=yuv420p -sws_flags fast_bilinear "
                                "-f rawvideo -pix_fmt rgb24 -";
    std::vector<std::vector<std::uint32_t>> pictures;
    FILE* pipe = popen(command.c_str(), "r");
    // An empty list means failure. A command that starts but decodes nothing gives the same, so
    // callers check the count before comparing.
    if (!pipe) return pictures;
    // Three bytes for each pixel: 320 by 240 makes 230400 bytes for one picture.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    // A read that falls short is the end of the stream, and an incomplete last picture is dropped.
    while (std::fread(rgb.data(), 1, rgb.size(), pipe) == rgb.size()) {
        std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<std::uint32_t>(rgb[i * 3]) << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2];
        pictures.push_back(std::move(picture));
    }
    pclose(pipe);
    return pictures;
}

// Pixels farther apart than the scalers' rounding, in the rows [top, bottom).
int FarApart(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int width, int top, int bottom,
             int tolerance = 3)
{
    int far = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < width; ++x) {
            // Both pictures are indexed by the same width, so they must have the same size and at
            // least bottom rows.
            const std::uint32_t p = a[static_cast<std::size_t>(y) * width + x], q = b[static_cast<std::size_t>(y) * width + x];
            // Compares the colour channels one by one, as signed values, since an unsigned
            // difference below zero would wrap. A difference equal to the tolerance still passes:
            // with 3, levels 100 and 103 agree and 100 and 104 do not.
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>(p >> shift & 0xFF) - static_cast<int>(q >> shift & 0xFF)) > tolerance) {
                    ++far;
                    // A pixel counts once, however many of its channels differ.
                    break;
                }
        }
    return far;
}

// What a window's DC holds, 0x00RRGGBB.
std::vector<std::uint32_t> WindowPixels(HWND window, int width, int height)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    HDC dc = ::GetDC(window);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A COLORREF keeps red in its lowest byte, so the channels are put in the opposite
            // order to match the ffmpeg pictures.
            const COLORREF c = ::GetPixel(dc, x, y);
            pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
        }
    ::ReleaseDC(window, dc);
    return pixels;
}

// While the movie plays, what the screen shows over the preview is what the
// video window painted last, and that is one of the movie's pictures: no
// later paint of the monitor or the dialog covers or lightens it.
TEST_F(StartScreen, ThePlayingPreviewShowsTheMoviesOwnPictures)
{
    StartProgram();
    view->SendMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, 1, 0);
    ThemePreviewMonitor& preview = view->GetThemeDialog().GetPreview();
    ASSERT_TRUE(preview.IsPlaying());
    const std::string movie =
        Utf16ToUtf8(Themes().GetThemeCategory(1)->GetTheme(0)->GetThemeSampleMovie().GetPathName().str());
    constexpr int kWidth = 320, kHeight = 240;
    const auto pictures = FfmpegPictures(movie, kWidth, kHeight);
    // Enough pictures to compare with, and proof that ffmpeg could read the movie.
    ASSERT_GT(pictures.size(), 10u);
    HWND video = ::GetWindow(preview.m_hWnd, GW_CHILD);
    ASSERT_NE(video, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until playback is well under way, so that the repaint below hits a movie that is
    // running.
    while (preview.FramesShown() < 12 && std::chrono::steady_clock::now() < until) {
        Record();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(preview.FramesShown(), 12);
    // A repaint of the whole screen while playing, then the next pictures.
    ::RedrawWindow(Main(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Read after the repaint, so the three further pictures are certain to have been shown since.
    // They use what is left of the same deadline.
    const std::int64_t shown = preview.FramesShown();
    while (preview.FramesShown() < shown + 3 && std::chrono::steady_clock::now() < until) {
        Record();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Record();
    // Nothing is dispatched between reading the window and the screen.
    const std::vector<std::uint32_t> painted = WindowPixels(video, kWidth, kHeight);
    const std::string file = std::filesystem::temp_directory_path() / "playing-preview.png";
    // Renders what the screen shows over the video window, whereas the pixels read above come from
    // the window's own drawing surface. Anything painted over the video makes the two differ.
    ASSERT_TRUE(Discaro::User::RenderToPng(video, file));
    std::vector<std::uint32_t> screen;
    int width = 0, height = 0;
    ASSERT_TRUE(Discaro::User::Testing::ReadPng(file, screen, width, height));
    std::filesystem::remove(file);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    EXPECT_EQ(FarApart(screen, painted, kWidth, 0, kHeight), 0);
    // Starts at every pixel being different, 76800 of them, so that a match can only lower it.
    int closest = kWidth * kHeight;
    // Timing decides which picture is up, so the screen has to match one of them, no matter which.
    for (const auto& picture : pictures) closest = std::min(closest, FarApart(screen, picture, kWidth, 0, kHeight));
    EXPECT_EQ(closest, 0);
}

// A 4:2:2 movie (no theme's, but a file the preview may be given) goes
// through the decoder's conversion to 4:2:0 and shows its own pictures.
TEST_F(StartScreen, AFourTwoTwoMovieShowsItsOwnPictures)
{
    StartProgram();
    const std::string movie = (std::filesystem::temp_directory_path() / "gradients-422.mpg").string();
    // Makes a moving colour gradient of 30 pictures in 4:2:2. Colour that varies over the whole
    // area shows planes that are swapped or shifted, which a plain picture would hide.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i gradients=s=720x480:r=30000/1001:speed=0.02 "
                           "-frames:v 30 -c:v mpeg2video -pix_fmt yuv422p -q:v 2 -f vob '" + movie + "'")
                              .c_str()),
              0);
    constexpr int kWidth = 320, kHeight = 240;
    const auto pictures = FfmpegPictures(movie, kWidth, kHeight);
    // The exact number proves that the file was written and decoded completely.
    ASSERT_EQ(pictures.size(), 30u);
    ThemePreviewMonitor& preview = view->GetThemeDialog().GetPreview();
    // The start has already opened the active theme's preview, which has to go before another file
    // is opened.
    preview.StopAndRelease();
    ASSERT_TRUE(preview.Open(LFile(LString(Utf8ToUtf16(movie).c_str()))));
    ASSERT_TRUE(preview.Play());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (preview.FramesShown() < 12 && std::chrono::steady_clock::now() < until) {
        Record();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(preview.FramesShown(), 12);
    Record();
    HWND video = ::GetWindow(preview.m_hWnd, GW_CHILD);
    ASSERT_NE(video, nullptr);
    // Read before the release, because the video window disappears with the graph.
    const std::vector<std::uint32_t> painted = WindowPixels(video, kWidth, kHeight);
    preview.StopAndRelease();
    std::filesystem::remove(movie);
    // The chroma's vertical halving and the two scalers' rounding stay
    // within 12 levels; crossed or misplaced planes do not.
    int closest = kWidth * kHeight;
    for (const auto& picture : pictures)
        closest = std::min(closest, FarApart(painted, picture, kWidth, 0, kHeight, 12));
    EXPECT_EQ(closest, 0);
}

// The preview keeps its own hold of the picture: the picture cache empties
// itself while the monitor still shows one of its pictures.
TEST_F(StartScreen, ThePreviewsPictureOutlivesTheCachesEmptying)
{
    StartProgram();
    const std::string folder = hives->root + "/pictures";
    std::filesystem::create_directories(folder);
    const std::filesystem::path sample = std::string(DISCARO_THEME_FOLDER) + "/Harbour/NTSC/SubPictureTop.bmp";
    std::vector<LString> paths;
    // Eleven copies under different paths are eleven entries for the cache, even though the
    // picture is the same.
    for (int i = 0; i < 11; ++i) {
        const std::string path = folder + "/theme" + std::to_string(i) + ".bmp";
        std::filesystem::copy_file(sample, path);
        paths.emplace_back(Utf8ToUtf16(path).c_str());
    }
    ThemePreviewMonitor& preview = view->GetThemeDialog().GetPreview();
    for (const LString& path : paths) {
        preview.ShowPicture(LFile(path));
        ASSERT_NE(preview.GetPicture(), nullptr);
        // Puts the same path in the cache a second way, while the preview already holds its
        // picture.
        TImageFactory::GetThumbnail(path);
        preview.UpdateWindow();
    }
    // Ten cache insertions later the first picture is gone from the cache,
    // the last is still shown and painted.
    EXPECT_FALSE(TImageFactory::Contains(TImageFactory::Cache::Picture, paths[0]));
    // Forces a real paint after the cache has let go; had the preview only borrowed the picture,
    // this would read freed memory.
    preview.InvalidateRect(nullptr, TRUE);
    preview.UpdateWindow();
    EXPECT_GE(preview.GetPicture().use_count(), 1);
}

// The theme selection dialog, shown modeless over the frame: Cancel
// restores the category and theme of the opening and writes them, but not
// the mute switch; OK writes all three.
TEST_F(StartScreen, TheThemeDialogsCancelRestoresAndItsOkStoresTheMuteSwitch)
{
    StartProgram();
    // Cancel runs first and OK second, and each pass sets up its own starting state below.
    for (int button : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(button);
        // Opens from category 0 with theme 1 active. The change always selects theme 0, so a
        // restored 1 can only come from what the dialog remembered.
        view->SendMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, 0, 0);
        view->SendMessage(WM_VARNIS_THEME_SELECT, 1, 0);
        SetGeneralDword(u"ThemePreviewMute", 0);
        ThemeSelectDialog dialog(&view->GetFacade(), Frame());
        ASSERT_TRUE(dialog.Create(ThemeSelectDialog::kTemplate, Frame()));
        Record();
        // The list shows the category's themes with the active one selected.
        ASSERT_EQ(dialog.GetList().GetItemCount(), 2);
        EXPECT_TRUE(dialog.GetList().GetItemState(1, LVIS_SELECTED) & LVIS_SELECTED);
        // The picture is the same for both passes, so it is compared once.
        if (button == IDCANCEL) {
            // Moved to the screen's corner, so that no part of the dialog lies outside the area
            // that is rendered.
            dialog.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            dialog.ShowWindow(SW_SHOW);
            Record();
            dialog.UpdateWindow();
            Discaro::User::Testing::ExpectMatchesReference(dialog.m_hWnd, DISCARO_EDIT_SHELL_REFERENCES, "theme-select");
        }

        dialog.GetCategoryBox().SetCurSel(1);
        // SetCurSel does not notify the parent, so the notification a user's choice would bring is
        // sent by hand.
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(1017, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(dialog.GetCategoryBox().m_hWnd));
        Record();
        EXPECT_EQ(Themes().GetActiveThemeCategoryIndex(), 1u);
        // The list is refilled for the new category, which has a single theme.
        ASSERT_EQ(dialog.GetList().GetItemCount(), 1);
        dialog.GetMuteBox().SendMessage(BM_CLICK, 0, 0);
        EXPECT_EQ(GeneralDword(u"ThemePreviewMute"), 0u); // not written by the press
        dialog.SendMessage(WM_COMMAND, static_cast<WPARAM>(button), 0);
        Record();
        if (button == IDCANCEL) {
            // The dialog applies choices at once, as the check before the button shows, so Cancel
            // has to undo them in the manager and in the settings.
            EXPECT_EQ(Themes().GetActiveThemeCategoryIndex(), 0u);
            EXPECT_EQ(Themes().GetThemeCategory(0)->GetActiveThemeIndex(), 1u);
            EXPECT_EQ(ThemeDword(u"SelectedCategory"), 0u);
            EXPECT_EQ(ThemeDword(u"SelectedTheme"), 1u);
            EXPECT_EQ(GeneralDword(u"ThemePreviewMute"), 0u);
        } else {
            EXPECT_EQ(Themes().GetActiveThemeCategoryIndex(), 1u);
            EXPECT_EQ(ThemeDword(u"SelectedCategory"), 1u);
            // The category change selected theme 0, and OK stores that.
            EXPECT_EQ(ThemeDword(u"SelectedTheme"), 0u);
            EXPECT_EQ(GeneralDword(u"ThemePreviewMute"), 1u);
        }
        // The dialog is a local object, so a window still open is destroyed before it goes out of
        // scope.
        if (dialog.m_hWnd) dialog.DestroyWindow();
    }
}

// A catalogue of eleven themes whose pictures the picture cache reads: the
// eleventh insertion empties the cache while the preview and the samples
// still show its pictures; showing each theme in turn and repainting must
// read no freed picture.
TEST_F(StartScreen, ElevenThemesShownInTurnThenRepaintedKeepTheirPictures)
{
    const std::string catalogue = hives->root + "/catalogue";
    const std::string harbour = std::string(DISCARO_THEME_FOLDER) + "/Harbour";
    std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DvdThemeList version=\"1\">\n"
                       "  <ThemeXmlFile name=\"Theme.xml\"/>\n  <BackgroundPicture name=\"Sample.bmp\"/>\n"
                       "  <BackgroundMovie name=\"Sample.mpg\"/>\n  <Bgm name=\"SampleBgm.txt\"/>\n"
                       "  <ThemeCategory name=\"Eleven\">\n";
    for (int i = 0; i < 11; ++i) {
        const std::string name = "Theme" + std::to_string(i);
        // Each theme gets a folder for both television systems, filled from the same system's
        // folder of an existing theme.
        for (const char* system : {"NTSC", "PAL"}) {
            const std::string to = catalogue + "/" + name + "/" + system;
            std::filesystem::create_directories(to);
            for (const char* file : {"Theme.xml", "SampleBgm.txt", "Menu.wav"})
                std::filesystem::copy_file(harbour + "/" + system + "/" + file, to + "/" + file);
            // A separate copy for each theme gives every sample picture its own path, and so its
            // own place in the cache.
            std::filesystem::copy_file(harbour + "/" + system + "/SubPictureTop.bmp", to + "/Sample.bmp");
        }
        list += "    <Theme folder_name=\"" + name + "\" name=\"" + name +
                "\" still_menu_button_max=\"0\" chapter_menu_button_max=\"0\"/>\n";
    }
    list += "  </ThemeCategory>\n</DvdThemeList>\n";
    // The temporary stream is closed at the end of the statement, so the list is complete on disk
    // before the program reads it. The loop above has already made its folder.
    std::ofstream(catalogue + "/ThemeList.xml") << list;
    LRegistry themes(LString(u"Tervane\\Discaro\\1.3\\DvdTheme"));
    // Overrides the folder that SetUp stored, and must do so before StartProgram creates the theme
    // manager.
    themes.Save(LString(u"ThemeFolder"), LString(Utf8ToUtf16(catalogue).c_str()));
    StartProgram();
    ASSERT_EQ(Themes().GetThemeCategory(0)->GetThemeCount(), 11u);
    view->SendMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, 0, 0);
    ThemePreviewMonitor& preview = view->GetThemeDialog().GetPreview();
    StartThemeSamples* samples = view->GetThemeDialog().GetSamples();
    for (WPARAM i = 0; i < 11; ++i) {
        // Each selection makes the preview load that theme's picture; after the last one, eleven
        // have gone through the cache.
        view->SendMessage(WM_VARNIS_THEME_SELECT, i, 0);
        Record();
        ASSERT_NE(preview.GetPicture(), nullptr) << i;
        // Repainting the samples in every round makes them use their pictures while the cache
        // fills and empties.
        samples->InvalidateRect(nullptr, TRUE);
        samples->UpdateWindow();
        preview.UpdateWindow();
    }
    // The eleventh picture emptied the cache: the first is no longer in it,
    // yet what the preview holds is alive and paints.
    const LString first = Themes().GetThemeCategory(0)->GetTheme(0)->GetThemeSamplePicture().GetPathName();
    EXPECT_FALSE(TImageFactory::Contains(TImageFactory::Cache::Picture, first));
    // Taking a second hold lets the count show that the preview has one of its own.
    const TImageFactory::Picture shown = preview.GetPicture();
    EXPECT_GE(shown.use_count(), 2); // the preview's hold and this one
    // Both windows are repainted after the cache has emptied, which is when a borrowed picture
    // would be read after its end.
    preview.InvalidateRect(nullptr, TRUE);
    preview.UpdateWindow();
    samples->InvalidateRect(nullptr, TRUE);
    samples->UpdateWindow();
    Record();
}

// The start screen as the program shows it, in both layouts: fresh, with
// still content on, and with the other theme category.
TEST_F(StartScreen, LooksAsReviewed)
{
    struct Case {
        int height;
        const char* name;
        bool stills;
        unsigned category;
    };
    // 100 of 160 GB in use: the usage text and six tenths on the disk.
    FileTest::FakeVolume volume;
    // Takes the place of the fixture's fixed volume, which would show other figures.
    volume.available = 60ull << 30;
    volume.total = 160ull << 30;
    // The three contents are run at both heights; 768 gives the normal layout and 600 the compact
    // one.
    for (const Case& c : {Case{768, "start-normal", false, 0}, Case{768, "start-normal-stills", true, 0},
                          Case{768, "start-normal-motion", false, 1}, Case{600, "start-compact", false, 0},
                          Case{600, "start-compact-stills", true, 0}, Case{600, "start-compact-motion", false, 1}}) {
        SCOPED_TRACE(c.name);
        // Set before the program starts, as the layout is chosen then. The new application also
        // brings a new fake hub, which StartProgram wraps again.
        Discaro::User::SetHeadlessScreen(1024, c.height);
        NewApp();
        RegisterStartScreen();
        StartProgram({{"Authorly.ShouldCreateMovieTitle", 1},
                      {"Authorly.ShouldUsePhotoContent", c.stills},
                      {"Authorly.ShouldCreateStillTitle", c.stills},
                      {"Authorly.GetMovieQuality", 1}});
        // Only moves the box's own selection. The message on the next line makes the view change
        // the category, and both are needed for a picture that agrees with itself.
        view->GetThemeDialog().GetCategoryBox().SetCurSel(static_cast<int>(c.category));
        view->SendMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, c.category, 0);
        // Which picture of a playing movie shows depends on the moment: the
        // reference holds the theme's picture in the preview instead.
        ThemePreviewMonitor& preview = view->GetThemeDialog().GetPreview();
        if (preview.IsPlaying()) {
            // The movie is released first, because its child window would cover the picture.
            preview.StopAndRelease();
            preview.ShowPicture(Themes().GetThemeCategory(c.category)->GetTheme(0)->GetThemeSamplePicture());
        }
        view->GetContentDialog().Refresh();
        Record();
        // 100 of 160 is 6.25 tenths and shows 6: the disk figure counts full tenths, unlike the
        // disc indicator, which counts started ones.
        EXPECT_EQ(view->GetStepDialog().GetHddIndicator().GetState(), 6);
        // The title's font: twice the form's height, 1.5 times in the
        // compact layout; normal weight.
        LOGFONTW form{}, title{};
        ::GetObjectW(reinterpret_cast<HGDIOBJ>(view->SendMessage(WM_GETFONT, 0, 0)), sizeof form, &form);
        ::GetObjectW(view->GetTitleFont().m_hObject, sizeof title, &title);
        // Multiplying before dividing keeps the half: a height of -11 gives -16, while halving
        // first would give -15.
        EXPECT_EQ(title.lfHeight, c.height == 768 ? form.lfHeight * 2 : form.lfHeight * 3 / 2);
        EXPECT_EQ(title.lfWeight, FW_NORMAL);
        Discaro::User::Testing::ExpectMatchesReference(view->m_hWnd, DISCARO_EDIT_SHELL_REFERENCES, c.name);
        Discaro::Sound::PlaySound(nullptr, 0);
        app->m_pMainWnd->DestroyWindow();
        Record();
        Exit();
        // Dropped before the next pass, where NewApp replaces the hub it was built over.
        startHub.reset();
    }
}

} // namespace
} // namespace EditShellTest

namespace EditShellTest {
namespace {

using namespace Varnis;

// Run by StartScreenUnderX (xvfb-run, the SDL2 back end): the start screen
// shown on an X server equals, pixel for pixel, its reviewed headless
// picture. Elsewhere it has nothing to do.
TEST(StartScreenX, TheScreenOnXEqualsTheHeadlessPicture)
{
    // An ordinary test run has no X server to photograph, so the environment variable set by the
    // special run decides.
    if (!std::getenv("DISCARO_START_SCREEN_X")) GTEST_SKIP() << "run by StartScreenUnderX";
    // This is a plain test without the fixture, so it sets up hives, folders, theme settings and
    // box hook itself.
    SettingsTest::ScopedHives hives("start-screen-x");
    std::filesystem::create_directories(hives.root + "/work");
    std::filesystem::create_directories(hives.root + "/capture");
    LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Utf8ToUtf16(hives.root + "/work/"))));
    LUnique::GetInstance()->SetCaptureFolder(LFolder(LString(Utf8ToUtf16(hives.root + "/capture/"))));
    LRegistry themes(LString(u"Tervane\\Discaro\\1.3\\DvdTheme"));
    themes.Save(LString(u"ThemeFolder"), LString(Utf8ToUtf16(DISCARO_THEME_FOLDER).c_str()));
    themes.Save(LString(u"ThemeListXmlFileName"), LString(u"ThemeList.xml"));
    FileTest::FakeVolume volume;
    // The same volume figures and producer answers as for "start-normal" in the test above, since
    // the two pictures are compared pixel for pixel.
    volume.available = 60ull << 30;
    volume.total = 160ull << 30;
    Shell::SetBoxHook([](const Shell::BoxRequest&) { return IDOK; });
    RegisterStartScreen();

    // The declaration order matters: the application is destroyed first, then the hub it uses,
    // then the fake beneath it.
    Testing::FakeHubward fake;
    Testing::ThemesHub hub(fake);
    fake.Ledger().SetAnswer("Authorly.GetDiscCapacity", 4300);
    fake.Ledger().SetAnswer("Authorly.ShouldCreateMovieTitle", 1);
    fake.Ledger().SetAnswer("Authorly.GetMovieQuality", 1);
    CVarnisApp app;
    app.SetInstanceName("start-screen-x-" + std::to_string(getpid()));
    app.SetHubwardFactory([&hub]() -> ILHubward* { return &hub; });
    ASSERT_TRUE(app.InitInstance());
    CSplashWnd::Hide();
    auto* frame = dynamic_cast<CMainFrame*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    // Runs for a fixed time instead of until the queue is empty, because the X server needs real
    // time to show what was drawn.
    auto pump = [&app](int milliseconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (app.PreTranslateMessage(&m)) continue;
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    pump(500);
    auto* view = dynamic_cast<StartView*>(frame->GetStepView(kStepStart));
    ASSERT_NE(view, nullptr);
    // Puts the frame in the corner, so that the view is wholly on the root window when it is
    // captured.
    frame->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    view->GetThemeDialog().GetCategoryBox().SetCurSel(0);
    view->SendMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, 0, 0);
    view->GetContentDialog().Refresh();
    // Lets the repaints reach the X server before the picture is taken.
    pump(1500);
    RECT place;
    view->GetWindowRect(&place);
    const char* tmp = std::getenv("TMPDIR");
    const std::string shot = std::string(tmp ? tmp : "/tmp") + "/start-screen-x.png";
    // The geometry is width x height + left + top: a view from 10,20 to 810,620 gives
    // 800x600+10+20.
    const std::string crop = std::to_string(place.right - place.left) + "x" + std::to_string(place.bottom - place.top) +
                             "+" + std::to_string(place.left) + "+" + std::to_string(place.top);
    // Captures from the root window, and so sees what is really displayed, in the screen
    // coordinates GetWindowRect returned. The repage option drops the crop's offset, which would
    // otherwise stay in the file.
    ASSERT_EQ(std::system(("import -window root -crop " + crop + " +repage " + shot).c_str()), 0);
    const std::string reference = std::string(DISCARO_EDIT_SHELL_REFERENCES) + "/start-normal.png";
    // The exit status is 0 only when no pixel differs. A size mismatch, an unreadable file or a
    // tool that cannot run gives another value and fails the check as well.
    const int differ = std::system(("compare -metric AE " + reference + " " + shot + " null: 2>/dev/null").c_str());
    EXPECT_EQ(differ, 0) << "the screen differs from " << reference << "; see " << shot;
    Discaro::Sound::PlaySound(nullptr, 0);
    frame->DestroyWindow();
    app.ExitInstance();
    // Removed at the end because the hook is shared by the process and would go on answering the
    // boxes of later tests.
    Shell::SetBoxHook(nullptr);
}

} // namespace
} // namespace EditShellTest
