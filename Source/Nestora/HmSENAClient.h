#pragma once
// One streaming-event subscription of a content object: the layer's SENA
// reader, and the function its notifications are handed to (the server's
// queue). The lock keeps the function steady while an event is delivered.
#include "HmTypes.h"

#include <memory>
#include <mutex>

class HncSENA;
struct HncSENANotification;

using HmSENADeliverFunc = void (*)(HM_SERVER_EVENT_INFO* info, void* context);

class NESTORA_API CHmSENAClient {
public:
    CHmSENAClient();
    ~CHmSENAClient();
    CHmSENAClient(const CHmSENAClient&) = delete;
    CHmSENAClient& operator=(const CHmSENAClient&) = delete;

    int SetCallback(HmSENADeliverFunc fn, void* context);
    // 0 and the subscription id; 1 (and no reader kept) on failure.
    int Subscribe(const char16_t* url, HmWString* sid);
    int Unsubscribe();

    // The event kind of a notification of this type (status 0).
    static int KindOfType(int type);

private:
    static void Callback(void* context, const HncSENANotification* notification, int status);

    std::unique_ptr<HncSENA> sena_;
    std::mutex lock_;
    HmSENADeliverFunc fn_ = nullptr;
    void* context_ = nullptr;
};
