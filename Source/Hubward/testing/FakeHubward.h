#pragma once
// A composition root of fakes for the GUI programs' tests: every package
// the hub hands out records the calls it gets (by operation name), answers
// what the test set (0 / false / null otherwise), and notifies its
// observers on the thread the test picks. The disc model and the command
// processors are the real ones, as the packages' bases need them.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Authorly/ILAuthorly.h"
#include "Authorly/ILAuthorlyInformation.h"
#include "AuthorlyResults/ILAuthorlyObservable.h"
#include "Brevant/ILConversionManager.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Brevant/QuickoraResults.h"
#include "Hubward/testing/FakeQuickoraManager.h"
#include "Cutlane/ILCutlane.h"
#include "Cutlane/ILCutlaneObservable.h"
#include "Hubward/ILHubward.h"
#include "Orvelle/InertOrvelleManager.h"
#include "Photarch/ILPhotarch.h"
#include "Photarch/ILPhotarchObservable.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Taskry/ILCommandObservable.h"
#include "Workara/ILWorkara.h"

namespace Varnis::Testing {

// The calls and answers one fake hub's packages share.
class FakeLedger {
public:
    void Record(const std::string& call);
    // Every call so far, in order, as "Package.Operation".
    std::vector<std::string> Calls();
    int Count(const std::string& call);
    void ClearCalls();
    // The answer of "Package.Operation" (bool, int and unsigned results).
    void SetAnswer(const std::string& call, long value);
    long Answer(const std::string& call);

private:
    std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::map<std::string, long> m_answers;
};

// Where a fake's notification runs.
enum class NotifyOn { Caller, Worker };

// Runs notify on the caller's thread or on a new thread the call waits for.
void RunNotification(NotifyOn where, const std::function<void()>& notify);

// What the recording fakes of the producer, the movie and the still
// packages share: the observable their package's observers recognise, the
// observer list, and the ledger under the package's name.
template <class Package, class PackageObservable>
class FakePackage : public Package {
public:
    FakePackage(ILTaskryManager& processors, ILDvdStructManager& model, FakeLedger& ledger, const char* name)
        : Package(processors, model), m_ledger(ledger), m_name(name)
    { }
    void Notify(void* result, NotifyOn where)
    {
        RunNotification(where, [&] {
            m_observable.setChanged();
            m_observable.notifyObservers(result);
        });
    }
    ILCommandObservable& getObservable() override { return m_observable; }
    void AddObserver(SKObserver* observer) override
    {
        Record("AddObserver");
        m_observable.addObserver(observer);
    }
    void RemoveObserver(SKObserver* observer) override
    {
        Record("RemoveObserver");
        m_observable.deleteObserver(observer);
    }

protected:
    void Record(const char* operation) { m_ledger.Record(m_name + "." + operation); }
    long Answer(const char* operation) { return m_ledger.Answer(m_name + "." + operation); }
    void RemoveEveryObserver() { m_observable.deleteObservers(); }

private:
    class Observable final : public PackageObservable, public ILCommandObservable {
    public:
        void notifyObservers(void* result) override { SKObservable::notifyObservers(result); }
        void setChanged() override { SKObservable::setChanged(); }
    };
    Observable m_observable;
    FakeLedger& m_ledger;
    std::string m_name;
};

// The producer's menu groups: a title group only, until the test sets
// others (types as ILMenuGroupInformation::GetType gives them).
class FakeMenuGroups final : public ILMenuGroupInformationSet {
public:
    int GetCount() const override { return static_cast<int>(m_groups.size()); }
    const ILMenuGroupInformation& GetAt(int index) const override { return m_groups.at(static_cast<std::size_t>(index)); }
    void Set(const std::vector<int>& types);
    // The index of a group of this set, -1 for another object.
    int IndexOf(const ILMenuGroupInformation& group) const;

private:
    class Group final : public ILMenuGroupInformation {
    public:
        explicit Group(int type) : m_type(type) { }
        int GetType() const override { return m_type; }

