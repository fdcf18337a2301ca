#pragma once
// What the write and capture states ask of the automatic mode's top stage
// (StageVarnis, AutomaticStage.h), which owns them: the states reach it
// through this interface, not through the top stage's own header. The edit
// mode's top stage is not one, and there the write state's requests do
// nothing.
#include <cstdint>

#include "Utility/LString.h"

namespace Quickora {

// The top stage's states.
enum AutomaticStateId : std::int32_t {
    AUTOMATIC_NOT_READY = 1,
    AUTOMATIC_CAPTURE = 2,
    AUTOMATIC_TRANSLATE = 3,
    AUTOMATIC_WRITE = 4,
    AUTOMATIC_COLLABORATION_END = 5,
};

class AutomaticTopStage {
public:
    // A reply with code 0 to the tray program.
    virtual void ReplyToCamcorder() = 0;
    // The status record to the observers again.
    virtual void ResendStatus() = 0;
    // The tray program's command 4: the end record (2000 ms), then an abort.
    virtual void EndForCamcorder() = 0;
    // The disc state last reported is forgotten, so the next report goes out.
    virtual void ResetDiscState() = 0;
    // The title of the disc being made.
    virtual void SetTitle(const Varnis::LString& title) = 0;

protected:
    virtual ~AutomaticTopStage() = default;
};

} // namespace Quickora
