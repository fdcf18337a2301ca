/*
 * Carries out the editing commands on the project's still list and turns the reports of long work
 * into LStillListCommandResult objects for the package's observers. An editing call on the package
 * builds a command and hands it to the command processor, and the command's executeProcess changes
 * the list and returns the result it holds. Adding pictures and rotating a selection go on in
 * threads of their own and report through StillCreateObserver, which counts the runs so that the
 * package is not destroyed under them. The MPEG encoding reports through MpegEncodeObserver,
 * attached for each encoding. The chapter page, the conversion calls, the count and the export
 * bypass the commands and work directly on the list or the structure.
 */
#include <new>
#include <stdexcept>

#include "Keelform/Conversion/ConversionResults.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/ILSelectedGlyphList.h"
#include "Keelform/LStillCreateResult.h"
#include "PhotarchInternal.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LFileList.h"

namespace Varnis {

// The three destructors are defined here so that each class has its virtual table and type
// information in this library, which run-time checked casts in other modules depend on.
ILPhotarchObservable::~ILPhotarchObservable() = default;
ILPhotarch::~ILPhotarch() = default;
LStillListCommandResult::~LStillListCommandResult() = default;

bool LStillListCommandResult::AddErrorStillList(LFile* file)
{
    if (file == nullptr) return false;
    m_errors.AddFile(file);
    return true;
}

bool LStillListCommandResult::AddDuplicationStillList(LFile* file)
{
    if (file == nullptr) return false;
    m_duplicates.AddFile(file);
    return true;
}

bool LStillListCommandResult::AddLimitExceededStillList(LFile* file)
{
    if (file == nullptr) return false;
    m_limitExceeded.AddFile(file);
    return true;
}

ILPhotarch* CreatePhotarch(ILTaskryManager& processors, ILDvdStructManager& structure)
{
    return new (std::nothrow) Photarch(processors, structure);
}

// ---- The chapter-mark page --------------------------------------------------

StillInformation::StillInformation(ILGlyphStill* still)
    : m_still(still), m_chapter(still->IsChapter()), m_thumbnail(still->GetThumbnailImage())
{
}

// The reference points into the page's vector, so clearing or refilling the page ends its
// validity. A change made through it stays in the page until ApplyStillInformationSet.
ILStillInformation& StillInformationSet::GetAt(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_items.size())
        throw std::out_of_range("StillInformationSet::GetAt");
    return m_items[static_cast<std::size_t>(index)];
}

// ---- Observers --------------------------------------------------------------------

namespace {

// Writes result only for a full disk, so the caller has to set it beforehand; in the other cases
// the returned state alone tells the outcome.
std::int32_t StateOf(const LStillCreateResult& created, std::int32_t& result)
{
    switch (created.GetStatus()) {
    case LStillCreateResult::STARTED: return StillListStarted;
    case LStillCreateResult::PROGRESS: return StillListInProgress;
    case LStillCreateResult::COMPLETED: return StillListCompleted;
    case LStillCreateResult::ABORTED: return StillListAborted;
    case LStillCreateResult::DISK_FULL: result = StillListDiskFull; return StillListFailedState;
    case LStillCreateResult::FAILED:
    default: return StillListFailedState;
    }
}

} // namespace

