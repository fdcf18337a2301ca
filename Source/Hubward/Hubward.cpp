/*
 * Builds a set of managers that depend on one another and hands them out behind one interface.
 * CreateHubward copies the current factories, and Hubward::Make calls them in dependency order,
 * passing on the managers made earlier. Unmake is the single teardown path: it serves a failed
 * Make as well as Release, and runs in the exact reverse order. The factories and the trace
 * callback are shared by the whole process, so one mutex guards them, and it is let go before a
 * factory or the callback runs.
 */
#include <exception>
#include <mutex>

#include "Authorly/ILAuthorly.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Com/Object.h"
#include "Burnell/ILBurnellManager.h"
#include "Cutlane/ILCutlane.h"
#include "Photarch/ILPhotarch.h"
#include "HubwardSeams.h"
#include "Keelform/ILDvdStructManager.h"
#include "Liaisor/ILLiaisor.h"
#include "Orvelle/ILOrvelleManager.h"
#include "Pfsrc/SKObservable.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Tapeforge/ILTapeforge.h"
#include "Tapewell/ILVideoDeviceManager.h"
#include "Taskry/ILTaskryManager.h"
#include "Utility/LDebug.h"
#include "Workara/ILWorkara.h"

namespace Varnis {
namespace {

// Guards g_factories and g_trace. It is not recursive, and Trace takes it, so no code holding it
// may make or release a manager.
std::mutex g_seamLock;
HubwardFactories g_factories = HubwardFactories::Real();
std::function<void(const char*, bool)> g_trace;

void Trace(const char* name, bool made)
{
    // Copied out so that the callback runs unlocked: it may then call SetHubwardTrace itself, and
    // a replacement from another thread cannot destroy the function while it runs.
    std::function<void(const char*, bool)> trace;
    {
        std::lock_guard<std::mutex> hold(g_seamLock);
        trace = g_trace;
    }
    if (trace) trace(name, made);
}

// Stands for the camcorder link when the caller has none.
class InertCommunicator final : public ILLiaisor {
public:
    // Ends the object itself, so it has to come from new, as in Make, and must not be touched
    // afterwards.
    void Release() override { delete this; }
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    int Open() override { return 0; }
    void Close() override { }
    void SendStart(int) override { }
    void SendEnd(int) override { }
    int SendCode(int, int) override { return 0; }
    int SendStatus(int, int, int, int, bool, int) override { return 0; }
    int SendReply(int, int) override { return 0; }
};

class Hubward final : public ILHubward {
public:
    // Takes no ownership yet: until KeepCommunicator runs, Unmake leaves the caller's link alone.
    // Null is allowed and filled in by Make.
    explicit Hubward(ILLiaisor* communicator) : m_communicator(communicator) { }

    // False when a factory failed (answered null or threw); what was made
    // is then released.
    // A hub that was made keeps the caller's link from then on.
    void KeepCommunicator() { m_keepsCommunicator = m_ownCommunicator == nullptr && m_communicator != nullptr; }

