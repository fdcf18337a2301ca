#pragma once
// Doubles for the slide-show tests: a transition package that writes small
// files instead of movies and can be told to fail, stills with or without a
// converted picture, a still list whose frame size a test sets, the owner
// the slide show asks for the still list and the story board, and an
// observer that records the generation reports.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Keelform/testing/DiscStillList.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/GlyphCutList.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/GlyphPicture.h"
#include "Keelform/LStillPictureCalculator.h"
#include "Keelform/NullDvdStructManager.h"
#include "Keelform/PhotoSlideShow.h"
#include "Keelform/StillGlyphs.h"
#include "Fadeling/ILFadelingManager.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/Exceptions.h"
#include "Utility/LUnique.h"

namespace SlideShowTest {

using namespace Varnis;
using namespace KeelformFakes;

class FakeTransition : public ILSlideShowTransition {
public:
    explicit FakeTransition(int number) : m_number(number) { }
    virtual ~FakeTransition() = default;
    int GetNumber() override { return m_number; }
    void SetDuration(double ms) override { m_duration = ms; }
    double GetDuration() override { return m_duration; }

private:
    int m_number;
    double m_duration = 0;
};

// What one call of GenerateTransitionMovie does.
enum class Movie { MADE, NONE, OUT_OF_MEMORY, WRITE_ERROR };

// Offers transitions 1 to 3 (0 reaches 1); each movie is a small file at the
// output path. Made and released through SlideTransitionMovieGenerator's
// factory seam; the test reads what it did from Log.
class FakeFadeling : public ILFadelingManager {
public:
    struct Call {
        int transition;
        std::string first, second, output;
        int pal25, wide, lines576, quality;
    };
    struct Log {
        std::mutex lock;
        std::vector<Call> calls;
        std::map<int, Movie> script; // by call index; MADE otherwise
        std::function<void(int)> during; // called inside each call
        int released = 0;
    };
    static Log& Shared()
    {
        static Log log;
        return log;
    }

    FakeFadeling()
    {
        for (int n = 1; n <= 3; ++n) m_transitions.push_back(std::make_unique<FakeTransition>(n));
    }
    void Release() override
    {
        {
            std::lock_guard<std::mutex> lock(Shared().lock);
            ++Shared().released;
        }
        delete this;
    }
    ILSlideShowTransition* GetTransition(int number) override
    {
        if (number == 0) number = 1;
        if (number < 1 || number > 3) return nullptr;
        return m_transitions[number - 1].get();
    }
    LFile* GenerateTransitionMovie(ILSlideShowTransition* transition, const LFile& first, const LFile& second,
                                   const LString& outputPath, int pal25, int wide, int lines576, int quality) override
    {
        Log& log = Shared();
        int index;
        Movie what = Movie::MADE;
        std::function<void(int)> during;
        {
            std::lock_guard<std::mutex> lock(log.lock);
            index = static_cast<int>(log.calls.size());
            log.calls.push_back({transition->GetNumber(), Utf8(first.GetPathName()), Utf8(second.GetPathName()),
                                 Utf8(outputPath.str()), pal25, wide, lines576, quality});
            if (auto it = log.script.find(index); it != log.script.end()) what = it->second;
            during = log.during;
        }
        if (during) during(index);
        switch (what) {
        case Movie::NONE: return nullptr;
        case Movie::OUT_OF_MEMORY: throw OutOfMemoryException("TransitionGenerator::encodeMpeg");
        case Movie::WRITE_ERROR: throw FileWriteErrorException("TransitionGenerator::encodeMpeg");
        case Movie::MADE: break;
        }
        MakeFile(Utf8(outputPath.str()), 64);
        auto* movie = new LFile(outputPath);
        movie->SetFileRemovedAfterDestroy(true);
        return movie;
    }

    static ILFadelingManager* Create() { return new FakeFadeling; }
    static void ResetLog()
    {
        Log& log = Shared();
        std::lock_guard<std::mutex> lock(log.lock);
        log.calls.clear();
        log.script.clear();
        log.during = nullptr;
        log.released = 0;
    }
    static std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(Shared().lock);
        return Shared().calls;
    }

private:
    ~FakeFadeling() override = default;
    std::vector<std::unique_ptr<FakeTransition>> m_transitions;
};