// Runs on the reporting thread. The argument arrives as a void pointer and is read as an
// LCommandResult, so a sender must pass an object that has its LCommandResult part at the start.
void StillCreateObserver::update(SKObservable*, void* argument)
{
    auto* base = static_cast<LCommandResult*>(argument);
    if (base == nullptr) return;
    if (const auto* created = dynamic_cast<const LStillCreateResult*>(base)) {
        if (created->IsCompleted()) {
            // The pending sort is taken out under the lock, so it happens once, but runs outside
            // it, so that Started and Ended on other threads need not wait for it. It comes before
            // the broadcast so that observers told of the completion find the list already in date
            // order.
            ILGlyphStillList* sort = nullptr;
            {
                std::lock_guard<std::mutex> hold(m_runsLock);
                std::swap(sort, m_sortAtEnd);
            }
            if (sort != nullptr) sort->SortByDate();
        }
        LStillListCommandResult report(&created->GetStillList());
        report.SetCommandID(CommandAddNewStill);
        // The range has to be set before the progress, which is cut to the current range: with the
        // default of 100 still in place, a progress of 150 out of 200 would be stored as 100.
        report.SetRange(created->GetRange());
        report.SetProgress(created->GetProgress());
        std::int32_t result = StillListSucceeded;
        report.SetState(StateOf(*created, result));
        report.SetResult(result);
        if (created->IsCompleted() && created->GetErrorFiles() != nullptr) {
            const LErrorFileList& refused = *created->GetErrorFiles();
            for (std::uint32_t i = 0; i < refused.GetCount(); ++i) {
                // A path-only entry has no file to hand on.
                LFile* file = nullptr;
                try {
                    file = new LFile(refused.GetFile(i));
                } catch (const std::exception&) {
                    // The entry is left out of the report and the loop goes on with the next one.
                    // Running out of memory is also a std::exception and ends the same way.
                    continue;
                }
                switch (refused.GetErrorCode(i)) {
                case LStillCreateResult::DUPLICATE: report.AddDuplicationStillList(file); break;
                case LStillCreateResult::LIST_FULL: report.AddLimitExceededStillList(file); break;
                default: report.AddErrorStillList(file); break;
                }
            }
        }
        m_observable.Broadcast(&report);
        // Must stay after the broadcast: once the count reaches zero the package's destructor may
        // go on and destroy the observable used just above.
        if (created->IsCompleted()) Ended();
        return;
    }
    // The rotator's reports already have the package's result type and are passed on as a copy.
    // Its run sends the completed state once, as the last report, and that ends the counted run.
    if (const auto* rotated = dynamic_cast<const LStillListCommandResult*>(base)) {
        LStillListCommandResult copy(*rotated);
        m_observable.Broadcast(&copy);
        if (rotated->GetState() == StillListCompleted) Ended();
    }
}

// Call this before the thread is started, or its completion could be counted before its start. A
// null list leaves a pending sort alone: an import into an empty list followed by a rotation gives
// two runs, and the import's sort is still due.
void StillCreateObserver::Started(ILGlyphStillList* sortAtEnd)
{
    std::lock_guard<std::mutex> hold(m_runsLock);
    ++m_runs;
    if (sortAtEnd != nullptr) m_sortAtEnd = sortAtEnd;
}

// The lock is released before Ended, which locks the same non-recursive mutex.
void StillCreateObserver::Cancelled()
{
    {
        std::lock_guard<std::mutex> hold(m_runsLock);
        m_sortAtEnd = nullptr;
    }
    Ended();
}

// Notifies while holding the lock, so the waiting destructor cannot return and destroy the
// condition variable before notify_all is done.
void StillCreateObserver::Ended()
{
    std::lock_guard<std::mutex> hold(m_runsLock);
    --m_runs;
    m_runsEnded.notify_all();
}

// Returns at once when nothing runs. It must not be called from within a report of a counted run,
// because that run is only counted off after its broadcast and the wait would never end.
void StillCreateObserver::WaitUntilNoneRuns()
{
    std::unique_lock<std::mutex> hold(m_runsLock);
    m_runsEnded.wait(hold, [this] { return m_runs <= 0; });
}

void MpegEncodeObserver::update(SKObservable* source, void* argument)
{
    const auto* conversion = dynamic_cast<const LFileConversionResult*>(static_cast<LCommandResult*>(argument));
    if (conversion == nullptr || conversion->kind != LFileConversionResult::KIND_STILL_MPEG) return;
    LStillListCommandResult report;
    report.SetCommandID(CommandEncodeStillsToMpeg);
    switch (conversion->status) {
    case LFileConversionResult::STARTED: report.SetState(StillListStarted); break;
    case LFileConversionResult::PROGRESS:
        report.SetState(StillListInProgress);
        // A negative value becomes 0, and SetProgress cuts anything above the default range of
        // 100.
        report.SetProgress(conversion->value < 0 ? 0u : static_cast<std::uint32_t>(conversion->value));
        break;
    case LFileConversionResult::FINISHED: report.SetState(StillListCompleted); break;
    case LFileConversionResult::ABORTED: report.SetState(StillListAborted); break;
    default: report.SetState(StillListFailedState); break;
    }
    // The encoding has ended: the next one attaches again.
    if (report.GetState() >= StillListCompleted && source != nullptr) source->deleteObserver(this);
    // The broadcast follows the detaching, so an observer that starts the next encoding in answer
    // to the end report does not have its new attachment removed afterwards. The test above relies
    // on the completed, aborted and failed states (2, 3, 4) being numbered after the running ones.
    m_observable.Broadcast(&report);
}

