#pragma once
// The command results of the automatic-mode manager, handed from its event
// thread to the user-interface thread: the observer pushes a copy and posts
// one message, whose handler pops one record. No size limit; first in,
// first out. The capacity list is not queued (the owners keep the last
// result's list themselves).
#include <cstdint>
#include <deque>

#include "Pfsrc/SKSync.h"

class LQuickoraCommandResult;

namespace Varnis {

struct QuickoraCommandResultRecord {
    std::int32_t resultCode = 0;
    std::int32_t errorCode = 0;
    std::int32_t progress = 0;
    std::int32_t taskCount = 1;
    std::int32_t taskNumber = 1;
};

class QuickoraCommandResultQueue : public virtual SKSyncObject {
public:
    QuickoraCommandResultQueue() = default;
    virtual ~QuickoraCommandResultQueue() = default;
    QuickoraCommandResultQueue(const QuickoraCommandResultQueue&) = delete;
    QuickoraCommandResultQueue& operator=(const QuickoraCommandResultQueue&) = delete;

    void Push(const LQuickoraCommandResult& result);
    void Push(const QuickoraCommandResultRecord& record);
    // False (out untouched) when the queue is empty.
    bool Pop(QuickoraCommandResultRecord& out);

private:
    std::deque<QuickoraCommandResultRecord> m_records;
};

// The five values of a result.
QuickoraCommandResultRecord MakeRecord(const LQuickoraCommandResult& result);

} // namespace Varnis
