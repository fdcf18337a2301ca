/*
 * Provides in-memory doubles of the hub and its managers, for tests that drive code written
 * against those interfaces. Calls on the doubles mostly land in one FakeLedger, which stores the
 * call's name and, for many calls with a numeric or bool result, looks up the answer a test has
 * set. A few doubles keep some state of their own; the other behaviour is scripted through answers
 * and hooks. Notifications run on the calling thread or on a worker thread, and project commands
 * can return a started thread. FakeHubward owns the set, built on a real model and real
 * processors.
 */
#include "FakeHubward.h"

#include "Pfsrc/SKThread.h"

#include <algorithm>
#include <thread>

#include "Keelform/ILDvdStructManager.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/Exceptions.h"

namespace Varnis::Testing {

// Locked because observers run on worker threads may call the doubles while the test's own thread
// reads the ledger.
void FakeLedger::Record(const std::string& call)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.push_back(call);
}

// Returns a copy made under the lock, so the caller can walk it while further calls are recorded.
std::vector<std::string> FakeLedger::Calls()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
}

// Matches the whole string. Calls recorded with an argument count separately:
// Workara.LoadProject:a does not add to the count of Workara.LoadProject:b, and plain
// Workara.LoadProject matches neither.
int FakeLedger::Count(const std::string& call)
{
    std::lock_guard<std::mutex> hold(m_lock);
    int n = 0;
    for (const auto& c : m_calls)
        if (c == call) ++n;
    return n;
}

// The answers stay, so a test can set them up, clear the noise of its preparation and then count
// from zero.
void FakeLedger::ClearCalls()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_calls.clear();
}

// Holds for every later call of that name until it is set again; an answer is not used up by being
// read.
void FakeLedger::SetAnswer(const std::string& call, long value)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_answers[call] = value;
}

long FakeLedger::Answer(const std::string& call)
{
    // Has to precede the lock below: Record takes the same mutex, which is not recursive, so
    // calling it later would deadlock.
    Record(call);
    std::lock_guard<std::mutex> hold(m_lock);
    // Looked up with find, since operator[] would insert an entry for every name that is asked
    // for.
    auto it = m_answers.find(call);
    return it == m_answers.end() ? 0 : it->second;
}

// Returns after notify has finished in both cases; the choice just decides which thread the
// observers see. That is why callers may pass lambdas that capture their locals by reference.
void RunNotification(NotifyOn where, const std::function<void()>& notify)
{
    if (where == NotifyOn::Caller) {
        notify();
        return;
    }
    // An exception that leaves notify on this thread ends the program, whereas on the caller's
    // thread it would propagate. The caller must also hold no lock that an observer needs, as the
    // join would then wait forever.
    std::thread worker(notify);
    worker.join();
}

namespace {

template <class Observable>
void NotifyAll(Observable& observable, void* result, NotifyOn where)
{
    // Marks the observable as changed before notifying, the same order as in the thread body that
    // FakeWorkara::Request builds.
    RunNotification(where, [&] {
        observable.setChanged();
        observable.notifyObservers(result);
    });
}

} // namespace

// ---- producer ----

FakeAuthorly::FakeAuthorly(ILTaskryManager& processors, ILDvdStructManager& model, FakeLedger& ledger)
    : FakePackage(processors, model, ledger, "Authorly"), m_model(model)
{ }

FakeAuthorly::~FakeAuthorly() = default;
// Ends nothing: FakeHubward holds this object in a unique_ptr, so deleting here would destroy it
// twice. Tests see that Release was called from the ledger.
void FakeAuthorly::Release()
{
    Record("Release");
}
ILDvdStructManager& FakeAuthorly::GetDvdStructManager()
{
    return m_model;
}

// The pattern of most calls below: the arguments are ignored, the name is recorded and the
// scripted answer, 0 by default, is cast to the return type.
int FakeAuthorly::CreateMenuText(int, int, int, int, const TextPropertyRecord&)
{
    return static_cast<int>(Answer("CreateMenuText"));
}

int FakeAuthorly::SetTextProperty(ILGlyphEffectText*, const TextPropertyRecord&)
{
    return static_cast<int>(Answer("SetTextProperty"));
}

int FakeAuthorly::CreateMenuBackGroundMaterial(int, int, int, int, const LFile&)
{
    return static_cast<int>(Answer("CreateMenuBackGroundMaterial"));
}

int FakeAuthorly::CreateBGM(const LString&)
{
    return static_cast<int>(Answer("CreateBGM"));
}

int FakeAuthorly::SetButtonSelectedColor(int)
{
    return static_cast<int>(Answer("SetButtonSelectedColor"));
}

int FakeAuthorly::SetButtonThumbnail(ILGlyphButton*, ILGlyphPicture*)
{
    return static_cast<int>(Answer("SetButtonThumbnail"));
}

void FakeAuthorly::Reserved(int)
{
    Record("Reserved");
}

// Null whatever the test scripts, so code under test that asks for the list has to cope with
// having none.
ILGlyphStillList* FakeAuthorly::GetStillList()
{
    Record("GetStillList");
    return nullptr;
}

int FakeAuthorly::GenerateDvdml(const LString&)
{
    return static_cast<int>(Answer("GenerateDvdml"));
}

int FakeAuthorly::GeneratePreviewDvdml(const LString&)
{
    return static_cast<int>(Answer("GeneratePreviewDvdml"));
}

void FakeAuthorly::AddMuxObserver(SKObserver*)
{
    Record("AddMuxObserver");
}

void FakeAuthorly::RemoveMuxObserver(SKObserver*)
{
    Record("RemoveMuxObserver");
}

