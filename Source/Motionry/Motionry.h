#pragma once
// The worker side of the menu videos: the job queue, the job manager that
// owns the worker, and the worker that draws and encodes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ILDvdMenuCreateManager.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKQueue.h"
#include "Pfsrc/SKThread.h"
#include "Utility/LString.h"

namespace Varnis {

class ILCanvas;

// Relays the worker's reports and the command results to the manager's
// observers, one report at a time whichever thread it comes from.
class MotionryObservable : public ILMotionryObservable, public ILCommandObservable, public SKObserver {
public:
    // Under the lock too: the command's caller marks while a worker's
    // report is being delivered.
    void setChanged() override
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        SKObservable::setChanged();
    }
    void notifyObservers(void* result) override;
    void update(SKObservable* source, void* argument) override;
    void Add(SKObserver* observer);
    void Remove(SKObserver* observer);

private:
    std::recursive_mutex m_lock;
};

struct DvdMenuJob {
    ILGlyphMenu* menu; // null in a stop record
    int playTime; // milliseconds
    int stop; // 1 in a stop record
};

class DvdMenuQueue {
public:
    static constexpr int CAPACITY = 200;
    DvdMenuQueue();
    virtual ~DvdMenuQueue();
    // Blocks while the queue is full.
    void Send(const DvdMenuJob& job);
    // Waits for the next job.
    const DvdMenuJob& Receive();

private:
    std::unique_ptr<SKQueue> m_queue;
    DvdMenuJob m_received{};
};

class DvdMenuExporter;

class Motionry {
public:
    explicit Motionry(MotionryObservable& observable);
    virtual ~Motionry();
    Motionry(const Motionry&) = delete;
    Motionry& operator=(const Motionry&) = delete;

    // 7 for a null menu, else 0.
    int CreateDvdMenu(ILGlyphMenu* menu, int playTime);
    // True when a worker ran and has ended.
    bool CancelCreateDvdMenu();
    bool IsCancelling() const { return m_cancelling.load(); }
    bool IsRunning() const { return m_worker != nullptr; }
    int IsPal() const { return m_pal; }
    void SetPal(int pal) { m_pal = pal; }
    int IsWide() const { return m_wide; }
    void SetWide(int wide) { m_wide = wide; }

private:
    std::atomic<bool> m_cancelling{false};
    DvdMenuQueue m_queue;
    DvdMenuExporter* m_worker = nullptr; // owned; the join deletes it
    MotionryObservable& m_observable;
    int m_pal = 0;
    int m_wide = 0;
};

class DvdMenuExporter : public SKThread, public SKObservable {
public:
    DvdMenuExporter(Motionry& manager, DvdMenuQueue& queue);
    ~DvdMenuExporter() override;

    void run() override;
    void ExportMenu(ILGlyphMenu* menu, int playTime);
    void ExportMotionMenu(ILGlyphMenu* menu, int playTime);
    void ExportStillMenu(ILGlyphMenu* menu, int playTime);
    bool Encode(const LString& path);
    int OnEncoderEvent(int event, unsigned char* frame, unsigned char* first, unsigned char* last);
    void Report(int reportState, int value);
    std::int64_t GetFrameDuration() const;
    int GetProgress() const;
    bool NextFrame();

    // 100-ns units.
    static constexpr std::int64_t NTSC_FRAME = 333667;
    static constexpr std::int64_t PAL_FRAME = 400000;

private:
    void exportMenu(ILGlyphMenu* menu, int playTime, bool motion);
    static int callback(int event, void* context, unsigned char* frame, unsigned char* first, unsigned char* last);

    Motionry& m_manager;
    DvdMenuQueue& m_queue;
    ILCanvas* m_canvas = nullptr;
    std::int64_t m_totalTime = 0;
    int m_frameCount = 0;
    LMotionryResult m_report;
    int m_pal;
    int m_wide;
    void* m_completion = nullptr;
    int m_finalEvent = 0;
    int m_completedProgress = 0; // of the encoder's last "done"
};

} // namespace Varnis
