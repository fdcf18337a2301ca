// Real transition movies: imported stills converted by their own threads, the
// transition package with our plug-ins and the MPEG-2 encoder, judged by
// ffprobe and mpeg2dec.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"
#include "Encovia/Encovia.h"
#include "Keelform/MaterialStocker.h"
#include "Keelform/NullDvdStructManager.h"
#include "Keelform/PhotoSlideShow.h"
#include "Keelform/PhotoStill.h"
#include "Keelform/StillGlyphs.h"
#include "Keelform/testing/DiscStillList.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/LUnique.h"

namespace {

using namespace Varnis;
using Status = SlideShowGenerateStatus;
using ReportList = std::vector<std::pair<int, int>>;

// Test text is held in narrow strings, so paths pass through this conversion before they reach
// LFile or LFolder.
LString U16(const std::string& text)
{
    LString s;
    s.SetMBCSString(text.c_str());
    return s;
}

using TestSupport::Output;

// Three pictures of clearly different content, made once per run.
std::string Pictures()
{
    // The static runs the lambda on the first call and keeps the folder for later ones. SetUp
    // takes an empty folder name as a failure to make the pictures.
    static const std::string folder = TestSupport::RunFixture("slide-show-pictures", [](const std::string& dir) {
        const char* specs[] = {"-size 800x600 gradient:red-blue",
                               "-size 640x480 xc:green -fill white -draw "
                               "'circle 320,240 320,100'",
                               "-size 600x800 plasma:fractal -seed 7"};
        for (int i = 0; i < 3; ++i) {
            int rc = -1;
            Output(std::string("convert ") + specs[i] + " '" + dir + "/still" + std::to_string(i) + ".png' 2>&1", &rc);
            // One failed convert gives up the whole set, because the tests compare against exactly
            // three stills.
            if (rc != 0) return false;
        }
        return true;
    });
    return folder;
}

using StillList = DiscStillList;

// The slide show finds its still list through this owner, so stills must be set before Make
// creates a show.
class Owner : public NullDvdStructManager {
public:
    ILGlyphStillList* GetGlyphStillList() override { return stills; }
    ILGlyphStillList* stills = nullptr;
};

// update runs on the generation thread while the test thread calls Wait, so the list of reports is
// touched only under m_lock. Each report is kept as a pair of status and value, which lets a test
// compare a whole generation with one ReportList.
class Reports : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* status = static_cast<const SlideShowGenerateStatus*>(argument);
        std::lock_guard<std::mutex> lock(m_lock);
        m_reports.push_back({status->status, status->value});
        // The callback runs after its own report is stored but with m_lock still held. It must not
        // call Wait or cause another report on the same thread, since the mutex is not recursive.
        if (status->status == Status::PROGRESS && onProgress) onProgress();
    }
    // The reports of a generation once its thread has ended.
    ReportList Wait(PhotoSlideShow& show)
    {
        // The wait comes before the lock: the generation thread needs m_lock to deliver its last
        // reports, so holding it here would block both threads.
        show.WaitForGeneration();
        std::lock_guard<std::mutex> lock(m_lock);
        ReportList reports;
        // The swap leaves m_reports empty, so the next generation on the same observer starts a
        // fresh list.
        reports.swap(m_reports);
        return reports;
    }
    std::function<void()> onProgress; // on the generation thread

private:
    std::mutex m_lock;
    ReportList m_reports;
};