    private:
        int m_type;
    };
    std::vector<Group> m_groups{Group(0)};
};

class FakeAuthorly final : public FakePackage<ILAuthorly, ILAuthorlyObservable> {
public:
    FakeAuthorly(ILTaskryManager& processors, ILDvdStructManager& model, FakeLedger& ledger);
    ~FakeAuthorly() override;
    FakeMenuGroups& MenuGroups() { return m_groups; }
    // The pages of every group (at least one).
    void SetMenuPageCount(int pages) { m_pages = pages < 1 ? 1 : pages; }
    void Release() override;
    ILDvdStructManager& GetDvdStructManager() override;
    int CreateMenuText(int, int, int, int, const TextPropertyRecord&) override;
    int SetTextProperty(ILGlyphEffectText*, const TextPropertyRecord&) override;
    int CreateMenuBackGroundMaterial(int, int, int, int, const LFile&) override;
    int CreateBGM(const LString&) override;
    int SetButtonSelectedColor(int) override;
    int SetButtonThumbnail(ILGlyphButton*, ILGlyphPicture*) override;
    void Reserved(int) override;
    ILGlyphStillList* GetStillList() override;
    int GenerateDvdml(const LString&) override;
    int GeneratePreviewDvdml(const LString&) override;
    void AddMuxObserver(SKObserver*) override;
    void RemoveMuxObserver(SKObserver*) override;
    int BuildImage(const LFile&, const LFolder&) override;
    void AbortBuild() override;
    void StartBuildServer() override { }
    void DropBuildServer() override { }
    int BuildPreview(const LFile&, const LFolder&) override;
    const ILMenuGroupInformationSet& GetMenuGroupInformationSet() override;
    int SelectMenuGroup(const ILMenuGroupInformation&) override;
    int SelectMenu(int) override;
    int GetMenuPageCount() override;
    int GetActiveMenuIndex() override;
    int GetMenuCount() override;
    int GetMediaDataCount() override;
    void CreateMenus() override;
    int CancelCreateMenus() override;
    bool WillCreateMovieTitle() override;
    bool WillCreateSlideShow() override;
    bool WillCreateStillTitle() override;
    bool IsEmpty() override;
    void SetShouldCreateMovieTitle(bool) override;
    void SetShouldCreateSlideShow(bool) override;
    void SetShouldCreateStillTitle(bool) override;
    void SetShouldCopyOriginalImage(bool) override;
    bool ShouldCreateMovieTitle() override;
    bool ShouldCreateSlideShow() override;
    bool ShouldCreateStillTitle() override;
    bool ShouldCopyOriginalImage() override;
    bool SetVideoSystemToNTSC() override;
    bool SetVideoSystemToPAL() override;
    bool SetVideoAspectRatioToNormal() override;
    bool SetVideoAspectRatioToWide() override;
    bool SetDvdAspectRatioToNormal() override;
    bool SetDvdAspectRatioToWide() override;
    SIZE GetResolutionSize() override;
    void ReleaseDvdMenuCreateManager() override;
    ILGlyphEffectText* GetMenuTitleGlyph() override;
    int GetSelectedMenuGroupType() override;
    int SetTextStringData(ILGlyphEffectText*, const LString&) override;
    int SetMenuTitleProperty(ILGlyphEffectText*, const ILTextProperty&) override;
    int SetMenuButtonProperty(const ILTextProperty&) override;
    ILTextPropertyInformation& GetMenuTitleProperty() override;
    ILTextPropertyInformation& GetMenuButtonCaptionProperty() override;
    void SetMenuBgm(bool) override;
    bool IsMenuBgm() override;
    LString GetMenuCurrentBgmFile() override;
    LString GetMenuDefaultBgmFile() override;
    const ILMenuTextRectsListInformation& GetMenuTextRectsListInformation() override;
    ILSlideShowInformation& GetSlideShowInformation() override;
    void ReflectSlideShowInformation() override;
    void GenerateSlideShow() override;
    void AbortGenerateSlideShow() override;
    void AttachSlideShowObserver() override;
    void DetachSlideShowObserver() override;
    void WaitForConversions() override;
    void WaitForConversions2() override;
    void SetShouldUsePhotoContent(bool) override;
    bool ShouldUsePhotoContent() override;
    void SetMovieQuality(int) override;
    int GetMovieQuality() override;
    bool CalculateDiscUsage(unsigned long&) override;
    unsigned long GetDiscCapacity() override;
    void Clear() override;
    int SyncVideoSystemWithSetting() override;
    int SyncVideoAspectRatioWithSetting() override;
    LVideoFormat GetVideoFormatOfFile(const LFile&) override;
    bool SetMpeg1Mode() override;
    bool SetMpeg2Mode() override;
    bool IsMpeg1Mode() override;
    bool IsWideVideoFile(const LFile&) override;
    bool IsNormalVideoFile(const LFile&) override;
    bool HasEnoughWorkFolderSpace(bool) override;
    bool HasEnoughWorkFolderSpaceForWriting(bool) override;
    bool IsNtscVideoFile(const LFile&) override;
    bool IsPalVideoFile(const LFile&) override;
    bool HasEnoughWorkFolderSpaceForSources() override;
    void EnableTopMenuStart() override;
    void DisableTopMenuStart() override;
    bool IsTopMenuStart() override;
    bool FitsOnDisc() override;
    int FitMoviesToDisc() override;
    void ClearTranscodeBitRates() override;
    void ResetOrvelleMpegMode() override;
    int ClearDvdImageSources() override;

private:
    ILDvdStructManager& m_model;
    FakeMenuGroups m_groups;
    int m_selectedType = 0;
    int m_pages = 1;
    int m_page = 0;
};

// The conversion manager: records its commands ("Conversion.StartWrite"),
// answers the drive status the test set (a usable writer with a blank disc
// otherwise) and notifies the results the test gives; an observer is never
// removed while a notification is inside it.
class FakeConversionManager final : public ILConversionManager, public ILQuickoraAndConversionManager {
public:
    explicit FakeConversionManager(FakeLedger& ledger) : m_ledger(ledger) { }
    void Notify(const LQuickoraCommandResult& result, NotifyOn where);
    void SetDriveStatus(WriterDriveStatus status);
    int ObserverCount();

