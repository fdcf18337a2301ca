#pragma once
// A text style of a menu theme, as the theme package hands it to a menu text
// to restyle it. The theme package implements it; the model only reads it.
#include <cstdint>

#include "KeelformExport.h"

namespace Varnis {

class KEELFORM_API ILTextProperty {
public:
    virtual ~ILTextProperty() = default;
    // Zero-terminated UTF-16 face names; never null.
    virtual const char16_t* GetSingleByteFontFace() const = 0;
    virtual const char16_t* GetMultiByteFontFace() const = 0;
    virtual int GetFontSize() const = 0;
    virtual bool IsBold() const = 0;
    virtual bool IsItalic() const = 0;
    virtual bool IsEdge() const = 0;
    virtual bool IsShade() const = 0;
    // Colours are 0x00BBGGRR.
    virtual std::uint32_t GetTextColor() const = 0;
    virtual std::uint32_t GetShadeColor() const = 0;
    virtual std::uint32_t GetEdgeColor() const = 0;
    // 0 left, 1 centre, 2 right.
    virtual int GetHorizontalAlign() const = 0;
};

} // namespace Varnis