// Builds nothing and touches neither the file nor the folder; a test that needs output on disk
// must write it itself.
int FakeAuthorly::BuildImage(const LFile&, const LFolder&)
{
    return static_cast<int>(Answer("BuildImage"));
}

void FakeAuthorly::AbortBuild()
{
    Record("AbortBuild");
}

int FakeAuthorly::BuildPreview(const LFile&, const LFolder&)
{
    return static_cast<int>(Answer("BuildPreview"));
}

// Builds the groups anew from their types, so references taken from the set before this call are
// no longer valid.
void FakeMenuGroups::Set(const std::vector<int>& types)
{
    m_groups.clear();
    for (int type : types) m_groups.emplace_back(type);
}

// Compares addresses, not types. After Set({3, 3}) the second group gives 1 although its type
// equals the first one's, and a copy of a group gives -1.
int FakeMenuGroups::IndexOf(const ILMenuGroupInformation& group) const
{
    for (std::size_t i = 0; i < m_groups.size(); ++i)
        if (&m_groups[i] == &group) return static_cast<int>(i);
    return -1;
}

// Hands out the member itself, which matters because SelectMenuGroup recognises a group by its
// address in this set.
const ILMenuGroupInformationSet& FakeAuthorly::GetMenuGroupInformationSet()
{
    Record("GetMenuGroupInformationSet");
    return m_groups;
}

// Leaves two entries in the ledger, one with the index and one from Answer without it. For the
// third group these end in "SelectMenuGroup 2" and "SelectMenuGroup", so a test can check which
// group was chosen or just that one was.
int FakeAuthorly::SelectMenuGroup(const ILMenuGroupInformation& group)
{
    const int index = m_groups.IndexOf(group);
    Record(("SelectMenuGroup " + std::to_string(index)).c_str());
    // A group from elsewhere is recorded as -1 and changes neither the type nor the page. The
    // scripted answer is returned all the same, so a result does not tell whether the group was
    // found.
    if (index >= 0) {
        m_selectedType = group.GetType();
        // The page belongs to the group shown, so a new group starts again at its first page.
        m_page = 0;
    }
    return static_cast<int>(Answer("SelectMenuGroup"));
}

// Records twice, like SelectMenuGroup, and moves only within range: with m_pages at 3, index 2
// becomes the active page, while 3 or -1 leaves the page as it was.
int FakeAuthorly::SelectMenu(int index)
{
    Record(("SelectMenu " + std::to_string(index)).c_str());
    if (index >= 0 && index < m_pages) m_page = index;
    return static_cast<int>(Answer("SelectMenu"));
}

int FakeAuthorly::GetMenuPageCount()
{
    Record("GetMenuPageCount");
    return m_pages;
}

// Reports the page kept by SelectMenu and SelectMenuGroup, not a scripted answer.
int FakeAuthorly::GetActiveMenuIndex()
{
    Record("GetActiveMenuIndex");
    return m_page;
}

int FakeAuthorly::GetMenuCount()
{
    return static_cast<int>(Answer("GetMenuCount"));
}

int FakeAuthorly::GetMediaDataCount()
{
    return static_cast<int>(Answer("GetMediaDataCount"));
}

// Finishes at once and creates no menus; GetMenuCount goes on giving its scripted answer.
void FakeAuthorly::CreateMenus()
{
    Record("CreateMenus");
}

int FakeAuthorly::CancelCreateMenus()
{
    return static_cast<int>(Answer("CancelCreateMenus"));
}

// Any answer other than 0 becomes true, so without a script the bool queries in this class say
// false.
bool FakeAuthorly::WillCreateMovieTitle()
{
    return static_cast<bool>(Answer("WillCreateMovieTitle"));
}

bool FakeAuthorly::WillCreateSlideShow()
{
    return static_cast<bool>(Answer("WillCreateSlideShow"));
}

bool FakeAuthorly::WillCreateStillTitle()
{
    return static_cast<bool>(Answer("WillCreateStillTitle"));
}

bool FakeAuthorly::IsEmpty()
{
    return static_cast<bool>(Answer("IsEmpty"));
}

// The flag is not stored. ShouldCreateMovieTitle reads its own answer, so a test that expects the
// new value back has to script it; the setters that follow work the same way.
void FakeAuthorly::SetShouldCreateMovieTitle(bool)
{
    Record("SetShouldCreateMovieTitle");
}

void FakeAuthorly::SetShouldCreateSlideShow(bool)
{
    Record("SetShouldCreateSlideShow");
}

void FakeAuthorly::SetShouldCreateStillTitle(bool)
{
    Record("SetShouldCreateStillTitle");
}

void FakeAuthorly::SetShouldCopyOriginalImage(bool)
{
    Record("SetShouldCopyOriginalImage");
}

bool FakeAuthorly::ShouldCreateMovieTitle()
{
    return static_cast<bool>(Answer("ShouldCreateMovieTitle"));
}

bool FakeAuthorly::ShouldCreateSlideShow()
{
    return static_cast<bool>(Answer("ShouldCreateSlideShow"));
}

bool FakeAuthorly::ShouldCreateStillTitle()
{
    return static_cast<bool>(Answer("ShouldCreateStillTitle"));
}

bool FakeAuthorly::ShouldCopyOriginalImage()
{
    return static_cast<bool>(Answer("ShouldCopyOriginalImage"));
}

bool FakeAuthorly::SetVideoSystemToNTSC()
{
    return static_cast<bool>(Answer("SetVideoSystemToNTSC"));
}

// Has no effect on GetResolutionSize, which keeps its fixed size.
bool FakeAuthorly::SetVideoSystemToPAL()
{
    return static_cast<bool>(Answer("SetVideoSystemToPAL"));
}

