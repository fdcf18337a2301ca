#pragma once
// Converters that do what a test scripts, for the queue's and the batches'
// tests: a media converter that plays a list of reports on a thread of its
// own (and can hold until aborted), a pre-packer that finishes inside the
// call, later on another thread, at once, with a failure, or not at all, and
// an observer that records the queue's reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Filtrow/ILFiltrow.h"
#include "Keelform/Conversion/ConversionResults.h"
#include "Pfsrc/SKObservable.h"
#include "Sectora/Sectora.h"

namespace ConversionFakes {

using namespace Varnis;

// One report of the scripted converter; HOLD waits until an abort, which is
// then reported as status 2.
struct Step {
    int code;
    int progress;
};
inline constexpr Step HOLD{-1, 0};

struct FiltrowConfig {
    std::vector<Step> script{{0, 0}, {0, 50}, {1, 100}};
    bool refuseStart = false;
};

class ScriptedFiltrow final : public ILFiltrow {
public:
    static inline FiltrowConfig config;
    static inline std::atomic<int> made{0};
    static inline std::atomic<int> alive{0};
    static inline std::mutex lastLock;
    static inline std::vector<int> lastTypes; // in audio, out audio, in video, out video

    static ILFiltrow* Create()
    {
        ++made;
        ++alive;
        return new ScriptedFiltrow();
    }

    bool Start() override
    {
        if (config.refuseStart) return false;
        m_thread = std::thread([this, script = config.script] { play(script); });
        return true;
    }
    void Abort() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_aborted = true;
        m_changed.notify_all();
    }
    int Join(int) override
    {
        if (m_thread.joinable()) m_thread.join();
        --alive;
        delete this;
        return 0;
    }
    bool SetInputAudioFile(const LFile&, int code) override { return record(0, code); }
    bool SetInputVideoFile(const LFile&, int code) override { return record(2, code); }
    bool SetOutputVideoFile(const LFile&, int code, unsigned) override { return record(3, code); }
    bool SetOutputAudioFile(const LFile&, int code, unsigned) override { return record(1, code); }
    void AddObserver(SKObserver* observer) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_observers.push_back(observer);
    }
    void RemoveObserver(SKObserver* observer) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::erase(m_observers, observer);
    }

private:
    ~ScriptedFiltrow() = default;

    bool record(std::size_t slot, int code)
    {
        std::lock_guard<std::mutex> hold(lastLock);
        lastTypes.resize(4, -1);
        lastTypes[slot] = code;
        return code != 0;
    }

    void play(const std::vector<Step>& script)
    {
        for (const Step& step : script) {
            if (step.code == HOLD.code) {
                std::unique_lock<std::mutex> hold(m_lock);
                m_changed.wait(hold, [this] { return m_aborted; });
                hold.unlock();
                send(2, 0);
                return;
            }
            send(step.code, step.progress);
        }
    }

    void send(int code, int progress)
    {
        LFiltrowResult result(code, progress, 0);
        std::vector<SKObserver*> observers;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            observers = m_observers;
        }
        for (SKObserver* o : observers) o->update(nullptr, static_cast<LCommandResult*>(&result));
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_aborted = false;
    std::vector<SKObserver*> m_observers;
    std::thread m_thread;
};

class ScriptedSectora : public ILSectora {
public:
    enum Mode {
        FINISH_INSIDE, // reports 1/0, 1/50, 2/77 before it returns 0
        FINISH_LATER, // returns 0, then reports the same from another thread
        DONE_AT_ONCE, // returns 2, reports nothing
        FAIL_INSIDE, // reports 1/0, then state 5, returns 0
        REFUSE, // returns 1
    };
    static inline std::atomic<Mode> mode{DONE_AT_ONCE};
    static inline std::mutex pathsLock;
    static inline std::vector<std::string> paths;

    static ILSectora* Create() { return new ScriptedSectora(); }
    static ILSectora* CreateNone() { return nullptr; }

    ~ScriptedSectora() override
    {
        for (std::thread& t : m_later) t.join();
    }
    void AddObserver(SKObserver* observer) override { m_observer = observer; }
    void RemoveObserver(SKObserver*) override { m_observer = nullptr; }
    int Prepack(const LFile& file, std::uint8_t) override
    {
        {
            std::lock_guard<std::mutex> hold(pathsLock);
            paths.push_back(file.GetPathName().GetMBCSString());
        }
        switch (mode.load()) {
        case FINISH_INSIDE: finish(); return 0;
        case FINISH_LATER:
            m_later.emplace_back([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                finish();
            });
            return 0;
        case DONE_AT_ONCE: return 2;
        case FAIL_INSIDE:
            send(1, 0);
            send(5, 0);
            return 0;
        case REFUSE: return 1;
        }
        return 1;
    }

private:
    void finish()
    {
        send(1, 0);
        send(1, 50);
        send(2, 77);
    }
    void send(int state, int value)
    {
        LSectoraResult result(0, state, value);
        if (m_observer) m_observer->update(nullptr, static_cast<LCommandResult*>(&result));
    }

    SKObserver* m_observer = nullptr;
    std::vector<std::thread> m_later;
};

struct Report {
    int status, value, remaining, kind;
    bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << "(" << r.status << "," << r.value << "," << r.remaining << "," << r.kind << ")";
}

// Records the queue's reports; Wait blocks until n have come.
class Recorder : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        auto* r = dynamic_cast<LFileConversionResult*>(static_cast<LCommandResult*>(argument));
        if (!r) return;
        std::lock_guard<std::mutex> hold(m_lock);
        m_reports.push_back({r->status, r->value, r->remaining, r->kind});
        m_files.push_back(r->file.IsNullFile() ? std::string() : std::string(r->file.GetPathName().GetMBCSString()));
        m_changed.notify_all();
    }
    bool Wait(std::size_t n, int ms = 5000)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_reports.size() >= n; });
    }
    std::vector<Report> Reports()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_reports;
    }
    // The file each report names, "" for none, in the order of the reports.
    std::vector<std::string> Files()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_files;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_reports.clear();
        m_files.clear();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
    std::vector<std::string> m_files;
};

} // namespace ConversionFakes
