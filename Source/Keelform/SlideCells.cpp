/*
 * Holds a slide's one video unit beside optional music, a list of units that SlideCellBgm owns
 * through raw pointers. Ownership moves inward: a unit handed to AddBgm belongs to the music, and
 * music handed to SetBgm belongs to the cell. Split builds two new music objects around a point in
 * time, leaves the original as it was and gives both halves to the caller.
 */
#include "SlideCells.h"

#include <memory>

#include "Utility/Exceptions.h"

namespace Varnis {

ILSlideUnit::~ILSlideUnit() = default;
ILSlideCellWithOneCellOneVU::~ILSlideCellWithOneCellOneVU() = default;
ILSlideCell::~ILSlideCell() = default;

// ---- SlideUnit ---------------------------------------------------------------

SlideUnit::SlideUnit(const LFile& file, std::uint32_t duration) : m_file(file), m_segment(0, duration)
{ }

SlideUnit::SlideUnit(const LFile& file, const LSegment& segment) : m_file(file), m_segment(segment)
{ }

SlideUnit::SlideUnit(const SlideUnit& other) = default;

SlideUnit& SlideUnit::operator=(const SlideUnit& other) = default;

SlideUnit::~SlideUnit() = default;

LFile& SlideUnit::GetFile()
{
    return m_file;
}

LSegment& SlideUnit::GetSegment()
{
    return m_segment;
}

void SlideUnit::SetDuration(std::uint32_t duration)
{
    // Puts the in point back to 0, so one set earlier is lost.
    m_segment.SetSegment(0, duration);
}

std::uint32_t SlideUnit::GetDuration() const
{
    return m_segment.GetOutPoint() - m_segment.GetInPoint();
}

void SlideUnit::SetInPoint(std::uint32_t in)
{
    m_segment.SetSegment(in, m_segment.GetOutPoint());
}

void SlideUnit::SetOutPoint(std::uint32_t out)
{
    m_segment.SetSegment(m_segment.GetInPoint(), out);
}

// ---- SlideCellBgm ------------------------------------------------------------

SlideCellBgm::SlideCellBgm(std::int32_t audioFormat) : m_audioFormat(audioFormat)
{ }

SlideCellBgm::SlideCellBgm(const SlideCellBgm& other) : m_audioFormat(other.m_audioFormat)
{
    // With the room reserved, push_back need not allocate, so a new unit cannot leak between its
    // creation and its entry in the list.
    m_units.reserve(other.m_units.size());
    try {
        for (const SlideUnit* unit : other.m_units) m_units.push_back(new SlideUnit(*unit));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the units copied
        // so far are freed here.
        for (SlideUnit* unit : m_units) delete unit;
        throw;
    }
}

SlideCellBgm::~SlideCellBgm()
{
    for (auto it = m_units.rbegin(); it != m_units.rend(); ++it) delete *it;
}

void SlideCellBgm::AddBgm(SlideUnit* unit)
{
    if (!unit) return;
    // Holds the unit while push_back may throw, so the caller has given it up even on failure.
    std::unique_ptr<SlideUnit> owned(unit);
    m_units.push_back(unit);
    owned.release();
}

SlideUnit* SlideCellBgm::GetBgm(std::uint32_t index) const
{
    if (index >= m_units.size()) throw NoSuchElementException("SlideCellBgm::GetBgm");
    return m_units[index];
}

std::uint32_t SlideCellBgm::GetBgmCount() const
{
    return static_cast<std::uint32_t>(m_units.size());
}

std::int32_t SlideCellBgm::GetAudioFormat() const
{
    return m_audioFormat;
}

bool SlideCellBgm::Split(std::uint32_t time, SlideCellBgm*& first, SlideCellBgm*& second) const
{
    first = nullptr;
    second = nullptr;
    std::unique_ptr<SlideCellBgm> head;
    std::unique_ptr<SlideCellBgm> tail;
    try {
        head = std::make_unique<SlideCellBgm>(m_audioFormat);
        // A deep copy, so trimming and dropping units in the tail leaves this object's own units
        // alone.
        tail = std::make_unique<SlideCellBgm>(*this);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::uint32_t sum = 0;
    for (const SlideUnit* unit : m_units) {
        auto* copy = new SlideUnit(*unit);
        head->AddBgm(copy);
        sum += unit->GetDuration();
        // Units of 0 to 10 and 0 to 20 split at 15: the first is passed with sum 10, the second
        // brings it to 30, and the cut is 20 + 15 - 30 = 5. The head gets 0 to 10 and 0 to 5, the
        // tail 5 to 20.
        if (time < sum) {
            // The cut lies inside this unit: both halves keep their part.
            const std::uint32_t cut = copy->GetSegment().GetOutPoint() + time - sum;
            copy->SetOutPoint(cut);
            tail->m_units.front()->SetInPoint(cut);
            first = head.release();
            second = tail.release();
            return true;
        }
        // This unit lies wholly in the head; dropping its copy keeps the tail's front in step with
        // the loop's next unit.
        delete tail->m_units.front();
        tail->m_units.erase(tail->m_units.begin());
    }
    // Reached for a time at or past the total length and for empty music; both results stay null
    // and the halves are freed.
    return false;
}

// ---- SlideCellWithOneCellOneVU -----------------------------------------------

SlideCellWithOneCellOneVU::SlideCellWithOneCellOneVU(const LFile& file, std::uint32_t duration)
    : m_videoUnit(file, duration)
{ }

SlideCellWithOneCellOneVU::~SlideCellWithOneCellOneVU()
{
    delete m_music;
}

ILSlideUnit* SlideCellWithOneCellOneVU::GetSlideUnit()
{
    return &m_videoUnit;
}

std::uint32_t SlideCellWithOneCellOneVU::GetSlideBgmCount()
{
    // Without music the count is 0, whereas GetSlideBgm and GetAudioFormat throw.
    return m_music ? m_music->GetBgmCount() : 0;
}

ILSlideUnit* SlideCellWithOneCellOneVU::GetSlideBgm(std::int32_t index)
{
    if (!m_music) throw IllegalStateException("SlideCell::GetSlideBgm");
    if (index < 0) throw NoSuchElementException("SlideCellBgm::GetBgm");
    return m_music->GetBgm(static_cast<std::uint32_t>(index));
}

std::int32_t SlideCellWithOneCellOneVU::GetAudioFormat()
{
    if (!m_music) throw IllegalStateException("SlideCell::GetAudioFormat");
    return m_music->GetAudioFormat();
}

void SlideCellWithOneCellOneVU::SetDuration(std::uint32_t duration)
{
    m_videoUnit.SetDuration(duration);
}

std::uint32_t SlideCellWithOneCellOneVU::GetDuration() const
{
    return m_videoUnit.GetDuration();
}

void SlideCellWithOneCellOneVU::SetBgm(SlideCellBgm* music)
{
    // Setting the same music again must not delete it; null removes the music.
    if (music == m_music) return;
    delete m_music;
    m_music = music;
}

} // namespace Varnis