bool FakeAuthorly::SetVideoAspectRatioToNormal()
{
    return static_cast<bool>(Answer("SetVideoAspectRatioToNormal"));
}

bool FakeAuthorly::SetVideoAspectRatioToWide()
{
    return static_cast<bool>(Answer("SetVideoAspectRatioToWide"));
}

bool FakeAuthorly::SetDvdAspectRatioToNormal()
{
    return static_cast<bool>(Answer("SetDvdAspectRatioToNormal"));
}

bool FakeAuthorly::SetDvdAspectRatioToWide()
{
    return static_cast<bool>(Answer("SetDvdAspectRatioToWide"));
}

// A fixed 720 by 480, whichever video system or aspect ratio was set.
SIZE FakeAuthorly::GetResolutionSize()
{
    Record("GetResolutionSize");
    return SIZE{720, 480};
}

void FakeAuthorly::ReleaseDvdMenuCreateManager()
{
    Record("ReleaseDvdMenuCreateManager");
}

ILGlyphEffectText* FakeAuthorly::GetMenuTitleGlyph()
{
    Record("GetMenuTitleGlyph");
    return nullptr;
}

// The type of the last group that SelectMenuGroup recognised.
int FakeAuthorly::GetSelectedMenuGroupType()
{
    Record("GetSelectedMenuGroupType");
    return m_selectedType;
}

int FakeAuthorly::SetTextStringData(ILGlyphEffectText*, const LString&)
{
    return static_cast<int>(Answer("SetTextStringData"));
}

int FakeAuthorly::SetMenuTitleProperty(ILGlyphEffectText*, const ILTextProperty&)
{
    return static_cast<int>(Answer("SetMenuTitleProperty"));
}

int FakeAuthorly::SetMenuButtonProperty(const ILTextProperty&)
{
    return static_cast<int>(Answer("SetMenuButtonProperty"));
}

// The return type is a reference and there is no object to refer to, so the call is recorded and
// then throws. The ledger still shows that it was made.
ILTextPropertyInformation& FakeAuthorly::GetMenuTitleProperty()
{
    Record("GetMenuTitleProperty");
    throw IllegalStateException("FakeAuthorly::GetMenuTitleProperty");
}

ILTextPropertyInformation& FakeAuthorly::GetMenuButtonCaptionProperty()
{
    Record("GetMenuButtonCaptionProperty");
    throw IllegalStateException("FakeAuthorly::GetMenuButtonCaptionProperty");
}

void FakeAuthorly::SetMenuBgm(bool)
{
    Record("SetMenuBgm");
}

bool FakeAuthorly::IsMenuBgm()
{
    return static_cast<bool>(Answer("IsMenuBgm"));
}

// The empty string is fixed; unlike the numeric calls, it cannot be scripted through the ledger.
LString FakeAuthorly::GetMenuCurrentBgmFile()
{
    Record("GetMenuCurrentBgmFile");
    return LString();
}

LString FakeAuthorly::GetMenuDefaultBgmFile()
{
    Record("GetMenuDefaultBgmFile");
    return LString();
}

// Throws for the same reason as GetMenuTitleProperty: there is nothing a reference could name.
const ILMenuTextRectsListInformation& FakeAuthorly::GetMenuTextRectsListInformation()
{
    Record("GetMenuTextRectsListInformation");
    throw IllegalStateException("FakeAuthorly::GetMenuTextRectsListInformation");
}

ILSlideShowInformation& FakeAuthorly::GetSlideShowInformation()
{
    Record("GetSlideShowInformation");
    throw IllegalStateException("FakeAuthorly::GetSlideShowInformation");
}

void FakeAuthorly::ReflectSlideShowInformation()
{
    Record("ReflectSlideShowInformation");
}

// Starts no work, and so sends no notification; a caller that waits for one must be given it by
// the test.
void FakeAuthorly::GenerateSlideShow()
{
    Record("GenerateSlideShow");
}

void FakeAuthorly::AbortGenerateSlideShow()
{
    Record("AbortGenerateSlideShow");
}

void FakeAuthorly::AttachSlideShowObserver()
{
    Record("AttachSlideShowObserver");
}

void FakeAuthorly::DetachSlideShowObserver()
{
    Record("DetachSlideShowObserver");
}

// Returns at once, as no conversion ever runs in this double.
void FakeAuthorly::WaitForConversions()
{
    Record("WaitForConversions");
}

void FakeAuthorly::WaitForConversions2()
{
    Record("WaitForConversions2");
}

void FakeAuthorly::SetShouldUsePhotoContent(bool)
{
    Record("SetShouldUsePhotoContent");
}

bool FakeAuthorly::ShouldUsePhotoContent()
{
    return static_cast<bool>(Answer("ShouldUsePhotoContent"));
}

void FakeAuthorly::SetMovieQuality(int)
{
    Record("SetMovieQuality");
}

int FakeAuthorly::GetMovieQuality()
{
    return static_cast<int>(Answer("GetMovieQuality"));
}

// The reference parameter is left unwritten, even when the scripted result is true, so the
// caller's variable keeps the value it had.
bool FakeAuthorly::CalculateDiscUsage(unsigned long&)
{
    return static_cast<bool>(Answer("CalculateDiscUsage"));
}

unsigned long FakeAuthorly::GetDiscCapacity()
{
    return static_cast<unsigned long>(Answer("GetDiscCapacity"));
}

void FakeAuthorly::Clear()
{
    Record("Clear");
}

