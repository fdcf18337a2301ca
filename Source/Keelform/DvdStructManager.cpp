#include "DvdStructManager.h"

#include <new>
#include <vector>

#include "Convertible.h"
#include "Utility/Exceptions.h"
#include "GlyphButton.h"
#include "GlyphCut.h"
#include "GlyphCutList.h"
#include "GlyphDvd.h"
#include "GlyphEffectText.h"
#include "GlyphFactory.h"
#include "GlyphPicture.h"
#include "GlyphVideo.h"
#include "ILGlyphMenuGroup.h"
#include "ILGlyphVisitor.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LFile.h"
#include "Utility/LMpegState.h"
#include "Utility/LUnique.h"
#include "Utility/LVideoSource.h"
#include "MaterialStocker.h"
#include "ModelHold.h"
#include "Pfsrc/SKSync.h"
#include "StillGlyphs.h"
#include "TextPropertyRecord.h"

namespace Varnis {

namespace {

const char* const CONSTRUCTION_FAILURE = "DvdStructManager::DvdStructManager";

} // namespace

class DvdStructManager::TestVisitor : public ILGlyphVisitor {
public:
    TestVisitor(int format, int bitRate) : m_format(format), m_bitRate(bitRate) { }

    void VisitVideo(ILGlyphVideo* video) override
    {
        const LVideoFormat format = video->GetVideoFormat();
        if (format == VIDEO_FORMAT_MPEG1 || format == VIDEO_FORMAT_MPEG2_PS) return;
        if (auto* glyph = dynamic_cast<GlyphVideo*>(video))
            glyph->Convert(static_cast<LVideoFormat>(m_format), static_cast<std::uint32_t>(m_bitRate), false);
    }

private:
    int m_format;
    int m_bitRate;
};

DvdStructManager::Observable::~Observable() = default;

void DvdStructManager::Observable::notifyObservers(void* argument)
{
    // As the safe list does it: marking is cleared and the snapshot taken
    // under the monitor, and the delivery gives up the caller's holds, so
    // observers may be added and removed from other threads meanwhile.
    std::vector<SKObserver*> snapshot;
    {
        SKSynchronized hold(this);
        if (!SKObservable::hasChanged()) return;
        snapshot = observers;
        SKObservable::clearChanged();
    }
    SKSynchronized release(this, true);
    for (SKObserver* observer : snapshot) {
        if (observer->isSafe()) {
            static_cast<SKSafeObserver*>(observer)->safeUpdate(this, argument);
        } else {
            observer->update(this, argument);
        }
    }
}

DvdStructManager::DvdStructManager() : m_discRoot(new (std::nothrow) GlyphDvd), m_cutManager(*this)
{
    if (!m_discRoot) throw OutOfMemoryException(CONSTRUCTION_FAILURE);
    // The factory answers null for every failure of the media package.
    m_stillList.reset(CreateGlyphStillList(*this));
    if (!m_stillList) throw OutOfMemoryException(CONSTRUCTION_FAILURE);
    m_slideShow.reset(CreateGlyphSlideShow(*this));
    if (!m_slideShow) throw OutOfMemoryException(CONSTRUCTION_FAILURE);
    m_slideShow->Initialize();
    // The story board's rate is set before the queue knows this manager:
    // nothing may fail once the queue holds a pointer to it.
    applyMovieQuality(QUALITY_HIGH);

    Convertible::CreateManager();
    Convertible::AddCutObserver(this);
}

DvdStructManager::~DvdStructManager()
{
    try {
        Convertible::RemoveCutObserver(this);
    } catch (const NullPointerException&) {
        // No queue: nothing reports to us.
    }
    AbortConversions();
    // No task runs any more, so no report is on its way to the observers
    // when the model goes.
    Convertible::DeleteManager();
    m_slideShow.reset();
    m_stillList.reset();
    m_discRoot.reset();
}

// ---- Relay ------------------------------------------------------------------

void DvdStructManager::update(SKObservable*, void* argument)
{
    NotifyObservers(argument);
}

void DvdStructManager::NotifyObservers(void* argument)
{
    // Marking and the snapshot of the list are one step under the list's
    // monitor; the delivery itself gives the monitor up, so observers of
    // several reporting threads are called side by side and may add or
    // remove observers meanwhile.
    SKSynchronized hold(&m_observable);
    m_observable.setChanged();
    m_observable.notifyObservers(argument);
}

void RelayToDvdStructObservers(ILDvdStructManager& manager, void* argument)
{
    if (auto* own = dynamic_cast<DvdStructManager*>(&manager)) own->NotifyObservers(argument);
}

void DvdStructManager::AddObserver(SKObserver* observer)
{
    m_observable.addObserver(observer);
}

void DvdStructManager::RemoveObserver(SKObserver* observer)
{
    m_observable.deleteObserver(observer);
}

// ---- Whole project ------------------------------------------------------------

void DvdStructManager::Clear()
{
    // The waits for the queue stay outside the model's hold; the cut
    // manager holds it for its own lists. The pictures of what goes are
    // read by nobody again, so their deletions need not hold the emptying
    // up.
    LFile::DeferredRemovals discarded;
    // The stills' conversions wind down while the menus are taken out; the
    // stills and the menus go to the still list's thread, which deletes
    // each still once its conversion has stopped, so that the emptying
    // waits for none and deletes no menu (after the open's report, when a
    // project is being opened).
    m_stillList->StopConversions();
    AbortConversions();
    std::vector<Glyph*> menus;
    {
        ModelHold model(this);
        menus = m_discRoot->TakeMenuGroupCategories();
    }
    m_stillList->HandOverAllChildren();
    m_stillList->HandOver(std::move(menus));
    m_slideShow->Reset();
    AbortConversions();
    m_cutManager.Clear();
    ClearModified();
    resetFlags();
}

void DvdStructManager::Release()
{
    delete this;
}

void DvdStructManager::resetFlags()
{
    m_shouldCreateMovieTitle = true;
    m_shouldCreateSlideShow = true;
    m_shouldCreateStillTitle = true;
    m_shouldCopyOriginalImage = false;
    m_shouldUsePhotoContent = false;
    m_modified = false;
    m_movieQuality = QUALITY_HIGH;
    applyMovieQuality(QUALITY_HIGH);
}

ILGlyph* DvdStructManager::SetTextProperty(ILGlyphEffectText* text, const TextPropertyRecord* record)
{
    auto* glyph = dynamic_cast<GlyphEffectText*>(text);
    if (!glyph || !record) return nullptr;
    ModelHold model(this);
    ApplyTextPropertyRecord(glyph, *record);
    return glyph;
}

ILGlyphDvd* DvdStructManager::GetGlyphDvd()
{
    return m_discRoot.get();
}

ILGlyphStillList* DvdStructManager::GetGlyphStillList()
{
    return m_stillList.get();
}

ILGlyphSlideShow* DvdStructManager::GetGlyphSlideShow()
{
    return m_slideShow.get();
}

ILGlyphButton* DvdStructManager::SetButtonThumbnail(ILGlyphButton* button, ILGlyphPicture* picture)
{
    auto* ownButton = dynamic_cast<GlyphButton*>(button);
    auto* ownPicture = dynamic_cast<GlyphPicture*>(picture);
    if (!ownButton || !ownPicture) return nullptr;
    ModelHold model(this);
    ownButton->SetThumbnail(ownPicture);
    return ownButton;
}

ILGlyph* DvdStructManager::SelectGlyphAt(ILGlyph* glyph, const POINT& point)
{
    auto* own = dynamic_cast<Glyph*>(glyph);
    return own ? own->SelectAt(point) : nullptr;
}

bool DvdStructManager::ReservedQuery(void*)
{
    return false;
}

// ---- Cuts ----------------------------------------------------------------------
// Each creation hands the cut manager the disc's TV system and menu aspect
// as they are at this call.

int DvdStructManager::CreateCutsFromOrvelle(ILOrvelle& capsule, LErrorFileList& errors)
{
    return m_cutManager.CreateCutsFromOrvelle(capsule, errors, m_discRoot->GetSystemInformation(),
                                              m_discRoot->GetMenuAspectMode(), LMpegState::GetDefaultMpegState());
}

ILGlyphCut* DvdStructManager::CreateCut(const LVideoSource& source, LErrorFileList& errors)
{
    return m_cutManager.CreateCut(source, errors, m_discRoot->GetSystemInformation(), m_discRoot->GetMenuAspectMode(),
                                  LMpegState::GetDefaultMpegState());
}

ILGlyphCut* DvdStructManager::CreateCutWithForciblyRegulate(const LVideoSource& source, LErrorFileList& errors)
{
    return m_cutManager.CreateCut(source, errors, m_discRoot->GetSystemInformation(), m_discRoot->GetMenuAspectMode(),
                                  LMpegState(LMpegState::REGULATION_REQUIRED));
}

ILGlyphCut* DvdStructManager::CreateCutWithConverting(const LVideoSource& source, LErrorFileList& errors)
{
    return m_cutManager.CreateCutWithConverting(source, errors, m_discRoot->GetSystemInformation(),
                                                m_discRoot->GetMenuAspectMode(), LMpegState::GetDefaultMpegState());
}

bool DvdStructManager::CreateCutsWithSuperChapter(const LVideoSourceList& sources, LErrorFileList& errors)
{
    return m_cutManager.CreateCutsWithSuperChapter(sources, errors, m_discRoot->GetSystemInformation(),
                                                   m_discRoot->GetMenuAspectMode(), LMpegState::GetDefaultMpegState());
}

bool DvdStructManager::CreateCutsWithoutDuplicateCheck(const LVideoSourceList& sources, LErrorFileList& errors)
{
    return m_cutManager.CreateCutsWithoutDuplicateCheck(sources, errors, m_discRoot->GetSystemInformation(),
                                                        m_discRoot->GetMenuAspectMode(),
                                                        LMpegState::GetDefaultMpegState());
}

bool DvdStructManager::RemoveCut()
{
    return m_cutManager.RemoveCut();
}

bool DvdStructManager::RestoreCut()
{
    return m_cutManager.RestoreCut();
}

ILGlyphCutList* DvdStructManager::GetStoryBoard()
{
    return &m_cutManager.GetStoryBoard();
}

ILPlayable* DvdStructManager::GetPlayingCutList()
{
    return m_cutManager.GetStoryBoard().GetPlayingCutList();
}

ILGlyphCutList* DvdStructManager::GetMovieTrash()
{
    return &m_cutManager.GetMovieTrash();
}

bool DvdStructManager::MoveSelectedCutsTo(std::uint32_t index)
{
    return m_cutManager.MoveSelectedCutsTo(index);
}

int DvdStructManager::CombineCut(std::uint32_t first, std::uint32_t second)
{
    return m_cutManager.CombineCut(first, second);
}

int DvdStructManager::DivideCut(std::uint32_t index, std::uint32_t position)
{
    return m_cutManager.DivideCut(index, position);
}

bool DvdStructManager::SetSuperChapterTitle(ILGlyphCut* cut, const LString& title)
{
    auto* own = dynamic_cast<GlyphCut*>(cut);
    return own && own->SetCaptionTitle(title);
}

void DvdStructManager::RearrangeSuperChapters()
{
    m_cutManager.ApplySuperChapterStrategy(m_cutManager.GetStoryBoard());
    m_modified = true;
}

void DvdStructManager::ApplyMpegModeToCuts()
{
    m_cutManager.ApplyMpegModeToCuts();
}

int DvdStructManager::GetStoryBoardVideoFormat()
{
    return m_cutManager.GetStoryBoard().GetVideoFormat();
}

// ---- Project flags --------------------------------------------------------------

std::uint32_t DvdStructManager::stillCount() const
{
    return m_stillList ? m_stillList->GetChildCount() : 0;
}

void DvdStructManager::setFlag(bool& flag, bool on)
{
    if (flag != on) m_modified = true;
    flag = on;
}

bool DvdStructManager::WillCreateMovieTitle()
{
    return m_shouldCreateMovieTitle && m_cutManager.GetStoryBoard().GetChildCount() > 0;
}

bool DvdStructManager::WillCreateSlideShow()
{
    return m_shouldCreateSlideShow && m_shouldUsePhotoContent && stillCount() > 0;
}

bool DvdStructManager::WillCreateStillTitle()
{
    return m_shouldCreateStillTitle && m_shouldUsePhotoContent && stillCount() > 0;
}

bool DvdStructManager::IsEmpty()
{
    return m_cutManager.IsEmpty() && !WillCreateSlideShow() && !WillCreateStillTitle();
}

void DvdStructManager::UpdateMpegMode()
{
    if (m_cutManager.HasMpeg1Movie()) {
        m_cutManager.SetMpeg1Mode();
        // An MPEG-1 disc has no photo content; following the story board is
        // not an edit of the user's.
        m_shouldUsePhotoContent = false;
    } else {
        m_cutManager.SetMpeg2Mode();
    }
}

void DvdStructManager::UpdateStartGlyph()
{
    m_discRoot->SetStartGlyph(m_discRoot->GetTopMenuGroup());
    if (m_discRoot->IsTopMenuStart()) return;
    if (WillCreateMovieTitle()) m_discRoot->SetStartGlyph(&m_cutManager.GetStoryBoard());
}

void DvdStructManager::SetShouldCreateMovieTitle(bool on)
{
    setFlag(m_shouldCreateMovieTitle, on);
    if (!on) {
        // Without a movie title the project keeps no cuts at all.
        AbortConversions();
        m_cutManager.Clear();
        return;
    }
    if (m_shouldUsePhotoContent && stillCount() > 0) m_cutManager.SetMpeg2Mode();
}

void DvdStructManager::SetShouldCreateSlideShow(bool on)
{
    setFlag(m_shouldCreateSlideShow, on);
}

void DvdStructManager::SetShouldCreateStillTitle(bool on)
{
    setFlag(m_shouldCreateStillTitle, on);
}

void DvdStructManager::SetShouldCopyOriginalImage(bool on)
{
    setFlag(m_shouldCopyOriginalImage, on);
}

bool DvdStructManager::ShouldCreateMovieTitle()
{
    return m_shouldCreateMovieTitle;
}

bool DvdStructManager::ShouldCreateSlideShow()
{
    return m_shouldCreateSlideShow;
}

bool DvdStructManager::ShouldCreateStillTitle()
{
    return m_shouldCreateStillTitle;
}

bool DvdStructManager::ShouldCopyOriginalImage()
{
    return m_shouldCopyOriginalImage;
}

bool DvdStructManager::SetShouldUsePhotoContent(bool on)
{
    // Photo content needs an MPEG-2 disc.
    if (m_cutManager.IsMpeg1Mode()) return true;
    setFlag(m_shouldUsePhotoContent, on);
    if (on && stillCount() > 0) {
        m_cutManager.SetMpeg2Mode();
        return true;
    }
    return false;
}

bool DvdStructManager::ShouldUsePhotoContent()
{
    return m_shouldUsePhotoContent;
}

void DvdStructManager::SetMovieQuality(int quality)
{
    if (quality == m_movieQuality) return;
    m_movieQuality = quality;
    m_modified = true;
    applyMovieQuality(quality);
}

void DvdStructManager::applyMovieQuality(int quality)
{
    LUnique* settings = LUnique::GetInstance();
    std::uint32_t bitRate = 0;
    switch (quality) {
    case QUALITY_HIGH: bitRate = settings->GetDvdBitrateHighQuality(); break;
    case QUALITY_NORMAL: bitRate = settings->GetDvdBitrateNormalQuality(); break;
    case QUALITY_LONG_TIME: bitRate = settings->GetDvdBitrateLongTimeQuality(); break;
    default: break;
    }
    // The converter's thread reads the rate as it asks for its conversions.
    ModelHold model(this);
    GlyphCutList& storyBoard = m_cutManager.GetStoryBoard();
    LMovieFormat format = storyBoard.GetMovieFormat();
    format.bitRate = bitRate;
    storyBoard.SetMovieFormat(format);
}

int DvdStructManager::GetMovieQuality()
{
    return m_movieQuality;
}

bool DvdStructManager::IsModified()
{
    return m_modified || m_discRoot->IsTreeModified();
}

void DvdStructManager::ClearModified()
{
    m_modified = false;
    m_discRoot->ClearModified();
}

int DvdStructManager::GetDiscCapacity()
{
    return static_cast<int>(m_discRoot->GetDiscParameters().capacity);
}

// ---- MPEG mode ---------------------------------------------------------------------
// A project leaves MPEG-1 only by UpdateMpegMode, Clear, or by becoming
// empty before its next cut.

bool DvdStructManager::SetMpeg1Mode()
{
    if (!m_cutManager.IsMpeg1Mode() && !IsEmpty()) return false;
    const bool done = m_cutManager.SetMpeg1Mode();
    if (done) m_shouldUsePhotoContent = false;
    return done;
}

bool DvdStructManager::SetMpeg2Mode()
{
    if (m_cutManager.IsMpeg1Mode()) return false;
    return m_cutManager.SetMpeg2Mode();
}

bool DvdStructManager::IsMpeg1Mode()
{
    return m_cutManager.IsMpeg1Mode();
}

// ---- Conversions and image sources ---------------------------------------------------
// Without a queue there is nothing to wait for, abort, stop or start.

void DvdStructManager::WaitForConversions()
{
    try {
        Convertible::WaitForConversion();
    } catch (const NullPointerException&) { }
}

void DvdStructManager::AbortConversions()
{
    try {
        Convertible::AbortConversion();
    } catch (const NullPointerException&) { }
    WaitForConversions();
}

int DvdStructManager::StopConversions()
{
    try {
        return Convertible::StopConversion();
    } catch (const NullPointerException&) {
        return 0;
    }
}

int DvdStructManager::StartConversions()
{
    try {
        return Convertible::StartConversion();
    } catch (const NullPointerException&) {
        return 0;
    }
}

void DvdStructManager::EncodeStillListToMpeg()
{
    if (m_stillList) m_stillList->EncodeToMpeg();
}

int DvdStructManager::PrepareDvdImageSources()
{
    return m_cutManager.PrepareDvdImageSources();
}

bool DvdStructManager::StartCreatingDvdImageSources()
{
    return m_cutManager.StartCreatingDvdImageSources();
}

void DvdStructManager::AbortCreatingDvdImageSources()
{
    m_cutManager.AbortCreatingDvdImageSources();
}

int DvdStructManager::EndCreatingDvdImageSources()
{
    return m_cutManager.EndCreatingDvdImageSources();
}

int DvdStructManager::ClearDvdImageSources()
{
    return m_cutManager.ClearDvdImageSources();
}

std::uint64_t DvdStructManager::GetTotalDvdImageSourceSize()
{
    return m_cutManager.GetTotalDvdImageSourceSize();
}

std::uint64_t DvdStructManager::GetMaxEstimatedMovieSize()
{
    return m_cutManager.GetMaxEstimatedMovieSize();
}

void DvdStructManager::ConvertUnsupportedVideos()
{
    if (!m_discRoot) return;
    const int format = GetStoryBoardVideoFormat();
    if (format == 0) return;
    // Queuing does not wait for the queue; a file converted before is put
    // in place at once, an edit of the tree the converter's thread walks.
    ModelHold model(this);
    TestVisitor visitor(format, static_cast<int>(m_cutManager.GetStoryBoard().GetVideoBitRate()));
    m_discRoot->Accept(visitor);
}

// ---- Single files --------------------------------------------------------------------

LVideoFormat DvdStructManager::GetVideoFormatOfFile(const LFile& file)
{
    return m_cutManager.GetVideoFormatOfFile(file);
}

bool DvdStructManager::IsWideVideoFile(const LFile& file)
{
    return m_cutManager.IsWideVideoFile(file);
}

bool DvdStructManager::IsNormalVideoFile(const LFile& file)
{
    return m_cutManager.IsNormalVideoFile(file);
}

bool DvdStructManager::IsNtscVideoFile(const LFile& file)
{
    return m_cutManager.IsNtscVideoFile(file);
}

bool DvdStructManager::IsPalVideoFile(const LFile& file)
{
    return m_cutManager.IsPalVideoFile(file);
}

void DvdStructManager::ClearMaterialCache()
{
    MaterialStocker::Clear();
}

// ---- Factory --------------------------------------------------------------------------

ILDvdStructManager* CreateDvdStructManager()
{
    return new (std::nothrow) DvdStructManager;
}

} // namespace Varnis
