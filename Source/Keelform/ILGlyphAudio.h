#pragma once
// One clip of a source audio stream: a range of milliseconds of the source
// and the kind of the file that stands for it now.
#include <cstdint>

#include "ILGlyphMaterial.h"
#include "Utility/LFrame.h"
#include "VarnisKit/LQltUtility.h"

namespace Varnis {

class KEELFORM_API ILGlyphAudio : public virtual ILGlyphMaterial {
public:
    virtual LSegment& GetSegment() = 0;
    virtual std::uint32_t GetInPoint() = 0;
    virtual std::uint32_t GetOutPoint() = 0;
    virtual std::uint32_t GetDuration() = 0;
    virtual LAudioFormat GetAudioFormat() = 0;
    virtual std::uint32_t GetSamplingRate() = 0; // Hz

protected:
    ~ILGlyphAudio() override = default;
};

} // namespace Varnis
