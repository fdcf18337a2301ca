#pragma once
// A source file handed from capture and import to the movie packages: the
// file, its recording date, its MPEG state, whether it carries bilingual
// audio and the positions at which its cut is to be split. LVideoSourceList
// owns its sources in insertion order.
#include <cstdint>
#include <memory>
#include <vector>

#include "Exceptions.h"
#include "LFile.h"
#include "LMpegState.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LVideoSource {
public:
    LVideoSource();
    // The recording date is the file's creation time.
    LVideoSource(const LFile& file, bool bilingual);
    LVideoSource(const LFile& file, std::int64_t recordingDate, bool bilingual);
    LVideoSource(const LVideoSource& other);
    ~LVideoSource();
    // Copies everything but lets the state only rise.
    LVideoSource& operator=(const LVideoSource& other);

    const LFile& GetSourceFile() const;
    // Seconds since 1970-01-01 UTC.
    std::int64_t GetRecordingDate() const;
    const LMpegState& GetState() const;
    bool IsBilingual() const;
    void SetBilingual(bool bilingual);
    // The state only rises.
    void SetState(LMpegState state);

    // Appends a position (never replaces one).
    void SetInPoint(std::uint32_t position);
    std::uint32_t GetInPointCount() const;
    // std::out_of_range for an index at or past the count.
    std::uint32_t GetInPoint(std::uint32_t index) const;

private:
    LFile m_file;
    std::int64_t m_recordingDate;
    LMpegState m_state;
    bool m_bilingual;
    std::vector<std::uint32_t>* m_inPoints; // made by the first SetInPoint
};

class UTILITY_API LVideoSourceList {
public:
    LVideoSourceList();
    LVideoSourceList(const LVideoSourceList& other);
    ~LVideoSourceList();
    LVideoSourceList& operator=(const LVideoSourceList&) = delete;

    void AddVideoSource(const LVideoSource& source);
    std::uint32_t GetCount() const;
    // ArrayIndexOutOfBoundsException "LVideoSourceList::GetVideoSource".
    const LVideoSource& GetVideoSource(std::uint32_t index) const;
    void Clear();
    // Flags every source's file to be deleted when its last holder goes,
    // then empties the list (the list's own holds go with it).
    void Dispose();
    // NoSuchElementException "LVideoSourceList::PopFront" when empty.
    LVideoSource PopFront();
    // Raises every source's state to at least state.
    void SetState(LMpegState state);

private:
    std::vector<std::unique_ptr<LVideoSource>> m_sources;
};

} // namespace Varnis
