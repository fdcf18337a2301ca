/*
 * Imports a list of picture files into the still list on a detached thread. Launch makes and
 * starts the thread; run then takes the files in order, copies each, makes a still of the copy and
 * waits for its conversion before the next, reporting progress as it goes. A picture that fails is
 * noted in an error list and the import goes on, while a full disk ends the loop early. In both
 * cases a COMPLETED report with the error list comes last.
 */
#include "StillCreator.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "GlyphFactory.h"
#include "ILGlyphStill.h"
#include "LStillCreateResult.h"
#include "StillGlyphs.h"
#include "Utility/Exceptions.h"
#include "Utility/LInteger.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

namespace Varnis {

namespace {

// Longest copy path the still folder takes, in UTF-16 units.
constexpr int kMaxPath = 260;

// Looks at the top level alone and lets subfolders pass. A folder that cannot be opened answers
// false and is therefore kept.
bool folderHoldsNoFile(const char* path)
{
    std::error_code error;
    std::filesystem::directory_iterator it(path, error);
    if (error) return false;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return false;
        if (!it->is_directory(error)) return false;
    }
    return true;
}

} // namespace

LStillCreateResult::LStillCreateResult(ILGlyphStillList& stills, STATUS_CODE status, std::uint32_t range,
                                       std::uint32_t progress)
    : m_stills(stills), m_status(status), m_progress(progress), m_range(range)
{ }

LStillCreateResult::LStillCreateResult(const LStillCreateResult& other)
    : LCommandResult(other),
      m_stills(other.m_stills),
      m_status(other.m_status),
      m_progress(other.m_progress),
      m_range(other.m_range)
{
    // The import's own list dies with the import; a copy keeps its own.
    if (other.m_errorFiles) {
        m_ownedErrors = std::make_unique<LErrorFileList>();
        other.m_errorFiles->Copy(*m_ownedErrors);
        m_errorFiles = m_ownedErrors.get();
    }
}

LStillCreateResult::~LStillCreateResult() = default;

DCFNameCreater::~DCFNameCreater() = default;

// The reference is to m_name, which the next call overwrites, so a caller that needs the name
// longer must copy it. The counter steps after use, so the first name carries its starting value.
const LString& DCFNameCreater::CreateName()
{
    LString name(u"DCF0");
    name.Append(LInteger(static_cast<int>(m_counter)).ToFixedBeamString(4));
    name.Append(u".JPG");
    m_name = name;
    ++m_counter;
    return m_name;
}

// The file list is held by value, but stills and observer are not: both must stay alive until the
// run has ended.
StillCreator::StillCreator(const LFileList& files, GlyphStillList& stills, SKObserver* observer, bool duplicateCheck)
    : SKThread(SKThread::DEFAULT_STACK_SIZE), m_files(files), m_stills(stills), m_duplicateCheck(duplicateCheck)
{
    if (observer) m_observable.addObserver(observer);
}

StillCreator::~StillCreator() = default;

bool StillCreator::Launch(const LFileList& files, GlyphStillList& stills, SKObserver* observer, bool duplicateCheck)
{
    StillCreator* creator = nullptr;
    try {
        creator = new StillCreator(files, stills, observer, duplicateCheck);
    } catch (...) {
        return false;
    }
    // Detached before start, because the object deletes itself after its run; creator must not be
    // used once the thread is going. True means started, not that a picture was imported.
    creator->setJoinable(false);
    creator->start();
    return true;
}

// The result lives on run's stack, so an observer that keeps it beyond the call has to copy it.
void StillCreator::notify(LStillCreateResult& result)
{
    m_observable.setChanged();
    m_observable.notifyObservers(&result);
}

LFile* StillCreator::copyStillFile(const LFile& picture, const LString& folder)
{
    LString copyPath(folder);
    copyPath.Append(u"/");
    copyPath.Append(picture.GetFileName());
    // The separator and file name count too: a full path of 260 units passes, one of 261 makes the
    // picture unusable.
    if (copyPath.GetLength() > kMaxPath) return nullptr;
    try {
        return picture.CopyTo(copyPath);
    } catch (const DiskFullException&) {
        // Kept apart from the other failures because it stops the whole import, while null costs
        // just this picture.
        throw DiskFullException("StillCreator::copyStillFile");
    } catch (...) {
        return nullptr;
    }
}