int FakeAuthorly::SyncVideoSystemWithSetting()
{
    return static_cast<int>(Answer("SyncVideoSystemWithSetting"));
}

int FakeAuthorly::SyncVideoAspectRatioWithSetting()
{
    return static_cast<int>(Answer("SyncVideoAspectRatioWithSetting"));
}

// The number set with SetAnswer is cast straight to the format type; a test scripts it by casting
// its value to long.
LVideoFormat FakeAuthorly::GetVideoFormatOfFile(const LFile&)
{
    return static_cast<LVideoFormat>(Answer("GetVideoFormatOfFile"));
}

bool FakeAuthorly::SetMpeg1Mode()
{
    return static_cast<bool>(Answer("SetMpeg1Mode"));
}

bool FakeAuthorly::SetMpeg2Mode()
{
    return static_cast<bool>(Answer("SetMpeg2Mode"));
}

bool FakeAuthorly::IsMpeg1Mode()
{
    return static_cast<bool>(Answer("IsMpeg1Mode"));
}

// Independent of IsNormalVideoFile: unscripted, both say false, and a test that wants a consistent
// file has to set the pair.
bool FakeAuthorly::IsWideVideoFile(const LFile&)
{
    return static_cast<bool>(Answer("IsWideVideoFile"));
}

bool FakeAuthorly::IsNormalVideoFile(const LFile&)
{
    return static_cast<bool>(Answer("IsNormalVideoFile"));
}

bool FakeAuthorly::HasEnoughWorkFolderSpace(bool)
{
    return static_cast<bool>(Answer("HasEnoughWorkFolderSpace"));
}

bool FakeAuthorly::HasEnoughWorkFolderSpaceForWriting(bool)
{
    return static_cast<bool>(Answer("HasEnoughWorkFolderSpaceForWriting"));
}

// As with the aspect queries, this and IsPalVideoFile are two separate answers, both false by
// default.
bool FakeAuthorly::IsNtscVideoFile(const LFile&)
{
    return static_cast<bool>(Answer("IsNtscVideoFile"));
}

bool FakeAuthorly::IsPalVideoFile(const LFile&)
{
    return static_cast<bool>(Answer("IsPalVideoFile"));
}

bool FakeAuthorly::HasEnoughWorkFolderSpaceForSources()
{
    return static_cast<bool>(Answer("HasEnoughWorkFolderSpaceForSources"));
}

void FakeAuthorly::EnableTopMenuStart()
{
    Record("EnableTopMenuStart");
}

void FakeAuthorly::DisableTopMenuStart()
{
    Record("DisableTopMenuStart");
}

bool FakeAuthorly::IsTopMenuStart()
{
    return static_cast<bool>(Answer("IsTopMenuStart"));
}

bool FakeAuthorly::FitsOnDisc()
{
    return static_cast<bool>(Answer("FitsOnDisc"));
}

int FakeAuthorly::FitMoviesToDisc()
{
    return static_cast<int>(Answer("FitMoviesToDisc"));
}

void FakeAuthorly::ClearTranscodeBitRates()
{
    Record("ClearTranscodeBitRates");
}

void FakeAuthorly::ResetOrvelleMpegMode()
{
    Record("ResetOrvelleMpegMode");
}

int FakeAuthorly::ClearDvdImageSources()
{
    return static_cast<int>(Answer("ClearDvdImageSources"));
}

// ---- project ----

class FakeWorkara::Observable final : public ILWorkaraObservable, public ILCommandObservable {
public:
    // Forwards to SKObservable, so that a call through either interface reaches the same list of
    // observers.
    void notifyObservers(void* result) override { SKObservable::notifyObservers(result); }
    void setChanged() override { SKObservable::setChanged(); }
};

FakeWorkara::FakeWorkara(ILTaskryManager& processors, ILDvdStructManager& model, FakeLedger& ledger)
    : ILWorkara(processors, model), m_observable(std::make_unique<Observable>()), m_ledger(ledger)
{ }

// Defined here because Observable is complete at this point, which the unique_ptr needs in order
// to delete it.
FakeWorkara::~FakeWorkara() = default;

// Lets a test send a result of its own without a command; it returns when the observers have run.
void FakeWorkara::Notify(void* result, NotifyOn where)
{
    NotifyAll(*m_observable, result, where);
}

// Sets what the three project getters report. They read these members rather than scripted
// answers, and an empty path makes HasProjectPath false.
void FakeWorkara::SetProject(const LString& name, const LString& path)
{
    m_name = name;
    m_path = path;
}

ILCommandObservable& FakeWorkara::getObservable()
{
    return *m_observable;
}
// Unlike most calls here this one takes effect: the observer is really registered and receives
// what Notify and Request send.
void FakeWorkara::AddObserver(SKObserver* observer)
{
    m_ledger.Record("Workara.AddObserver");
    m_observable->addObserver(observer);
}
void FakeWorkara::RemoveAllObservers()
{
    m_ledger.Record("Workara.RemoveAllObservers");
    m_observable->deleteObservers();
}
// Arms the commands: from now on Request gives out a thread and a result record. The values stay
// in force for later commands until ClearOutcome.
void FakeWorkara::SetOutcome(int result, int step)
{
    m_hasOutcome = true;
    m_result = result;
    m_step = step;
}
// Afterwards Request records the call, runs the first hook and answers null. The old result and
// step remain stored but are not read while the flag is off.
void FakeWorkara::ClearOutcome()
{
    m_hasOutcome = false;
}
void FakeWorkara::SetBeforeRequest(std::function<void(const std::string& call)> hook)
{
    m_beforeRequest = std::move(hook);
}
// Request copies the hook, so replacing it does not disturb a command that is already running. It
// takes effect just for commands with an outcome set.
void FakeWorkara::SetDuringCommand(std::function<void()> hook)
{
    m_duringCommand = std::move(hook);
}

