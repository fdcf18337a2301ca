#include "StillGlyphs.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "GlyphFactory.h"
#include "ILGlyphStill.h"
#include "ILGlyphVisitor.h"
#include "ILSelectedGlyphList.h"
#include "ModelHold.h"
#include "StillCreator.h"
#include "StillPictureCache.h"
#include "Utility/Exceptions.h"

namespace Varnis {

namespace {

ILGlyphStill* asStill(ILGlyph* glyph)
{
    return dynamic_cast<ILGlyphStill*>(glyph);
}

// The stills that owe their conversion, by address: a thread that holds
// stills it does not own looks a still up here before it touches it. Never
// destroyed, since a still may still go while the process exits.
std::mutex& g_owedLock = *new std::mutex;
std::unordered_set<const GlyphStill*>& g_owed = *new std::unordered_set<const GlyphStill*>;

// The cores this thread may run on, which a program started on a few of
// the machine's has fewer of than the machine.
unsigned coresToRunOn()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<unsigned>(CPU_COUNT(&cores));
    return std::thread::hardware_concurrency();
}
} // namespace

GlyphStill::~GlyphStill()
{
    dropOwed();
}

void GlyphStill::owe()
{
    std::lock_guard<std::mutex> hold(g_owedLock);
    g_owed.insert(this);
}

bool GlyphStill::dropOwed()
{
    std::lock_guard<std::mutex> hold(g_owedLock);
    return g_owed.erase(this) > 0;
}

bool GlyphStill::isOwed() const
{
    std::lock_guard<std::mutex> hold(g_owedLock);
    return g_owed.count(this) > 0;
}

bool GlyphStill::whileOwed(const std::function<void()>& action)
{
    std::lock_guard<std::mutex> hold(g_owedLock);
    if (g_owed.count(this) == 0) return false;
    action();
    return true;
}

bool GlyphStill::StartOwed(GlyphStill* still, const std::shared_ptr<ConversionPace>& pace)
{
    SpareConverter none;
    return StartOwed(still, pace, none);
}

bool GlyphStill::StartOwed(GlyphStill* still, const std::shared_ptr<ConversionPace>& pace,
                           SpareConverter& spare)
{
    std::lock_guard<std::mutex> hold(g_owedLock);
    // The stills of a stopped release may have gone, and a new still owing
    // its conversion may have been made where one of them was: a stopped
    // pace is stopped before its stills go, and is checked under the lock
    // their successors owe under.
    if (pace && pace->IsStopped()) return false;
    if (g_owed.erase(still) == 0) return false;
    return still->startOwedConversion(pace, spare);
}

bool ConversionPace::Enter(unsigned most)
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [&] { return m_stopped || m_running < most; });
    if (m_stopped) return false;
    ++m_running;
    return true;
}

void ConversionPace::Leave()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        --m_running;
    }
    m_changed.notify_all();
}

void ConversionPace::Stop()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopped.store(true);
    }
    m_changed.notify_all();
}

GlyphStillList::~GlyphStillList()
{
    std::thread releaser;
    {
        std::lock_guard<std::mutex> hold(m_releasingLock);
        m_ending = true;
        releaser = std::move(m_releaser);
    }
    stopReleasing();
    m_releaseQueued.notify_all();
    if (releaser.joinable()) releaser.join();
    // Handed over too late for the thread to delete them.
    std::vector<Glyph*> discarded;
    {
        std::lock_guard<std::mutex> hold(m_releasingLock);
        discarded.swap(m_discarded);
    }
    for (Glyph* still : discarded) delete still;
    AbortConversions();
}

void GlyphStillList::HoldConversions()
{
    stopReleasing();
    m_holding.store(true);
}

std::shared_ptr<void> GlyphStillList::BatchLookups()
{
    return std::make_shared<StillLookupScope>();
}

std::shared_ptr<void> GlyphStillList::LookAhead(std::vector<LString> copies)
{
    return std::make_shared<StillLookahead>(std::move(copies), StillPictureCache::OfWorkFolder().Folder());
}