    void StartPreview() override { m_ledger.Record("Conversion.StartPreview"); }
    void StartWrite() override { m_ledger.Record("Conversion.StartWrite"); }
    void Abort() override { m_ledger.Record("Conversion.Abort"); }
    void Continue() override { m_ledger.Record("Conversion.Continue"); }
    void Overwrite() override { m_ledger.Record("Conversion.Overwrite"); }
    int Eject() override { return static_cast<int>(m_ledger.Answer("Conversion.Eject")); }
    WriterDriveStatus GetDriveStatus() override;
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    ILQuickoraManager* GetQuickoraManager() override { return m_quickora; }
    ILConversionManager* GetConversionManager() override { return this; }
    void SetQuickoraManager(ILQuickoraManager* manager) { m_quickora = manager; }

private:
    FakeLedger& m_ledger;
    ILQuickoraManager* m_quickora = nullptr;
    std::mutex m_lock;
    std::condition_variable m_idle;
    std::vector<SKObserver*> m_observers;
    bool m_notifying = false;
    WriterDriveStatus m_status{1, 1, 1};
};

class FakeWorkara final : public ILWorkara {
public:
    FakeWorkara(ILTaskryManager& processors, ILDvdStructManager& model, FakeLedger& ledger);
    ~FakeWorkara() override;
    void Notify(void* result, NotifyOn where);
    // The project file name and path the getters answer.
    void SetProject(const LString& name, const LString& path);
    // With an outcome, each request reports it (result and step) to the
    // observers from another thread before it answers, and answers a
    // command thread that has ended; without one it answers null.
    void SetOutcome(int result, int step);
    void ClearOutcome();
    // Runs at each request first; it may throw as the package's requests do.
    void SetBeforeRequest(std::function<void(const std::string& call)> hook);
    // Runs on the command's thread, which then reports the outcome (instead
    // of the request doing it), so a test can send to a window meanwhile.
    void SetDuringCommand(std::function<void()> hook);

