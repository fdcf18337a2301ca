/*
 * Runs one event subscription at a time: the reader calls the static Callback, which turns a
 * notification or an error status into an HM_SERVER_EVENT_INFO and passes it to the function from
 * SetCallback. Set that function before Subscribe, because events that arrive without one are
 * dropped.
 */
#include "HmSENAClient.h"

#include "Tervaneuppc/HncMakerStreams.h"

CHmSENAClient::CHmSENAClient() = default;

CHmSENAClient::~CHmSENAClient() { Unsubscribe(); }

int CHmSENAClient::SetCallback(HmSENADeliverFunc fn, void* context)
{
    std::lock_guard guard(lock_);
    fn_ = fn;
    context_ = context;
    return HM_OK;
}

int CHmSENAClient::Subscribe(const char16_t* url, HmWString* sid)
{
    if (!url || !sid) return HM_FAILED;
    if (!sena_) sena_ = std::make_unique<HncSENA>();
    HncString id;
    if (sena_->SetURL(url) != HNC_OK || sena_->Subscribe(&CHmSENAClient::Callback, this, &id) != HNC_OK) {
        sena_.reset();
        return HM_FAILED;
    }
    sid->assign(id.c_str());
    return HM_OK;
}

int CHmSENAClient::Unsubscribe()
{
    if (sena_) {
        // After this no callback of the reader runs.
        sena_->Unsubscribe();
        sena_.reset();
    }
    return HM_OK;
}

int CHmSENAClient::KindOfType(int type)
{
    switch (type) {
    case 0: return HM_EVENT_SENA_TYPE0;
    case 1: return HM_EVENT_SENA_TYPE1;
    case 5: return HM_EVENT_SENA_TYPE5;
    case 6: return HM_EVENT_SENA_TYPE6;
    default: return HM_EVENT_OTHER; // 9, and the types no kind names
    }
}

// The status decides first: on an error the notification is not looked at and may be null. The
// info is a local, so the receiver must copy what it keeps.
void CHmSENAClient::Callback(void* context, const HncSENANotification* notification, int status)
{
    auto* self = static_cast<CHmSENAClient*>(context);
    HM_SERVER_EVENT_INFO info;
    if (status != HNC_OK) {
        info.kind = status == HNC_SENA_STREAM_ENDED ? HM_EVENT_SENA_STATUS53 : HM_EVENT_SENA_OTHER_STATUS;
        info.value = u"";
    } else {
        if (!notification) return;
        info.kind = KindOfType(notification->type);
        info.value = notification->value ? notification->value : u"";
    }
    // Held during the call, and the mutex is not recursive, so the function must not call
    // SetCallback on this client.
    std::lock_guard guard(self->lock_);
    if (self->fn_) self->fn_(&info, self->context_);
}