// ---- The rotator --------------------------------------------------------------------

StillRotator::StillRotator(ILGlyphStillList* stills, int angle, SKObserver* observer)
    : SKThread(SKThread::DEFAULT_STACK_SIZE), m_stills(stills), m_angle(angle)
{
    m_observable.addObserver(observer);
}

void StillRotator::report(std::int32_t phase, std::uint32_t range, std::uint32_t progress)
{
    LStillListCommandResult result(m_stills);
    result.SetCommandID(CommandRotatePictures);
    result.SetState(phase);
    result.SetRange(range);
    result.SetProgress(progress);
    m_observable.setChanged();
    m_observable.notifyObservers(&result);
}

// The completion is reported even without a list or a selection, because the run was counted
// before the thread started and the package's destructor waits for it. Progress is the position in
// the selection, so an entry that is not a still leaves a gap: with the second of three skipped,
// the reports are 1 and 3 of 3.
void StillRotator::run()
{
    ILSelectedGlyphList* selected = m_stills ? m_stills->GetSelectedGlyphList() : nullptr;
    if (selected != nullptr) {
        const std::uint32_t n = selected->GetCount();
        for (std::uint32_t i = 0; i < n; ++i) {
            auto* still = dynamic_cast<ILGlyphStill*>(selected->GetGlyph(i));
            if (still == nullptr) continue;
            // In tenths of a degree: 2700 plus 900 gives 3600, stored as 0, while 0 plus -900
            // stays -900 and does not become 2700.
            still->SetAngle(AddAngle(still->GetAngle(), m_angle));
            report(StillListInProgress, n, i + 1);
        }
    }
    report(StillListCompleted, 100, 0);
    // Nothing may be reported after the completion, since the observer may be destroyed as soon as
    // that has been delivered.
    m_observable.deleteObservers();
}

// ---- Commands -------------------------------------------------------------------------

