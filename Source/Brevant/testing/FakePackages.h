/*
 * Supplies package objects that can be constructed and observed without a disc, a project or a
 * camcorder. The Null classes answer the wide package interfaces with constants, and the fakes
 * derived from them replace the observer slots with working lists. A test registers its observers,
 * calls a Notify method, and ScriptThread delivers the result on its own thread; draining that
 * thread tells the test that the deliveries are over. Member order matters throughout: the worker
 * thread is declared last in its owners, so that it is joined while the lists and locks its tasks
 * use still exist.
 */
#pragma once
// Scripted stand-ins for the packages the automatic mode observes. Each
// notifies its observers from a thread of its own, in the order the test
// scripted, as the real packages do from their worker threads.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Authorly/ILAuthorly.h"
#include "AuthorlyResults/ILAuthorlyObservable.h"
#include "Keelform/NullDvdStructManager.h"
#include "Taskry/ILTaskry.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/Exceptions.h"
#include "Cutlane/ILCutlane.h"
#include "Cutlane/ILCutlaneObservable.h"
#include "Pfsrc/SKEvent.h"
#include "Pfsrc/SKObservable.h"
#include "Photarch/ILPhotarch.h"
#include "Photarch/ILPhotarchObservable.h"
#include "Tapewell/ILVideoDeviceManager.h"

