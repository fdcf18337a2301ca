/*
 * Copies results into a first-in, first-out queue, holding the object's own lock for each push and
 * pop.
 */
#include "QuickoraCommandResultQueue.h"

#include "Brevant/QuickoraResults.h"

namespace Varnis {

QuickoraCommandResultRecord MakeRecord(const LQuickoraCommandResult& result)
{
    // Filled by position, so this order must match the record's fields: value lands in progress
    // and taskIndex in taskNumber.
    return {result.code, result.errorCode, result.value, static_cast<std::int32_t>(result.taskCount),
            static_cast<std::int32_t>(result.taskIndex)};
}

void QuickoraCommandResultQueue::Push(const LQuickoraCommandResult& result)
{
    Push(MakeRecord(result));
}

void QuickoraCommandResultQueue::Push(const QuickoraCommandResultRecord& record)
{
    SKSynchronized hold(this);
    m_records.push_back(record);
}

bool QuickoraCommandResultQueue::Pop(QuickoraCommandResultRecord& out)
{
    SKSynchronized hold(this);
    if (m_records.empty()) return false;
    out = m_records.front();
    m_records.pop_front();
    return true;
}

} // namespace Varnis
