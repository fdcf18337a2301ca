#pragma once
// Bounded queue of copied messages between threads, oldest first. Deleting the
// queue wakes every thread blocked in it and waits until they have left.
#include "SKPlatform.h"

class SK_HIDDEN SKQueue {
public:
    // receive's answer when no message came.
    static constexpr int NO_MESSAGE = 0x7FFFFFFF;

    SKQueue(int maxMessages, int maxMessageLength);
    virtual ~SKQueue();
    SKQueue(const SKQueue&) = delete;
    SKQueue& operator=(const SKQueue&) = delete;

    virtual int send(const void* message, int length);
    // timeoutMs below 0 waits without limit, 0 polls, above 0 waits at most
    // that long for each wake-up. Answers the message's length, NO_MESSAGE,
    // or 0 when the queue was deleted while the caller waited.
    virtual int receive(void* buffer, int bufferSize, int timeoutMs);

protected:
    sk_msgq_t record = nullptr;
    int maxMessageLength;
};
