#pragma once
// The still package behind ILPhotarch: its observable, the command family,
// the chapter-mark page, the observers that turn the still creator's and the
// conversion queue's reports into the package's results, and the rotator
// thread.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ILPhotarch.h"
#include "ILPhotarchObservable.h"
#include "LStillListCommandResult.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKThread.h"
#include "Taskry/ILCommand.h"
#include "Taskry/PackageObservable.h"

namespace Varnis {

// Reports come from the creator's, the rotator's and the queue's threads.
using PhotarchObservable = PackageObservable<ILPhotarchObservable>;

// ---- The chapter-mark page --------------------------------------------------

class StillInformation : public ILStillInformation {
public:
    explicit StillInformation(ILGlyphStill* still);
    StillInformation(const StillInformation&) = default;
    StillInformation& operator=(const StillInformation&) = default;
    void SetChapter(bool chapter) override { m_chapter = chapter; }
    bool IsChapter() const override { return m_chapter; }
    TImage* GetThumbnailImage() const override { return m_thumbnail; }
    ILGlyphStill* GetStill() const { return m_still; }

private:
    ILGlyphStill* m_still; // not owned
    bool m_chapter;
    TImage* m_thumbnail; // the still's
};

class StillInformationSet : public ILStillInformationSet {
public:
    int GetStillMenuButtonMax() const override { return m_buttonMax; }
    ILStillInformation& GetAt(int index) override;
    int GetCount() const override { return static_cast<int>(m_items.size()); }
    void Clear() { m_items.clear(); }
    void SetStillMenuButtonMax(int max) { m_buttonMax = max; }
    void Add(ILGlyphStill* still) { m_items.emplace_back(still); }
    const std::vector<StillInformation>& Items() const { return m_items; }

private:
    int m_buttonMax = 0;
    std::vector<StillInformation> m_items;
};

// ---- Observers of long work ---------------------------------------------------

// The still creator's reports (and the rotator's results) as the package's
// results, on the reporting thread. Both threads are detached and report
// to it until their end, so it counts the runs that will still report:
// the package goes only after the last one's end has been delivered.
class StillCreateObserver : public SKObserver {
public:
    explicit StillCreateObserver(PhotarchObservable& observable) : m_observable(observable) { }
    void update(SKObservable* source, void* argument) override;
    // A run that reports here until its completion is starting (an import
    // into an empty list names the list to sort by date at its end);
    // Cancelled when it could not start after all.
    void Started(ILGlyphStillList* sortAtEnd);
    void Cancelled();
    void WaitUntilNoneRuns();

private:
    void Ended();

    PhotarchObservable& m_observable;
    std::mutex m_runsLock;
    std::condition_variable m_runsEnded;
    int m_runs = 0;
    ILGlyphStillList* m_sortAtEnd = nullptr;
};

// The conversion queue's reports of the still list's MPEG encoding; it
// leaves the queue's observers once the encoding has ended.
class MpegEncodeObserver : public SKSafeObserver {
public:
    explicit MpegEncodeObserver(PhotarchObservable& observable) : m_observable(observable) { }
    void update(SKObservable* source, void* argument) override;

private:
    PhotarchObservable& m_observable;
};

// Turns the selected stills by a step on a detached thread of its own,
// reporting each still and the end to the observer it was made with.
class StillRotator : public SKThread {
public:
    StillRotator(ILGlyphStillList* stills, int angle, SKObserver* observer);
    void run() override;

private:
    void report(std::int32_t phase, std::uint32_t range, std::uint32_t progress);

