/*
 * Turns the command results of the movie, producer, multiplexer and still packages into numbered
 * events and publishes them through the owning handler. Each update first rejects foreign sources
 * or result types, then picks an event by command and result code. Failures share event 2003 and
 * differ by error code; reported aborts become 1008. Every event carries a copy of the observer's
 * task index, so the index must be set before the event is published.
 */
#include "PackageObservers.h"

#include <iterator>

#include "AuthorlyResults/ILAuthorlyObservable.h"
#include "AuthorlyResults/LAuthorlyCommandResult.h"
#include "Cutlane/ILCutlaneObservable.h"
#include "Cutlane/LMovieCommandResult.h"
#include "EventHandler.h"
#include "Ovenry/ILDvdmlMuxManager.h"
#include "Photarch/ILPhotarchObservable.h"
#include "Photarch/LStillListCommandResult.h"
#include "Utility/LDebug.h"

namespace Quickora {

namespace {

constexpr std::int32_t CUTLANE_CONVERSION = 14;
constexpr std::int32_t AUTHORLY_DVDML = 7;
constexpr std::int32_t AUTHORLY_SLIDE_SHOW = 8;
constexpr std::int32_t AUTHORLY_MENUS = 22;
constexpr std::int32_t PHOTARCH_ENCODING = 12;
constexpr std::int32_t MUX_ABORTED = 5;

// The multiplexer's steps and what each becomes; steps 2, 14 and 17 give
// nothing.
struct MuxStep {
    std::int32_t step;
    std::int32_t eventId;
    std::uint32_t task;
};
// Tasks are coarser than steps: 8, 9 and 10 all belong to task 4, and steps 16 and 18 go back to
// task 1.
constexpr MuxStep kMuxSteps[] = {
    {1, 2500, 1},  {3, 2501, 1},  {4, 2502, 1},  {5, 2503, 1},  {6, 2504, 2},  {7, 2505, 3},
    {8, 2506, 4},  {9, 2507, 4},  {10, 2508, 4}, {11, 2509, 5}, {12, 2510, 5}, {13, 2511, 5},
    {15, 2512, 6}, {16, 2600, 1}, {18, 2601, 1},
};

template <class Result>
Result* ResultOf(void* argument)
{
    // The void pointer must have been made from an LCommandResult pointer, since the static cast
    // cannot check it. The dynamic cast then gives null for a result of another package.
    return argument == nullptr ? nullptr : dynamic_cast<Result*>(static_cast<Varnis::LCommandResult*>(argument));
}

} // namespace

void PackageObserver::SetTask(const TaskIndex& task)
{
    std::lock_guard<std::mutex> hold(m_taskLock);
    m_taskIndex = task;
}

TaskIndex PackageObserver::GetTask() const
{
    std::lock_guard<std::mutex> hold(m_taskLock);
    return m_taskIndex;
}

void PackageObserver::SetTaskIndex(std::uint32_t index)
{
    std::lock_guard<std::mutex> hold(m_taskLock);
    m_taskIndex.SetIndex(index);
}

void PackageObserver::IncrementTask()
{
    std::lock_guard<std::mutex> hold(m_taskLock);
    m_taskIndex.Increment();
}

void PackageObserver::PublishEvent(std::int32_t eventId, std::int32_t value, std::int32_t errorCode)
{
    // GetTask returns a copy and drops the task lock before Publish runs, so observers are called
    // without it. The new event belongs to Publish from here on.
    m_owner.Publish(new EventTranslate(eventId, value, GetTask(), errorCode));
}

// ---------------------------------------------------------------------------

void CutlaneObserver::SetTaskTotal(std::uint32_t n)
{
    // The index starts at 1 because it names the conversion under way, not the number finished.
    // Call this before the conversions start, or the last one cannot be recognised.
    SetTask(TaskIndex(n, 1));
}

void CutlaneObserver::update(SKObservable* source, void* argument)
{
    // Held for the whole update: the index is compared and incremented under separate short locks,
    // and two end results must not interleave between them.
    SKSynchronized hold(this);
    if (dynamic_cast<Varnis::ILCutlaneObservable*>(source) == nullptr) return;
    const Varnis::LMovieCommandResult* result = ResultOf<Varnis::LMovieCommandResult>(argument);
    if (result == nullptr || result->commandId != CUTLANE_CONVERSION) return;
    const TaskIndex task = GetTask();
    // How far the conversions got before the one that failed.
    const std::int32_t reached =
        task.GetCount() == 0 ? 0 : static_cast<std::int32_t>((task.GetIndex() - 1) * 100u / task.GetCount());
    switch (result->resultCode) {
    case 1:
    case 2:
        PublishEvent(2001, result->value1);
        break;
    case 3:
        Varnis::LFILE_LOG(u"CutlaneObserver::createEventFromCutlane Convert End %d / %d\n", task.GetIndex(),
                          task.GetCount());
        // Only the last end finishes the step. With a total of 3, the first two ends publish 2001
        // and the third 2002. The increment comes before the publication, so the 2001 after the
        // first end already carries index 2.
        if (task.GetIndex() == task.GetCount()) {
            PublishEvent(2002, result->value1);
        } else {
            IncrementTask();
            PublishEvent(2001, result->value1);
        }
        break;
    case 5:
        Varnis::LFILE_LOG(u"CutlaneObserver::createEventFromCutlane Convert Error\n");
        PublishEvent(2003, reached, 17);
        break;
    case 17:
        Varnis::LFILE_LOG(u"CutlaneObserver::createEventFromCutlane Camcorder Disconnected\n");
        // Only the error code, 32 instead of 17, tells this apart from a conversion error.
        PublishEvent(2003, reached, 32);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------

void AuthorlyObserver::update(SKObservable* source, void* argument)
{
    SKSynchronized hold(this);
    if (dynamic_cast<Varnis::ILAuthorlyObservable*>(source) == nullptr) return;
    const Varnis::LAuthorlyCommandResult* result = ResultOf<Varnis::LAuthorlyCommandResult>(argument);
    if (result == nullptr) return;
    const std::int32_t value = result->progress;
    switch (result->commandId) {
    case AUTHORLY_DVDML:
        // Both outcomes report a fixed 100 instead of the result's progress; other results publish
        // nothing.
        if (result->result == 0) {
            Varnis::LFILE_LOG(u"AuthorlyObserver::createEventFromAuthorly DVDML Create End\n");
            PublishEvent(2400, 100);
        } else if (result->result == 3) {
            Varnis::LFILE_LOG(u"AuthorlyObserver::createEventFromAuthorly DVDML Create Error\n");
            PublishEvent(2003, 100, 22);
        }
        break;
    case AUTHORLY_SLIDE_SHOW:
        switch (result->result) {
        case 10:
            Varnis::LFILE_LOG(u"AuthorlyObserver::createSlideShowGenerateEvent SlideShow Create Start\n");
            PublishEvent(2200, value);
            break;
        case 11:
            PublishEvent(2201, value);
            break;
        case 12:
            Varnis::LFILE_LOG(u"AuthorlyObserver::createSlideShowGenerateEvent SlideShow Create End\n");
            PublishEvent(2202, value);
            break;
        case 13:
        case 14:
            Varnis::LFILE_LOG(u"AuthorlyObserver::createSlideShowGenerateEvent SlideShow Create Error\n");
            // Result 13 carries error 19 and result 14 error 2, the code that menu result 8 also
            // gives.
            PublishEvent(2003, value, result->result == 13 ? 19 : 2);
            break;
        case 15:
            PublishEvent(1008, value);
            break;
        default:
            break;
        }
        break;
    case AUTHORLY_MENUS:
        // Here the package does the counting. Its position is stored before the switch so that the
        // event below carries the numbers of this same result.
        SetTask(TaskIndex(static_cast<std::uint32_t>(result->total), static_cast<std::uint32_t>(result->count)));
        switch (result->result) {
        case 4:
            PublishEvent(2300, value);
            break;
        case 5:
            PublishEvent(2301, value);
            break;
        case 6:
            PublishEvent(2302, value);
            break;
        case 7:
            PublishEvent(2003, value, 20);
            break;
        case 8:
            PublishEvent(2003, value, 2);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------

void OvenryObserver::update(SKObservable*, void* argument)
{
    SKSynchronized hold(this);
    // The multiplexer's observable is its own; its results tell it apart.
    const Varnis::LDvdmlMuxResult* result = ResultOf<Varnis::LDvdmlMuxResult>(argument);
    if (result == nullptr) return;
    // Tested before the general check for a non-zero code, which would otherwise report an abort
    // as error 21.
    if (result->code == MUX_ABORTED) {
        PublishEvent(1008, 0);
        return;
    }
    if (result->code != 0) {
        Varnis::LFILE_LOG(u"OvenryObserver::createOvenryErrorEvent Convert Error\n");
        PublishEvent(2003, 0, 21);
        return;
    }
    for (const MuxStep& s : kMuxSteps) {
        if (s.step != result->step) continue;
        // Changes the index only and leaves the count alone. Step 9 at progress 40 sets index 4
        // and publishes 2507 with value 40. A step missing from the table runs out of the loop
        // without an event.
        SetTaskIndex(s.task);
        PublishEvent(s.eventId, result->progress);
        return;
    }
}

// ---------------------------------------------------------------------------

void PhotarchObserver::update(SKObservable* source, void* argument)
{
    SKSynchronized hold(this);
    if (dynamic_cast<Varnis::ILPhotarchObservable*>(source) == nullptr) return;
    const Varnis::LStillListCommandResult* result = ResultOf<Varnis::LStillListCommandResult>(argument);
    // Unlike the movie observer, this one never moves the task index itself; its events carry
    // whatever was last set from outside.
    if (result == nullptr || result->GetCommandID() != PHOTARCH_ENCODING) return;
    const auto value = static_cast<std::int32_t>(result->GetProgress());
    switch (result->GetState()) {
    case 0:
        PublishEvent(2100, value);
        break;
    case 1:
        PublishEvent(2101, value);
        break;
    case 2:
        Varnis::LFILE_LOG(u"PhotarchObserver::createEventFromPhotarch Convert End %d / %d\n", GetTask().GetIndex(),
                          GetTask().GetCount());
        PublishEvent(2102, value);
        break;
    case 3:
        PublishEvent(1008, value);
        break;
    case 4:
        Varnis::LFILE_LOG(u"PhotarchObserver::createEventFromPhotarch Convert Error\n");
        // The value is the progress the package reported with the failure, not a share worked out
        // from the task index.
        PublishEvent(2003, value, 18);
        break;
    default:
        break;
    }
}

} // namespace Quickora