namespace Varnis {

// What a producer needs to exist without a disc behind it.
struct NullProducerParts {
    // The package base receives both of these in its constructor. As the first base class of
    // NullAuthorly, NullCutlane and NullPhotarch, this struct is built before the package base and
    // destroyed after it. Ordinary members of those classes would be built too late and destroyed
    // too early.
    std::unique_ptr<ILTaskryManager> processors{CreateTaskryManager()};
    NullDvdStructManager model;
};

// The producer's table answered with nothing: the fake overrides only the
// slots the automatic mode's observers use.
class NullAuthorly : private NullProducerParts, public ILAuthorly {
public:
    // NullProducerParts has to stay first in the base list. Bases are built in the order of that
    // list, not of the initializers, and with ILAuthorly in front *processors would go through a
    // pointer not yet initialized.
    NullAuthorly() : ILAuthorly(*processors, model) { }
    // FakeAuthorly does not override this slot, and m_null is a different object from its
    // observable member. An observer added through getObservable therefore gets none of the
    // results that Notify sends.
    ILCommandObservable& getObservable() override { return m_null; }
    // Frees nothing, so the lifetime of the object stays with whoever created it and a test may
    // keep it on the stack.
    void Release() override { }
    int CreateMenuText(int, int, int, int, const TextPropertyRecord&) override { return 0; }
    int SetTextProperty(ILGlyphEffectText*, const TextPropertyRecord&) override { return 0; }
    int CreateMenuBackGroundMaterial(int, int, int, int, const LFile&) override { return 0; }
    int CreateBGM(const LString&) override { return 0; }
    int SetButtonSelectedColor(int) override { return 0; }
    int SetButtonThumbnail(ILGlyphButton*, ILGlyphPicture*) override { return 0; }
    void Reserved(int) override { }
    ILGlyphStillList* GetStillList() override { return nullptr; }
    // Answered by the base class's own accessor, so this reference slot has an object to return
    // and need not throw.
    ILDvdStructManager& GetDvdStructManager() override { return getDvdStructManager(); }
    int GenerateDvdml(const LString&) override { return 0; }
    int GeneratePreviewDvdml(const LString&) override { return 0; }
    int BuildImage(const LFile&, const LFolder&) override { return 0; }
    void AbortBuild() override { }
    void StartBuildServer() override { }
    void DropBuildServer() override { }
    int BuildPreview(const LFile&, const LFolder&) override { return 0; }
    // A slot that returns a reference cannot answer with null, so the ones with no object behind
    // them throw and name themselves. Reaching one in a test means that the tested code uses more
    // of the producer than is answered here.
    const ILMenuGroupInformationSet& GetMenuGroupInformationSet() override { throw IllegalStateException("NullAuthorly::GetMenuGroupInformationSet"); }
    int SelectMenuGroup(const ILMenuGroupInformation&) override { return 0; }
    int SelectMenu(int) override { return 0; }
    int GetMenuPageCount() override { return 0; }
    int GetActiveMenuIndex() override { return 0; }
    int GetMenuCount() override { return 0; }
    int GetMediaDataCount() override { return 0; }
    void CreateMenus() override { }
    int CancelCreateMenus() override { return 0; }
    bool WillCreateMovieTitle() override { return false; }
    bool WillCreateSlideShow() override { return false; }
    bool WillCreateStillTitle() override { return false; }
    // Says not empty although GetMenuCount and GetMediaDataCount say 0. The answers are
    // independent constants and do not add up to one consistent project.
    bool IsEmpty() override { return false; }
    void SetShouldCreateMovieTitle(bool) override { }
    void SetShouldCreateSlideShow(bool) override { }
    void SetShouldCreateStillTitle(bool) override { }
    void SetShouldCopyOriginalImage(bool) override { }
    bool ShouldCreateMovieTitle() override { return false; }
    bool ShouldCreateSlideShow() override { return false; }
    bool ShouldCreateStillTitle() override { return false; }
    bool ShouldCopyOriginalImage() override { return false; }
    bool SetVideoSystemToNTSC() override { return false; }
    bool SetVideoSystemToPAL() override { return false; }
    bool SetVideoAspectRatioToNormal() override { return false; }
    bool SetVideoAspectRatioToWide() override { return false; }
    bool SetDvdAspectRatioToNormal() override { return false; }
    bool SetDvdAspectRatioToWide() override { return false; }
    // Width and height are both 0, so code that divides by either needs an override of this slot.
    SIZE GetResolutionSize() override { return SIZE{}; }
    void ReleaseDvdMenuCreateManager() override { }
    ILGlyphEffectText* GetMenuTitleGlyph() override { return nullptr; }
    int GetSelectedMenuGroupType() override { return 0; }
    int SetTextStringData(ILGlyphEffectText*, const LString&) override { return 0; }
    int SetMenuTitleProperty(ILGlyphEffectText*, const ILTextProperty&) override { return 0; }
    int SetMenuButtonProperty(const ILTextProperty&) override { return 0; }
    ILTextPropertyInformation& GetMenuTitleProperty() override { throw IllegalStateException("NullAuthorly::GetMenuTitleProperty"); }
    ILTextPropertyInformation& GetMenuButtonCaptionProperty() override { throw IllegalStateException("NullAuthorly::GetMenuButtonCaptionProperty"); }
    void SetMenuBgm(bool) override { }
    bool IsMenuBgm() override { return false; }
    LString GetMenuCurrentBgmFile() override { return LString(); }
    LString GetMenuDefaultBgmFile() override { return LString(); }
    const ILMenuTextRectsListInformation& GetMenuTextRectsListInformation() override { throw IllegalStateException("NullAuthorly::GetMenuTextRectsListInformation"); }
    ILSlideShowInformation& GetSlideShowInformation() override { throw IllegalStateException("NullAuthorly::GetSlideShowInformation"); }
    void ReflectSlideShowInformation() override { }
    void GenerateSlideShow() override { }
    void AbortGenerateSlideShow() override { }
    void AttachSlideShowObserver() override { }
    void DetachSlideShowObserver() override { }
    void WaitForConversions() override { }
    void WaitForConversions2() override { }
    void SetShouldUsePhotoContent(bool) override { }
    bool ShouldUsePhotoContent() override { return false; }
    void SetMovieQuality(int) override { }
    int GetMovieQuality() override { return 0; }
    // The output argument is left untouched. Only the false result tells the caller that its
    // variable still holds the old value.
    bool CalculateDiscUsage(unsigned long&) override { return false; }
    unsigned long GetDiscCapacity() override { return 0; }
    void Clear() override { }
    int SyncVideoSystemWithSetting() override { return 0; }
    int SyncVideoAspectRatioWithSetting() override { return 0; }
    LVideoFormat GetVideoFormatOfFile(const LFile&) override { return LVideoFormat{}; }
    bool SetMpeg1Mode() override { return false; }
    bool SetMpeg2Mode() override { return false; }
    bool IsMpeg1Mode() override { return false; }
    bool IsWideVideoFile(const LFile&) override { return false; }
    bool IsNormalVideoFile(const LFile&) override { return false; }
    bool HasEnoughWorkFolderSpace(bool) override { return false; }
    bool HasEnoughWorkFolderSpaceForWriting(bool) override { return false; }
    bool IsNtscVideoFile(const LFile&) override { return false; }
    bool IsPalVideoFile(const LFile&) override { return false; }
    bool HasEnoughWorkFolderSpaceForSources() override { return false; }
    void EnableTopMenuStart() override { }
    void DisableTopMenuStart() override { }
    bool IsTopMenuStart() override { return false; }
    bool FitsOnDisc() override { return false; }
    int FitMoviesToDisc() override { return 0; }
    void ClearTranscodeBitRates() override { }
    void ResetOrvelleMpegMode() override { }
    int ClearDvdImageSources() override { return 0; }

private:
    NullCommandObservable m_null;
};


// The movie package's table answered with nothing.
class NullCutlane : private NullProducerParts, public ILCutlane {
public:
    NullCutlane() : ILCutlane(*processors, model) { }
    ~NullCutlane() override = default;
    ILCommandObservable& getObservable() override { return m_null; }
    void Release() override { }
    int CreateCutFromOrvelle(ILOrvelle*) override { return 0; }
    int CreateCut(const LVideoSource&) override { return 0; }
    int CreateCut(const LFile&) override { return 0; }
    int CreateCutWithForciblyRegulate(const LVideoSource&) override { return 0; }
    int CreateCutWithConverting(const LVideoSource&) override { return 0; }
    int CreateCutWithConverting(const LFile&) override { return 0; }
    int CreateCutsWithSuperChapter(const LVideoSourceList&) override { return 0; }
    int CreateCutsWithoutDuplicateCheck(const LVideoSourceList&) override { return 0; }
    int RemoveCut() override { return 0; }
    int RestoreCut() override { return 0; }
    // An observer passed here is dropped without notice. FakeCutlane overrides this slot and
    // RemoveObserver to keep a real list, while AttachObservers and DetachObservers remain empty
    // there too.
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    void AttachObservers() override { }
    void DetachObservers() override { }
    bool IsFileInStoryBoard(const LFile&) override { return false; }
    ILGlyphCutList* GetMovieTrash() override { return nullptr; }
    ILGlyphCutList* GetStoryBoard() override { return nullptr; }
    std::uint32_t GetStoryBoardCutCount() override { return 0; }
    std::uint32_t GetStoryBoardSourceCount() override { return 0; }
    ILViewickManager* GetViewickManager() override { return nullptr; }
    ILPlayable* GetPlayingCutList() override { return nullptr; }
    int MoveSelectedCutsTo(std::uint32_t) override { return 0; }
    int CombineCut(std::uint32_t, std::uint32_t) override { return 0; }
    int SetSuperChapterTitle(ILGlyphCut*, const LString&) override { return 0; }
    void SetStoryBoardEncodeSetting(LMovieFormat) override { }
    const LMovieFormat* GetStoryBoardEncodeSetting() override { return nullptr; }
    bool StartCreatingDvdImageSources() override { return false; }
    int ClearDvdImageSources() override { return 0; }
    int PrepareDvdImageSources() override { return 0; }
    void ApplyMpegModeToCuts() override { }
    void StartCutConversion() override { }
    void StopCutConversion() override { }
    void WaitForCutConversion() override { }
    void RearrangeSuperChapters(int) override { }
    void SetStoryBoardAspectWide() override { }
    void SetStoryBoardAspectNormal() override { }
    void SetStoryBoardAspectDependentOnFile() override { }
    ILCutInformationSet* GetCutInformationSet() override { return nullptr; }
    void ApplyCutInformationSet() override { }
    int DivideCut(std::uint32_t, std::int32_t) override { return 0; }
    void RefreshStoryBoardMaterials() override { }
    bool IsStoryBoardFinishConversion() override { return true; }
    // True here, whereas the work folder checks of NullAuthorly answer false. A test that needs
    // the producer's check to pass has to override it there.
    bool HasEnoughWorkFolderSpace() override { return true; }
    void ClearMaterialCache() override { }
    bool IsForciblyRegulate() override { return false; }
    void SetForciblyRegulate(bool) override { }
    bool IsRepairModeStrong() override { return false; }
    void SetRepairModeStrong(bool) override { }

private:
    NullCommandObservable m_null;
};

// The still package's table answered with nothing.
class NullPhotarch : private NullProducerParts, public ILPhotarch {
public:
    NullPhotarch() : ILPhotarch(*processors, model) { }
    ~NullPhotarch() override = default;
    ILCommandObservable& getObservable() override { return m_null; }
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    // FakePhotarch does not override this slot, so observers registered with the fake stay
    // registered after the call and have to be taken out one by one with RemoveObserver.
    void RemoveAllObservers() override { }
    int RotatePictures(int) override { return 0; }
    int RotatePictureDirect(ILGlyphStill*, int) override { return 0; }
    int SetPictureDate(ILGlyphStill*, int) override { return 0; }
    int SortPicturesByDate() override { return 0; }
    int SortPicturesByName() override { return 0; }
    int DeletePictures() override { return 0; }
    int DeletePictureDirect(ILGlyphStill*) override { return 0; }
    int AddNewStill(LFileList*) override { return 0; }
    int AddNewStillWithoutDuplicateCheck(LFileList*) override { return 0; }
    int ChangeSelectPictureOrder(int) override { return 0; }
    int ChangePictureOrder(ILGlyphStill*, int) override { return 0; }
    int ChangePictureOrderAt(int, int) override { return 0; }
    ILGlyphStillList* GetStillList() override { return nullptr; }
    ILStillInformationSet& GetStillInformationSet(int) override
    {
        // GetCutInformationSet of NullCutlane returns a pointer and can answer null; this slot
        // returns a reference, so throwing is the way to say that there is no set.
        throw IllegalStateException("NullPhotarch::GetStillInformationSet");
    }
    void ApplyStillInformationSet() override { }
    void WaitForStillConversions() override { }
    void AbortStillConversions() override { }
    int EncodeStillsToMpeg() override { return 0; }
    void AbortConversions() override { }
    int GetStillCount() override { return 0; }
    void CopyStillsTo(const LString&) override { }

private:
    NullCommandObservable m_null;
};

} // namespace Varnis