namespace {

// A command's thread: runs `body` (possibly nothing) and ends.
class FakeCommandThread final : public SKThread {
public:
    explicit FakeCommandThread(std::function<void()> body) : SKThread(16384), m_body(std::move(body)) { }
    void run() override
    {
        // The body is empty when Request has already sent the notification; calling an empty
        // std::function would throw, hence the test.
        if (m_body) m_body();
    }

private:
    std::function<void()> m_body;
};

} // namespace

// Shared path of the four project commands. Without an outcome it answers null after recording the
// call. With one it delivers a result to the observers and returns a started thread, which stands
// for the running command.
void* FakeWorkara::Request(const std::string& call, int commandId)
{
    m_ledger.Record(call);
    // Runs before the outcome is looked at, so the hook may still call SetOutcome or ClearOutcome
    // for this very command.
    if (m_beforeRequest) m_beforeRequest(call);
    if (!m_hasOutcome) return nullptr;
    // Shared because the thread may outlive this call: the copy captured by the body keeps the
    // record alive until the observers have had it.
    auto result = std::make_shared<LWorkaraCommandResult>(commandId);
    result->SetResult(m_result);
    result->SetStep(m_step);
    std::function<void()> body;
    if (m_duringCommand) {
        // The hook runs on the command's thread, and the observers are told after it returns, so a
        // hook that blocks keeps the command in progress. The body uses this, so the object must
        // outlive the thread.
        body = [this, result, during = m_duringCommand] {
            during();
            m_observable->setChanged();
            m_observable->notifyObservers(result.get());
        };
    } else {
        // Here the notification is over before Request returns: observers hear the result before
        // the caller has the thread pointer.
        Notify(result.get(), NotifyOn::Worker);
    }
    auto* thread = new FakeCommandThread(std::move(body));
    thread->start();
    return thread;
}

void* FakeWorkara::NewProject()
{
    return Request("Workara.NewProject", WorkaraCommandId::NEW_PROJECT);
}
// The path becomes part of the recorded name, so loading /a/b.x is looked for as
// Workara.LoadProject:/a/b.x.
void* FakeWorkara::LoadProject(const LString& path)
{
    return Request("Workara.LoadProject:" + std::string(path.GetMBCSString()), WorkaraCommandId::LOAD_PROJECT);
}
void* FakeWorkara::SaveProject()
{
    return Request("Workara.SaveProject", WorkaraCommandId::SAVE_PROJECT);
}
// Carries the same command id as SaveProject, so an observer cannot tell the two apart by id; the
// ledger can.
void* FakeWorkara::SaveProjectAs(const LString& path)
{
    return Request("Workara.SaveProjectAs:" + std::string(path.GetMBCSString()), WorkaraCommandId::SAVE_PROJECT);
}
bool FakeWorkara::IsModified()
{
    return m_ledger.Answer("Workara.IsModified") != 0;
}
const LString& FakeWorkara::GetProjectFileName()
{
    m_ledger.Record("Workara.GetProjectFileName");
    return m_name;
}
const LString& FakeWorkara::GetProjectPath()
{
    m_ledger.Record("Workara.GetProjectPath");
    return m_path;
}
// Follows from the path given to SetProject, so it cannot contradict GetProjectPath.
bool FakeWorkara::HasProjectPath()
{
    m_ledger.Record("Workara.HasProjectPath");
    return !m_path.IsEmpty();
}

// Leaves no trace in the ledger, unlike the other queries of this class.
std::vector<LMissingCut> FakeWorkara::GetMissingCuts()
{
    return m_missingCuts;
}

void FakeWorkara::SetMissingCuts(std::vector<LMissingCut> cuts)
{
    m_missingCuts = std::move(cuts);
}

// ---- movies ----

FakeCutlane::FakeCutlane(ILTaskryManager& processors, ILDvdStructManager& model, FakeLedger& ledger)
    : FakePackage(processors, model, ledger, "Cutlane")
{ }

FakeCutlane::~FakeCutlane() = default;
void FakeCutlane::Release()
{
    Record("Release");
}

int FakeCutlane::CreateCutFromOrvelle(ILOrvelle*)
{
    return static_cast<int>(Answer("CreateCutFromOrvelle"));
}

int FakeCutlane::CreateCut(const LVideoSource&)
{
    return static_cast<int>(Answer("CreateCut"));
}

// Shares its ledger name with the overload above: one scripted answer serves both, and a count
// adds the two together.
int FakeCutlane::CreateCut(const LFile&)
{
    return static_cast<int>(Answer("CreateCut"));
}

int FakeCutlane::CreateCutWithForciblyRegulate(const LVideoSource&)
{
    return static_cast<int>(Answer("CreateCutWithForciblyRegulate"));
}

int FakeCutlane::CreateCutWithConverting(const LVideoSource&)
{
    return static_cast<int>(Answer("CreateCutWithConverting"));
}

int FakeCutlane::CreateCutWithConverting(const LFile&)
{
    return static_cast<int>(Answer("CreateCutWithConverting"));
}

// Shows the test the whole list before the call is recorded; the ledger itself keeps just the
// operation's name. The hook is optional.
int FakeCutlane::TakeSources(const char* operation, const LVideoSourceList& sources)
{
    if (m_onSources) m_onSources(sources);
    return static_cast<int>(Answer(operation));
}

int FakeCutlane::CreateCutsWithSuperChapter(const LVideoSourceList& sources)
{
    return TakeSources("CreateCutsWithSuperChapter", sources);
}

