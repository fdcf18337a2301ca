#pragma once
// A network-media client without a network, for the import's tests: servers,
// containers, items and video items built by the test, reported from a
// worker thread of the fake's own as the real client reports from its
// threads (search 10/11/12 or 14, root browse 30/32 or 34, browse 40/42 or
// 44, download 70/71/72, 73 on cancel, 74 with a reason). A container's
// children are seen only after it was browsed. Objects are their own
// originals; Release only counts.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Fetchley/Lumora.h"

namespace Varnis::Testing {

// Declared early because the objects keep a pointer to the manager that owns them.
class FakeLumoraClientManager;

// Common state of servers, containers and items. The virtual base leaves one ILLumoraObject in a
// derived object, so the overrides here also serve the interface it inherits beside this class.
class FakeObjectBase : public virtual ILLumoraObject {
public:
    FakeObjectBase(FakeLumoraClientManager* owner, ILLumoraObject* parent, const char16_t* title);
    ~FakeObjectBase() override = default;
    void Release() override;
    ILLumoraObject* GetParent() override { return m_parent; }
    bool IsUpdated() override { return m_updated; }
    void SetUpdated() override { m_updated = true; }
    void ClearUpdated() override { m_updated = false; }
    bool IsExpanded() override { return m_expanded; }
    void SetExpanded() override { m_expanded = true; }
    void ClearExpanded() override { m_expanded = false; }
    const LString& GetTitle() override { return m_title; }
    ILLumoraObject* GetOriginal() override { return this; }
    int GetStatus() override { return status; }
    // Ignores the password given, so GetPassword goes on returning the empty m_password.
    int SetPassword(const LString&) override { return 50; }
    const LString& GetPassword() override { return m_password; }

    // Returned as it stands by GetStatus; a test sets it directly.
    int status = 0;

protected:
    FakeLumoraClientManager* m_owner;
    ILLumoraObject* m_parent;
    LString m_title;
    LString m_password;
    // Atomic because observers run on the worker while other threads may read or change the flags.
    std::atomic<bool> m_updated{false};
    std::atomic<bool> m_expanded{false};
};

// A folder whose children the test adds beforehand but which shows them only once SetListed was
// called, normally by the manager's browse.
class FakeContainer : public ILLumoraContainer, public FakeObjectBase {
public:
    FakeContainer(FakeLumoraClientManager* owner, ILLumoraObject* parent, const char16_t* title, bool root = false);
    ~FakeContainer() override;
    void Accept(ILLumoraObjectVisitor* visitor) override;
    int GetContents() override;
    int GetNumberOfChildren() override;
    ILLumoraObject* GetChild(int index) override;
    bool IsRootContainer() override { return m_root; }
    bool IsTunerContainer() override { return tuner; }

    FakeContainer* AddContainer(const char16_t* title);
    class FakeVideoItem* AddVideo(const char16_t* title);
    class FakeItem* AddItem(const char16_t* title);
    void SetListed() { m_listed = true; }
    bool IsListed() const { return m_listed; }

    bool tuner = false;
    // Makes the next browse of this container end in the failure event with code 1, leaving it
    // unlisted if it was so before.
    bool failBrowse = false;

private:
    bool m_root;
    // Written on the worker at the end of a browse and not reset, so a container stays listed from
    // then on.
    std::atomic<bool> m_listed{false};
    // Deleting through the base pointer works because the base destructor is virtual.
    std::vector<std::unique_ptr<FakeObjectBase>> m_children;
};

// The interface is a virtual base so that FakeVideoItem, which inherits it by two paths, has a
// single ILLumoraItem.
class FakeItem : public virtual ILLumoraItem, public FakeObjectBase {
public:
    FakeItem(FakeLumoraClientManager* owner, ILLumoraObject* parent, const char16_t* title);
    ~FakeItem() override;
    void Accept(ILLumoraObjectVisitor* visitor) override { visitor->VisitItem(this); }
    int GetRecordingTime() override { return recordingTime; }
    int GetDuration() override { return duration; }
    std::int64_t GetSize() override { return size; }
    bool IsDownloadable() override { return downloadable; }
    // Succeeds whatever downloadable says, so a test can also select an item marked as not
    // downloadable.
    bool Select() override;
    bool IsSelected() override { return m_selected; }
    void ClearSelectFlag() override { m_selected = false; }
    LFile* GetDownloadedFile(int* resourceIndex) override;
    void ClearDownloadedFile() override;
    int GetResourceIndex() override { return 0; }
    // Does no work; downloads go through the server's DownloadSelected.
    int Download(int) override { return 50; }
    bool IsDownloadingAllowed(int) override { return downloadable; }
    void SelectResource(int) override { }
    // Resource 0 is the one selected, in line with GetResourceIndex, and SelectResource does not
    // change that.
    bool IsResourceSelected(int index) override { return index == 0; }

    // The download's work: a file of `size` bytes (at most 64 KB written).
    void SetDownloaded(const LFile& file);

