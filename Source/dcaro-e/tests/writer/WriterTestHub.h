/*
 * Stands in for the program's hub, so that the writer screen can run against answers a test
 * chooses. The hub owns its fakes as members and hands out raw pointers to them, which are valid
 * as long as the hub lives. A test sets the public fields, lets the screen act, feeds results back
 * through the conversion manager, and then reads the shared log. Fakes write to that one log by
 * reference, so the order of calls across them can be checked as well as their number.
 */
#pragma once
// A composition root for the writer screen's tests: a producer answering
// the menu questions the test sets, a theme manager whose generation can
// fail, and a conversion manager that records the commands it gets and
// replays scripts of results on an event thread of its own.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Authorly/ILAuthorlyInformation.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Brevant/QuickoraResults.h"
#include "Brevant/testing/FakePackages.h"
#include "Hubward/ILHubward.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Utility/LString.h"

namespace WriterTest {

// The calls of every fake, in order ("Manager.StartWrite", ...).
class Calls {
public:
    void Add(const std::string& call);
    // Returns a copy taken under the lock, so a test can walk it while other threads go on adding.
    std::vector<std::string> All();
    int Count(const std::string& call);
    void Clear();

private:
    // Guards m_calls. No other lock is taken while it is held, so a fake may log with its own lock
    // held.
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// With the defaults, Result(1, 0) is command 1 without an error, progress 0, task 1 of 1.
LQuickoraCommandResult Result(int command, int code, int progress = 0, unsigned index = 1, unsigned count = 1);

// Commands are logged and have no other effect: StartWrite brings no result by itself. The test
// supplies the results, through Notify on its own thread or Replay on the event thread.
class ScriptedConversionManager final : public ILConversionManager {
public:
    explicit ScriptedConversionManager(Calls& calls) : m_calls(calls) { }
    ~ScriptedConversionManager() override;
    void StartPreview() override { m_calls.Add("Manager.StartPreview"); }
    void StartWrite() override { m_calls.Add("Manager.StartWrite"); }
    void Abort() override { m_calls.Add("Manager.Abort"); }
    void Continue() override { m_calls.Add("Manager.Continue"); }
    void Overwrite() override { m_calls.Add("Manager.Overwrite"); }
    int Eject() override
    {
        m_calls.Add("Manager.Eject");
        return 0;
    }
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    // The answers of GetDriveStatus in turn; the last one stays.
    void SetDriveStatuses(std::vector<Varnis::WriterDriveStatus> statuses);
    Varnis::WriterDriveStatus GetDriveStatus() override;

    // Notifies every observer on the calling thread.
    void Notify(const LQuickoraCommandResult& result);
    // Plays the results on the event thread, in order.
    void Replay(std::vector<LQuickoraCommandResult> script);
    // Waits until every replayed result was notified.
    void Drain();
    int ObserverCount();

private:
    void Run();
    // Not owned: the log must outlive this object, whose event thread may still be notifying
    // observers until the destructor has joined it.
    Calls& m_calls;
    // Guards the observers, the queue, both flags and the statuses.
    std::mutex m_lock;
    // Shared by different waits: Run waits for work or the stop flag, RemoveObserver and Drain for
    // notifications to finish. That is why wake-ups use notify_all; notify_one could wake a waiter
    // whose condition is still false.
    std::condition_variable m_wake;
    std::vector<SKObserver*> m_observers;
    std::deque<LQuickoraCommandResult> m_queue;
    // True from the moment Notify copies the observer list until the last update has returned.
    bool m_notifying = false;
    bool m_stop = false;
    // Empty until the first Replay, so a test that uses Notify alone has no second thread.
    std::thread m_thread;
    // One status is there from the start, so GetDriveStatus has an answer before SetDriveStatuses
    // is called.
    std::vector<Varnis::WriterDriveStatus> m_statuses{{1, 1, 1}};
};

// Passes on a conversion manager it does not own. The other manager is absent, so code under test
// has to cope with null there.
class TestManagers final : public ILQuickoraAndConversionManager {
public:
    explicit TestManagers(ILConversionManager* conversion) : m_conversion(conversion) { }
    ILQuickoraManager* GetQuickoraManager() override { return nullptr; }
    ILConversionManager* GetConversionManager() override { return m_conversion; }

private:
    ILConversionManager* m_conversion;
};

class TestGroup final : public Varnis::ILMenuGroupInformation {
public:
    explicit TestGroup(int type) : m_type(type) { }
    int GetType() const override { return m_type; }

private:
    int m_type;
};

class TestGroups final : public Varnis::ILMenuGroupInformationSet {
public:
    int GetCount() const override { return static_cast<int>(groups.size()); }
    // The reference points into the vector, so assigning new groups makes earlier references
    // invalid. An index out of range throws std::out_of_range.
    const Varnis::ILMenuGroupInformation& GetAt(int index) const override { return groups.at(index); }
    // A single group of type 0 is the default. Tests replace the whole vector to add more.
    std::vector<TestGroup> groups{TestGroup(0)};
};

// The producer: menu groups and pages, the disc questions by name.
class MenuAuthorly final : public Varnis::NullAuthorly {
public:
    explicit MenuAuthorly(Calls& calls) : m_calls(calls) { }
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    // Mux observers are neither kept nor logged, so ObserverCount leaves them out.
    void AddMuxObserver(SKObserver*) override { }
    void RemoveMuxObserver(SKObserver*) override { }
    const Varnis::ILMenuGroupInformationSet& GetMenuGroupInformationSet() override { return groups; }
    int SelectMenuGroup(const Varnis::ILMenuGroupInformation& group) override;
    int SelectMenu(int index) override;
    int GetMenuPageCount() override { return pages; }
    int GetActiveMenuIndex() override { return page; }
    int GetSelectedMenuGroupType() override { return selectedType; }
    SIZE GetResolutionSize() override { return SIZE{720, 480}; }
    // This question and the four after it are answered from the answers map and leave no trace in
    // the log, so a test that expects an empty log is not disturbed by them.
    bool ShouldCreateMovieTitle() override { return Answer("ShouldCreateMovieTitle"); }
    bool ShouldUsePhotoContent() override { return Answer("ShouldUsePhotoContent"); }
    bool WillCreateMovieTitle() override { return Answer("WillCreateMovieTitle"); }
    bool WillCreateSlideShow() override { return Answer("WillCreateSlideShow"); }
    bool WillCreateStillTitle() override { return Answer("WillCreateStillTitle"); }
    bool CalculateDiscUsage(unsigned long& megabytes) override;
    unsigned long GetDiscCapacity() override { return capacity; }
    bool FitsOnDisc() override;
    int FitMoviesToDisc() override;
    void ClearTranscodeBitRates() override { m_calls.Add("Producer.ClearTranscodeBitRates"); }
    bool HasEnoughWorkFolderSpace(bool reencode) override;
    bool HasEnoughWorkFolderSpaceForWriting(bool reencode) override;
    int ClearDvdImageSources() override
    {
        m_calls.Add("Producer.ClearDvdImageSources");
        return 0;
    }
    int ObserverCount() { return static_cast<int>(m_observers.size()); }