    // Each result is stored in its member before it is tested, so Fail finds whatever exists by
    // then. If f.themes answers null, for instance, Unmake releases the model, the processors and
    // the devices and skips the members that are still null. Managers can be dereferenced as
    // arguments because the earlier lines returned on null.
    bool Make(const HubwardFactories& f)
    {
        try {
            // Both members point at the same object, and m_ownCommunicator marks it as the hub's
            // to release. The new sits inside the try, so running out of memory ends in Fail too.
            if (!m_communicator) m_communicator = m_ownCommunicator = new InertCommunicator;
            // The camcorders' manager opens nothing until a caller connects.
            if (!(m_devices = CreateVideoDeviceManager())) return Fail();
            if (!Made("processors", m_taskry = f.taskry())) return Fail();
            if (!Made("model", m_structure = f.structure())) return Fail();
            if (!Made("themes", m_themes = f.themes(*m_structure))) return Fail();
            if (!Made("tapeforge", m_tapeforge = f.tapeforge(*m_structure))) return Fail();
            if (!Made("capsules", m_capsules = f.capsules())) return Fail();
            if (!Made("producer", m_producer = f.producer(*m_taskry, *m_structure, *m_capsules, *m_tapeforge)))
                return Fail();
            if (!Made("project", m_project = f.project(*m_taskry, *m_structure, *m_themes, *m_tapeforge)))
                return Fail();
            if (!Made("movies", m_movies = f.movies(*m_taskry, *m_structure, *m_tapeforge))) return Fail();
            if (!Made("stills", m_stills = f.stills(*m_taskry, *m_structure))) return Fail();
            if (!Made("writer", m_writer = f.writer(*m_taskry, *m_structure))) return Fail();
            // Comes last, because it works on six of the objects made above and on the link.
            if (!Made("conversion", m_conversion = f.conversion(*m_devices, *m_movies, *m_stills, *m_themes,
                                                                *m_producer, *m_writer, *m_communicator)))
                return Fail();
            return true;
        } catch (const std::exception& e) {
            // Exceptions stop here, so a throwing factory and a null answer look alike to the
            // caller.
            LFILE_LOG(u"CreateHubward: %hs", e.what());
        } catch (...) {
            LFILE_LOG(u"CreateHubward: a factory failed");
        }
        return Fail();
    }

    // The getters lend plain pointers: the hub stays the owner, and the pointers are dead after
    // Release.
    ILDvdThemeManager* GetThemeManager() override { return m_themes; }
    ILAuthorly* GetAuthorly() override { return m_producer; }
    ILPhotarch* GetPhotarch() override { return m_stills; }
    ILCutlane* GetCutlane() override { return m_movies; }
    ILWorkara* GetWorkara() override { return m_project; }
    ILDvdStructManager* GetDvdStructManager() override { return m_structure; }
    ILTaskryManager* GetTaskryManager() override { return m_taskry; }
    ILTapeforge* GetTapeforge() override { return m_tapeforge; }
    ILQuickoraAndConversionManager* GetQuickoraAndConversionManager() override { return m_conversion; }
    ILOrvelleManager* GetOrvelleManager() override { return m_capsules; }

    void Release() override
    {
        // Has to come first: the destructor is defaulted and releases nothing, so a manager still
        // held here would leak.
        Unmake();
        delete this;
    }

private:
    ~Hubward() override = default;

    template <class T>
    static bool Made(const char* name, T* made)
    {
        // Null is not traced, so each true that the trace sees can be paired with one false from
        // Unmake.
        if (made) Trace(name, true);
        return made != nullptr;
    }

    bool Fail()
    {
        // Leaves the members null, so a later Release on the failed hub finds nothing to end
        // twice.
        Unmake();
        return false;
    }

    // Newest first: the packages hold the model, the processors and the
    // tape converter by reference.
    void Unmake()
    {
        DeleteOne("conversion", m_conversion);
        DeleteOne("writer", m_writer);
        if (m_stills) {
            delete m_stills;
            m_stills = nullptr;
            Trace("stills", false);
        }
        ReleaseOne("movies", m_movies);
        if (m_project) {
            delete m_project;
            m_project = nullptr;
            Trace("project", false);
        }
        ReleaseOne("producer", m_producer);
        ReleaseOne("capsules", m_capsules);
        ReleaseOne("tapeforge", m_tapeforge);
        ReleaseOne("themes", m_themes);
        ReleaseOne("model", m_structure);
        if (m_taskry) {
            delete m_taskry;
            m_taskry = nullptr;
            Trace("processors", false);
        }
        // Made before the processors and so released after them; the trace has no name for it.
        if (m_devices) m_devices->Release();
        m_devices = nullptr;
        // With a null argument to CreateHubward this is the InertCommunicator. m_keepsCommunicator
        // is then false, so the same pointer in m_communicator is not released a second time
        // below.
        if (m_ownCommunicator) m_ownCommunicator->Release();
        m_ownCommunicator = nullptr;
        // The caller's link goes after the automatic-mode manager, whose end
        // sends the link's last record.
        if (m_keepsCommunicator && m_communicator) m_communicator->Release();
        m_keepsCommunicator = false;
        m_communicator = nullptr;
    }