class SlideShowMovies : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string pictures = Pictures();
        ASSERT_FALSE(pictures.empty());
        MaterialStocker::Clear();
        settings = LUnique::GetInstance();
        // The settings object is shared, so its work folder is remembered before it is replaced
        // and put back in TearDown.
        previousWork = settings->GetWorkFolder().GetPath();
        work = dir / "work";
        std::filesystem::create_directories(work);
        settings->SetWorkFolder(LFolder(U16(work)));
        owner.stills = &stills;
        for (int i = 0; i < 3; ++i) {
            const std::string copy = dir / ("still" + std::to_string(i) + ".png");
            std::filesystem::copy_file(pictures + "/still" + std::to_string(i) + ".png", copy);
            // Each still gets its own copy in the test's folder, which serves as both original
            // source and copy file. The list owns the stills; DeleteAllChildren in TearDown frees
            // them.
            stills.AddLastChild(new PhotoStill(LFile(U16(copy)), LFile(U16(copy))));
        }
    }
    void TearDown() override
    {
        EncoviaInjectFault(0, 0);
        // The show goes before the stills, as it reaches them through owner, and before the work
        // folder is restored.
        show.reset();
        stills.DeleteAllChildren();
        MaterialStocker::Clear();
        settings->SetWorkFolder(LFolder(previousWork));
    }
    // Starts the conversion of each still and does not wait for it, so a generation may begin
    // while pictures are still being made. A second call converts the stills again and replaces
    // the previous show. The observer is added after Initialize, so it sees only what comes later.
    PhotoSlideShow& Make()
    {
        for (std::uint32_t i = 0; i < stills.GetChildCount(); ++i) stills.GetStillObjectAt(i)->StartConversion();
        show = std::make_unique<PhotoSlideShow>(owner);
        show->Initialize();
        show->AddObserver(&reports);
        return *show;
    }
    // Transition movies are recognised by the prefix TS in the work folder. A set makes two
    // snapshots comparable whatever order the directory is read in.
    std::set<std::string> Movies() const
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(work))
            if (e.path().filename().string().rfind("TS", 0) == 0) names.insert(e.path().string());
        return names;
    }
    // codec, size, frame rate and decoded frame count of the movie.
    static std::string Probe(const std::string& movie)
    {
        // ffprobe prints one value per line and tr turns each line end into a blank, so the
        // expected texts end in a blank. With -count_frames the stream is really decoded, and the
        // count does not come from a header.
        return Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                      "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of "
                      "default=noprint_wrappers=1:nokey=1 '" +
                      movie + "' | tr '\\n' ' '");
    }
    // The pictures mpeg2dec decoded.
    static int Mpeg2decFrames(const std::string& movie)
    {
        int rc = -1;
        const std::string out = Output("mpeg2dec -o null '" + movie + "' 2>&1", &rc);
        EXPECT_EQ(rc, 0) << out;
        // Takes the digits right before the last " frames decoded". For "x 60 frames decoded", at
        // is 4 and start is 1, which leaves "60". If the digits open the text, start is npos and
        // start + 1 wraps to 0, which still gives the right piece.
        const auto at = out.rfind(" frames decoded");
        // No expected count is negative, so a missing summary line fails the comparison.
        if (at == std::string::npos) return -1;
        const auto start = out.find_last_not_of("0123456789", at - 1);
        return std::atoi(out.substr(start + 1, at - start - 1).c_str());
    }

    // Members are destroyed in reverse order: show goes first and the folder with its files last.
    TestSupport::TempDir dir;
    std::string work;
    StillList stills;
    Owner owner;
    Reports reports;
    LUnique* settings = nullptr;
    LString previousWork;
    std::unique_ptr<PhotoSlideShow> show;
};