namespace BrevantTest {

// A worker thread that runs what it is given, one task after another.
class ScriptThread {
public:
    // The worker is started by the constructor and waits until the first task arrives.
    ScriptThread();
    // Finishes the queued tasks and then joins, so it blocks for as long as they take. It must not
    // be reached from one of those tasks, because a thread cannot join itself.
    ~ScriptThread();
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // May be called from any thread, a running task included, and returns without waiting for the
    // task. Whatever the task refers to has to live until it has run.
    void Run(std::function<void()> task);
    // Returns once every task given so far has run.
    void Drain();
    // Lets a test compare the worker with the thread ids its observers recorded. The id is stable
    // from construction until the destructor joins the thread, so no lock is needed to read it.
    std::thread::id Id() const { return m_thread.get_id(); }

private:
    void Loop();

    // Guards m_tasks, m_busy and m_quit. It is not held while a task runs.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    // True from the moment Loop takes a task off the queue until that task has returned. With
    // tasks A and B queued, m_tasks is already empty when B starts, and m_busy alone keeps Drain
    // waiting until B ends.
    bool m_busy = false;
    // Changes once, from false to true, in the destructor. It does not cut the queue short: with
    // two tasks left, Loop runs both and returns when it next finds the queue empty.
    bool m_quit = false;
    // Has to stay the last member. Its thread enters Loop as soon as it is constructed and uses
    // the lock, condition, queue and flags above, which must exist by then.
    std::thread m_thread;
};

// A failed file of a movie result: its path and error code.
using ErrorFile = std::pair<std::u16string, int>;

// Adds a working observer list and a scripted Notify to NullCutlane. Registration happens on the
// calling thread but delivery happens on the worker, so an observer's update has to guard whatever
// it shares with the test.
class FakeCutlane : public Varnis::NullCutlane {
public:
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    // An LMovieCommandResult with these fields, from the package's thread.
    void Notify(std::int32_t commandId, std::int32_t resultCode, std::int32_t value1 = 0, std::int32_t value2 = 0,
                std::vector<ErrorFile> errorFiles = {});
    // A test may use this list directly, but then bypasses notifyLock and the waiting that
    // AddObserver and RemoveObserver get from it.
    Varnis::ILCutlaneObservable observable;
    // Held while observers are called and while one is removed, so that a
    // removed observer is never inside a call (as the writer manager
    // promises too).
    std::recursive_mutex notifyLock;
    ScriptThread thread; // last: ends before what its tasks use
};

class FakePhotarch : public Varnis::NullPhotarch {
public:
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    // The observers are looked up when the task runs, not when this is called, so one added in
    // between can still get the result and one removed in between does not.
    void Notify(std::int32_t commandId, std::int32_t state, std::uint32_t progress);
    Varnis::ILPhotarchObservable observable;
    // Recursive because an observer may add or remove observers from inside its update, where the
    // worker already holds the lock. A plain mutex would deadlock there.
    std::recursive_mutex notifyLock;
    // Keep this last: its destructor then runs first and delivers the remaining results while
    // observable and notifyLock are still alive.
    ScriptThread thread;
};

// The producer; its multiplexer's observers go to the given observable (a
// real multiplexer's list, say) or to the fake's own.
class FakeAuthorly : public Varnis::NullAuthorly {
public:
    FakeAuthorly() = default;
    // The function gets the observer and true to add it or false to remove it. Passing an empty
    // function has the same effect as the default constructor.
    explicit FakeAuthorly(std::function<void(SKObserver*, bool)> muxObservers) : m_muxObservers(std::move(muxObservers))
    {
    }
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void AddMuxObserver(SKObserver* observer) override;
    void RemoveMuxObserver(SKObserver* observer) override;
    // An LAuthorlyCommandResult {command, kind, progress, current, total}.
    void Notify(std::int32_t commandId, std::int32_t kind, std::int32_t progress = 0, std::int32_t current = 0,
                std::int32_t total = 0);
    // An LDvdmlMuxResult {step, code, progress} to the multiplexer's observers.
    void NotifyMux(std::int32_t step, std::int32_t code, std::int32_t progress = 0);
    Varnis::ILAuthorlyObservable observable;
    // AddMuxObserver fills this list only when no hook was given. With a hook, the other list's
    // owner sends the multiplexer results, and NotifyMux reaches only observers added to this
    // member directly.
    SKObservable muxObservable;
    std::recursive_mutex notifyLock;

private:
    // Set at construction and only tested and called afterwards, under notifyLock. Being empty is
    // what selects muxObservable.
    std::function<void(SKObserver*, bool)> m_muxObservers;

public:
    // Stands in a second public section so that it comes after m_muxObservers as well and is still
    // the first member to be destroyed.
    ScriptThread thread;
};

// Records listeners and observers; every other call finds no camcorder.
class FakeVideoDeviceManager : public Varnis::ILVideoDeviceManager {
public:
    void Release() override { }
    // The observer passed here is ignored. Only AddObserver registers one, so NotifyDevice does
    // not reach an observer that was handed to Connect alone.
    bool Connect(const Varnis::LFolder&, const Varnis::LWindow*, const Varnis::LRect*, int, bool, bool,
                 SKObserver*) override
    {
        return false;
    }
    void Disconnect() override { }
    void Play() override { }
    void Stop() override { }
    void Pause() override { }
    void FastForward() override { }
    void Rewind() override { }
    void StepForward() override { }
    void StepReverse() override { }
    void SetCaptureFolder(const Varnis::LFolder&) override { }
    bool SetPreview(const Varnis::LWindow&, const Varnis::LRect&) override { return false; }
    int GetTransportState() override { return 0; }
    int GetMediumState() override { return 0; }
    int GetDeviceKind() override { return 0; }
    bool StartCapture() override { return false; }
    void StopCapture() override { }
    bool StartAutoCapturing(bool) override { return false; }
    void StopAutoCapturing() override { }
    // Leaves the caller's timecode as it was and gives no sign that nothing was read.
    void GetTimecode(Varnis::LTimecode&) override { }
    void ScanTape(bool) override { }
    void ScanAbort() override { }
    bool IsConnected() override { return false; }
    bool StartBatchCapturing(unsigned long) override { return false; }
    int CaptureNextBatchItem() override { return 1; }
    void StopBatchCapturing() override { }
    void SetCaptureMode(int, unsigned long) override { }
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void AddCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener) override;
    void RemoveCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener) override;
    // A device notification: a pointer to a 32-bit kind.
    void NotifyDevice(std::int32_t kind);
    // A capture event, fired on the package's thread.
    void Fire(const Varnis::LCapturingEvent& event);
    // The two lists are separate: NotifyDevice serves this one with a pointer to a 32-bit value,
    // and Fire serves events with LCapturingEvent objects. There is no notifyLock in this class;
    // removal goes through the AndWait calls of the two list types instead.
    SKSafeObservable observable;
    SKSafeEventSource<Varnis::LCapturingEvent> events;
    // Last for the same reason as in the other fakes: pending tasks still use observable and
    // events while this is being joined.
    ScriptThread thread;
};

} // namespace BrevantTest