namespace PhotarchCommands {

// The result lives inside the command and executeProcess returns its address, so it lasts no
// longer than the command. Unless a command changes them, it reads succeeded and completed.
StillListCommand::StillListCommand(ILCommandObservable& sink, ILDvdStructManager& structure, std::int32_t id)
    : ILCommand(sink, ONE_SHOT), m_structure(structure)
{
    m_result.SetCommandID(id);
}

StillListCommand::~StillListCommand() = default;

ILGlyphStillList* StillListCommand::takeList()
{
    ILGlyphStillList* list = m_structure.GetGlyphStillList();
    m_result.SetStillList(list);
    return list;
}

void* CommandRotatePictures::executeProcess()
{
    ILGlyphStillList* list = takeList();
    // Counted before the thread exists, so a fast rotation cannot finish uncounted; if no rotator
    // can be allocated, Cancelled takes the count back.
    m_observer.Started(nullptr);
    auto* rotator = new (std::nothrow) StillRotator(list, m_angle, &m_observer);
    if (rotator == nullptr) {
        m_observer.Cancelled();
        m_result.SetState(StillListFailedState);
        return &m_result;
    }
    // Nobody keeps the pointer to join the thread, so it is detached before the start; the
    // observer's run count takes the place of a join.
    rotator->setJoinable(false);
    rotator->start();
    return &m_result;
}

void* CommandRotatePictureDirect::executeProcess()
{
    takeList();
    if (m_still != nullptr) m_still->SetAngle(AddAngle(m_still->GetAngle(), m_angle));
    return &m_result;
}

void* CommandSetPictureDate::executeProcess()
{
    takeList();
    if (m_still != nullptr) m_still->SetPhotoDateTime(m_dateTime);
    return &m_result;
}

void* CommandSortPictures::executeProcess()
{
    if (ILGlyphStillList* list = takeList()) {
        if (m_byDate)
            list->SortByDate();
        else
            list->SortByName();
    }
    return &m_result;
}

void* CommandDeletePictures::executeProcess()
{
    if (ILGlyphStillList* list = takeList()) {
        // Goes backwards because a deletion moves the later children down: with 1 and 2 selected,
        // going forwards would delete 1 and then step over the old 2, now at 1. The unsigned index
        // is tested before it is lowered, so an empty list never enters the loop.
        for (std::uint32_t i = list->GetChildCount(); i-- > 0;) {
            ILGlyph* child = list->GetChildAt(i);
            if (child != nullptr && child->IsSelected()) list->DeleteChildAt(i);
        }
    }
    return &m_result;
}

void* CommandAddNewStill::executeProcess()
{
    ILGlyphStillList* list = m_structure.GetGlyphStillList();
    if (list == nullptr) {
        m_result.SetResult(StillListFailed);
        return &m_result;
    }
    // Read before CreateStills, because the creator's thread may already have added pictures by
    // the time that call returns.
    const bool wasEmpty = list->GetChildCount() == 0;
    const LFileList none;
    // The first pictures of a list go in date order. The creator fills the
    // list on its own thread, so the list is sorted once it has ended.
    m_observer.Started(wasEmpty ? list : nullptr);
    if (!list->CreateStills(m_files ? *m_files : none, &m_observer, m_duplicateCheck)) {
        // No completion will come from a creator that did not start, so the count and the pending
        // sort are withdrawn and the list is sorted here instead.
        m_observer.Cancelled();
        m_result.SetResult(StillListFailed);
        if (wasEmpty) list->SortByDate();
    }
    if (wasEmpty) m_structure.SetMpeg2Mode();
    m_result.SetStillList(list);
    return &m_result;
}

void* CommandDeletePictureDirect::executeProcess()
{
    ILGlyphStillList* list = takeList();
    if (list == nullptr || list->GetChildCount() == 0) {
        m_result.SetResult(StillListFailed);
        return &m_result;
    }
    list->DeleteChild(m_still);
    return &m_result;
}

void* CommandChangePictureOrder::executeProcess()
{
    ILGlyphStillList* list = takeList();
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    if (list == nullptr || m_index < 0 || !list->MoveStill(m_still, static_cast<std::uint32_t>(m_index)))
        m_result.SetResult(StillListFailed);
    return &m_result;
}

// A negative index or an absent list leaves the order alone, and the result still reads succeeded.
void* CommandChangeSelectPictureOrder::executeProcess()
{
    ILGlyphStillList* list = m_structure.GetGlyphStillList();
    if (list != nullptr && m_index >= 0) list->MoveSelectedStills(static_cast<std::uint32_t>(m_index));
    return &m_result;
}

} // namespace PhotarchCommands

// ---- The package ------------------------------------------------------------------------

namespace Commands = PhotarchCommands;

Photarch::Photarch(ILTaskryManager& processors, ILDvdStructManager& model)
    : ILPhotarch(processors, model), m_mpegEncodeObserver(m_observable), m_stillCreateObserver(m_observable)
{
    // Handed over in the body because the observable is a member and does not exist yet while the
    // base class is constructed.
    setCommandObservable(&m_observable);
}

// Waits in the body, while the members still exist. Nothing here aborts the work, so deleting the
// package blocks until a running import or rotation has ended.
Photarch::~Photarch()
{
    // The rotator's and the creator's threads report into the observers and
    // the observable until their ends.
    m_stillCreateObserver.WaitUntilNoneRuns();
}

// Returns 0 whenever execute gives back a pointer. The commands here return their result even when
// they failed, so a failure has to be read from the result the observers receive.
int Photarch::run(ILCommand* command)
{
    return getTaskry().execute(command) != nullptr ? 0 : -1;
}

int Photarch::RotatePictures(int angle)
{
    return run(new Commands::CommandRotatePictures(getCommandObservable(), getDvdStructManager(), angle,
                                         m_stillCreateObserver));
}

int Photarch::RotatePictureDirect(ILGlyphStill* still, int angle)
{
    return run(new Commands::CommandRotatePictureDirect(getCommandObservable(), getDvdStructManager(), still, angle));
}

int Photarch::SetPictureDate(ILGlyphStill* still, int dateTime)
{
    return run(new Commands::CommandSetPictureDate(getCommandObservable(), getDvdStructManager(), still, dateTime));
}

int Photarch::SortPicturesByDate()
{
    return run(new Commands::CommandSortPictures(getCommandObservable(), getDvdStructManager(), true));
}

int Photarch::SortPicturesByName()
{
    return run(new Commands::CommandSortPictures(getCommandObservable(), getDvdStructManager(), false));
}

