/*
 * Wraps the platform layer's message queue and translates its answers: a receive interrupted by
 * deletion returns quietly, while a send interrupted the same way ends in a failure report.
 */
#include "SKQueue.h"

#include <cerrno>

SKQueue::SKQueue(int maxMessages, int maxLength) : maxMessageLength(maxLength)
{
    if (maxMessages <= 0 || maxLength <= 0) SK_REPORT_INVALID("SKQueue::SKQueue: invalid args");
    if (int rc = sk_msgq_create(nullptr, maxMessages, maxMessageLength, &record))
        SK_REPORT_ERROR("SKQueue::SKQueue", rc);
}

SKQueue::~SKQueue()
{
    sk_msgq_destroy(record, nullptr);
}

int SKQueue::send(const void* message, int length)
{
    if (length <= 0 || length > maxMessageLength) SK_REPORT_INVALID("SKQueue::send: invalid length");
    int rc = sk_msgq_send(record, message, length);
    // Tested before the general check, which would otherwise report -1 as an error number.
    if (rc == -1) SK_REPORT_INVALID("SKQueue::send: deleted SKQueue");
    if (rc) SK_REPORT_ERROR("SKQueue::send", rc);
    return 0;
}

int SKQueue::receive(void* buffer, int bufferSize, int timeoutMs)
{
    int length = -1;
    int rc = sk_msgq_receive(record, buffer, bufferSize, &length, timeoutMs);
    // 0 cannot be mistaken for a message, since send refuses lengths below 1.
    if (rc == -1) return 0;
    if (rc == EMSGSIZE) SK_REPORT_INVALID("SKQueue::receive: buffer too small");
    if (rc) SK_REPORT_ERROR("SKQueue::receive", rc);
    // A length still negative after success means no message was taken.
    return length < 0 ? NO_MESSAGE : length;
}
