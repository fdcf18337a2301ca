#pragma once
// A structure manager over the fake materials, for the tests of the
// manager and of the command controller: the fake conversion queue, a fake
// still-glyph factory (still list, stills, slide show) and the settings the
// manager reads, installed for the lifetime of one scope.
#include <atomic>
#include <memory>
#include <string>

#include "Keelform/testing/CutStoryBoard.h"
#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/ILDvdStructManager.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LRegistry.h"
#include "Utility/LVideoSource.h"
#include "Keelform/StillGlyphs.h"
#include "Keelform/testing/NullSlideShow.h"

namespace ManagerTests {

using namespace Varnis;
using namespace KeelformFakes;

// Bit rates the settings give for the three movie qualities.
inline constexpr std::uint32_t HIGH_RATE = 9000000;
inline constexpr std::uint32_t NORMAL_RATE = 6000000;
inline constexpr std::uint32_t LONG_TIME_RATE = 3000000;

inline void SaveQualityRates()
{
    LRegistry general{LString(u"Tervane\\Discaro\\1.3\\General")};
    general.Save(LString(u"DvdBitRateHigh"), HIGH_RATE);
    general.Save(LString(u"DvdBitRateNormal"), NORMAL_RATE);
    general.Save(LString(u"DvdBitRateLongTime"), LONG_TIME_RATE);
}

struct StillCounters {
    std::atomic<int> initializations{0};
    std::atomic<int> resets{0};
    std::atomic<int> encodings{0};
};

class FakeStill : public GlyphStill {
public:
    void StartConversion() override { }
    bool EncodeToMpeg(std::int32_t) override { return false; }
};

class FakeStillList : public GlyphStillList {
public:
    explicit FakeStillList(StillCounters& counters) : m_counters(counters) { }
    FileConversionTask* EncodeToMpeg() override
    {
        ++m_counters.encodings;
        return nullptr;
    }

private:
    StillCounters& m_counters;
};

class FakeSlideShow : public NullSlideShow {
public:
    explicit FakeSlideShow(StillCounters& counters) : m_counters(counters) { }
    void Initialize() override { ++m_counters.initializations; }
    void Reset() override { ++m_counters.resets; }

private:
    StillCounters& m_counters;
};

class FakeStillFactory : public StillGlyphFactory {
public:
    GlyphStill* CreateStill(const LFile&, const LFile&) override { return new FakeStill; }
    GlyphStill* CreateStill(const LString&, std::int32_t, std::uint64_t, const LFile&) override
    {
        return new FakeStill;
    }
    GlyphStillList* CreateStillList(ILDvdStructManager&) override
    {
        if (failStillList) throw std::bad_alloc();
        return new FakeStillList(counters);
    }
    GlyphSlideShow* CreateSlideShow(ILDvdStructManager&) override
    {
        if (failSlideShow) throw std::runtime_error("slide show");
        return new FakeSlideShow(counters);
    }

    StillCounters counters;
    bool failStillList = false;
    bool failSlideShow = false;
};

class InstalledStillFactory {
public:
    InstalledStillFactory() : m_previous(StillGlyphFactory::Install(&factory)) { }
    ~InstalledStillFactory() { StillGlyphFactory::Install(m_previous); }
    InstalledStillFactory(const InstalledStillFactory&) = delete;
    InstalledStillFactory& operator=(const InstalledStillFactory&) = delete;

    FakeStillFactory factory;

private:
    StillGlyphFactory* m_previous;
};

struct ReleaseManager {
    void operator()(ILDvdStructManager* manager) const
    {
        if (manager) manager->Release();
    }
};
using ManagerPtr = std::unique_ptr<ILDvdStructManager, ReleaseManager>;

// The fakes, then the manager made through the factory. The manager deletes
// the conversion queue when it goes, so Queue() is only good while it lives.
class ManagerFixture {
public:
    explicit ManagerFixture(bool make = true)
    {
        SaveQualityRates();
        if (make) Make();
    }
    ~ManagerFixture() { manager.reset(); }

    void Make() { manager.reset(CreateDvdStructManager()); }
    ILDvdStructManager& Manager() { return *manager; }
    FakeConversionManager& Queue() { return scope.Queue(); }
    GlyphCutList& StoryBoard() { return *dynamic_cast<GlyphCutList*>(manager->GetStoryBoard()); }
    GlyphCutList& Trash() { return *dynamic_cast<GlyphCutList*>(manager->GetMovieTrash()); }
    GlyphStillList& Stills() { return *dynamic_cast<GlyphStillList*>(manager->GetGlyphStillList()); }
    void AddStill() { Stills().AddLastChild(new FakeStill); }

    // A movie file of the scope that analyses as the given video.
    LVideoSource Source(const std::string& name, const VideoSpec& video = Clip(5000))
    {
        return LVideoSource(scope.MovieFile(name, video, Sound(video.duration)), 1000000000, false);
    }
    // A new cut on the story board, made through the manager.
    ILGlyphCut* AddCut(const std::string& name, const VideoSpec& video = Clip(5000))
    {
        LErrorFileList errors;
        return manager->CreateCut(Source(name, video), errors);
    }

    FakeMaterialsScope scope;
    InstalledStillFactory stills;
    ManagerPtr manager;
};

} // namespace ManagerTests
