/*
 * Takes the place of the capture device manager and keeps two sides apart: the screen calls the
 * overridden methods, which record themselves as text in m_calls, while the test changes the
 * plugged device and states and sends events. Notify and Fire hand their work to the script
 * thread, so the screen's observers and listeners run there and not on the test's thread. m_lock
 * guards the call list, the plug data and the hold flags; the connection and device states are
 * atomics read without it. A test plugs a device in first, since Connect succeeds only for a
 * matching type and video system.
 */
#pragma once
// A device manager the capture screen's tests script: which camcorder is
// plugged in and in which video system, its states, a Connect that blocks
// until released; calls recorded in order. Notifications and capture
// events come from a thread of their own, as the package's do.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Brevant/testing/FakePackages.h"
#include "Pfsrc/SKEvent.h"
#include "Pfsrc/SKObservable.h"
#include "Tapewell/InertVideoDeviceManager.h"

namespace CaptureTest {

class ScriptedDevices : public Varnis::InertVideoDeviceManager {
public:
    // -1 nothing, 0 a DV camcorder, 1 a Tapex camcorder; `pal`: the
    // camcorder records 625-line video.
    void Plug(int type, bool pal)
    {
        {
            // The lock ends before Notify, so an observer that answers with Connect finds the new
            // device in place and m_lock free.
            std::lock_guard<std::mutex> hold(m_lock);
            m_plugged = type;
            m_pal = pal;
        }
        Notify(0);
    }
    void Unplug()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_plugged = -1;
        }
        // Cleared before the notification goes out, so an observer that asks for a state in
        // response already gets 0.
        connected = false;
        Notify(1);
    }
    // Sets a state and sends its notification (2 transport, 3 cassette, 4
    // device kind, 5 and 6 the stream flag).
    void SetState(int code, int value)
    {
        // Only codes 2 to 4 store the value; with any other code it is ignored and just the
        // notification is sent.
        if (code == 2) transport = value;
        if (code == 3) medium = value;
        if (code == 4) kind = value;
        Notify(code);
    }
    void Notify(std::int32_t code)
    {
        thread.Run([this, code] {
            // The captured code is const inside the lambda, so a local copy gives the observers
            // something they can be pointed at. It lives only for this call.
            std::int32_t c = code;
            observers.setChanged();
            observers.notifyObservers(&c);
        });
    }
    void Fire(const Varnis::LCapturingEvent& event)
    {
        // The event is copied into the job, so a caller may pass a temporary that is gone by the
        // time the job runs.
        thread.Run([this, event] { events.fireEvent(event); });
    }
    // StartAutoCapturing blocks until ReleaseStart, as a camcorder that
    // takes its time does.
    void HoldStart()
    {
        // Has to be set before the start is called: StartAutoCapturing looks at the flag on entry,
        // and one that has already returned is not affected.
        std::lock_guard<std::mutex> hold(m_lock);
        m_hold = true;
    }
    void ReleaseStart()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_hold = false;
        }
        // Notified after the lock is given up, so the woken start can take it at once.
        m_wake.notify_all();
    }
    bool IsStarting()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // True only for a start that is really held. Without a hold the flag is set and cleared
        // under one lock, so no other thread sees it.
        return m_starting;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Returns a copy, so a test can look through it while other threads go on recording.
        return m_calls;
    }
    int Count(const std::string& call)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        int n = 0;
        // The whole text has to match: counting "StartAutoCapturing" leaves out
        // "StartAutoCapturing rewind".
        for (const std::string& c : m_calls) n += c == call;
        return n;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.clear();
    }

    // The screen's facade ends the manager: what it knew of the screen goes.
    void Release() override
    {
        // Drained before the lists are emptied, so deliveries already handed to the script thread
        // are dealt with while their receivers are still registered.
        thread.Drain();
        observers.deleteObservers();
        events.removeAllListeners();
        connected = false;
    }
    bool Connect(const Varnis::LFolder&, const Varnis::LWindow*, const Varnis::LRect*, int type, bool pal, bool,
                 SKObserver* observer) override
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_calls.push_back("Connect " + std::to_string(type) + (pal ? " pal" : " ntsc"));
        // The observer is kept even when the connection fails, so a later Plug still reaches the
        // screen. The check keeps repeated attempts from adding it twice.
        if (observer && !observers.containsObserver(observer)) observers.addObserver(observer);
        // Both type and system must fit: after Plug(0, true), a Connect for type 0 without pal
        // records "Connect 0 ntsc" and returns false.
        const bool ok = m_plugged == type && m_pal == pal;
        connected = ok;
        return ok;
    }
    void Disconnect() override
    {
        Note("Disconnect");
        connected = false;
    }
    void Play() override
    {
        Note("Play");
        // Play and Stop also change the transport state and announce it; the other transport
        // commands below are only recorded, so a test has to call SetState if it wants their
        // effect.
        SetState(2, 1);
    }
    void Stop() override
    {
        Note("Stop");
        SetState(2, 3);
    }
    void Pause() override { Note("Pause"); }
    void FastForward() override { Note("FastForward"); }
    void Rewind() override { Note("Rewind"); }
    void StepForward() override { Note("StepForward"); }
    void StepReverse() override { Note("StepReverse"); }
    void SetCaptureFolder(const Varnis::LFolder&) override { Note("SetCaptureFolder"); }
    // Without a connection the states read 0, but the stored value stays and shows again after the
    // next Connect.
    int GetTransportState() override { return connected ? transport.load() : 0; }
    int GetMediumState() override { return connected ? medium.load() : 0; }
    int GetDeviceKind() override { return connected ? kind.load() : 0; }
    bool StartCapture() override
    {
        Note("StartCapture");
        // Reports only whether there is a connection. No file or completion event follows by
        // itself; the test fires those.
        return connected;
    }
    void StopCapture() override { Note("StopCapture"); }
    bool StartAutoCapturing(bool rewindFirst) override
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // Recorded before the wait, so a test can find the call while the start is still held.
        m_calls.push_back(rewindFirst ? "StartAutoCapturing rewind" : "StartAutoCapturing");
        m_starting = true;
        // The wait gives up m_lock while it blocks, which lets IsStarting, Calls and ReleaseStart
        // get in. The connection is read only afterwards, so an unplug during the hold makes the
        // start fail.
        m_wake.wait(hold, [this] { return !m_hold; });
        m_starting = false;
        return connected;
    }
    void StopAutoCapturing() override { Note("StopAutoCapturing"); }
    void AddCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener) override
    {
        Note("AddListener");
        events.addListener(listener);
    }
    void RemoveCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener) override
    {
        Note("RemoveListener");
        events.removeListener(listener);
    }
    void GetTimecode(Varnis::LTimecode& timecode) override
    {
        TIMECODE code{};
        code.dwFrames = 0x01020304u; // 01:02:03, frame 4
        // Without a connection the caller's time code is left as it was passed in.
        if (connected) timecode.SetTimecode(code);
    }
    void ScanTape(bool) override { Note("ScanTape"); }
    void SetCaptureMode(int mode, unsigned long rate) override
    {
        Note("SetCaptureMode " + std::to_string(mode) + " " + std::to_string(rate));
    }

    // These four are read and written from several threads without m_lock, hence atomic. The
    // starting values describe a stopped transport with its cassette in, hidden behind 0 until
    // connected is set.
    std::atomic<bool> connected{false};
    std::atomic<int> transport{3};
    std::atomic<int> medium{1};
    std::atomic<int> kind{1};
    SKSafeObservable observers;
    SKSafeEventSource<Varnis::LCapturingEvent> events;
    BrevantTest::ScriptThread thread;

private:
    void Note(const std::string& call)
    {
        // Takes m_lock itself, and the mutex is not recursive, so Connect and StartAutoCapturing,
        // which already hold it, add to m_calls directly.
        std::lock_guard<std::mutex> hold(m_lock);
        m_calls.push_back(call);
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<std::string> m_calls;
    // Nothing is plugged in at first, so a Connect for type 0 or 1 fails until Plug is called.
    int m_plugged = -1;
    bool m_pal = false;
    bool m_hold = false;
    bool m_starting = false;
};

} // namespace CaptureTest
