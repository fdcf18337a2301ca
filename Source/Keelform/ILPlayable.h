#pragma once
// Anything that plays as one sequence of source clips: a cut, a cut list,
// the list of selected cuts. A source is one movie's video, a span of one
// file; sources are numbered from 0 in play order across the sequence.
// File time is the position inside the source file; cut time runs through
// the sources of one cut without gaps; sequence time runs through all cuts.
// Times are milliseconds.
#include <cstdint>

#include "KeelformExport.h"
#include "Utility/LFile.h"
#include "Utility/LFrame.h"

namespace Varnis {

class KEELFORM_API ILPlayable {
public:
    virtual std::uint32_t GetSourceCount() = 0;
    // The current file of the source's video. ArrayIndexOutOfBoundsException
    // for a bad index, as for the segment, duration and bilingual queries.
    virtual const LFile& GetSourceFile(std::uint32_t source) = 0;
    // In and out points in file time.
    virtual void GetSourceSegment(std::uint32_t source, LSegment& segment) = 0;
    virtual std::uint32_t GetPlayTime() = 0;
    // False past the last source.
    virtual bool GetSourceSegmentInCut(std::uint32_t source, LSegment& segment) = 0;
    virtual bool GetSourceSegmentInSequence(std::uint32_t source, LSegment& segment) = 0;
    // -1 past the last source.
    virtual std::int32_t GetCutIndexOfSource(std::uint32_t source) = 0;
    virtual std::uint32_t GetSourceInCutDuration(std::uint32_t source) = 0;
    virtual bool IsSourceBilingual(std::uint32_t source) = 0;

protected:
    // Deleted through the implementing object's other bases.
    ~ILPlayable() = default;
};

} // namespace Varnis
