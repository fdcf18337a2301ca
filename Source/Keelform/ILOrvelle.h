#pragma once
// One recording of the TV recorder, as the recorder-capsule package hands it
// to the model: its stream file, its recording value and its scenes. The
// cut manager cuts such a recording into one cut per scene.
#include <cstdint>

#include "KeelformExport.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

namespace Varnis {

class KEELFORM_API ILScene {
public:
    virtual LString GetTitle() = 0;
    // Milliseconds from the start of the recording.
    virtual std::uint32_t GetStartTime() = 0;
    virtual ~ILScene() = default;
};

class KEELFORM_API ILOrvelle {
public:
    // 0 when the recording reports none.
    virtual std::uint32_t GetNumberOfScenes() = 0;
    // index below the scene count; the scene stays the recording's.
    virtual ILScene* GetScene(std::uint32_t index) = 0;
    virtual LFile GetFile() = 0;
    // Used as the recording date of the cuts (seconds since 1970 UTC).
    virtual std::uint32_t GetValue() = 0;
    virtual bool IsBilingual() = 0;
    // The recording needs MPEG regulation.
    virtual bool IsRegulationRequired() = 0;
    virtual ~ILOrvelle() = default;
};

} // namespace Varnis
