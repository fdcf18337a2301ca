#pragma once
// A snapshot of the story board's cuts for the super-chapter settings: per
// cut its chapter flag and in-point (which reach the cut only when the set
// is applied), its duration and thumbnails at chosen positions.
#include <cstdint>

#include "CutlaneExport.h"

class TImage;

namespace Varnis {

class CUTLANE_API ILCutInformation {
public:
    virtual bool IsChapter() const = 0;
    virtual void SetChapter(bool chapter) = 0;
    // The most cuts the cut's list holds (99); 0 when the cut is in none.
    virtual std::uint32_t GetMaxCutCount() const = 0;
    virtual std::uint32_t GetDuration() const = 0; // ms
    virtual std::int32_t GetInPoint() const = 0; // ms
    virtual void SetInPoint(std::int32_t position) = 0;
    // The picture at the position in the cut, kept until another position
    // is asked for; owned by the information. Null past the cut's end.
    virtual TImage* GetThumbnail(std::int32_t positionMs) = 0;

protected:
    ILCutInformation() = default;
    ILCutInformation(const ILCutInformation&) = default;
    ILCutInformation& operator=(const ILCutInformation&) = default;
    virtual ~ILCutInformation() = default;
};

class CUTLANE_API ILCutInformationSet {
public:
    virtual std::int32_t GetChaptersPerSuperChapter() const = 0;
    // std::out_of_range at or past the count.
    virtual ILCutInformation& GetAt(std::uint32_t index) = 0;
    virtual std::uint32_t GetCount() const = 0;

protected:
    ILCutInformationSet() = default;
    ILCutInformationSet(const ILCutInformationSet&) = default;
    ILCutInformationSet& operator=(const ILCutInformationSet&) = default;
    virtual ~ILCutInformationSet() = default;
};

} // namespace Varnis