TEST_F(SlideShowMovies, ThreeStillsGiveTwoDecodableMoviesInTheDiscsFormat)
{
    // The frame counts follow from the 2000 ms checked below: 2 s at 30000/1001 is 59.94, so 60
    // frames, and 2 s at 25 is 50.
    struct Case {
        bool pal;
        const char* probe;
        int frames;
    } cases[] = {{false, "mpeg2video 720 480 30000/1001 60 ", 60}, {true, "mpeg2video 720 576 25/1 50 ", 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pal ? "PAL" : "NTSC");
        // The format is set before Make because the conversions started there already depend on
        // it.
        stills.pal = c.pal;
        PhotoSlideShow& slides = Make();
        slides.GenerateSlideShow(stills);
        // Three stills have two gaps, hence two PROGRESS reports. The final report carries 0, not
        // 100.
        EXPECT_EQ(
            reports.Wait(slides),
            (ReportList{{Status::STARTED, 0}, {Status::PROGRESS, 33}, {Status::PROGRESS, 66}, {Status::COMPLETED, 0}}));
        const auto movies = Movies();
        ASSERT_EQ(movies.size(), 2u);
        for (const std::string& movie : movies) {
            EXPECT_EQ(Probe(movie), c.probe) << movie;
            EXPECT_EQ(Mpeg2decFrames(movie), c.frames) << movie;
        }
        // The transitions are the cells at 1 and 3, between those of the stills.
        for (std::uint32_t cell : {1u, 3u}) {
            ILSlideCellWithOneCellOneVU* transition = slides.GetSlideCellAt(cell);
            ASSERT_NE(transition, nullptr);
            EXPECT_EQ(movies.count(transition->GetSlideUnit()->GetFile().GetPathName().GetMBCSString()), 1u);
            EXPECT_EQ(transition->GetSlideUnit()->GetSegment().GetDuration(), 2000u);
        }
        // Destroying the show removes its movies, so the next format starts with an empty folder
        // and can again expect exactly two.
        show.reset();
        EXPECT_TRUE(Movies().empty());
    }
}

TEST_F(SlideShowMovies, RegenerationReusesMoviesUntilTheTransitionChanges)
{
    PhotoSlideShow& slides = Make();
    slides.GenerateSlideShow(stills);
    // The result is not needed, but the call waits for the thread and empties the reports before
    // the second run.
    reports.Wait(slides);
    const auto first = Movies();
    ASSERT_EQ(first.size(), 2u);

    slides.GenerateSlideShow(stills);
    // Reused movies still give one PROGRESS report per transition, now with value 0, and the file
    // names stay the same.
    EXPECT_EQ(reports.Wait(slides),
              (ReportList{{Status::STARTED, 0}, {Status::PROGRESS, 0}, {Status::PROGRESS, 0}, {Status::COMPLETED, 0}}));
    EXPECT_EQ(Movies(), first);

    slides.SetTransition(200); // crossfade
    slides.GenerateSlideShow(stills);
    EXPECT_EQ(
        reports.Wait(slides),
        (ReportList{{Status::STARTED, 0}, {Status::PROGRESS, 33}, {Status::PROGRESS, 66}, {Status::COMPLETED, 0}}));
    // Two movies with new names also show that the two old files are gone.
    const auto second = Movies();
    ASSERT_EQ(second.size(), 2u);
    for (const std::string& movie : second) EXPECT_EQ(first.count(movie), 0u) << movie;
}

TEST_F(SlideShowMovies, AbortAndWriteErrorKeepTheMoviesAlreadyMade)
{
    struct Case {
        const char* what;
        bool abort;
        int status;
    } cases[] = {{"abort", true, Status::ABORTED}, {"write error", false, Status::WRITE_ERROR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhotoSlideShow& slides = Make();
        // After the first movie: abort, or make the encoder's next run fail
        // writing its file.
        reports.onProgress = [&slides, &c] {
            if (c.abort) {
                slides.AbortGenerateSlideShow();
            } else {
                EncoviaInjectFault(ENCOVIA_EVENT_WRITE_FAILED, 10);
            }
        };
        slides.GenerateSlideShow(stills);
        EXPECT_EQ(reports.Wait(slides), (ReportList{{Status::STARTED, 0}, {Status::PROGRESS, 33}, {c.status, 0}}));
        // The fault is cleared as soon as the run is over, so it cannot reach the next case.
        EncoviaInjectFault(0, 0);
        reports.onProgress = nullptr;
        // The finished transition keeps its cell and its file. The second one gets no cell and
        // leaves no TS file behind.
        ASSERT_NE(slides.GetSlideCellAt(1), nullptr);
        EXPECT_EQ(slides.GetSlideCellAt(3), nullptr);
        EXPECT_EQ(Movies().size(), 1u);
        show.reset();
    }
}

} // namespace