int FakeCutlane::CreateCutsWithoutDuplicateCheck(const LVideoSourceList& sources)
{
    return TakeSources("CreateCutsWithoutDuplicateCheck", sources);
}

int FakeCutlane::RemoveCut()
{
    return static_cast<int>(Answer("RemoveCut"));
}

int FakeCutlane::RestoreCut()
{
    return static_cast<int>(Answer("RestoreCut"));
}

void FakeCutlane::AttachObservers()
{
    Record("AttachObservers");
}

void FakeCutlane::DetachObservers()
{
    Record("DetachObservers");
}

bool FakeCutlane::IsFileInStoryBoard(const LFile&)
{
    return static_cast<bool>(Answer("IsFileInStoryBoard"));
}

// Hands out a stored pointer, as GetStoryBoard does, where other calls for objects in this class
// answer null.
ILGlyphCutList* FakeCutlane::GetMovieTrash()
{
    Record("GetMovieTrash");
    return m_trash;
}

ILGlyphCutList* FakeCutlane::GetStoryBoard()
{
    Record("GetStoryBoard");
    return m_board;
}

// The cast wraps a negative answer: -1 would come out as 4294967295. The count is not tied to the
// list that GetStoryBoard returns.
std::uint32_t FakeCutlane::GetStoryBoardCutCount()
{
    return static_cast<std::uint32_t>(Answer("GetStoryBoardCutCount"));
}

std::uint32_t FakeCutlane::GetStoryBoardSourceCount()
{
    return static_cast<std::uint32_t>(Answer("GetStoryBoardSourceCount"));
}

ILViewickManager* FakeCutlane::GetViewickManager()
{
    Record("GetViewickManager");
    return nullptr;
}

ILPlayable* FakeCutlane::GetPlayingCutList()
{
    Record("GetPlayingCutList");
    return nullptr;
}

int FakeCutlane::MoveSelectedCutsTo(std::uint32_t)
{
    return static_cast<int>(Answer("MoveSelectedCutsTo"));
}

int FakeCutlane::CombineCut(std::uint32_t, std::uint32_t)
{
    return static_cast<int>(Answer("CombineCut"));
}

int FakeCutlane::SetSuperChapterTitle(ILGlyphCut*, const LString&)
{
    return static_cast<int>(Answer("SetSuperChapterTitle"));
}

void FakeCutlane::SetStoryBoardEncodeSetting(LMovieFormat)
{
    Record("SetStoryBoardEncodeSetting");
}

// Null even after SetStoryBoardEncodeSetting, which does not keep the format it is given.
const LMovieFormat* FakeCutlane::GetStoryBoardEncodeSetting()
{
    Record("GetStoryBoardEncodeSetting");
    return nullptr;
}

bool FakeCutlane::StartCreatingDvdImageSources()
{
    return static_cast<bool>(Answer("StartCreatingDvdImageSources"));
}

int FakeCutlane::ClearDvdImageSources()
{
    return static_cast<int>(Answer("ClearDvdImageSources"));
}

int FakeCutlane::PrepareDvdImageSources()
{
    return static_cast<int>(Answer("PrepareDvdImageSources"));
}

void FakeCutlane::ApplyMpegModeToCuts()
{
    Record("ApplyMpegModeToCuts");
}

// No thread is started, which is why WaitForCutConversion can return at once.
void FakeCutlane::StartCutConversion()
{
    Record("StartCutConversion");
}

void FakeCutlane::StopCutConversion()
{
    Record("StopCutConversion");
}

void FakeCutlane::WaitForCutConversion()
{
    Record("WaitForCutConversion");
}

void FakeCutlane::RearrangeSuperChapters(int)
{
    Record("RearrangeSuperChapters");
}

void FakeCutlane::SetStoryBoardAspectWide()
{
    Record("SetStoryBoardAspectWide");
}

void FakeCutlane::SetStoryBoardAspectNormal()
{
    Record("SetStoryBoardAspectNormal");
}

void FakeCutlane::SetStoryBoardAspectDependentOnFile()
{
    Record("SetStoryBoardAspectDependentOnFile");
}

ILCutInformationSet* FakeCutlane::GetCutInformationSet()
{
    Record("GetCutInformationSet");
    return nullptr;
}

void FakeCutlane::ApplyCutInformationSet()
{
    Record("ApplyCutInformationSet");
}

// Divides nothing: the board and the scripted cut count stay as they were, whatever result is
// answered.
int FakeCutlane::DivideCut(std::uint32_t, std::int32_t)
{
    return static_cast<int>(Answer("DivideCut"));
}

void FakeCutlane::RefreshStoryBoardMaterials()
{
    Record("RefreshStoryBoardMaterials");
}

// False until a test scripts it, so code that polls for the end of a conversion needs this answer
// set to 1.
bool FakeCutlane::IsStoryBoardFinishConversion()
{
    return static_cast<bool>(Answer("IsStoryBoardFinishConversion"));
}

bool FakeCutlane::HasEnoughWorkFolderSpace()
{
    return static_cast<bool>(Answer("HasEnoughWorkFolderSpace"));
}

void FakeCutlane::ClearMaterialCache()
{
    Record("ClearMaterialCache");
}

bool FakeCutlane::IsForciblyRegulate()
{
    return static_cast<bool>(Answer("IsForciblyRegulate"));
}

// Does not feed IsForciblyRegulate; the same holds for the repair mode pair below.
void FakeCutlane::SetForciblyRegulate(bool)
{
    Record("SetForciblyRegulate");
}

