// The server's callbacks, the notification queue and its thread, and the
// content directory's evented variables.
#include "HmMediaServer.h"

#include "Events/WinEvent.h"
#include "Tervaneuppc/HncContentDirectory.h"

#include <string_view>

namespace {

// The proxy takes these narrow names at registration, while CallbackCDSGENAEvent compares against
// its own UTF-16 spellings of them. Change both together, or the event arrives as HM_EVENT_OTHER.
constexpr const char* kSystemUpdateId = "SystemUpdateID";
constexpr const char* kContainerUpdateIds = "ContainerUpdateIDs";

} // namespace

int CHmMediaServer::SetCallBackFuncForGetContentNotify(HmGetContentNotifyFunc fn, void* userData)
{
    return notify_.Set(fn, userData);
}

int CHmMediaServer::SetCallBackFuncForEventNotify(HmServerEventNotifyFunc fn, void* userData)
{
    return event_.Set(fn, userData);
}

int CHmMediaServer::SetCallbackFuncForGetImageData(HmImageDataFunc fn, void* userData)
{
    return image_.Set(fn, userData);
}

int CHmMediaServer::SetCallbackForFilmRollIndex(HmFilmRollIndexFunc fn, void* userData)
{
    return filmRollIndex_.Set(fn, userData);
}

int CHmMediaServer::SetCallbackForFilmRoll(HmFilmRollFunc fn, void* userData)
{
    return filmRoll_.Set(fn, userData);
}

// ---- the queue ---------------------------------------------------------------

int CHmMediaServer::Post(Entry entry)
{
    {
        // The lock covers only the push. It is released before the event is set, so the woken
        // thread does not run straight into a held lock.
        std::lock_guard lock(queueLock_);
        queue_.push_back(std::move(entry));
    }
    SetEvent(queueEvent_);
    return HM_OK;
}

// No kind is set here, so delivery relies on the initial kind of Entry being 0, the value
// NotificationThread hands to notify_.
int CHmMediaServer::NotifyGetContentResult(HM_GETCONTENTS_RESULT_INFO* info)
{
    if (!info) return HM_FAILED;
    Entry entry;
    entry.content = *info;
    return Post(std::move(entry));
}

// Copies the info into the entry, so a caller may pass a local that is gone by the time of
// delivery, as CallbackCDSGENAEvent does. Kinds 1 and 2 both end up at event_.
int CHmMediaServer::PostEvent(int kind, const HM_SERVER_EVENT_INFO* info)
{
    if (!info) return HM_FAILED;
    Entry entry;
    entry.kind = kind;
    entry.event = *info;
    return Post(std::move(entry));
}

int CHmMediaServer::NotifyGENAEvent(HM_SERVER_EVENT_INFO* info) { return PostEvent(1, info); }

int CHmMediaServer::NotifySENAEvent(HM_SERVER_EVENT_INFO* info) { return PostEvent(2, info); }

void CHmMediaServer::NotificationThread()
{
    // The wait reports the lowest signalled index, so with both events set the stop event wins and
    // entries still queued are not delivered.
    HANDLE events[2] = {stopEvent_, queueEvent_};
    for (;;) {
        DWORD woken = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        // Only index 1, the queue event, goes on to deliver. A stop, and also a failed wait, ends
        // the thread.
        if (woken != WAIT_OBJECT_0 + 1) return;
        // Everything queued goes now: one wake-up may stand for several posts.
        std::deque<Entry> batch;
        {
            std::lock_guard lock(queueLock_);
            batch.swap(queue_);
        }
        // The callbacks run with queueLock_ released, so one that posts again does not block on
        // it; its entry goes into a later batch.
        for (Entry& entry : batch) {
            if (entry.kind == 0) notify_.CallLocked(&entry.content);
            else if (entry.kind == 1 || entry.kind == 2) event_.CallLocked(&entry.event);
        }
    }
}

// ---- delivered at once -----------------------------------------------------------

