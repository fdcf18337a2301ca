#include "PhotoSlideShow.h"

#include <memory>
#include <new>

#include "GlyphAudio.h"
#include "GlyphFactory.h"
#include "ILDvdStructManager.h"
#include "ILGlyphCutList.h"
#include "ILGlyphVisitor.h"
#include "Utility/Exceptions.h"
#include "Utility/LRegistry.h"

namespace Varnis {

namespace {

const char* const GENERATE = "GlyphSlideShow::GenerateSlideShow";

} // namespace

const char16_t* const PhotoSlideShow::SETTINGS_KEY = u"Tervane\\Discaro\\1.3\\SlideShow";
const char16_t* const PhotoSlideShow::BGM_FILE_PATH = u"BgmFilePath";

PhotoSlideShow::PhotoSlideShow(ILDvdStructManager& owner)
    : m_neutral(new (std::nothrow) CalculateSlideShowTime),
      m_byPlayTime(new (std::nothrow) CalculateFromPlayTime),
      m_byBgm(new (std::nothrow) CalculateFromBGM),
      m_owner(owner),
      m_generationObservable(std::make_unique<SlideTransitionMovieGeneratorObservable>())
{
    m_calculation = m_byPlayTime.get();
}

PhotoSlideShow::~PhotoSlideShow()
{
    m_generationAdapter.Abort();
    m_generationAdapter.WaitForEnd();
    m_cells.DeleteAll();
    m_generationObservable->deleteObservers();
    try {
        m_bgm.Clear();
    } catch (...) { }
}

void PhotoSlideShow::Initialize()
{
    if (!m_neutral || !m_byPlayTime || !m_byBgm) throw OutOfMemoryException("GlyphSlideShow::GlyphSlideShow");
    m_byPlayTime->SetPlayTime(5000);
    m_calculation = m_byPlayTime.get();
    SetTransition(SlideTransitionSetting::DEFAULT_NUMBER);
    m_useBgm = true;
    loadDefaultBgm();
    // The defaults go through the editing setters; they are no user's edit,
    // and a project that merely exists must not ask to be saved.
    GlyphComposite::ClearModified();
}

void PhotoSlideShow::loadDefaultBgm()
{
    // No music set is the usual case, met on every emptying of the model:
    // it is answered without an exception, which costs more than the read.
    try {
        LString path;
        if (LRegistry::Read(LString(SETTINGS_KEY), LString(BGM_FILE_PATH), path)) {
            SetBgm(LFile(path));
            return;
        }
    } catch (...) { }
    SetUseBgm(false);
}

void PhotoSlideShow::Reset()
{
    m_generationAdapter.Abort();
    m_generationAdapter.WaitForEnd();
    Initialize();
    m_cells.DeleteAll();
    GlyphComposite::ClearModified();
}

void PhotoSlideShow::Accept(ILGlyphVisitor& visitor)
{
    visitor.VisitSlideShow(this);
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) GetChildGlyph(i)->Accept(visitor);
    visitor.LeaveSlideShow(this);
}

void PhotoSlideShow::SetTransition(std::int32_t number)
{
    if (number != m_transition.GetNumber()) SetModified(true);
    m_transition.SetNumber(number);
}

std::int32_t PhotoSlideShow::GetTransition()
{
    return m_transition.GetNumber();
}

void PhotoSlideShow::SetPlayTime(std::int32_t milliseconds)
{
    const auto playTime = static_cast<std::uint32_t>(milliseconds);
    if (playTime != m_byPlayTime->GetPlayTime()) SetModified(true);
    m_byPlayTime->SetPlayTime(playTime);
}

std::uint32_t PhotoSlideShow::GetPlayTime()
{
    return m_byPlayTime->GetPlayTime();
}

void PhotoSlideShow::SetBgm(const LFile& file)
{
    if (m_bgm.Contains(file)) return;
    // Asked for in AC-3; GenerateSlideShow converts to the disc's form.
    GlyphBgm* music = CreateGlyphBgm(file, AUDIO_FORMAT_AC3);
    if (!music) throw IllegalArgumentException("GlyphSlideShow::SetBgm");
    m_bgm.Clear();
    m_bgm.Add(music);
    m_byBgm->SetDuration(m_bgm.GetDuration());
    SetModified(true);
}

const LFile& PhotoSlideShow::GetBgmFile(std::uint32_t index)
{
    if (index >= m_bgm.GetCount()) throw NoSuchElementException("GlyphSlideShow::GetBgmFile");
    return m_bgm.GetBgm(index)->GetFile();
}

std::uint32_t PhotoSlideShow::GetBgmCount()
{
    return m_bgm.GetCount();
}

void PhotoSlideShow::ClearBgm()
{
    m_bgm.Clear();
    m_calculation = m_neutral.get();
}

void PhotoSlideShow::SetCalculateFromBgm()
{
    m_calculation = m_byBgm.get();
    SetModified(true);
}

void PhotoSlideShow::SetCalculateFromPlayTime()
{
    m_calculation = m_byPlayTime.get();
    SetModified(true);
}

std::int32_t PhotoSlideShow::GetCalculateMode()
{
    return m_calculation->GetMode();
}

bool PhotoSlideShow::IsUseBgm()
{
    return m_useBgm;
}

void PhotoSlideShow::SetUseBgm(bool use)
{
    if (use != m_useBgm) SetModified(true);
    m_useBgm = use;
}

bool PhotoSlideShow::WillPlayBgm()
{
    return m_useBgm && m_bgm.GetCount() > 0;
}