bool FakeCutlane::IsRepairModeStrong()
{
    return static_cast<bool>(Answer("IsRepairModeStrong"));
}

void FakeCutlane::SetRepairModeStrong(bool)
{
    Record("SetRepairModeStrong");
}

// ---- stills ----

FakePhotarch::FakePhotarch(ILTaskryManager& processors, ILDvdStructManager& model, FakeLedger& ledger)
    : FakePackage(processors, model, ledger, "Photarch")
{ }

FakePhotarch::~FakePhotarch() = default;
// Goes beyond recording: RemoveEveryObserver is called as well.
void FakePhotarch::RemoveAllObservers()
{
    Record("RemoveAllObservers");
    RemoveEveryObserver();
}

int FakePhotarch::RotatePictures(int)
{
    return static_cast<int>(Answer("RotatePictures"));
}

int FakePhotarch::RotatePictureDirect(ILGlyphStill*, int)
{
    return static_cast<int>(Answer("RotatePictureDirect"));
}

int FakePhotarch::SetPictureDate(ILGlyphStill*, int)
{
    return static_cast<int>(Answer("SetPictureDate"));
}

int FakePhotarch::SortPicturesByDate()
{
    return static_cast<int>(Answer("SortPicturesByDate"));
}

int FakePhotarch::SortPicturesByName()
{
    return static_cast<int>(Answer("SortPicturesByName"));
}

int FakePhotarch::DeletePictures()
{
    return static_cast<int>(Answer("DeletePictures"));
}

int FakePhotarch::DeletePictureDirect(ILGlyphStill*)
{
    return static_cast<int>(Answer("DeletePictureDirect"));
}

// The list is neither read nor deleted, and GetStillCount does not grow; a test scripts the new
// count itself.
int FakePhotarch::AddNewStill(LFileList*)
{
    return static_cast<int>(Answer("AddNewStill"));
}

int FakePhotarch::AddNewStillWithoutDuplicateCheck(LFileList*)
{
    return static_cast<int>(Answer("AddNewStillWithoutDuplicateCheck"));
}

int FakePhotarch::ChangeSelectPictureOrder(int)
{
    return static_cast<int>(Answer("ChangeSelectPictureOrder"));
}

int FakePhotarch::ChangePictureOrder(ILGlyphStill*, int)
{
    return static_cast<int>(Answer("ChangePictureOrder"));
}

int FakePhotarch::ChangePictureOrderAt(int, int)
{
    return static_cast<int>(Answer("ChangePictureOrderAt"));
}

ILGlyphStillList* FakePhotarch::GetStillList()
{
    Record("GetStillList");
    return nullptr;
}

// Recorded, then thrown, as in the producer's calls that return a reference with nothing behind
// it.
ILStillInformationSet& FakePhotarch::GetStillInformationSet(int)
{
    Record("GetStillInformationSet");
    throw IllegalStateException("FakePhotarch::GetStillInformationSet");
}

void FakePhotarch::ApplyStillInformationSet()
{
    Record("ApplyStillInformationSet");
}

void FakePhotarch::WaitForStillConversions()
{
    Record("WaitForStillConversions");
}

void FakePhotarch::AbortStillConversions()
{
    Record("AbortStillConversions");
}

// Returns the scripted number immediately, so there is no encoding for AbortConversions to
// interrupt.
int FakePhotarch::EncodeStillsToMpeg()
{
    return static_cast<int>(Answer("EncodeStillsToMpeg"));
}

void FakePhotarch::AbortConversions()
{
    Record("AbortConversions");
}

int FakePhotarch::GetStillCount()
{
    return static_cast<int>(Answer("GetStillCount"));
}

void FakePhotarch::CopyStillsTo(const LString&)
{
    Record("CopyStillsTo");
}

// ---- themes ----

FakeThemeManager::~FakeThemeManager() = default;
void FakeThemeManager::Clear()
{
    m_ledger.Record("Themes.Clear");
}
void FakeThemeManager::Release()
{
    m_ledger.Record("Themes.Release");
}
const LStringArray& FakeThemeManager::GetThemeCategoryNameList() const
{
    return m_names;
}
ILThemeCategory* FakeThemeManager::GetThemeCategory(unsigned)
{
    m_ledger.Record("Themes.GetThemeCategory");
    return nullptr;
}
// The const overload leaves no entry in the ledger; both overloads answer null.
ILThemeCategory* FakeThemeManager::GetThemeCategory(unsigned) const
{
    return nullptr;
}
// The index is not kept: GetActiveThemeCategoryIndex says 0 whatever was chosen and whatever this
// answers.
bool FakeThemeManager::SetActiveThemeCategoryIndex(unsigned)
{
    return m_ledger.Answer("Themes.SetActiveThemeCategoryIndex") != 0;
}
unsigned FakeThemeManager::GetActiveThemeCategoryIndex() const
{
    return 0;
}
bool FakeThemeManager::GenerateMenu(const LString&)
{
    return m_ledger.Answer("Themes.GenerateMenu") != 0;
}
// Really stored, so GetContentTitle gives back the last title set.
void FakeThemeManager::SetContentTitle(const LString& title)
{
    m_ledger.Record("Themes.SetContentTitle");
    m_title = title;
}
const LString& FakeThemeManager::GetContentTitle() const
{
    return m_title;
}
// Fixed at false, even after SetContentTitle; ClearModified therefore leaves nothing behind but
// its ledger entry.
bool FakeThemeManager::IsModified() const
{
    return false;
}
void FakeThemeManager::ClearModified()
{
    m_ledger.Record("Themes.ClearModified");
}

// ---- the conversion manager ----