int Photarch::DeletePictures()
{
    return run(new Commands::CommandDeletePictures(getCommandObservable(), getDvdStructManager()));
}

int Photarch::DeletePictureDirect(ILGlyphStill* still)
{
    return run(new Commands::CommandDeletePictureDirect(getCommandObservable(), getDvdStructManager(), still));
}

int Photarch::AddNewStill(LFileList* files)
{
    return run(new Commands::CommandAddNewStill(getCommandObservable(), getDvdStructManager(), files, m_stillCreateObserver,
                                      true));
}

int Photarch::AddNewStillWithoutDuplicateCheck(LFileList* files)
{
    return run(new Commands::CommandAddNewStill(getCommandObservable(), getDvdStructManager(), files, m_stillCreateObserver,
                                      false));
}

int Photarch::ChangeSelectPictureOrder(int index)
{
    return run(new Commands::CommandChangeSelectPictureOrder(getCommandObservable(), getDvdStructManager(), index));
}

int Photarch::ChangePictureOrder(ILGlyphStill* still, int index)
{
    return run(new Commands::CommandChangePictureOrder(getCommandObservable(), getDvdStructManager(), still, index));
}

// A negative start index gives a null still, which goes through the command all the same, so that
// observers get a result for this call too.
int Photarch::ChangePictureOrderAt(int from, int to)
{
    ILGlyphStillList* list = GetStillList();
    ILGlyphStill* still = list != nullptr && from >= 0 ? list->GetStillAt(static_cast<std::uint32_t>(from)) : nullptr;
    return ChangePictureOrder(still, to);
}

ILGlyphStillList* Photarch::GetStillList()
{
    return getDvdStructManager().GetGlyphStillList();
}

ILStillInformationSet& Photarch::GetStillInformationSet(int page)
{
    m_informationSet.Clear();
    ILGlyphStillList* list = GetStillList();
    if (list == nullptr || page < 0) return m_informationSet;
    m_informationSet.SetStillMenuButtonMax(list->GetMenuButtonMax());
    const std::uint32_t perPage = list->GetMaxStillCount();
    // Calculated in 64 bits so that a large page number cannot wrap round to a valid position.
    // With 6 stills per page and 14 in the list, page 2 starts at 12 and holds two stills, and
    // page 3 would start at 18 and stays empty.
    const std::uint64_t first = static_cast<std::uint64_t>(page) * perPage;
    // A page past the last still is empty (the list's cursor would refuse it).
    if (first >= list->GetChildCount()) return m_informationSet;
    // The cursor belongs to the list, so this call moves it for any other code that steps through
    // the list with it.
    list->SetStillIteratorAt(static_cast<std::uint32_t>(first));
    for (std::uint32_t taken = 0; taken < perPage && list->HasCurrentStill(); ++taken) {
        m_informationSet.Add(list->GetCurrentStill());
        list->NextStill();
    }
    return m_informationSet;
}

// Writes the flag of each still on the page, changed or not. The page holds plain pointers, so
// none of its stills may be deleted between GetStillInformationSet and this call.
void Photarch::ApplyStillInformationSet()
{
    for (const StillInformation& information : m_informationSet.Items())
        information.GetStill()->SetChapter(information.IsChapter());
    m_informationSet.Clear();
}

void Photarch::WaitForStillConversions()
{
    if (ILGlyphStillList* list = GetStillList()) list->WaitForConversions();
}

void Photarch::AbortStillConversions()
{
    if (ILGlyphStillList* list = GetStillList()) list->AbortConversions();
}

int Photarch::EncodeStillsToMpeg()
{
    // Attached before the encoding begins so that its first report is not missed. The return value
    // says nothing of the outcome, which arrives through the observer.
    getDvdStructManager().AddObserver(&m_mpegEncodeObserver);
    getDvdStructManager().EncodeStillListToMpeg();
    return 0;
}

void Photarch::AbortConversions()
{
    getDvdStructManager().AbortConversions();
}

int Photarch::GetStillCount()
{
    ILGlyphStillList* list = GetStillList();
    return list != nullptr ? static_cast<int>(list->GetChildCount()) : 0;
}

void Photarch::CopyStillsTo(const LString& folder)
{
    if (ILGlyphStillList* list = GetStillList()) list->ExportStills(folder);
}

} // namespace Varnis