    int recordingTime = 1230000000;
    int duration = 60000;
    std::int64_t size = 1048576;
    bool downloadable = true;

private:
    std::atomic<bool> m_selected{false};
    // Guards m_file, which the worker sets while another thread may copy or clear it.
    std::mutex m_fileLock;
    std::unique_ptr<LFile> m_file;
};

// Adds video properties to an item. It is visited through VisitVideoItem instead of VisitItem, so
// a visitor must override both to see plain and video items.
class FakeVideoItem : public ILLumoraVideoItem, public FakeItem {
public:
    FakeVideoItem(FakeLumoraClientManager* owner, ILLumoraObject* parent, const char16_t* title);
    void Accept(ILLumoraObjectVisitor* visitor) override { visitor->VisitVideoItem(this); }
    int GetDvdSuitability(int) override { return suitability; }
    // Follows codec, so setting that field to something other than 2 changes this answer and
    // GetCodec together.
    bool IsMpeg2() override { return codec == 2; }
    bool IsMpeg2Ts() override { return false; }
    int GetBitrate() override { return 6000000; }
    int GetMaxBitrate() override { return 8000000; }
    int GetGopSize() override { return 15; }
    int GetFrameRate() override { return frameRate; }
    int GetAspectRatio() override { return aspect; }
    int GetCodec() override { return codec; }
    int GetRecordStatus() override { return recordStatus; }
    bool HasFilmRollIndex() override { return !filmRoll.empty(); }
    int GetNumberOfFilmRollIndex() override { return static_cast<int>(filmRoll.size()); }
    // at() throws std::out_of_range for a bad index. The pointer leads into the vector and is lost
    // when filmRoll grows or is cleared.
    ILLumoraFilmRollInfo* GetFilmRollIndex(int index) override { return &filmRoll.at(static_cast<std::size_t>(index)); }
    int GetReserved() override { return -1; }

    // One index entry: a time and a first value chosen by the test, with the other two values
    // fixed at 0.
    struct Entry : ILLumoraFilmRollInfo {
        Entry(int at, int first) : time(at), kind(first) { }
        virtual ~Entry() = default;
        int GetTime() const override { return time; }
        int GetFirstValue() const override { return kind; }
        int GetSecondValue() const override { return 0; }
        int GetThirdValue() const override { return 0; }
        int time, kind;
    };

    int suitability = 1;
    int frameRate = 1; // 1 the 29.97 class, 2 the 25 class
    int aspect = 2; // neither class
    int codec = 2;
    int recordStatus = 3;
    // Empty by default, which makes HasFilmRollIndex false and the count 0.
    std::vector<Entry> filmRoll;
};

// The top of one tree. It has no parent, and its visit continues into root, which in turn shows
// children only after a root browse.
class FakeServer : public ILLumoraServer, public FakeObjectBase {
public:
    FakeServer(FakeLumoraClientManager* owner, const char16_t* title);
    void Accept(ILLumoraObjectVisitor* visitor) override;
    int GetServerKind() override { return kind; }
    int GetRootContainerContents() override;
    ILLumoraContainer* GetRootContainer() override { return &root; }
    bool IsLocalMachine() override { return local; }
    bool IsReserved() override { return false; }
    int GetProtocolVersion() override { return protocolVersion; }
    int DownloadSelected() override;
    int Cancel() override;
    void ClearSelectFlags() override;

    // Held by value, so it lives exactly as long as the server and GetRootContainer is not null.
    FakeContainer root;
    int kind = 1;
    int protocolVersion = 2;
    bool local = false;
};

// Owns the servers, the observer list and the worker. Requests return at once or after an earlier
// request has finished, and their outcome comes through events.
class FakeLumoraClientManager : public ILLumoraClientManager {
public:
    FakeLumoraClientManager();
    FakeServer* AddServer(const char16_t* title);

    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void RemoveAllObservers() override;
    int SearchServers(int timeoutMs) override;
    ILLumoraServer* GetServer(ILLumoraObject* server) override;
    int GetNumberOfServers() override;
    ILLumoraServer* GetServerByIndex(int index) override;
    bool UpdateServer(ILLumoraServer*) override { return true; }
    void Release() override;

    // Browsing and download requests, run on the worker.
    int Browse(FakeContainer* container, bool root);
    // Returns 0 when a download was started and 1 when no reachable item was selected.
    int Download(FakeServer* server);
    int CancelDownload();
    // Waits until the worker has nothing left to do.
    void Drain();

    // Scripting: the search fails (14); the download fails at this item
    // (0-based) with this reason; the download of each item runs these
    // progress steps; the work files go to this folder.
    bool failSearch = false;
    // Item indexes start at 0, so -1 matches none and the download does not fail.
    int failAtItem = -1;
    // Passed on as the code of event 74.
    int failReason = 0;
    // Cancellation is tested before each step, so a longer list gives a test more points at which
    // to cancel.
    std::vector<int> progressSteps{50, 100};
    // A UTF-8 path without a closing slash; the folder must exist, as opening a file does not
    // create it.
    std::string workFolder;
    // Told on the worker after each reported download event (id, index).
    std::function<void(int, int)> onDownloadEvent;

    // Stays true after a cancelled download until the next one with a selection starts.
    bool CancelRequested() const { return m_cancel; }
    int releasedHandles() const { return m_releases; }
    bool released() const { return m_released; }
    void CountRelease() { ++m_releases; }
    // Deletes the fake (the real client deletes itself on Release).
    static void Destroy(FakeLumoraClientManager* fake);

protected:
    // Protected, so code outside cannot delete the fake directly or keep it on the stack; Destroy
    // is the way to end it.
    ~FakeLumoraClientManager() override;

private:
    void Report(int id, ILLumoraObject* target, ILLumoraObject* current, int progress, int index, int count,
                int code);
    void Run(std::function<void()> work);
    void JoinWorker();

    // Held during reports as well as changes to the list, so removal and notification cannot
    // overlap.
    std::mutex m_observerLock;
    std::vector<SKObserver*> m_observers;
    // Pointers to the servers stay good when the vector grows, because it moves the owners and not
    // the servers.
    std::vector<std::unique_ptr<FakeServer>> m_servers;
    // Reset when a search begins and raised with each server reported.
    std::atomic<int> m_found{0};
    std::thread m_worker;
    // Set on the cancelling thread and read on the worker between steps.
    std::atomic<bool> m_cancel{false};
    std::atomic<int> m_releases{0};
    std::atomic<bool> m_released{false};
};

} // namespace Varnis::Testing
