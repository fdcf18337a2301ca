#pragma once
// The edit-mode conversion's events and states, and what its translate and
// preview states ask of the top stage that owns them (StageEditModeConversion,
// ConversionManager.h): the states reach it through this interface, not
// through the top stage's own header.
#include <cstdint>

#include "StageBase.h"
#include "TranslateEventHandler.h"
#include "Utility/LString.h"

namespace Quickora {

// The edit mode's own events.
enum ConversionEventId : std::int32_t {
    CONVERSION_ABORT = 10000,
    CONVERSION_ABORTED = 10001,
    CONVERSION_FAILED = 10099,
    CONVERSION_START_PREVIEW = 10100,
    CONVERSION_START_WRITE = 10101,
    CONVERSION_CONTENTS_DONE = 10200,
    CONVERSION_SOURCES_DONE = 10300, // also: the preview disc is built
    CONVERSION_STILLS_DONE = 10301,
    CONVERSION_SLIDE_SHOW_DONE = 10302,
    CONVERSION_MENUS_DONE = 10303,
    CONVERSION_DVDML_DONE = 10304,
    CONVERSION_PREVIEWER_CLOSED = 10400,
    CONVERSION_IMAGE_BUILT = 10500,
};

// The edit mode's states.
enum ConversionStateId : std::int32_t {
    CONVERSION_MENU_EDIT = 1000,
    CONVERSION_WAIT_FOR_CONTENTS = 2000,
    CONVERSION_COMMON_TRANSLATE = 3000,
    CONVERSION_TRANSLATE_FOR_PREVIEW = 4000,
    CONVERSION_PREVIEW = 5000,
    CONVERSION_TRANSLATE_FOR_WRITE = 6000,
};

// Whether the stage is dispatching the edit mode's abort request.
inline bool IsAbortRequest(const LStage& stage)
{
    return stage.GetCurrentEvent() != nullptr && stage.GetCurrentEvent()->id == CONVERSION_ABORT;
}

class ConversionTopStage {
public:
    virtual TranslateEventHandler& Translate() = 0;
    virtual bool IsPreview() const = 0;
    // The DVDML document of the run: released (and deleted), or replaced by
    // a new one on a path (an empty path stores nothing).
    virtual void ReleaseDvdmlFile() = 0;
    virtual void StoreDvdmlFile(const Varnis::LString& path) = 0;
    // 5000's previewer thread: the one before is joined (it has ended) first.
    virtual bool StartPreviewWait() = 0;

protected:
    virtual ~ConversionTopStage() = default;
};

} // namespace Quickora
