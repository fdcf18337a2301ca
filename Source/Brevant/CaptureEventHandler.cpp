/*
 * Turns what the capture and movie packages report into the capture stage's events. Reports come
 * in through the two update entries, which take the same monitor, and are translated by constant
 * tables or by a switch on the result code. Most events then leave through Post, which puts the
 * current task index on them before publishing. Where one report can mean two things, such as a
 * failure with or without usable material, the stage view is asked and decides the event id.
 */
#include "CaptureEventHandler.h"

#include <iterator>

#include "Cutlane/ILCutlaneObservable.h"
#include "Cutlane/LMovieCommandResult.h"
#include "Utility/LDebug.h"

namespace Quickora {

namespace {

struct Mapping {
    std::int32_t from;
    std::int32_t to;
};

// Capture errors and the events' error codes; an unlisted error gives 1.
constexpr Mapping kCaptureErrors[] = {{0, 0}, {1, 4}, {2, 3}, {3, 0}, {4, 5}, {5, 1}, {6, 2}, {7, 1}, {8, 1}};
// Capture event kinds and their event ids; kind 0 gives nothing. Kind 7
// (frames dropped) is read as the MPEG capture's failure.
constexpr Mapping kCaptureKinds[] = {{1, 1206}, {2, 1207}, {3, 1205}, {4, 1106}, {5, 1204}, {6, 1205}, {7, 1209}};
// Device notification kinds; 2 (transport) and the rest give nothing.
constexpr Mapping kDeviceNotifications[] = {{0, 1103}, {1, 1104}, {3, 1020}, {4, 1020}};

// Linear search in which the first matching row wins. On a miss the output is left untouched, so
// the caller's initial value acts as the default.
bool Find(const Mapping* begin, const Mapping* end, std::int32_t from, std::int32_t& to)
{
    for (const Mapping* m = begin; m != end; ++m) {
        if (m->from != from) continue;
        to = m->to;
        return true;
    }
    return false;
}

// The first two are compared with a result's commandId, the third with its resultCode.
constexpr std::int32_t CUTLANE_CREATE_CUT = 1;
constexpr std::int32_t CUTLANE_CONVERSION = 14;
constexpr std::int32_t CUTLANE_FILE_ERRORS = 10;

} // namespace

CaptureEventHandler::CaptureEventHandler(CaptureStageView& stage) : m_stage(stage) { }

CaptureEventHandler::~CaptureEventHandler() = default;

void CaptureEventHandler::Post(std::int32_t eventId, const Varnis::LString& text, std::int32_t value,
                               std::int32_t errorCode, std::int64_t date, std::uint32_t recordTime)
{
    // The task index is read here, so a caller that advances the task must do so before posting.
    Publish(new EventCapture(eventId, text, date, recordTime, value, GetTaskIndex(), errorCode));
}

void CaptureEventHandler::update(SKObservable* source, void* argument)
{
    // OnCapturingEvent locks this same monitor, so reports from the two routes are handled one at
    // a time.
    SKSynchronized hold(static_cast<SKSafeObserver*>(this));
    // The argument is untyped and only the source tells how to read it. A movie package source
    // returns even without a usable result, so its argument is never read as a notification kind.
    if (dynamic_cast<Varnis::ILCutlaneObservable*>(source) != nullptr) {
        const auto* result = argument == nullptr ? nullptr
                                                 : dynamic_cast<const Varnis::LMovieCommandResult*>(
                                                       static_cast<const Varnis::LCommandResult*>(argument));
        if (result != nullptr) createEventFromCutlane(*result);
        return;
    }
    if (argument == nullptr) return;
    std::int32_t eventId = 0;
    if (Find(std::begin(kDeviceNotifications), std::end(kDeviceNotifications),
             *static_cast<const std::int32_t*>(argument), eventId))
        PostEvent(eventId);
}

void CaptureEventHandler::update(const Varnis::LCapturingEvent& event)
{
    OnCapturingEvent(event);
}

void CaptureEventHandler::OnCapturingEvent(const Varnis::LCapturingEvent& event)
{
    SKSynchronized hold(static_cast<SKSafeObserver*>(this));
    std::int32_t eventId = 0;
    const bool mapped = Find(std::begin(kCaptureKinds), std::end(kCaptureKinds), event.GetEventID(), eventId);
    // Both tape checks come before the test of the mapping, so they post 1207 even for an event
    // kind that has no row.
    if (event.IsCleaningTape()) {
        Post(1207, Varnis::LString(), 0, 11);
        return;
    }
    if (event.IsBlankTape()) {
        Post(1207, Varnis::LString(), 0, 12);
        return;
    }
    if (!mapped) return;
    // A failure with material in hand becomes 1208, which leads the capturing states to an error
    // state that can continue; plain 1207 leads them back to waiting.
    if (eventId == 1207) {
        if (event.GetCapturingError() == Varnis::TAPEWELL_ERROR_DATE_WENT_BACK) return;
        if (m_stage.HasCapturedMaterial()) eventId = 1208;
    } else if ((event.GetEventID() == Varnis::TAPEWELL_EVENT_AUTO_CAPTURE_COMPLETE ||
                event.GetEventID() == Varnis::TAPEWELL_EVENT_BATCH_PIECE_CAPTURED) &&
               event.GetCapturingCompleteCause() == Varnis::LCapturingEvent::CAPTURING_COMPLETE_ABORTED) {
        // The capture was stopped on request: the run was aborted.
        Publish(new EventQuickora(1008, 0));
        return;
    }
    std::int32_t errorCode = 1;
    Find(std::begin(kCaptureErrors), std::end(kCaptureErrors), event.GetCapturingError(), errorCode);
    Post(eventId, event.GetCapturedFilename(), static_cast<std::int32_t>(event.GetProgress()), errorCode,
         event.GetRecordingDate(), event.GetRecordTime());
}

void CaptureEventHandler::createEventFromCutlane(const Varnis::LMovieCommandResult& result)
{
    const Varnis::LString none;
    const std::int32_t value = result.value1;
    if (result.commandId == CUTLANE_CONVERSION) {
        switch (result.resultCode) {
        case 1:
        case 2:
            Post(1302, none, value, 0);
            break;
        case 3:
            Varnis::LFILE_LOG(u"CaptureEventHandler::createEventFromCutlane ConvertEnd %d/%d.\n",
                              GetTaskIndex().GetIndex(), GetTaskIndex().GetCount());
            // The task advances first, so the event carries the new index. A nonzero value2 posts
            // 1302, while zero posts 1303, the event that takes an importing state onward.
            IncrementTask();
            Post(result.value2 != 0 ? 1302 : 1303, none, value, 0);
            break;
        case 5:
            Post(1305, none, value, 17);
            break;
        default:
            break;
        }
        return;
    }
    if (result.commandId == CUTLANE_CREATE_CUT && result.resultCode == 0) {
        Post(1250, none, value, 0);
        return;
    }
    // An empty error list ends here, so index 0 exists below.
    if (result.resultCode != CUTLANE_FILE_ERRORS || result.errorFiles.GetCount() == 0) return;
    // Only the first failed file decides.
    const Varnis::LString& path = result.errorFiles.GetFilePath(0);
    // 1305 sends the run back to waiting, while 1306 leads to the importing error state, from
    // which a continue is possible.
    switch (result.errorFiles.GetErrorCode(0)) {
    case 0:
        Varnis::LFILE_LOG(u"CaptureEventHandler::createEventFromCutlane file not found %s\n", path.GetString());
        Post(1305, path, value, 6);
        break;
    case 5:
    case 6:
        Varnis::LFILE_LOG(u"CaptureEventHandler::createEventFromCutlane Short Duration Error %d/%d.\n",
                          GetTaskIndex().GetIndex(), GetTaskIndex().GetCount());
        if (m_stage.IsBatchMode()) {
            // The batch goes on with the file after next.
            IncrementTask();
            // The stage counts two tasks for each captured file, so two increments pass over one
            // file's share: with three files the count is 6, and a short one uses up 2 of it.
            IncrementTask();
            Post(1303, none, value, 0);
        } else {
            Post(1250, none, value, 0);
        }
        break;
    case 7:
        Varnis::LFILE_LOG(u"CaptureEventHandler::createEventFromCutlane Illegal Aspect Error %d/%d.\n",
                          GetTaskIndex().GetIndex(), GetTaskIndex().GetCount());
        Post(1306, path, value, 8);
        break;
    case 8:
        Varnis::LFILE_LOG(u"CaptureEventHandler::createEventFromCutlane illegal video mode %s\n", path.GetString());
        Post(1305, path, value, 7);
        break;
    case 11:
        Varnis::LFILE_LOG(u"CaptureEventHandler::createEventFromCutlane Too Manu Cuts Error %d/%d.\n",
                          GetTaskIndex().GetIndex(), GetTaskIndex().GetCount());
        Post(1306, path, value, 13);
        break;
    default:
        break;
    }
}

void CaptureEventHandler::PostEvent(std::int32_t eventId)
{
    Post(eventId, Varnis::LString(), 0, 0);
}

void CaptureEventHandler::PostCaptureFailedEvent()
{
    Post(m_stage.HasCapturedMaterial() ? 1208 : 1207, Varnis::LString(), 0, 3);
}

void CaptureEventHandler::PostCaptureErrorEvent(std::int32_t errorCode)
{
    Post(1207, Varnis::LString(), 0, errorCode);
}

void CaptureEventHandler::PostShortageEvent(const Varnis::LHardDiskCapacityList& shortages)
{
    // Built here and not through Post because the capacity list has to be filled in before Publish
    // hands the event on.
    auto* event = new EventCapture(1207, Varnis::LString(), 0, 0, 0, GetTaskIndex(), 9);
    event->capacityList = shortages;
    Publish(event);
}

void CaptureEventHandler::PostRecordingTooLongEvent(std::int64_t scanTime)
{
    // The scan time travels in the event's date field; its record time stays 0.
    Post(1208, Varnis::LString(), 0, 14, scanTime);
}

} // namespace Quickora