LAudioFormat PhotoSlideShow::musicFormat()
{
    // A title set declares its audio stream from its first cell: music in
    // AC-3 beside PCM movies would play on a PCM stream.
    if (!m_owner.WillCreateMovieTitle()) return AUDIO_FORMAT_AC3;
    ILGlyphCutList* storyBoard = m_owner.GetStoryBoard();
    if (!storyBoard) return AUDIO_FORMAT_AC3;
    return storyBoard->GetMovieFormat().compressedAudio == 1 ? AUDIO_FORMAT_AC3 : AUDIO_FORMAT_PCM;
}

void PhotoSlideShow::GenerateSlideShow(ILGlyphStillList& stills)
{
    // A thread still walking the last generation's slides would be left
    // with a container that is taken from under it.
    m_generationAdapter.WaitForEnd();
    std::unique_ptr<SlideCellAdapterContainer> previous(m_cells.DetachAll());
    if (!previous) throw IllegalStateException(GENERATE);
    try {
        auto& list = dynamic_cast<GlyphStillList&>(stills);
        // The picture cell gives the transition movie its time: a slide
        // not longer than the movie would leave it none.
        if (m_calculation == m_byPlayTime.get() &&
            m_byPlayTime->GetPlayTime() <= static_cast<std::uint32_t>(m_transition.GetDuration()))
            throw IllegalStateException(GENERATE);
        if (!m_transition.CreateSlideCells(m_cells, list, m_generator)) throw IllegalStateException(GENERATE);
        m_bgm.Prepare(musicFormat());
        if (!m_calculation->Calculate(*this, m_bgm.GetDuration())) throw IllegalStateException(GENERATE);
        if (m_useBgm) {
            const TimeLineBgmCreator creator(m_bgm);
            for (std::uint32_t i = 0; i < m_cells.GetCount(); ++i) creator.AssignTo(*m_cells.GetAt(i));
        }
        const SIZE frame = list.GetContentAspectRatio();
        m_generator.SetFrames25(frame.cy != 480);
        m_generator.SetLines576(frame.cy != 480);
        m_generator.SetWide(list.GetContentAspect() != 0);
        m_generationAdapter.Start(m_cells, previous.get(), m_generator, m_generationObservable.get());
        previous.release(); // the thread's now
    } catch (...) {
        // previous, if still here, goes with this scope: nothing can reach
        // those slides any more.
        throw IllegalStateException(GENERATE);
    }
}

bool PhotoSlideShow::AbortGenerateSlideShow()
{
    m_generationAdapter.Abort();
    return true;
}

void PhotoSlideShow::AddObserver(SKObserver* observer)
{
    m_generationObservable->addObserver(observer);
}

// The generation thread reports on its own; an observer taken off may be
// deleted right after, so the removal waits for a report still under way.
void PhotoSlideShow::RemoveObserver(SKObserver* observer)
{
    m_generationObservable->deleteObserverAndWait(observer);
}

std::uint32_t PhotoSlideShow::GetSlideCount()
{
    return m_cells.GetCount();
}

std::uint32_t PhotoSlideShow::GetSlideCellCount()
{
    return m_cells.GetCellCount();
}

ILSlideCell* PhotoSlideShow::GetSlideCell()
{
    throw NoSuchElementException("GlyphSlideShow::GetSlideCell");
}

ILSlideCellWithOneCellOneVU* PhotoSlideShow::GetSlideCellAt(std::uint32_t index)
{
    return m_cells.GetCellAt(index);
}

bool PhotoSlideShow::IsModified()
{
    return GlyphComposite::IsModified();
}

bool PhotoSlideShow::IsModified() const
{
    return GlyphComposite::IsModified();
}

void PhotoSlideShow::ClearModified()
{
    GlyphComposite::ClearModified();
}

std::uint32_t PhotoSlideShow::GetTotalPlayTime()
{
    ILGlyphStillList* stills = m_owner.GetGlyphStillList();
    if (!stills) return 0;
    return m_calculation->GetTotalTime(stills->GetChildCount(), GetTotalTransitionTime());
}

std::uint32_t PhotoSlideShow::GetTotalTransitionTime()
{
    ILGlyphStillList* stills = m_owner.GetGlyphStillList();
    if (!stills) return 0;
    const std::uint32_t count = stills->GetChildCount();
    if (count < 2) return 0;
    return (count - 1) * static_cast<std::uint32_t>(m_transition.GetDuration());
}

SlideShowMovieFormat& PhotoSlideShow::GetMovieFormat()
{
    return m_movieFormat;
}

bool PhotoSlideShow::SetSlideStartPoint(std::uint32_t index, std::uint32_t ms)
{
    if (index >= m_cells.GetCount()) throw ArrayIndexOutOfBoundsException("GlyphSlideShow::SetSlideStartPoint");
    bool set = true;
    if (index > 0) set = m_cells.GetAt(index - 1)->SetEndPoint(ms);
    if (set) m_cells.GetAt(index)->SetStartPoint(ms);
    SetModified(true);
    return set;
}

bool PhotoSlideShow::SetSlideEndPoint(std::uint32_t index, std::uint32_t ms)
{
    if (index >= m_cells.GetCount()) throw ArrayIndexOutOfBoundsException("GlyphSlideShow::SetSlideEndPoint");
    SetModified(true);
    return m_cells.GetAt(index)->SetEndPoint(ms);
}

} // namespace Varnis