    ILCommandObservable& getObservable() override;
    void AddObserver(SKObserver* observer) override;
    void RemoveAllObservers() override;
    // The requests record the call (with the path after a colon) and
    // answer null: no command thread.
    void* NewProject() override;
    void* LoadProject(const LString& path) override;
    void* SaveProject() override;
    void* SaveProjectAs(const LString& path) override;
    bool IsModified() override;
    const LString& GetProjectFileName() override;
    const LString& GetProjectPath() override;
    bool HasProjectPath() override;
    // What SetMissingCuts gave.
    std::vector<LMissingCut> GetMissingCuts() override;
    void SetMissingCuts(std::vector<LMissingCut> cuts);

private:
    class Observable;
    void* Request(const std::string& call, int commandId);
    std::vector<LMissingCut> m_missingCuts;
    std::unique_ptr<Observable> m_observable;
    FakeLedger& m_ledger;
    bool m_hasOutcome = false;
    int m_result = 0;
    int m_step = 0;
    std::function<void(const std::string&)> m_beforeRequest;
    std::function<void()> m_duringCommand;
    LString m_name;
    LString m_path;
};

class FakeCutlane final : public FakePackage<ILCutlane, ILCutlaneObservable> {
public:
    FakeCutlane(ILTaskryManager& processors, ILDvdStructManager& model, FakeLedger& ledger);
    ~FakeCutlane() override;
    void Release() override;
    int CreateCutFromOrvelle(ILOrvelle*) override;
    int CreateCut(const LVideoSource&) override;
    int CreateCut(const LFile&) override;
    int CreateCutWithForciblyRegulate(const LVideoSource&) override;
    int CreateCutWithConverting(const LVideoSource&) override;
    int CreateCutWithConverting(const LFile&) override;
    int CreateCutsWithSuperChapter(const LVideoSourceList&) override;
    int CreateCutsWithoutDuplicateCheck(const LVideoSourceList&) override;
    int RemoveCut() override;
    int RestoreCut() override;
    void AttachObservers() override;
    void DetachObservers() override;
    bool IsFileInStoryBoard(const LFile&) override;
    ILGlyphCutList* GetMovieTrash() override;
    ILGlyphCutList* GetStoryBoard() override;
    std::uint32_t GetStoryBoardCutCount() override;
    std::uint32_t GetStoryBoardSourceCount() override;
    ILViewickManager* GetViewickManager() override;
    ILPlayable* GetPlayingCutList() override;
    int MoveSelectedCutsTo(std::uint32_t) override;
    int CombineCut(std::uint32_t, std::uint32_t) override;
    int SetSuperChapterTitle(ILGlyphCut*, const LString&) override;
    void SetStoryBoardEncodeSetting(LMovieFormat) override;
    const LMovieFormat* GetStoryBoardEncodeSetting() override;
    bool StartCreatingDvdImageSources() override;
    int ClearDvdImageSources() override;
    int PrepareDvdImageSources() override;
    void ApplyMpegModeToCuts() override;
    void StartCutConversion() override;
    void StopCutConversion() override;
    void WaitForCutConversion() override;
    void RearrangeSuperChapters(int) override;
    void SetStoryBoardAspectWide() override;
    void SetStoryBoardAspectNormal() override;
    void SetStoryBoardAspectDependentOnFile() override;
    ILCutInformationSet* GetCutInformationSet() override;
    void ApplyCutInformationSet() override;
    int DivideCut(std::uint32_t, std::int32_t) override;
    void RefreshStoryBoardMaterials() override;
    bool IsStoryBoardFinishConversion() override;
    bool HasEnoughWorkFolderSpace() override;
    void ClearMaterialCache() override;
    bool IsForciblyRegulate() override;
    void SetForciblyRegulate(bool) override;
    bool IsRepairModeStrong() override;
    void SetRepairModeStrong(bool) override;
    // The story board and trash box the package answers with (none at first).
    void SetBoards(ILGlyphCutList* storyBoard, ILGlyphCutList* trash)
    {
        m_board = storyBoard;
        m_trash = trash;
    }
    // Runs on each list of sources the package is given, on the caller's
    // thread and before it answers: the package keeps no cut, so files that
    // go with their cut are gone once the caller drops its list.
    void SetOnSources(std::function<void(const LVideoSourceList& sources)> hook) { m_onSources = std::move(hook); }

private:
    int TakeSources(const char* operation, const LVideoSourceList& sources);
    ILGlyphCutList* m_board = nullptr;
    ILGlyphCutList* m_trash = nullptr;
    std::function<void(const LVideoSourceList&)> m_onSources;
};

class FakePhotarch final : public FakePackage<ILPhotarch, ILPhotarchObservable> {
public:
    FakePhotarch(ILTaskryManager& processors, ILDvdStructManager& model, FakeLedger& ledger);
    ~FakePhotarch() override;
    void RemoveAllObservers() override;
    int RotatePictures(int) override;
    int RotatePictureDirect(ILGlyphStill*, int) override;
    int SetPictureDate(ILGlyphStill*, int) override;
    int SortPicturesByDate() override;
    int SortPicturesByName() override;
    int DeletePictures() override;
    int DeletePictureDirect(ILGlyphStill*) override;
    int AddNewStill(LFileList*) override;
    int AddNewStillWithoutDuplicateCheck(LFileList*) override;
    int ChangeSelectPictureOrder(int) override;
    int ChangePictureOrder(ILGlyphStill*, int) override;
    int ChangePictureOrderAt(int, int) override;
    ILGlyphStillList* GetStillList() override;
    ILStillInformationSet& GetStillInformationSet(int) override;
    void ApplyStillInformationSet() override;
    void WaitForStillConversions() override;
    void AbortStillConversions() override;
    int EncodeStillsToMpeg() override;
    void AbortConversions() override;
    int GetStillCount() override;
    void CopyStillsTo(const LString&) override;
};

class FakeThemeManager final : public ILDvdThemeManager {
public:
    explicit FakeThemeManager(FakeLedger& ledger) : m_ledger(ledger) { }
    ~FakeThemeManager() override;
    void Clear() override;
    void Release() override;
    const LStringArray& GetThemeCategoryNameList() const override;
    ILThemeCategory* GetThemeCategory(unsigned index) override;
    ILThemeCategory* GetThemeCategory(unsigned index) const override;
    bool SetActiveThemeCategoryIndex(unsigned index) override;
    unsigned GetActiveThemeCategoryIndex() const override;
    bool GenerateMenu(const LString& contentTitle) override;
    void SetContentTitle(const LString& title) override;
    const LString& GetContentTitle() const override;
    bool IsModified() const override;
    void ClearModified() override;

private:
    FakeLedger& m_ledger;
    LStringArray m_names;
    LString m_title;
};

// The hub of fakes. Slots can be emptied (a package missing) to test what a
// caller does then. Release ends it as the real hub's Release does.
class FakeHubward final : public ILHubward {
public:
    FakeHubward();
    FakeLedger& Ledger() { return m_ledger; }
    FakeAuthorly* Producer() { return m_producer.get(); }
    FakeWorkara* Project() { return m_project.get(); }
    FakeCutlane* Movies() { return m_movies.get(); }
    FakePhotarch* Stills() { return m_stills.get(); }
    FakeThemeManager* Themes() { return m_themes.get(); }
    FakeConversionManager* Conversion() { return m_conversion.get(); }
    // The automatic-mode manager the conversion manager object hands out.
    FakeQuickoraManager* Quickora() { return m_quickora.get(); }
    void DropQuickoraManager() { m_conversion->SetQuickoraManager(nullptr); }
    void DropQuickoraAndConversionManager() { m_conversionOut = nullptr; }
    // The capsule manager: one that imports nothing, unless a test hands
    // in another (null: the inert one again; the test keeps ownership).
    InertOrvelleManager* Capsules() { return &m_capsules; }
    void UseCapsuleManager(ILOrvelleManager* manager) { m_capsulesOut = manager; }
    void DropThemeManager() { m_themesOut = nullptr; }
    void DropCutlane() { m_moviesOut = nullptr; }
    bool Released() const { return m_released; }

