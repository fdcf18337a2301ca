#pragma once
// Value objects the producer hands its callers about the menus and the
// slide show. The producer owns them and refills them on each getter call;
// callers never delete them.
#include <cstdint>

#include "AuthorlyExport.h"
#include "Keelform/ILTextProperty.h"
#include "Utility/LRect.h"
#include "Utility/LString.h"

namespace Varnis {

// One menu group the user can choose: 0 top, 1 chapter, 2 to 4 the first
// to third still menu group.
class AUTHORLY_API ILMenuGroupInformation {
public:
    virtual int GetType() const = 0;

protected:
    virtual ~ILMenuGroupInformation() = default;
};

class AUTHORLY_API ILMenuGroupInformationSet {
public:
    virtual int GetCount() const = 0;
    // std::out_of_range at or past the count.
    virtual const ILMenuGroupInformation& GetAt(int index) const = 0;

protected:
    virtual ~ILMenuGroupInformationSet() = default;
};

// The rectangles of the active page's texts: its title first, then the
// button captions in button order.
class AUTHORLY_API ILMenuTextRectsListInformation {
public:
    virtual int GetCount() const = 0;
    // IllegalArgumentException "MenuTextRectsListInformation::GetTextRect"
    // outside 0 .. count - 1.
    virtual const LRect& GetTextRect(int index) const = 0;
    virtual ~ILMenuTextRectsListInformation() = default;
};

// A menu text's properties as the menu editor edits them; the setters only
// store.
class AUTHORLY_API ILTextPropertyInformation : public ILTextProperty {
public:
    virtual void SetSingleByteFontFace(const LString& face) = 0;
    virtual void SetMultiByteFontFace(const LString& face) = 0;
    virtual void SetFontSize(int size) = 0;
    // 0 left, 1 centre, 2 right.
    virtual void SetHorizontalAlign(int align) = 0;
    virtual void SetBold(bool on) = 0;
    virtual void SetItalic(bool on) = 0;
    virtual void SetEdge(bool on) = 0;
    virtual void SetShade(bool on) = 0;
    virtual void SetTextColor(std::uint32_t color) = 0;
    virtual void SetShadeColor(std::uint32_t color) = 0;
    virtual void SetEdgeColor(std::uint32_t color) = 0;
};

// An editable copy of the slide show's settings, written back in one step
// by the producer's ReflectSlideShowInformation.
class AUTHORLY_API ILSlideShowInformation {
public:
    ILSlideShowInformation() = default;
    // Copy nothing: the object stays bound to its show.
    ILSlideShowInformation(const ILSlideShowInformation&) { }
    ILSlideShowInformation& operator=(const ILSlideShowInformation&) { return *this; }

    // Milliseconds a slide; 0 when the slides follow the music.
    virtual int GetPlayTime() const = 0;
    virtual void SetPlayTime(int milliseconds) = 0;
    virtual bool IsUseBgm() const = 0;
    virtual void SetUseBgm(bool on) = 0;
    virtual const LString& GetBgmFile() const = 0;
    virtual void SetBgmFile(const LString& path) = 0;
    virtual int GetTransition() const = 0;
    virtual void SetTransition(int transition) = 0;

protected:
    virtual ~ILSlideShowInformation() = default;
};

} // namespace Varnis