void GlyphStillList::ReleaseConversions()
{
    m_holding.store(false);
    std::vector<GlyphStill*> stills;
    {
        ModelHold hold(GetStructManager());
        for (std::uint32_t i = 0; i < GetChildCount(); ++i)
            if (auto* still = dynamic_cast<GlyphStill*>(GetChildGlyph(i))) stills.push_back(still);
    }
    auto release = std::unique_ptr<Release>(
        new Release{std::move(stills), std::make_shared<ConversionPace>(), StillPictureCache::OfWorkFolder()});
    {
        std::lock_guard<std::mutex> hold(m_releasingLock);
        if (m_pace) m_pace->Stop();
        m_pace = release->pace;
        m_queued = std::move(release);
        if (!makeReleaser()) {
            // No thread to spare: whoever wants a picture converts it.
            m_queued.reset();
            m_pace.reset();
            return;
        }
    }
    m_releaseQueued.notify_one();
}

bool GlyphStillList::makeReleaser()
{
    if (m_releaser.joinable()) return true;
    try {
        m_releaser = std::thread([this] { releaseLoop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void GlyphStillList::releaseLoop()
{
    // As many at once as there are cores to spare: the screen stays quick,
    // and a project closed meanwhile has few conversions to stop.
    const unsigned most = std::max(1u, coresToRunOn() / 2);
    for (;;) {
        std::unique_ptr<Release> release;
        std::vector<Glyph*> discarded;
        {
            std::unique_lock<std::mutex> hold(m_releasingLock);
            // A closed project's stills handed over while a project is being
            // opened wait for the open's release: their deletion would take
            // processor time from the open, which has no need of it.
            m_releaseQueued.wait(hold, [this] {
                return m_ending || m_queued || (!m_discarded.empty() && !m_holding.load());
            });
            if (m_ending) return;
            discarded.swap(m_discarded);
            release = std::move(m_queued);
        }
        // A closed project's stills (and menus) go first: each still waits
        // for its conversion to stop, and the next project's conversions
        // then have the cores.
        for (Glyph* glyph : discarded) delete glyph;
        if (!release) continue;
        const std::shared_ptr<ConversionPace>& pace = release->pace;
        bool stopped = false;
        for (GlyphStill* still : release->stills) {
            if (!pace->Enter(most)) {
                stopped = true;
                break;
            }
            // The converter's thread is made before the record of owed
            // conversions is taken (an emptying waits there to drop the
            // stills' debts); one left unused ends unstarted.
            // Null: made under the record instead, or not at all.
            SpareConverter spare = MakeSpareConverter();
            // A still deleted since owes nothing and is not touched.
            if (!GlyphStill::StartOwed(still, pace, spare)) pace->Leave();
        }
        if (!stopped && !pace->IsStopped()) release->cache.Prune();
    }
}

void GlyphStillList::StopConversions()
{
    stopReleasing();
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphStill* still = GetStillObjectAt(i)) still->RequestAbort();
}

void GlyphStillList::HandOverAllChildren()
{
    StopConversions();
    m_currentStill = nullptr;
    HandOver(TakeAllChildren());
}

void GlyphStillList::HandOver(std::vector<Glyph*> glyphs)
{
    if (glyphs.empty()) return;
    bool handed = false;
    {
        std::lock_guard<std::mutex> hold(m_releasingLock);
        if (!m_ending && makeReleaser()) {
            m_discarded.insert(m_discarded.end(), glyphs.begin(), glyphs.end());
            handed = true;
        }
    }
    if (handed) {
        m_releaseQueued.notify_one();
        return;
    }
    for (Glyph* glyph : glyphs) delete glyph;
}

void GlyphStillList::DeleteAllChildren()
{
    stopReleasing();
    AbortConversions();
    GlyphComposite::DeleteAllChildren();
}

void GlyphStillList::stopReleasing()
{
    std::lock_guard<std::mutex> hold(m_releasingLock);
    m_queued.reset();
    if (m_pace) m_pace->Stop();
    m_pace.reset();
}

void GlyphStillList::Accept(ILGlyphVisitor& visitor)
{
    visitor.VisitStillList(this);
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) GetChildGlyph(i)->Accept(visitor);
    visitor.LeaveStillList(this);
}

std::uint32_t GlyphStillList::GetMaxStillCount()
{
    return 99;
}

ILGlyphStill* GlyphStillList::GetStillAt(std::uint32_t index)
{
    return asStill(GetChildGlyph(index));
}

GlyphStill* GlyphStillList::GetStillObjectAt(std::uint32_t index)
{
    return dynamic_cast<GlyphStill*>(GetChildGlyph(index));
}

void GlyphStillList::sortStills(bool byDate)
{
    // The import sorts on its own thread once it has ended.
    ModelHold hold(GetStructManager());
    std::vector<Glyph*> order;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) order.push_back(GetChildGlyph(i));
    // A child that is not a still sorts after every still.
    auto byName = [](Glyph* a, Glyph* b) {
        ILGlyphStill* first = asStill(a);
        ILGlyphStill* second = asStill(b);
        if (!first) return false;
        if (!second) return true;
        return first->GetOriginalSource().CompareShellStringNoCase(second->GetOriginalSource()) < 0;
    };
    std::stable_sort(order.begin(), order.end(), byName);
    if (byDate) {
        auto byTime = [](Glyph* a, Glyph* b) {
            ILGlyphStill* first = asStill(a);
            ILGlyphStill* second = asStill(b);
            if (!first) return false;
            if (!second) return true;
            return static_cast<std::uint32_t>(first->GetPhotoDateTime()) <
                static_cast<std::uint32_t>(second->GetPhotoDateTime());
        };
        std::stable_sort(order.begin(), order.end(), byTime);
    }
    ReorderChildren(order);
    SetModified(true);
}

void GlyphStillList::SortByDate()
{
    sortStills(true);
}

void GlyphStillList::SortByName()
{
    sortStills(false);
}

bool GlyphStillList::CreateStills(const LFileList& files, SKObserver* observer, bool duplicateCheck)
{
    if (files.GetCount() == 0) return false;
    return StillCreator::Launch(files, *this, observer, duplicateCheck);
}

ILGlyphStill* GlyphStillList::GetNextStill(ILGlyphStill* still)
{
    const std::int32_t index = GetChildIndex(dynamic_cast<ILGlyph*>(still));
    const std::uint32_t next = index < 0 ? 0 : static_cast<std::uint32_t>(index) + 1;
    if (next >= GetChildCount()) return nullptr;
    return GetStillAt(next);
}

ILGlyphStill* GlyphStillList::GetPreviousStill(ILGlyphStill* still)
{
    const std::int32_t index = GetChildIndex(dynamic_cast<ILGlyph*>(still));
    if (index < 0) throw ArrayIndexOutOfBoundsException("GlyphComposite::GetChildGlyph");
    if (index == 0) return nullptr;
    return GetStillAt(static_cast<std::uint32_t>(index) - 1);
}

void GlyphStillList::markFirstChapter()
{
    if (GetChildCount() == 0) return;
    if (ILGlyphStill* first = GetStillAt(0)) first->SetChapter(true);
}

bool GlyphStillList::MoveStill(ILGlyphStill* still, std::uint32_t index)
{
    ILGlyph* glyph = dynamic_cast<ILGlyph*>(still);
    if (!glyph || index >= GetChildCount()) return false;
    DetachChild(glyph);
    InsertChild(glyph, index);
    markFirstChapter();
    return true;
}

void GlyphStillList::MoveSelectedStills(std::uint32_t index)
{
    ILSelectedGlyphList* selection = GetSelectedGlyphList();
    if (!selection || selection->GetCount() == 0) return;
    std::vector<ILGlyph*> selected;
    for (std::uint32_t i = 0; i < selection->GetCount(); ++i) selected.push_back(selection->GetGlyph(i));
    index = std::min(index, GetChildCount());
    ILGlyph* anchor = nullptr;
    for (std::uint32_t i = index; i < GetChildCount(); ++i) {
        ILGlyph* child = GetChildGlyph(i);
        if (std::find(selected.begin(), selected.end(), child) == selected.end()) {
            anchor = child;
            break;
        }
    }
    for (ILGlyph* glyph : selected) DetachChild(glyph);
    std::uint32_t at = anchor ? static_cast<std::uint32_t>(GetChildIndex(anchor)) : GetChildCount();
    for (ILGlyph* glyph : selected) InsertChild(glyph, at++);
    markFirstChapter();
}

void GlyphStillList::AbortConversions()
{
    // Every conversion is told to stop before the first wait, so they wind
    // down side by side.
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphStill* still = GetStillObjectAt(i)) still->RequestAbort();
    WaitForConversions();
}