    ILDvdThemeManager* GetThemeManager() override;
    ILAuthorly* GetAuthorly() override;
    ILPhotarch* GetPhotarch() override;
    ILCutlane* GetCutlane() override;
    ILWorkara* GetWorkara() override;
    ILDvdStructManager* GetDvdStructManager() override;
    ILTaskryManager* GetTaskryManager() override;
    ILTapeforge* GetTapeforge() override;
    ILQuickoraAndConversionManager* GetQuickoraAndConversionManager() override;
    ILOrvelleManager* GetOrvelleManager() override;
    // Ends the packages but keeps the object, so a test can still ask
    // Released() and the ledger; the destructor frees it.
    void Release() override;
    ~FakeHubward() override;

private:
    struct ModelRelease {
        void operator()(ILDvdStructManager* model) const;
    };
    FakeLedger m_ledger;
    std::unique_ptr<ILTaskryManager> m_taskry;
    std::unique_ptr<ILDvdStructManager, ModelRelease> m_model;
    std::unique_ptr<FakeThemeManager> m_themes;
    std::unique_ptr<FakeAuthorly> m_producer;
    std::unique_ptr<FakeWorkara> m_project;
    std::unique_ptr<FakeCutlane> m_movies;
    std::unique_ptr<FakePhotarch> m_stills;
    std::unique_ptr<FakeConversionManager> m_conversion;
    std::unique_ptr<FakeQuickoraManager> m_quickora;
    FakeConversionManager* m_conversionOut = nullptr;
    InertOrvelleManager m_capsules;
    ILOrvelleManager* m_capsulesOut = nullptr;
    FakeThemeManager* m_themesOut = nullptr;
    FakeCutlane* m_moviesOut = nullptr;
    bool m_released = false;
};

} // namespace Varnis::Testing