    SKObservable m_observable;
    ILGlyphStillList* m_stills;
    int m_angle;
};

// (angle + step) remainder 3600, keeping the dividend's sign as the model's
// angles expect.
inline int AddAngle(int angle, int step)
{
    return (angle + step) % 3600;
}

// ---- Commands -------------------------------------------------------------------

namespace PhotarchCommands {

class StillListCommand : public ILCommand {
public:
    StillListCommand(ILCommandObservable& sink, ILDvdStructManager& structure, std::int32_t id);
    ~StillListCommand() override;

protected:
    // Sets the result's still list to the structure's and answers it.
    ILGlyphStillList* takeList();
    ILDvdStructManager& m_structure;
    LStillListCommandResult m_result;
};

class CommandRotatePictures : public StillListCommand {
public:
    CommandRotatePictures(ILCommandObservable& o, ILDvdStructManager& s, int angle, StillCreateObserver& observer)
        : StillListCommand(o, s, Varnis::CommandRotatePictures), m_angle(angle), m_observer(observer) { }
    void* executeProcess() override;

private:
    int m_angle;
    StillCreateObserver& m_observer;
};

class CommandRotatePictureDirect : public StillListCommand {
public:
    CommandRotatePictureDirect(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphStill* still, int angle)
        : StillListCommand(o, s, Varnis::CommandRotatePictureDirect), m_still(still), m_angle(angle) { }
    void* executeProcess() override;

private:
    ILGlyphStill* m_still;
    int m_angle;
};

class CommandSetPictureDate : public StillListCommand {
public:
    CommandSetPictureDate(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphStill* still, int dateTime)
        : StillListCommand(o, s, Varnis::CommandSetPictureDate), m_still(still), m_dateTime(dateTime) { }
    void* executeProcess() override;

private:
    ILGlyphStill* m_still;
    int m_dateTime;
};

class CommandSortPictures : public StillListCommand {
public:
    CommandSortPictures(ILCommandObservable& o, ILDvdStructManager& s, bool byDate)
        : StillListCommand(o, s, byDate ? Varnis::CommandSortPicturesByDate : Varnis::CommandSortPicturesByName),
          m_byDate(byDate) { }
    void* executeProcess() override;

private:
    bool m_byDate;
};

class CommandDeletePictures : public StillListCommand {
public:
    CommandDeletePictures(ILCommandObservable& o, ILDvdStructManager& s)
        : StillListCommand(o, s, Varnis::CommandDeletePictures) { }
    void* executeProcess() override;
};

class CommandAddNewStill : public StillListCommand {
public:
    CommandAddNewStill(ILCommandObservable& o, ILDvdStructManager& s, LFileList* files, StillCreateObserver& observer,
                       bool duplicateCheck)
        : StillListCommand(o, s, Varnis::CommandAddNewStill), m_files(files), m_observer(observer),
          m_duplicateCheck(duplicateCheck) { }
    void* executeProcess() override;

private:
    LFileList* m_files;
    StillCreateObserver& m_observer;
    bool m_duplicateCheck;
};

class CommandDeletePictureDirect : public StillListCommand {
public:
    CommandDeletePictureDirect(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphStill* still)
        : StillListCommand(o, s, Varnis::CommandDeletePictureDirect), m_still(still) { }
    void* executeProcess() override;

private:
    ILGlyphStill* m_still;
};

class CommandChangePictureOrder : public StillListCommand {
public:
    CommandChangePictureOrder(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphStill* still, int index)
        : StillListCommand(o, s, Varnis::CommandChangePictureOrder), m_still(still), m_index(index) { }
    void* executeProcess() override;

private:
    ILGlyphStill* m_still;
    int m_index;
};

class CommandChangeSelectPictureOrder : public StillListCommand {
public:
    CommandChangeSelectPictureOrder(ILCommandObservable& o, ILDvdStructManager& s, int index)
        : StillListCommand(o, s, Varnis::CommandChangeSelectPictureOrder), m_index(index) { }
    void* executeProcess() override;

private:
    int m_index;
};

} // namespace PhotarchCommands

// ---- The package ------------------------------------------------------------------

class Photarch final : public ILPhotarch {
public:
    Photarch(ILTaskryManager& processors, ILDvdStructManager& model);
    ~Photarch() override;

    ILCommandObservable& getObservable() override { return m_observable; }
    void AddObserver(SKObserver* observer) override { m_observable.addObserver(observer); }
    void RemoveObserver(SKObserver* observer) override { m_observable.deleteObserver(observer); }
    void RemoveAllObservers() override { m_observable.deleteObservers(); }
    int RotatePictures(int angle) override;
    int RotatePictureDirect(ILGlyphStill* still, int angle) override;
    int SetPictureDate(ILGlyphStill* still, int dateTime) override;
    int SortPicturesByDate() override;
    int SortPicturesByName() override;
    int DeletePictures() override;
    int DeletePictureDirect(ILGlyphStill* still) override;
    int AddNewStill(LFileList* files) override;
    int AddNewStillWithoutDuplicateCheck(LFileList* files) override;
    int ChangeSelectPictureOrder(int index) override;
    int ChangePictureOrder(ILGlyphStill* still, int index) override;
    int ChangePictureOrderAt(int from, int to) override;
    ILGlyphStillList* GetStillList() override;
    ILStillInformationSet& GetStillInformationSet(int page) override;
    void ApplyStillInformationSet() override;
    void WaitForStillConversions() override;
    void AbortStillConversions() override;
    int EncodeStillsToMpeg() override;
    void AbortConversions() override;
    int GetStillCount() override;
    void CopyStillsTo(const LString& folder) override;

private:
    int run(ILCommand* command);

    PhotarchObservable m_observable;
    StillInformationSet m_informationSet;
    MpegEncodeObserver m_mpegEncodeObserver;
    StillCreateObserver m_stillCreateObserver;
};

} // namespace Varnis