void GlyphStillList::WaitForConversions()
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphStill* still = GetStillObjectAt(i)) still->WaitForConversion();
}

void GlyphStillList::ResetStillIterator()
{
    ResetChildIterator();
    NextStill();
}

ILGlyphStill* GlyphStillList::NextStill()
{
    m_currentStill = dynamic_cast<Glyph*>(GetNextChild());
    return asStill(m_currentStill);
}

void GlyphStillList::SetStillIteratorAt(std::uint32_t index)
{
    ResetChildIterator();
    for (std::uint32_t i = 0; i < index; ++i) GetNextChild();
    NextStill();
}

bool GlyphStillList::HasCurrentStill()
{
    return m_currentStill != nullptr;
}

ILGlyphStill* GlyphStillList::GetCurrentStill()
{
    return asStill(m_currentStill);
}

std::uint32_t GlyphStillList::CountChapters(std::uint32_t first, std::uint32_t count)
{
    std::uint32_t chapters = 0;
    const std::uint32_t end = std::min(first + count, GetChildCount());
    for (std::uint32_t i = first; i < end; ++i) {
        ILGlyphStill* still = GetStillAt(i);
        if (still && still->IsChapter()) ++chapters;
    }
    return chapters;
}

void GlyphStillList::SetMenuButtonMax(std::int32_t count)
{
    m_menuButtonMax = count;
}

