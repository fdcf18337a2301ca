#pragma once
// The background music of a menu, slide show or intro movie. Without a
// loaded audio the getters answer 0 (or null) and the setters do nothing.
#include <cstdint>

#include "ILGlyph.h"

namespace Varnis {

class KEELFORM_API ILGlyphBgm : public virtual ILGlyph {
public:
    virtual std::uint32_t GetInPoint() = 0;
    virtual std::uint32_t GetOutPoint() = 0;
    virtual std::uint32_t GetDuration() = 0;
    virtual void SetInPoint(std::uint32_t time) = 0;
    virtual void SetOutPoint(std::uint32_t time) = 0;
    virtual ILGlyphAudio* GetAudio() = 0;

protected:
    ~ILGlyphBgm() override = default;
};

} // namespace Varnis