int CHmMediaServer::NotifyGetImageResult(HM_IMAGE_DATA* data)
{
    if (!data) return HM_FAILED;
    image_.CallLocked(*data);
    return HM_OK;
}

// The film-roll readers' setters are not meant to race with deliveries, so
// the lock is held only to read the pair.
int CHmMediaServer::NotifyFilmRollIndexEvent(HM_GETFILMROLLINDEX_STATE state, CHmContentBaseObject* object,
                                             HM_FILMROLLINDEX_INFO* info)
{
    filmRollIndex_.CallUnlocked(state, object, info);
    return HM_OK;
}

int CHmMediaServer::NotifyFilmRollEvent(HM_GETFILMROLL_STATE state, CHmContentBaseObject* object,
                                        HM_FILMROLLIMAGE_INFO** images, int count)
{
    filmRoll_.CallUnlocked(state, object, images, count);
    return HM_OK;
}

// ---- evented variables ---------------------------------------------------------

void CHmMediaServer::CallbackCDSGENAEvent(void* context, const hncNotifiedVariable* variable, unsigned,
                                          unsigned long)
{
    // The context is the server that RegisterEnabledEvents passed as this.
    auto* server = static_cast<CHmMediaServer*>(context);
    if (!server || !variable || !variable->name) return;
    const std::u16string_view name(variable->name);
    HM_SERVER_EVENT_INFO info;
    info.kind = name == u"SystemUpdateID"       ? HM_EVENT_SYSTEM_UPDATE_ID
                : name == u"ContainerUpdateIDs" ? HM_EVENT_CONTAINER_UPDATE_IDS
                                                : HM_EVENT_OTHER;
    info.value = variable->value ? variable->value : u"";
    server->NotifyGENAEvent(&info);
}

// The proxy adds a registration per call and delivers once per
// registration: a variable already registered is not registered again, or
// its events would come twice. One refused now is tried on the next call.
void CHmMediaServer::RegisterEnabledEvents()
{
    const long mask = enabledEvents_;
    std::lock_guard lock(descriptionLock_);
    // Without a directory nothing is registered, but the bits stay in enabledEvents_, so a call
    // made once there is one picks them up.
    if (!directory_) return;
    for (auto [bit, variable] : {std::pair{long{HM_EVENT_SYSTEM_UPDATE_ID}, kSystemUpdateId},
                                 std::pair{long{HM_EVENT_CONTAINER_UPDATE_IDS}, kContainerUpdateIds}}) {
        if (!(mask & bit) || (registeredEvents_ & bit)) continue;
        if (directory_->RegisterEvent(variable, &CHmMediaServer::CallbackCDSGENAEvent, this) == HNC_OK)
            registeredEvents_ |= bit;
    }
}

// Adds to the events already enabled. The result is HM_OK even if the proxy refuses a
// registration, because enabling records a wish that later calls try again.
int CHmMediaServer::EnableEvent(long mask)
{
    enabledEvents_ |= mask;
    RegisterEnabledEvents();
    return HM_OK;
}

// Drops every registration and then restores those still wanted. With both variables enabled,
// disabling HM_EVENT_CONTAINER_UPDATE_IDS clears both bits in registeredEvents_, and the last step
// registers SystemUpdateID anew. The inner block ends the lock first because RegisterEnabledEvents
// takes descriptionLock_ itself.
int CHmMediaServer::DisableEvent(long mask)
{
    enabledEvents_ &= ~mask;
    {
        std::lock_guard lock(descriptionLock_);
        if (directory_) directory_->UnregisterEvent(nullptr, nullptr);
        registeredEvents_ = 0;
    }
    RegisterEnabledEvents();
    return HM_OK;
}

// Reports the events asked for, which can include ones the proxy has not accepted yet.
int CHmMediaServer::GetCurrentEvent(long* out)
{
    if (!out) return HM_FAILED;
    *out = enabledEvents_;
    return HM_OK;
}