std::int32_t GlyphStillList::GetMenuButtonMax()
{
    return m_menuButtonMax;
}

bool GlyphStillList::IsModified()
{
    return GlyphComposite::IsModified();
}

bool GlyphStillList::IsModified() const
{
    return GlyphComposite::IsModified();
}

void GlyphStillList::ClearModified()
{
    GlyphComposite::ClearModified();
}

ILGlyphStill* GlyphStillList::AddStill(const LString& originalPath, std::int32_t photoDateTime, std::int32_t sizeLow,
                                       std::int32_t sizeHigh, const LString& copyPath)
{
    const std::uint64_t size =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(sizeHigh)) << 32 | static_cast<std::uint32_t>(sizeLow);
    GlyphStill* still = CreateGlyphStillFromValues(this, originalPath, photoDateTime, size, copyPath);
    return dynamic_cast<ILGlyphStill*>(still);
}

std::uint32_t GlyphStillList::GetPlayTime()
{
    return GetChildCount() * STILL_PLAY_TIME;
}

StillVideoParameters& GlyphStillList::GetVideoParameters()
{
    return m_videoParameters;
}

std::int32_t GlyphStillList::deleteStill(Glyph* still)
{
    const std::int32_t index = GlyphComposite::DeleteChild(still);
    if (index == 0) markFirstChapter();
    return index;
}

std::int32_t GlyphStillList::DeleteChildAt(std::uint32_t index)
{
    if (index >= GetChildCount()) return -1;
    Glyph* child = GetChildGlyph(index);
    if (!dynamic_cast<GlyphStill*>(child)) return -1;
    return deleteStill(child);
}

std::int32_t GlyphStillList::DeleteChild(ILGlyph* child)
{
    Glyph* glyph = dynamic_cast<Glyph*>(child);
    if (!dynamic_cast<GlyphStill*>(glyph)) return -1;
    return deleteStill(glyph);
}

GlyphSlideShow::~GlyphSlideShow() = default;
StillGlyphFactory::~StillGlyphFactory() = default;

} // namespace Varnis