    template <class T>
    static void DeleteOne(const char* name, T*& object)
    {
        if (!object) return;
        delete object;
        object = nullptr;
        Trace(name, false);
    }

    template <class T>
    static void ReleaseOne(const char* name, T*& object)
    {
        if (!object) return;
        object->Release();
        object = nullptr;
        Trace(name, false);
    }

    ILLiaisor* m_communicator;
    ILLiaisor* m_ownCommunicator = nullptr;
    bool m_keepsCommunicator = false;
    ILTaskryManager* m_taskry = nullptr;
    ILDvdStructManager* m_structure = nullptr;
    ILDvdThemeManager* m_themes = nullptr;
    ILTapeforge* m_tapeforge = nullptr;
    ILOrvelleManager* m_capsules = nullptr;
    ILAuthorly* m_producer = nullptr;
    ILWorkara* m_project = nullptr;
    ILCutlane* m_movies = nullptr;
    ILPhotarch* m_stills = nullptr;
    ILVideoDeviceManager* m_devices = nullptr;
    ILBurnellManager* m_writer = nullptr;
    ILQuickoraAndConversionManager* m_conversion = nullptr;
};

} // namespace

HubwardFactories HubwardFactories::Real()
{
    HubwardFactories f;
    f.taskry = [] { return CreateTaskryManager(); };
    f.structure = [] { return CreateDvdStructManager(); };
    f.themes = [](ILDvdStructManager& model) { return CreateDvdThemeManager(model); };
    f.tapeforge = [](ILDvdStructManager& model) { return CreateTapeforge(model); };
    f.capsules = [] { return CreateOrvelleManager(); };
    f.producer = [](ILTaskryManager& taskry, ILDvdStructManager& model, ILOrvelleManager& capsules,
                    ILTapeforge& tapeforge) { return CreateAuthorly(taskry, model, capsules, tapeforge); };
    f.project = [](ILTaskryManager& taskry, ILDvdStructManager& model, ILDvdThemeManager& themes,
                   ILTapeforge& tapeforge) { return CreateWorkara(taskry, model, themes, tapeforge); };
    f.movies = [](ILTaskryManager& taskry, ILDvdStructManager& model, ILTapeforge& tapeforge) {
        return CreateCutlane(taskry, model, tapeforge);
    };
    f.stills = [](ILTaskryManager& taskry, ILDvdStructManager& model) { return CreatePhotarch(taskry, model); };
    f.writer = [](ILTaskryManager& taskry, ILDvdStructManager& model) { return CreateBurnellManager(taskry, model); };
    f.conversion = [](ILVideoDeviceManager& devices, ILCutlane& movies, ILPhotarch& stills, ILDvdThemeManager& themes,
                      ILAuthorly& producer, ILBurnellManager& writer, ILLiaisor& link) {
        return CreateQuickoraAndConversionManager(devices, movies, stills, themes, producer, writer, link);
    };
    return f;
}

void SetHubwardFactories(const HubwardFactories& factories)
{
    std::lock_guard<std::mutex> hold(g_seamLock);
    g_factories = factories;
}

void SetHubwardTrace(std::function<void(const char*, bool)> trace)
{
    std::lock_guard<std::mutex> hold(g_seamLock);
    g_trace = std::move(trace);
}

ILHubward* CreateHubward(ILLiaisor* communicator)
{
    // One copy serves the whole hub, so a swap during Make cannot mix two sets. Make has to run
    // unlocked, because Made calls Trace, which takes the same mutex.
    HubwardFactories factories;
    {
        std::lock_guard<std::mutex> hold(g_seamLock);
        factories = g_factories;
    }
    Discaro::Com::Ptr<Hubward> hub(new (std::nothrow) Hubward(communicator));
    if (!hub || !hub->Make(factories)) return nullptr;
    // The link changes hands here; had Make failed, it would still belong to the caller.
    hub->KeepCommunicator();
    return hub.Detach();
}

} // namespace Varnis