    TestGroups groups;
    int pages = 1;
    int page = 0;
    int selectedType = 0;
    // Compared with needed in CalculateDiscUsage only. FitsOnDisc takes its reply from answers, so
    // a test of a full disc may have to set both.
    unsigned long capacity = 4300;
    unsigned long needed = 1000;
    int fitByTranscoding = 0;
    // The defaults describe a disc and a work folder with room enough. Names not listed here, such
    // as "ShouldCreateMovieTitle", answer false.
    std::map<std::string, bool> answers{{"FitsOnDisc", true}, {"HasEnoughWorkFolderSpace", true},
                                        {"HasEnoughWorkFolderSpaceForWriting", true}};

private:
    // Looks the name up before using operator[], which would otherwise insert an entry for an
    // unknown name.
    bool Answer(const std::string& name) { return answers.count(name) && answers[name]; }
    Calls& m_calls;
    // There is no lock here, unlike in the conversion manager, so observers are to be added and
    // removed on one thread.
    std::vector<SKObserver*> m_observers;
};

class TestThemes final : public Varnis::ILDvdThemeManager {
public:
    explicit TestThemes(Calls& calls) : m_calls(calls) { }
    void Clear() override { }
    void Release() override { }
    const Varnis::LStringArray& GetThemeCategoryNameList() const override { return m_names; }
    Varnis::ILThemeCategory* GetThemeCategory(unsigned) override { return nullptr; }
    Varnis::ILThemeCategory* GetThemeCategory(unsigned) const override { return nullptr; }
    bool SetActiveThemeCategoryIndex(unsigned) override { return true; }
    unsigned GetActiveThemeCategoryIndex() const override { return 0; }
    bool GenerateMenu(const Varnis::LString&) override;
    void SetContentTitle(const Varnis::LString& title) override { m_title = title; }
    const Varnis::LString& GetContentTitle() const override { return m_title; }
    bool IsModified() const override { return false; }
    void ClearModified() override { }
    // When false, GenerateMenu still logs its call but reports failure.
    bool generates = true;

private:
    Calls& m_calls;
    Varnis::LStringArray m_names;
    Varnis::LString m_title;
};

class WriterTestHub final : public Varnis::ILHubward {
public:
    WriterTestHub();
    ~WriterTestHub() override;
    // Clearing withThemes turns the theme manager into null, as a hub without that package would
    // answer; withManagers does the same for the conversion side.
    Varnis::ILDvdThemeManager* GetThemeManager() override { return withThemes ? &themes : nullptr; }
    Varnis::ILAuthorly* GetAuthorly() override { return &producer; }
    Varnis::ILPhotarch* GetPhotarch() override { return &stills; }
    Varnis::ILCutlane* GetCutlane() override { return &movies; }
    // This package and the next two come from rest, or are null when no other hub was set.
    Varnis::ILWorkara* GetWorkara() override { return rest ? rest->GetWorkara() : nullptr; }
    Varnis::ILDvdStructManager* GetDvdStructManager() override { return rest ? rest->GetDvdStructManager() : nullptr; }
    ILTaskryManager* GetTaskryManager() override { return rest ? rest->GetTaskryManager() : nullptr; }
    Varnis::ILTapeforge* GetTapeforge() override { return nullptr; }
    ILQuickoraAndConversionManager* GetQuickoraAndConversionManager() override
    {
        return withManagers ? &managers : nullptr;
    }
    Varnis::ILOrvelleManager* GetOrvelleManager() override { return nullptr; }
    // Does nothing, because the test owns the hub and destroys it itself.
    void Release() override { }

    // Declared before the fakes that hold a reference to it, so it is built first and destroyed
    // last. The conversion manager joins its thread while the log still exists.
    Calls calls;
    MenuAuthorly producer{calls};
    TestThemes themes{calls};
    Varnis::NullCutlane movies;
    Varnis::NullPhotarch stills;
    ScriptedConversionManager conversion{calls};
    // Takes the address of conversion, so it has to stay below that member.
    TestManagers managers{&conversion};
    bool withThemes = true;
    bool withManagers = true;
    // The hub that answers the packages this one has none of (the project).
    Varnis::ILHubward* rest = nullptr;
};

} // namespace WriterTest
