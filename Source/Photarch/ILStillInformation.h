#pragma once
// One page of the still menu's chapter marks, as the still settings screen
// edits it: the stills of the page with their chapter flags, which reach the
// stills only when the page is applied.
#include "PhotarchExport.h"

class TImage;

namespace Varnis {

class PHOTARCH_API ILStillInformation {
public:
    virtual void SetChapter(bool chapter) = 0;
    virtual bool IsChapter() const = 0;
    // The still's thumbnail, owned by the still.
    virtual TImage* GetThumbnailImage() const = 0;

protected:
    ILStillInformation() = default;
    ILStillInformation(const ILStillInformation&) = default;
    ILStillInformation& operator=(const ILStillInformation&) = default;
    virtual ~ILStillInformation() = default;
};

class PHOTARCH_API ILStillInformationSet {
public:
    virtual int GetStillMenuButtonMax() const = 0;
    // std::out_of_range at or past the count.
    virtual ILStillInformation& GetAt(int index) = 0;
    virtual int GetCount() const = 0;

protected:
    ILStillInformationSet() = default;
    ILStillInformationSet(const ILStillInformationSet&) = default;
    ILStillInformationSet& operator=(const ILStillInformationSet&) = default;
    virtual ~ILStillInformationSet() = default;
};

} // namespace Varnis
