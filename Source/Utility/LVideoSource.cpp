/*
 * Describes a video file with its recording date, state, bilingual flag and optional in points,
 * and keeps such descriptions in an ordered list. A source owns its in points through a raw
 * pointer that stays null until SetInPoint adds the first one, so copying and assignment duplicate
 * the vector. The list in turn owns a separate copy of each source added to it.
 */
#include "LVideoSource.h"

#include <stdexcept>

namespace Varnis {

// ---- LVideoSource ----------------------------------------------------------

LVideoSource::LVideoSource() : m_file(), m_recordingDate(0), m_state(), m_bilingual(false), m_inPoints(nullptr)
{ }

LVideoSource::LVideoSource(const LFile& file, bool bilingual)
    : m_file(file), m_recordingDate(file.GetCreationTime()), m_state(), m_bilingual(bilingual), m_inPoints(nullptr)
{ }

LVideoSource::LVideoSource(const LFile& file, std::int64_t recordingDate, bool bilingual)
    : m_file(file), m_recordingDate(recordingDate), m_state(), m_bilingual(bilingual), m_inPoints(nullptr)
{ }

// The points are duplicated because both destructors delete their own vector; a shared pointer
// would be freed twice.
LVideoSource::LVideoSource(const LVideoSource& other)
    : m_file(other.m_file),
      m_recordingDate(other.m_recordingDate),
      m_state(other.m_state),
      m_bilingual(other.m_bilingual),
      m_inPoints(other.m_inPoints ? new std::vector<std::uint32_t>(*other.m_inPoints) : nullptr)
{ }

LVideoSource::~LVideoSource()
{
    delete m_inPoints;
}

LVideoSource& LVideoSource::operator=(const LVideoSource& other)
{
    if (this == &other) return *this;
    // The new vector is made before anything changes, so a failed allocation leaves this object as
    // it was.
    std::vector<std::uint32_t>* points = other.m_inPoints ? new std::vector<std::uint32_t>(*other.m_inPoints) : nullptr;
    m_file = other.m_file;
    m_recordingDate = other.m_recordingDate;
    m_bilingual = other.m_bilingual;
    m_state = other.m_state;
    delete m_inPoints;
    m_inPoints = points;
    return *this;
}

const LFile& LVideoSource::GetSourceFile() const
{
    return m_file;
}
std::int64_t LVideoSource::GetRecordingDate() const
{
    return m_recordingDate;
}
const LMpegState& LVideoSource::GetState() const
{
    return m_state;
}
bool LVideoSource::IsBilingual() const
{
    return m_bilingual;
}
void LVideoSource::SetBilingual(bool bilingual)
{
    m_bilingual = bilingual;
}
void LVideoSource::SetState(LMpegState state)
{
    m_state = state;
}

void LVideoSource::SetInPoint(std::uint32_t position)
{
    if (!m_inPoints) m_inPoints = new std::vector<std::uint32_t>();
    m_inPoints->push_back(position);
}

std::uint32_t LVideoSource::GetInPointCount() const
{
    return m_inPoints ? static_cast<std::uint32_t>(m_inPoints->size()) : 0;
}

std::uint32_t LVideoSource::GetInPoint(std::uint32_t index) const
{
    // No points and an index past the end both end in std::out_of_range, the second thrown by
    // at(). The list below reports a bad index with ArrayIndexOutOfBoundsException instead.
    if (!m_inPoints) throw std::out_of_range("LVideoSource::GetInPoint");
    return m_inPoints->at(index);
}

// ---- LVideoSourceList ------------------------------------------------------

LVideoSourceList::LVideoSourceList() = default;

LVideoSourceList::LVideoSourceList(const LVideoSourceList& other)
{
    for (std::uint32_t i = 0; i < other.GetCount(); ++i) AddVideoSource(other.GetVideoSource(i));
}

LVideoSourceList::~LVideoSourceList() = default;

void LVideoSourceList::AddVideoSource(const LVideoSource& source)
{
    m_sources.push_back(std::make_unique<LVideoSource>(source));
}

std::uint32_t LVideoSourceList::GetCount() const
{
    return static_cast<std::uint32_t>(m_sources.size());
}

// The reference stays valid while further sources are added, since each one has its own heap
// object; it ends when PopFront, Clear or Dispose removes that source.
const LVideoSource& LVideoSourceList::GetVideoSource(std::uint32_t index) const
{
    if (index >= GetCount()) throw ArrayIndexOutOfBoundsException("LVideoSourceList::GetVideoSource");
    return *m_sources[index];
}

void LVideoSourceList::Clear()
{
    m_sources.clear();
}

void LVideoSourceList::Dispose()
{
    // The files are marked before Clear, which destroys the sources that name them. Clear on its
    // own sets no such mark.
    for (const std::unique_ptr<LVideoSource>& s : m_sources) {
        LFile shared(s->GetSourceFile());
        shared.SetFileRemovedAfterDestroy(true);
    }
    Clear();
}

LVideoSource LVideoSourceList::PopFront()
{
    if (m_sources.empty()) throw NoSuchElementException("LVideoSourceList::PopFront");
    // Copied before the erase, which destroys the stored object. If the copy throws, the list is
    // unchanged.
    LVideoSource first(*m_sources.front());
    m_sources.erase(m_sources.begin());
    return first;
}

// Reaches only the sources in the list now; one added later keeps the state it came with.
void LVideoSourceList::SetState(LMpegState state)
{
    for (const std::unique_ptr<LVideoSource>& s : m_sources) s->SetState(state);
}

} // namespace Varnis
