/*
 * Turns the show's stills into slides, places the slides on a time line and lays the music under
 * them. CreateSlideCells fills a container with adapters; a strategy then sets the slides' start
 * points and the last end point through the PhotoSlideShow. TimeLineBgmCreator cuts the music for
 * the stretch between an adapter's start and end, so those points must be set before AssignTo is
 * called. When a transition movie is attached, the adapter divides its time and its music between
 * picture cell and transition cell.
 */
#include "SlideShowParts.h"

#include <memory>
#include <new>
#include <stdexcept>

#include "Convertible.h"
#include "GlyphAudio.h"
#include "GlyphPicture.h"
#include "ILGlyphStill.h"
#include "PhotoSlideShow.h"
#include "SlideTransitionMovie.h"
#include "StillGlyphs.h"
#include "Fadeling/ILFadelingManager.h"
#include "Utility/Exceptions.h"
#include "Utility/LDebug.h"

namespace Varnis {

namespace {

const char* const SUBSCRIPT = "invalid vector<T> subscript";

} // namespace

// ---- SlideCellAdapter --------------------------------------------------------

SlideCellAdapter::SlideCellAdapter(const LFile& picture, const LFile& next, const LFile& mpeg, std::uint32_t duration)
    : m_pictureCell(mpeg, duration), m_picture(picture), m_next(next)
{ }

SlideCellAdapter::~SlideCellAdapter()
{
    delete m_music;
    delete m_transitionCell;
}

void SlideCellAdapter::SetStartPoint(std::uint32_t start)
{
    m_start = start;
    if (m_start < m_end) SetSlideDuration(m_end - m_start);
}

bool SlideCellAdapter::SetEndPoint(std::uint32_t end)
{
    // Summed in 64 bits so that a start near the top of the 32-bit range cannot wrap and let a bad
    // end through. With start 5000 and a 2000 ms transition the smallest end accepted is 7001,
    // which leaves the picture cell 1 ms.
    const std::uint64_t transition = m_transitionCell ? m_transitionCell->GetDuration() : 0;
    if (std::uint64_t{end} < std::uint64_t{m_start} + 1 + transition) return false;
    m_end = end;
    SetSlideDuration(m_end - m_start);
    return true;
}

bool SlideCellAdapter::SetSlideDuration(std::uint32_t duration)
{
    if (m_transitionCell) {
        const std::uint32_t transition = m_transitionCell->GetDuration();
        if (duration < transition) return false;
        m_pictureCell.SetDuration(duration - transition);
    } else {
        m_pictureCell.SetDuration(duration);
    }
    return true;
}

void SlideCellAdapter::AttachTransitionMovie(const LFile& movie)
{
    // An earlier transition cell must give its time back first, or the picture cell would be
    // shortened twice. A new 3000 ms adapter with a 2000 ms transition ends up with 1000 ms of
    // picture.
    RemoveTransitionCell();
    const auto length = static_cast<std::uint32_t>(m_transition ? m_transition->GetDuration() : 0.0);
    m_transitionCell = new SlideCellWithOneCellOneVU(movie, length);
    // The new transition cell has no music yet, so the whole music is shared out again. This has
    // to follow the assignment of m_transitionCell, which SetBgm looks at to decide on splitting.
    if (m_music) SetBgm(new SlideCellBgm(*m_music));
    m_pictureCell.SetDuration(m_pictureCell.GetDuration() - length);
}

void SlideCellAdapter::RemoveTransitionCell()
{
    if (!m_transitionCell) return;
    m_pictureCell.SetDuration(m_pictureCell.GetDuration() + m_transitionCell->GetDuration());
    delete m_transitionCell;
    m_transitionCell = nullptr;
}

void SlideCellAdapter::SetBgm(SlideCellBgm* music)
{
    if (music != m_music) {
        delete m_music;
        m_music = music;
    }
    if (!m_music) return;
    // The cut lies where the picture cell ends: for a slide from 0 to 5000 with a 2000 ms
    // transition, the first 3000 ms go to the picture cell and the rest to the transition cell.
    // When the music is no longer than that, Split makes nothing and the cells keep what they had.
    // m_music stays whole, so it can be divided again when a movie is attached later.
    if (HasNextPicture() && m_transitionCell) {
        SlideCellBgm* first = nullptr;
        SlideCellBgm* second = nullptr;
        if (m_music->Split(m_end - m_start - m_transitionCell->GetDuration(), first, second)) {
            m_pictureCell.SetBgm(first);
            m_transitionCell->SetBgm(second);
        }
    } else {
        m_pictureCell.SetBgm(new SlideCellBgm(*m_music));
    }
}

bool SlideCellAdapter::IsSame(const SlideCellAdapter& other) const
{
    // An exception counts as no match, which costs no more than making the movie anew.
    try {
        if (!m_transition || !other.m_transition) return false;
        if (m_transition->GetNumber() != other.m_transition->GetNumber()) return false;
        if (m_transition->GetDuration() != other.m_transition->GetDuration()) return false;
        if (m_picture.IsNullFile() || m_next.IsNullFile()) return false;
        if (other.m_picture.IsNullFile() || other.m_next.IsNullFile()) return false;
        // Names alone: a still's converted picture gets a new folder-free
        // name each time it is converted again.
        return m_picture.GetFileName() == other.m_picture.GetFileName() &&
            m_next.GetFileName() == other.m_next.GetFileName();
    } catch (...) {
        return false;
    }
}

// ---- SlideCellAdapterContainer -----------------------------------------------

SlideCellAdapterContainer::~SlideCellAdapterContainer()
{
    DeleteAll();
}

void SlideCellAdapterContainer::AddFront(SlideCellAdapter* adapter)
{
    std::unique_ptr<SlideCellAdapter> owned(adapter);
    m_adapters.insert(m_adapters.begin(), adapter);
    owned.release();
}

void SlideCellAdapterContainer::DeleteAll()
{
    for (SlideCellAdapter* adapter : m_adapters) delete adapter;
    m_adapters.clear();
}

SlideCellAdapterContainer* SlideCellAdapterContainer::DetachAll()
{
    // Without memory for the new container this one keeps its adapters. The swap moves no adapter,
    // so pointers to them stay valid.
    auto* other = new (std::nothrow) SlideCellAdapterContainer;
    if (!other) return nullptr;
    other->m_adapters.swap(m_adapters);
    return other;
}

SlideCellAdapter* SlideCellAdapterContainer::GetAt(std::uint32_t index) const
{
    if (index >= m_adapters.size()) throw std::out_of_range(SUBSCRIPT);
    return m_adapters[index];
}

std::uint32_t SlideCellAdapterContainer::GetCellCount() const
{
    std::uint32_t count = 0;
    for (const SlideCellAdapter* adapter : m_adapters) count += adapter->HasNextPicture() ? 2 : 1;
    return count;
}

SlideCellWithOneCellOneVU* SlideCellAdapterContainer::GetCellAt(std::uint32_t index) const
{
    // Index 3 is slide 1's transition cell, index 4 slide 2's picture cell. An odd index yields
    // null until that slide's movie is attached.
    SlideCellAdapter* adapter = GetAt(index / 2);
    return index % 2 == 0 ? adapter->GetPictureCell() : adapter->GetTransitionCell();
}

SlideCellAdapter* SlideCellAdapterContainer::FindSame(const SlideCellAdapter& adapter) const
{
    for (SlideCellAdapter* candidate : m_adapters)
        if (candidate->IsSame(adapter)) return candidate;
    return nullptr;
}

// ---- SlideShowBgm ------------------------------------------------------------

SlideShowBgm::~SlideShowBgm()
{
    for (GlyphBgm* music : m_music) delete music;
}

void SlideShowBgm::Add(GlyphBgm* music)
{
    if (!music) return;
    std::unique_ptr<GlyphBgm> owned(music);
    m_music.push_back(music);
    owned.release();
    m_duration += music->GetDuration();
}

GlyphBgm* SlideShowBgm::GetBgm(std::uint32_t index) const
{
    if (index >= m_music.size()) throw NoSuchElementException("SlideShowBgm::GetBgm");
    return m_music[index];
}

bool SlideShowBgm::Contains(const LFile& file) const
{
    for (const GlyphBgm* music : m_music)
        if (music->GetFile() == file) return true;
    return false;
}

std::uint32_t SlideShowBgm::GetBgmDurationTime(std::uint32_t first, std::uint32_t last) const
{
    if (first > last || last >= m_music.size()) throw IllegalArgumentException("SlideShowBgm::GetBgmDurationTime");
    std::uint32_t sum = 0;
    for (std::uint32_t i = first; i <= last; ++i) sum += m_music[i]->GetDuration();
    return sum;
}

std::int32_t SlideShowBgm::GetAudioFormat() const
{
    if (m_music.empty()) return 0;
    ILGlyphAudio* audio = m_music.front()->GetAudio();
    return audio ? audio->GetAudioFormat() : 0;
}

void SlideShowBgm::Clear()
{
    if (!m_music.empty()) {
        // The wait has to come between the abort and the deletes, or a conversion still winding
        // down could use a deleted glyph.
        m_music.front()->AbortConverting();
        Convertible::WaitForConversion();
    }
    for (GlyphBgm* music : m_music) delete music;
    m_music.clear();
    m_duration = 0;
}

void SlideShowBgm::Prepare(LAudioFormat kind)
{
    try {
        // One entry of another kind, or without audio, is enough to have the whole list converted;
        // an empty list converts nothing.
        bool converted = true;
        for (GlyphBgm* music : m_music) {
            ILGlyphAudio* audio = music->GetAudio();
            if (!audio || audio->GetAudioFormat() != kind) converted = false;
        }
        if (!converted) {
            for (GlyphBgm* music : m_music)
                if (GlyphAudio* audio = music->GetGlyphAudio()) audio->Convert(kind, true);
        }
    } catch (const std::exception& e) {
        // The slide show goes on without the music that failed; the log
        // says why it is silent.
        LFILE_LOG(u"SlideShowBgm::Prepare: converting the music failed: %hs\n", e.what());
    } catch (...) {
        LFILE_LOG(u"SlideShowBgm::Prepare: converting the music failed\n");
    }
    // Outside the try block, so conversions already queued are waited for even when a later
    // Convert threw.
    WaitForConversion();
}

void SlideShowBgm::WaitForConversion()
{
    try {
        if (!m_music.empty() && m_music.front()->GetAudio()) Convertible::WaitForConversion();
    } catch (const std::exception& e) {
        LFILE_LOG(u"SlideShowBgm::WaitForConversion: the music's conversion failed: %hs\n", e.what());
    } catch (...) {
        LFILE_LOG(u"SlideShowBgm::WaitForConversion: the music's conversion failed\n");
    }
}

// ---- TimeLineBgmCreator ------------------------------------------------------

TimeLineBgmCreator::TimeLineBgmCreator(const SlideShowBgm& music) : m_music(music), m_duration(music.GetDuration())
{ }

std::uint32_t TimeLineBgmCreator::calculateTimeLinePoint(std::uint32_t point) const
{
    if (m_duration == 0) throw IllegalArgumentException("TimeLineBgmCreator::calculateTimeLinePoint");
    return point >= m_duration ? point % m_duration : point;
}

std::uint32_t TimeLineBgmCreator::getTimeLinePointBgmIndex(std::uint32_t point) const
{
    const std::uint32_t count = m_music.GetCount();
    if (count == 0 || point > m_duration)
        throw IllegalArgumentException("TimeLineBgmCreator::getTimeLinePointBgmIndex");
    // Finds the first entry that ends after the point, so a boundary belongs to the later file:
    // with files of 10000 and 20000 ms, 9999 gives 0 and 10000 gives 1. A point equal to the full
    // duration passes the check above but finds no entry and throws below.
    for (std::uint32_t i = 0; i < count; ++i)
        if (m_music.GetBgmDurationTime(0, i) > point) return i;
    throw IllegalArgumentException("TimeLineBgmCreator::getTimeLinePointBgmIndex");
}

SlideCellBgm* TimeLineBgmCreator::createSlideCellBgm(std::uint32_t start, std::uint32_t end) const
{
    if (m_duration == 0 || start >= end) return nullptr;
    std::uint32_t remaining = end - start;
    std::uint32_t point = start;
    std::unique_ptr<SlideCellBgm> result;
    try {
        result = std::make_unique<SlideCellBgm>(m_music.GetAudioFormat());
        // Each round adds one unit, from the point to the end of its file or of the stretch. For
        // files of 10000 and 20000 ms and a stretch from 25000 to 35000, the first round takes the
        // second file from 15000 to its end, 5000 ms. The point becomes 30000, folds to 0, and the
        // second round takes the first file from 0 to 5000.
        while (remaining > 0) {
            point = calculateTimeLinePoint(point);
            const std::uint32_t index = getTimeLinePointBgmIndex(point);
            ILGlyphAudio* audio = m_music.GetBgm(index)->GetAudio();
            if (!audio) throw NullPointerException("TimeLineBgmCreator::createSlideCellBgm");
            auto unit = std::make_unique<SlideUnit>(audio->GetFile(), audio->GetSegment());
            const std::uint32_t offset = index > 0 ? m_music.GetBgmDurationTime(0, index - 1) : 0;
            unit->SetInPoint(point - offset);
            const std::uint32_t length = unit->GetDuration();
            if (remaining < length) {
                unit->SetOutPoint(point - offset + remaining);
                result->AddBgm(unit.release());
                break;
            }
            result->AddBgm(unit.release());
            remaining -= length;
            point += length;
        }
    } catch (...) {
        return nullptr;
    }
    return result.release();
}

void TimeLineBgmCreator::AssignTo(SlideCellAdapter& adapter) const
{
    if (SlideCellBgm* music = createSlideCellBgm(adapter.GetStartPoint(), adapter.GetEndPoint())) adapter.SetBgm(music);
}

// ---- SlideTransitionSetting --------------------------------------------------

bool SlideTransitionSetting::CreateSlideCells(SlideCellAdapterContainer& cells, GlyphStillList& stills,
                                              SlideTransitionMovieGenerator& generator)
{
    const std::uint32_t count = stills.GetChildCount();
    if (count == 0) return false;
    m_transition = generator.GetTransition(m_number);
    if (!m_transition) return false;
    // Set before any adapter is made, because the adapters share this one object and read its
    // duration in IsSame and AttachTransitionMovie.
    m_transition->SetDuration(static_cast<double>(m_duration));

    LFile next; // the following still's converted picture
    // Going backwards, each still already knows its follower's picture. A still without a picture
    // gets no adapter and clears next: if the middle one of three has none, two adapters result
    // and the first has no next picture, so no movie is made for it.
    for (std::uint32_t i = count; i-- > 0;) {
        GlyphStill* still = stills.GetStillObjectAt(i);
        if (!still) {
            next = LFile();
            continue;
        }
        still->WaitForConversion();
        GlyphPicture* picture = still->GetContentPictureGlyph();
        if (!picture) {
            next = LFile();
            continue;
        }
        LFile mpeg;
        if (auto* photo = dynamic_cast<ILGlyphStill*>(still)) mpeg = photo->GetMpegFile();
        const LFile pictureFile = picture->GetFile();
        // 3000 ms is a starting length, longer than the default 2000 ms transition that may be
        // taken from it; placing the slide replaces it.
        auto adapter = std::make_unique<SlideCellAdapter>(pictureFile, next, mpeg, 3000);
        adapter->SetTransition(m_transition);
        cells.AddFront(adapter.release());
        next = pictureFile;
    }
    return true;
}

// ---- The strategies ----------------------------------------------------------

CalculateSlideShowTime::~CalculateSlideShowTime() = default;

bool CalculateSlideShowTime::Calculate(PhotoSlideShow&, std::uint32_t)
{
    return true;
}

std::uint32_t CalculateSlideShowTime::GetTotalTime(std::uint32_t, std::uint32_t) const
{
    return 0;
}

bool CalculateFromPlayTime::Calculate(PhotoSlideShow& show, std::uint32_t)
{
    const std::uint32_t count = show.GetSlideCount();
    if (m_playTime == 0 || count == 0) return false;
    for (std::uint32_t i = 0; i < count; ++i)
        if (!show.SetSlideStartPoint(i, i * m_playTime)) return false;
    return show.SetSlideEndPoint(count - 1, count * m_playTime);
}

std::uint32_t CalculateFromPlayTime::GetTotalTime(std::uint32_t count, std::uint32_t) const
{
    return count * m_playTime;
}

bool CalculateFromBGM::Calculate(PhotoSlideShow& show, std::uint32_t musicDuration)
{
    m_duration = musicDuration;
    const std::uint32_t count = show.GetSlideCount();
    if (m_duration == 0 || count == 0) return false;
    const std::uint32_t total = GetTotalTime(count, show.GetTotalTransitionTime());
    // Multiplying before dividing keeps rounding errors from adding up: 10000 ms over three slides
    // gives starts of 0, 3333 and 6666 and an end at 10000.
    for (std::uint32_t i = 0; i < count; ++i)
        if (!show.SetSlideStartPoint(i, total * i / count)) return false;
    return show.SetSlideEndPoint(count - 1, total);
}

std::uint32_t CalculateFromBGM::GetTotalTime(std::uint32_t count, std::uint32_t transitionTime) const
{
    if (m_duration == 0) return 0;
    const std::uint32_t longest = count * MAX_SLIDE + transitionTime;
    // Whole plays of the music, enough for MIN_SLIDE a slide.
    const std::uint32_t plays = (count * MIN_SLIDE - 1) / m_duration + 1;
    // Three slides need 9000 ms: music of 4000 ms plays 8999 / 4000 + 1 = 3 times, 12000 ms. The -
    // 1 keeps an exact fit from adding a play, so 3000 ms of music plays three times, not four.
    const std::uint32_t repeated = plays * m_duration;
    // The cap matters for long music: one slide with no transition time over 600000 ms of music
    // gets 494999 ms.
    return longest < repeated ? longest : repeated;
}

} // namespace Varnis
