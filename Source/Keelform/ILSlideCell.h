#pragma once
// The cells of a generated slide show as the disc description reads them.
// Each slide plays as a picture cell (the still's MPEG still picture) and,
// when a following slide exists and its transition movie has been made, a
// transition cell (that movie). Each cell carries the background music that
// sounds during it as a list of pieces cut from the music files.
#include <cstdint>

#include "KeelformExport.h"
#include "Utility/LFile.h"
#include "Utility/LFrame.h"

namespace Varnis {

// A stretch of one file: the file and its in and out points in ms.
class KEELFORM_API ILSlideUnit {
public:
    virtual LFile& GetFile() = 0;
    virtual LSegment& GetSegment() = 0;

protected:
    virtual ~ILSlideUnit();
};

// One cell with one video unit.
class KEELFORM_API ILSlideCellWithOneCellOneVU {
public:
    // The cell's video: the still picture or the transition movie.
    virtual ILSlideUnit* GetSlideUnit() = 0;
    // Pieces of music of the cell, 0 without music.
    virtual std::uint32_t GetSlideBgmCount() = 0;
    // NoSuchElementException "SlideCellBgm::GetBgm" past the end,
    // IllegalStateException "SlideCell::GetSlideBgm" without music.
    virtual ILSlideUnit* GetSlideBgm(std::int32_t index) = 0;
    // The music's audio format code (7 linear PCM, 8 AC-3);
    // IllegalStateException "SlideCell::GetAudioFormat" without music.
    virtual std::int32_t GetAudioFormat() = 0;

protected:
    virtual ~ILSlideCellWithOneCellOneVU();
};

// A cell of several video units. No slide show hands one out
// (ILGlyphSlideShow::GetSlideCell always throws); kept for callers written
// against it.
class KEELFORM_API ILSlideCell {
public:
    virtual std::uint32_t GetSlideUnitCount() = 0;
    virtual ILSlideUnit* GetSlideUnit(std::int32_t index) = 0;
    virtual std::uint32_t GetSlideBgmCount() = 0;
    virtual ILSlideUnit* GetSlideBgm(std::int32_t index) = 0;
    virtual std::int32_t GetAudioFormat() = 0;

protected:
    virtual ~ILSlideCell();
};

} // namespace Varnis
