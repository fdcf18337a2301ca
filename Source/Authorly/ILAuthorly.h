#pragma once
// The DVD producer: the editing controller of the disc's menus and of the
// disc-wide flags, the writer of the DVDML document, the starter of the
// motion menus, the slide-show movie and the disc-image build, and the
// judge of whether the project fits on the disc and in the work folder.
//
// Menu edits and the DVDML document are commands run on the caller's
// thread; their LAuthorlyCommandResult reaches the observers (on an
// ILAuthorlyObservable) before the operation returns. The motion menus
// (command id 22) and the slide-show movie (8) report from their worker
// threads; the multiplexer's observers receive LDvdmlMuxResult values on
// the build's threads. Observers copy what they receive.
//
// The operations keep the order of the producer's table, including the
// two places (Reserved, the second WaitForConversions) nothing relies on.
#include <cstdint>

#include "AuthorlyExport.h"
#include "ILAuthorlyInformation.h"
#include "Keelform/ILGlyphFwd.h"
#include "Taskry/ILCommandController.h"
#include "Utility/LFile.h"
#include "Utility/LFolder.h"
#include "Utility/LString.h"
#include "Base/WinTypes.h"

class SKObserver;

namespace Varnis {

class ILOrvelleManager;
class ILTapeforge;
struct TextPropertyRecord;
enum LVideoFormat : std::int32_t;

class AUTHORLY_API ILAuthorly : public ILCommandController {
public:
    ILCommandObservable& getObservable() override = 0;

protected:
    virtual ~ILAuthorly();

public:
    // Deletes the producer.
    virtual void Release() = 0;
    virtual int CreateMenuText(int centreX, int centreY, int width, int height,
                               const TextPropertyRecord& property) = 0;
    virtual int SetTextProperty(ILGlyphEffectText* text, const TextPropertyRecord& property) = 0;
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    virtual int CreateMenuBackGroundMaterial(int centreX, int centreY, int width, int height,
                                             const LFile& picture) = 0;
    virtual int CreateBGM(const LString& path) = 0;
    virtual int SetButtonSelectedColor(int colour) = 0;
    virtual int SetButtonThumbnail(ILGlyphButton* button, ILGlyphPicture* picture) = 0;
    virtual void Reserved(int) = 0;
    virtual ILGlyphStillList* GetStillList() = 0;
    virtual ILDvdStructManager& GetDvdStructManager() = 0;
    virtual int GenerateDvdml(const LString& path) = 0;
    virtual int GeneratePreviewDvdml(const LString& path) = 0;
    // The multiplexer manager is made on first use and kept.
    virtual void AddMuxObserver(SKObserver* observer) = 0;
    virtual void RemoveMuxObserver(SKObserver* observer) = 0;
    virtual int BuildImage(const LFile& dvdml, const LFolder& output) = 0;
    virtual void AbortBuild() = 0;
    // The DVD build server started ahead of an image build on its way, and
    // let go of when none came (ILDvdmlMuxManager's).
    virtual void StartBuildServer() = 0;
    virtual void DropBuildServer() = 0;
    virtual int BuildPreview(const LFile& dvdml, const LFolder& output) = 0;
    virtual const ILMenuGroupInformationSet& GetMenuGroupInformationSet() = 0;
    virtual int SelectMenuGroup(const ILMenuGroupInformation& group) = 0;
    virtual int SelectMenu(int index) = 0;
    virtual int GetMenuPageCount() = 0;
    virtual int GetActiveMenuIndex() = 0;
    virtual int GetMenuCount() = 0;
    virtual int GetMediaDataCount() = 0;
    // Starts the menu videos and the menus' media; progress as command 22.
    virtual void CreateMenus() = 0;
    virtual int CancelCreateMenus() = 0;
    virtual bool WillCreateMovieTitle() = 0;
    virtual bool WillCreateSlideShow() = 0;
    virtual bool WillCreateStillTitle() = 0;
    virtual bool IsEmpty() = 0;
    virtual void SetShouldCreateMovieTitle(bool on) = 0;
    virtual void SetShouldCreateSlideShow(bool on) = 0;
    virtual void SetShouldCreateStillTitle(bool on) = 0;
    virtual void SetShouldCopyOriginalImage(bool on) = 0;
    virtual bool ShouldCreateMovieTitle() = 0;
    virtual bool ShouldCreateSlideShow() = 0;
    virtual bool ShouldCreateStillTitle() = 0;
    virtual bool ShouldCopyOriginalImage() = 0;
    // The six setters refuse (false, nothing changed) once the project
    // holds content.
    virtual bool SetVideoSystemToNTSC() = 0;
    virtual bool SetVideoSystemToPAL() = 0;
    virtual bool SetVideoAspectRatioToNormal() = 0;
    virtual bool SetVideoAspectRatioToWide() = 0;
    virtual bool SetDvdAspectRatioToNormal() = 0;
    virtual bool SetDvdAspectRatioToWide() = 0;
    virtual SIZE GetResolutionSize() = 0;
    virtual void ReleaseDvdMenuCreateManager() = 0;
    // IllegalStateException without an active menu.
    virtual ILGlyphEffectText* GetMenuTitleGlyph() = 0;
    virtual int GetSelectedMenuGroupType() = 0;
    virtual int SetTextStringData(ILGlyphEffectText* text, const LString& string) = 0;
    virtual int SetMenuTitleProperty(ILGlyphEffectText* title, const ILTextProperty& property) = 0;
    // Restyles the captions of every button of the active page.
    virtual int SetMenuButtonProperty(const ILTextProperty& property) = 0;
    virtual ILTextPropertyInformation& GetMenuTitleProperty() = 0;
    virtual ILTextPropertyInformation& GetMenuButtonCaptionProperty() = 0;
    virtual void SetMenuBgm(bool on) = 0;
    virtual bool IsMenuBgm() = 0;
    virtual LString GetMenuCurrentBgmFile() = 0;
    virtual LString GetMenuDefaultBgmFile() = 0;
    virtual const ILMenuTextRectsListInformation& GetMenuTextRectsListInformation() = 0;
    // IllegalStateException without a slide show.
    virtual ILSlideShowInformation& GetSlideShowInformation() = 0;
    virtual void ReflectSlideShowInformation() = 0;
    // Progress as command 8.
    virtual void GenerateSlideShow() = 0;
    virtual void AbortGenerateSlideShow() = 0;
    virtual void AttachSlideShowObserver() = 0;
    virtual void DetachSlideShowObserver() = 0;
    virtual void WaitForConversions() = 0;
    // The same wait again: the table keeps its place.
    virtual void WaitForConversions2() = 0;
    virtual void SetShouldUsePhotoContent(bool on) = 0;
    virtual bool ShouldUsePhotoContent() = 0;
    // 0 high, 1 normal, 2 long time.
    virtual void SetMovieQuality(int quality) = 0;
    virtual int GetMovieQuality() = 0;
    // The estimated megabytes of the finished disc; true when every part
    // of the estimate could be made and the disc holds them.
    virtual bool CalculateDiscUsage(unsigned long& megabytes) = 0;
    virtual unsigned long GetDiscCapacity() = 0;
    virtual void Clear() = 0;
    virtual int SyncVideoSystemWithSetting() = 0;
    virtual int SyncVideoAspectRatioWithSetting() = 0;
    virtual LVideoFormat GetVideoFormatOfFile(const LFile& file) = 0;
    virtual bool SetMpeg1Mode() = 0;
    virtual bool SetMpeg2Mode() = 0;
    virtual bool IsMpeg1Mode() = 0;
    virtual bool IsWideVideoFile(const LFile& file) = 0;
    virtual bool IsNormalVideoFile(const LFile& file) = 0;
    virtual bool HasEnoughWorkFolderSpace(bool countUnconverted) = 0;
    virtual bool HasEnoughWorkFolderSpaceForWriting(bool countUnconverted) = 0;
    virtual bool IsNtscVideoFile(const LFile& file) = 0;
    virtual bool IsPalVideoFile(const LFile& file) = 0;
    virtual bool HasEnoughWorkFolderSpaceForSources() = 0;
    virtual void EnableTopMenuStart() = 0;
    virtual void DisableTopMenuStart() = 0;
    virtual bool IsTopMenuStart() = 0;
    virtual bool FitsOnDisc() = 0;
    // 0 every cut got the bit rate, 1 the movies are too long for the
    // minimum rate, 2 an MPEG-1 first movie, 3 anything else.
    virtual int FitMoviesToDisc() = 0;
    virtual void ClearTranscodeBitRates() = 0;
    virtual void ResetOrvelleMpegMode() = 0;
    virtual int ClearDvdImageSources() = 0;

protected:
    ILAuthorly(ILTaskryManager& processorManager, ILDvdStructManager& structureManager)
        : ILCommandController(processorManager, structureManager) { }
    ILAuthorly(const ILAuthorly& other) = default;
};

// A new producer, or null without memory. The caller ends it with Release.
AUTHORLY_API ILAuthorly* CreateAuthorly(ILTaskryManager& processors, ILDvdStructManager& structure,
                                        ILOrvelleManager& orvelle, ILTapeforge& tapeforge);

} // namespace Varnis
