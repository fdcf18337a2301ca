#pragma once
// What the automatic-mode and conversion managers hand their observers: a
// command result for each reported event and the status record. Both are
// exported with out-of-line destructors, so that observers in other modules
// tell them apart by a checked cast of the Varnis::LCommandResult* they
// receive. The manager reuses its record for the next notification: an
// observer copies what it needs before it returns.
#include <cstdint>

#include "BrevantExport.h"
#include "Utility/LCommandResult.h"
#include "Utility/LHardDiskCapacityList.h"

class BREVANT_API LQuickoraCommandResult : public Varnis::LCommandResult {
public:
    LQuickoraCommandResult();
    LQuickoraCommandResult(const LQuickoraCommandResult& other);
    LQuickoraCommandResult& operator=(const LQuickoraCommandResult& other);
    ~LQuickoraCommandResult() override;

    std::int32_t code = 0; // what happened
    std::int32_t errorCode = 0;
    std::int32_t value = 0; // a progress value, a count or 0
    std::uint32_t taskCount = 1;
    std::uint32_t taskIndex = 1; // from 1
    // The disk shortages of the last capture event that reported them.
    Varnis::LHardDiskCapacityList capacityList;
};

namespace Quickora {

class BREVANT_API LQuickoraStatus : public Varnis::LCommandResult {
public:
    LQuickoraStatus();
    LQuickoraStatus(const LQuickoraStatus& other);
    LQuickoraStatus& operator=(const LQuickoraStatus& other);
    ~LQuickoraStatus() override;

    // Written by the write stage.
    bool writerAvailable = false;
    bool driveFound = false;
    std::int32_t discState = 0; // the writer's drive status plus one, 1 to 5
    // Written by the capture stage.
    bool camcorderConnected = false;
    std::int32_t cassetteState = 0;
    bool playbackMode = false;
    bool recording = false;
};

} // namespace Quickora