void FakeConversionManager::Notify(const LQuickoraCommandResult& result, NotifyOn where)
{
    // Copies the observer list under the lock and calls the observers without it, so that an
    // update may call GetDriveStatus or AddObserver, which take the same lock. An observer added
    // meanwhile is first told of the next result.
    RunNotification(where, [&] {
        std::vector<SKObserver*> observers;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            observers = m_observers;
            m_notifying = true;
        }
        // The manager reuses its record: observers copy what they keep.
        LQuickoraCommandResult record = result;
        // The record is passed as an LCommandResult pointer, so observers have to take it as that
        // type. The first argument is null: no observable goes with it. All observers share one
        // record, which is gone when the run ends.
        for (SKObserver* observer : observers) observer->update(nullptr, static_cast<LCommandResult*>(&record));
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_notifying = false;
        }
        // The flag was cleared under the lock, so a RemoveObserver that is about to wait cannot
        // miss the change.
        m_idle.notify_all();
    });
}

// Changes the value that GetDriveStatus reports but tells no observer; a test calls Notify for
// that.
void FakeConversionManager::SetDriveStatus(WriterDriveStatus status)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_status = status;
}

WriterDriveStatus FakeConversionManager::GetDriveStatus()
{
    m_ledger.Record("Conversion.GetDriveStatus");
    std::lock_guard<std::mutex> hold(m_lock);
    return m_status;
}

int FakeConversionManager::ObserverCount()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int>(m_observers.size());
}

// Duplicates are kept: an observer added twice is updated twice for one result.
void FakeConversionManager::AddObserver(SKObserver* observer)
{
    m_ledger.Record("Conversion.AddObserver");
    std::lock_guard<std::mutex> hold(m_lock);
    m_observers.push_back(observer);
}

// Waits until a running notification has ended, so that the observer can be destroyed as soon as
// this returns. It must not be called from inside an update: the flag is cleared only after the
// updates return, and the wait would not end.
void FakeConversionManager::RemoveObserver(SKObserver* observer)
{
    m_ledger.Record("Conversion.RemoveObserver");
    std::unique_lock<std::mutex> hold(m_lock);
    m_idle.wait(hold, [&] { return !m_notifying; });
    // Drops every entry equal to the observer, so one call undoes a double AddObserver. An unknown
    // observer changes nothing.
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

// ---- the hub ----

void FakeHubward::ModelRelease::operator()(ILDvdStructManager* model) const
{
    // The model is ended through its own Release rather than by delete, as Hubward does with the
    // real one.
    if (model) model->Release();
}

// The packages take references to the processors, the model and the ledger. Members are
// initialised in the order of their declaration, not of this list, so those three must stay
// declared ahead of the packages, and the owning pointers ahead of the Out pointers copied from
// them.
FakeHubward::FakeHubward()
    : m_taskry(CreateTaskryManager()),
      m_model(CreateDvdStructManager()),
      m_themes(std::make_unique<FakeThemeManager>(m_ledger)),
      m_producer(std::make_unique<FakeAuthorly>(*m_taskry, *m_model, m_ledger)),
      m_project(std::make_unique<FakeWorkara>(*m_taskry, *m_model, m_ledger)),
      m_movies(std::make_unique<FakeCutlane>(*m_taskry, *m_model, m_ledger)),
      m_stills(std::make_unique<FakePhotarch>(*m_taskry, *m_model, m_ledger)),
      m_conversion(std::make_unique<FakeConversionManager>(m_ledger)),
      m_quickora(std::make_unique<FakeQuickoraManager>(m_ledger)),
      m_conversionOut(m_conversion.get()),
      m_themesOut(m_themes.get()),
      m_moviesOut(m_movies.get())
{
    m_conversion->SetQuickoraManager(m_quickora.get());
}

FakeHubward::~FakeHubward()
{
    // The four packages built on the model and the processors go first, newest to oldest, so their
    // destructors still find both alive. The remaining members follow by themselves.
    m_stills.reset();
    m_movies.reset();
    m_project.reset();
    m_producer.reset();
}

// Gives the Out pointer, which starts as the hub's own double but is separate from the owning
// member; changing it would not affect what gets destroyed.
ILDvdThemeManager* FakeHubward::GetThemeManager()
{
    return m_themesOut;
}
ILAuthorly* FakeHubward::GetAuthorly()
{
    return m_producer.get();
}
ILPhotarch* FakeHubward::GetPhotarch()
{
    return m_stills.get();
}
ILCutlane* FakeHubward::GetCutlane()
{
    return m_moviesOut;
}
ILWorkara* FakeHubward::GetWorkara()
{
    return m_project.get();
}
ILDvdStructManager* FakeHubward::GetDvdStructManager()
{
    return m_model.get();
}
ILTaskryManager* FakeHubward::GetTaskryManager()
{
    return m_taskry.get();
}
// There is no double for this manager, so code under test gets null here.
ILTapeforge* FakeHubward::GetTapeforge()
{
    return nullptr;
}
ILQuickoraAndConversionManager* FakeHubward::GetQuickoraAndConversionManager()
{
    return m_conversionOut;
}
ILOrvelleManager* FakeHubward::GetOrvelleManager()
{
    // A set pointer takes precedence; otherwise the hub's own member is lent, so the answer is not
    // null in either case.
    if (m_capsulesOut) return m_capsulesOut;
    return &m_capsules;
}

// Records the call and sets a flag but destroys nothing, so a test can still inspect the doubles
// afterwards. The hub ends when its owner destroys it.
void FakeHubward::Release()
{
    m_ledger.Record("Hubward.Release");
    m_released = true;
}

} // namespace Varnis::Testing
