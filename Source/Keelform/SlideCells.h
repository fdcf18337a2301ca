#pragma once
// The slide show's cells and pieces of music (see ILSlideCell.h). Exported
// so that packages which read slide cells can build their own in tests.
// All times are unsigned milliseconds.
#include <cstdint>
#include <vector>

#include "ILSlideCell.h"
#include "KeelformExport.h"

namespace Varnis {

class KEELFORM_API SlideUnit : public ILSlideUnit {
public:
    // Segment 0 to duration.
    SlideUnit(const LFile& file, std::uint32_t duration);
    SlideUnit(const LFile& file, const LSegment& segment);
    SlideUnit(const SlideUnit& other);
    SlideUnit& operator=(const SlideUnit& other);
    ~SlideUnit() override;

    LFile& GetFile() override;
    LSegment& GetSegment() override;

    // Segment becomes 0 to duration.
    void SetDuration(std::uint32_t duration);
    std::uint32_t GetDuration() const;
    // Each keeps the other end; IllegalArgumentException
    // "LSegment::setupSegment" when out would lie before in.
    void SetInPoint(std::uint32_t in);
    void SetOutPoint(std::uint32_t out);

private:
    LFile m_file;
    LSegment m_segment;
};

// The music of one cell or slide: pieces of music files in play order, all
// of one audio format.
class KEELFORM_API SlideCellBgm {
public:
    explicit SlideCellBgm(std::int32_t audioFormat);
    SlideCellBgm(const SlideCellBgm& other); // deep copy
    SlideCellBgm& operator=(const SlideCellBgm&) = delete;
    ~SlideCellBgm();

    // Takes the unit; null is ignored.
    void AddBgm(SlideUnit* unit);
    // NoSuchElementException "SlideCellBgm::GetBgm" past the end.
    SlideUnit* GetBgm(std::uint32_t index) const;
    std::uint32_t GetBgmCount() const;
    std::int32_t GetAudioFormat() const;
    // Cuts the music at time (from its start) into first and second, both
    // new and owned by the caller; false, with both null, when the music
    // is not longer than time.
    bool Split(std::uint32_t time, SlideCellBgm*& first, SlideCellBgm*& second) const;

private:
    std::vector<SlideUnit*> m_units; // owned
    std::int32_t m_audioFormat;
};

class KEELFORM_API SlideCellWithOneCellOneVU : public ILSlideCellWithOneCellOneVU {
public:
    SlideCellWithOneCellOneVU(const LFile& file, std::uint32_t duration);
    SlideCellWithOneCellOneVU(const SlideCellWithOneCellOneVU&) = delete;
    SlideCellWithOneCellOneVU& operator=(const SlideCellWithOneCellOneVU&) = delete;
    ~SlideCellWithOneCellOneVU() override;

    ILSlideUnit* GetSlideUnit() override;
    std::uint32_t GetSlideBgmCount() override;
    ILSlideUnit* GetSlideBgm(std::int32_t index) override;
    std::int32_t GetAudioFormat() override;

    void SetDuration(std::uint32_t duration);
    std::uint32_t GetDuration() const;
    // Takes the music (null for none); the old music is deleted.
    void SetBgm(SlideCellBgm* music);
    const SlideCellBgm* GetBgm() const { return m_music; }

private:
    SlideUnit m_videoUnit;
    SlideCellBgm* m_music = nullptr; // owned
};

} // namespace Varnis