// A still whose conversion is already over; without a picture file it has
// no converted picture.
class SlideStill : public GlyphStill {
public:
    explicit SlideStill(const LFile& picture)
    {
        if (!picture.IsNullFile()) m_picture.reset(CreateGlyphPicture(0, 0, 720, 480, 0, picture));
    }
    void StartConversion() override { }
    bool EncodeToMpeg(std::int32_t) override { return false; }
    GlyphPicture* GetContentPictureGlyph() override { return m_picture.get(); }

private:
    std::unique_ptr<GlyphPicture> m_picture;
};

using SlideStillList = DiscStillList;

// The structure manager as the slide show sees it.
class Owner : public NullDvdStructManager {
public:
    Owner() : board(CreateGlyphCutList()) { }
    ILGlyphStillList* GetGlyphStillList() override { return stills; }
    ILGlyphCutList* GetStoryBoard() override { return board.get(); }
    bool WillCreateMovieTitle() override { return movieTitle; }

    ILGlyphStillList* stills = nullptr;
    std::unique_ptr<GlyphCutList> board;
    bool movieTitle = false;
};

// Records every report of a generation; Wait returns the reports once the
// final one has come and the thread has ended.
class Reports : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* status = static_cast<const SlideShowGenerateStatus*>(argument);
        std::lock_guard<std::mutex> lock(m_lock);
        m_reports.push_back({status->status, status->value});
        if (status->status >= SlideShowGenerateStatus::COMPLETED) m_final.notify_all();
    }
    std::vector<std::pair<int, int>> Wait(PhotoSlideShow& show)
    {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_final.wait(lock, [this] {
                return !m_reports.empty() && m_reports.back().first >= SlideShowGenerateStatus::COMPLETED;
            });
        }
        show.WaitForGeneration();
        std::lock_guard<std::mutex> lock(m_lock);
        auto reports = m_reports;
        m_reports.clear();
        return reports;
    }

    // What came so far, without waiting.
    std::vector<std::pair<int, int>> Taken()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto reports = m_reports;
        m_reports.clear();
        return reports;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_final;
    std::vector<std::pair<int, int>> m_reports;
};

using ReportList = std::vector<std::pair<int, int>>;

// Fake materials and queue, any file accepted as music, the fake transition
// package, and a work folder of the test's own.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeFadeling::ResetLog();
        m_previousFactory = SlideTransitionMovieGenerator::SetManagerFactory(&FakeFadeling::Create);
        m_previousCheck = SetSupportedAudioFileCheck([](const LString&) { return true; });
        settings = LUnique::GetInstance();
        m_previousWork = settings->GetWorkFolder().GetPath();
        work = scope.folder + "/work";
        std::filesystem::create_directories(work);
        settings->SetWorkFolder(LFolder(Utf16(work)));
        owner.stills = &stills;
    }
    void TearDown() override
    {
        show.reset();
        settings->SetWorkFolder(LFolder(m_previousWork));
        SetSupportedAudioFileCheck(m_previousCheck);
        SlideTransitionMovieGenerator::SetManagerFactory(m_previousFactory);
    }

    PhotoSlideShow& Make()
    {
        show = std::make_unique<PhotoSlideShow>(owner);
        show->Initialize();
        show->AddObserver(&reports);
        return *show;
    }
    // A still with a converted picture named name (none for "").
    SlideStill* AddStill(const std::string& name)
    {
        LFile picture;
        if (!name.empty()) picture = scope.Picture(name, PictureSpec{720, 480});
        auto* still = new SlideStill(picture);
        stills.AddLastChild(still);
        return still;
    }
    // A music file of the duration, as the fake materials analyse it.
    LFile Music(const std::string& name, std::uint32_t duration)
    {
        const LFile file = scope.File(name, 64);
        AudioSpec spec;
        spec.duration = duration;
        scope.cache.AddAudio(file, spec);
        return file;
    }
    // Files of the work folder whose name starts with the prefix.
    int CountWork(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(work))
            if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
        return n;
    }

    FakeMaterialsScope scope;
    SlideStillList stills;
    Owner owner;
    LUnique* settings = nullptr;
    std::string work;
    Reports reports;
    std::unique_ptr<PhotoSlideShow> show; // goes first

private:
    SlideTransitionMovieGenerator::ManagerFactory m_previousFactory = nullptr;
    SupportedAudioFileCheck m_previousCheck = nullptr;
    LString m_previousWork;
};

} // namespace SlideShowTest
