/*
 * Prepacks one stream file at a time and tells observers how far it has come. Prepack runs the
 * engine, the engine calls PercentReporter::Report, and that passes rising percentages to
 * Sectora::Notify, which hands each observer a result. One lock serialises whole runs; another
 * guards the observer list and is released before observers are called. An exception from the
 * engine ends in removed index files and a failed state.
 */
#include "Sectora.h"

#include <unistd.h>

#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "MirelStager/IndexFileNames.h"
#include "MirelStager/PrePackEngine.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis {

LSectoraResult::LSectoraResult(std::int32_t type, std::int32_t state, std::int32_t value)
    : m_type(type), m_state(state), m_value(value)
{ }

LSectoraResult::~LSectoraResult() = default;

ILSectora::~ILSectora() = default;

namespace {

class Sectora;

// The engine reports work done of work to do; observers get percentages,
// each only once.
class PercentReporter : public MirelStager::ProgressReporter {
public:
    explicit PercentReporter(Sectora& owner) : m_owner(owner) { }
    HRESULT Report(std::int32_t toDo, std::int32_t done) override;

private:
    Sectora& m_owner;
    // Starts at 0 because Prepack has already sent 0 itself; each run has its own reporter.
    std::int32_t m_last = 0;
};

class Sectora : public ILSectora {
public:
    // Observers are held as plain pointers and not owned, so each must live until it is removed
    // and no notification is still using it.
    void AddObserver(SKObserver* observer) override
    {
        std::lock_guard<std::mutex> hold(m_listLock);
        if (observer && !m_observers.containsObserver(observer)) m_observers.addObserver(observer);
    }

    void RemoveObserver(SKObserver* observer) override
    {
        std::lock_guard<std::mutex> hold(m_listLock);
        m_observers.deleteObserver(observer);
    }

    int Prepack(const LFile& stream, std::uint8_t) override
    {
        if (stream.IsNullFile()) return 1;
        const std::string path = stream.GetPathName().GetMBCSString();
        if (::access(path.c_str(), R_OK) != 0) return 1;
        // One stream at a time: the observers see one prepacking's reports
        // in order, never two interleaved.
        std::lock_guard<std::mutex> serial(m_work);
        try {
            MirelStager::CPrePackEngine engine;
            engine.SetFile(path);
            engine.Identify();
            // Must come before the first Notify, so that a stream already done tells nobody.
            if (engine.IsPrePacked(path)) return 2;
            Notify(LSectoraResult::STATE_PROGRESS, 0);
            PercentReporter reporter(*this);
            engine.PrePack(&reporter);
        } catch (const std::exception&) {
            // SetFile and Identify can lead here too, so a failed state may come without any
            // progress before it.
            RemoveIndexFiles(path);
            Notify(LSectoraResult::STATE_FAILED, 0);
            return 0;
        }
        Notify(LSectoraResult::STATE_FINISHED, 100);
        return 0;
    }

    void Notify(std::int32_t state, std::int32_t value)
    {
        LSectoraResult result(0, state, value);
        // A snapshot, so that an observer may detach itself while notified.
        std::vector<SKObserver*> observers;
        {
            std::lock_guard<std::mutex> hold(m_listLock);
            observers = m_observers.Snapshot();
        }
        // The receiver gets a void pointer and casts it back to LCommandResult, so that base must
        // be passed. The result lives on the stack and is gone after the loop.
        for (SKObserver* observer : observers) observer->update(&m_observers, static_cast<LCommandResult*>(&result));
    }

private:
    static void RemoveIndexFiles(const std::string& path)
    {
        ::unlink(MirelStager::IndexFilePath(path, MirelStager::IndexFileKind::Index).c_str());
        ::unlink(MirelStager::IndexFilePath(path, MirelStager::IndexFileKind::PackPlan).c_str());
    }

    struct ObserverList : SKObservable {
        std::vector<SKObserver*> Snapshot() const { return observers; }
    };

    std::mutex m_listLock;
    std::mutex m_work;
    ObserverList m_observers;
};

HRESULT PercentReporter::Report(std::int32_t toDo, std::int32_t done)
{
    if (toDo <= 0) return S_OK;
    // Widened first: 50,000,000 done of 200,000,000 gives a product of 5,000,000,000, too big for
    // 32 bits, and then 25.
    const std::int64_t percent = static_cast<std::int64_t>(done) * 100 / toDo;
    // Stops at 99, since 100 belongs to the finished state that Prepack sends.
    const std::int32_t clamped = percent < 0 ? 0 : percent > 99 ? 99 : static_cast<std::int32_t>(percent);
    if (clamped > m_last) {
        m_last = clamped;
        m_owner.Notify(LSectoraResult::STATE_PROGRESS, clamped);
    }
    return S_OK;
}

} // namespace

ILSectora* CreateSectora()
{
    return new (std::nothrow) Sectora();
}

} // namespace Varnis