// Compares source path and size, not content: the same picture under another path is no duplicate,
// nor is a file at the same path whose size has changed.
bool StillCreator::isDuplicate(const LFile& picture)
{
    const std::uint64_t size = static_cast<std::uint64_t>(picture.GetFileSize());
    for (std::uint32_t i = 0; i < m_stills.GetChildCount(); ++i) {
        ILGlyphStill* still = m_stills.GetStillAt(i);
        if (still && still->GetOriginalSource() == picture.GetPathName() && still->GetOriginalSourceSize() == size)
            return true;
    }
    return false;
}

void StillCreator::flagAllCopiesForRemoval()
{
    for (std::uint32_t i = 0; i < m_stills.GetChildCount(); ++i) {
        ILGlyphStill* still = m_stills.GetStillAt(i);
        if (!still) continue;
        LFile copy(still->GetCopyFile());
        copy.SetFileRemovedAfterDestroy(true);
    }
}

void StillCreator::run()
{
    LString folder;
    try {
        // Reserving the name makes the folder; it goes again below when no
        // picture was copied into it.
        LTemporaryNameCreator::CreateTempFolderName(LUnique::GetInstance()->GetStillFolder().GetPath(), u"Still_",
                                                    folder);
    } catch (...) {
        // With no folder the loop still runs, so the pictures are reported as errors instead of
        // vanishing silently.
        folder = LString();
    }
    LErrorFileList errors;
    const std::uint32_t count = m_files.GetCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const LFile& picture = m_files.GetFile(i);
        try {
            // Tested anew for each file. With room for two of five usable pictures, two become
            // stills and the other three are listed as LIST_FULL.
            if (m_stills.GetChildCount() >= GlyphStillList::STILL_LIMIT) {
                errors.AddErrorFile(picture, LStillCreateResult::LIST_FULL);
            } else {
                std::unique_ptr<LFile> copy(folder.IsEmpty() ? nullptr : copyStillFile(picture, folder));
                if (!copy) {
                    errors.AddErrorFile(picture, LStillCreateResult::NOT_USABLE);
                } else {
                    // Marked before the duplicate check and before a still is made, so a copy that
                    // gets no still does not stay behind on disk.
                    copy->SetFileRemovedAfterDestroy(true);
                    copy->SetReadOnly(false);
                    copy->SetParentFolderRemovedAfterFileDeleted(true);
                    if (m_duplicateCheck && isDuplicate(picture)) {
                        errors.AddErrorFile(picture, LStillCreateResult::DUPLICATE);
                    } else if (GlyphStill* still = CreateGlyphStill(&m_stills, *copy, picture)) {
                        // Keeps the import to one conversion at a time, and the progress report
                        // below comes after the picture is ready.
                        still->WaitForConversion();
                    } else {
                        errors.AddErrorFile(picture, LStillCreateResult::NOT_USABLE);
                    }
                }
            }
        } catch (const DiskFullException&) {
            flagAllCopiesForRemoval();
            LStillCreateResult full(m_stills, LStillCreateResult::DISK_FULL, 100, 0);
            notify(full);
            // Skips the progress report of this file and leaves the remaining files untried;
            // neither they nor this one enter the error list.
            break;
        } catch (...) {
            errors.AddErrorFile(picture, LStillCreateResult::NOT_USABLE);
        }
        // Failed pictures count as well: after the third of ten files the report says 3 of 10,
        // whatever became of them.
        LStillCreateResult progress(m_stills, LStillCreateResult::PROGRESS, count, i + 1);
        notify(progress);
    }
    // The empty folder goes before the report, so an observer that looks at
    // the still folder on completion sees it as the import left it.
    if (!folder.IsEmpty()) {
        const char* path = folder.GetMBCSString();
        // rmdir takes only an empty folder, so one that still holds a subfolder stays.
        if (path && folderHoldsNoFile(path)) ::rmdir(path);
    }
    LStillCreateResult completed(m_stills, LStillCreateResult::COMPLETED, 100, 0);
    // The list is local to run, so the report merely points to it; copying the report makes a list
    // of its own.
    completed.SetErrorFiles(&errors);
    notify(completed);
    m_observable.deleteObservers();
}

} // namespace Varnis
