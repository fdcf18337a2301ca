#pragma once
// The DVDML numbering of a disc object that navigation commands can target.
// References registered before the object is numbered are told its id when
// it is assigned.
#include "DvdmlId.h"
#include "KeelformExport.h"

namespace Varnis {

class ILCommandTag;
class ILButtonInformation;

class KEELFORM_API ILDvdmlTagMixin {
public:
    virtual void SetDvdmlId(DvdmlId id) = 0;
    virtual DvdmlId GetDvdmlId() const = 0;
    virtual void AddCommandTag(ILCommandTag* tag) = 0;
    // direction: 0 up, 1 down, 2 left, 3 right (the neighbour of a button).
    virtual void AddButtonInformation(ILButtonInformation* information, int direction) = 0;
    virtual void ClearCommandTags() = 0;

protected:
    virtual ~ILDvdmlTagMixin() = default;
};

} // namespace Varnis
