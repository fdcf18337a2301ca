/*
 * Gives the command result and the status record their copying and destruction out of line, so
 * that these functions are compiled once, in this module. The command result copies its fields by
 * hand; the status record leaves that to the defaults.
 */
#include "QuickoraResults.h"

LQuickoraCommandResult::LQuickoraCommandResult() = default;

LQuickoraCommandResult::LQuickoraCommandResult(const LQuickoraCommandResult& other)
    : Varnis::LCommandResult(other),
      code(other.code),
      errorCode(other.errorCode),
      value(other.value),
      taskCount(other.taskCount),
      taskIndex(other.taskIndex)
{
    capacityList = other.capacityList;
}

LQuickoraCommandResult& LQuickoraCommandResult::operator=(const LQuickoraCommandResult& other)
{
    // Assigning a record to itself changes nothing and skips the list copy.
    if (this == &other) return *this;
    code = other.code;
    errorCode = other.errorCode;
    value = other.value;
    taskCount = other.taskCount;
    taskIndex = other.taskIndex;
    capacityList = other.capacityList;
    return *this;
}

LQuickoraCommandResult::~LQuickoraCommandResult() = default;

namespace Quickora {

LQuickoraStatus::LQuickoraStatus() = default;
LQuickoraStatus::LQuickoraStatus(const LQuickoraStatus& other) = default;
LQuickoraStatus& LQuickoraStatus::operator=(const LQuickoraStatus& other) = default;
LQuickoraStatus::~LQuickoraStatus() = default;

} // namespace Quickora
