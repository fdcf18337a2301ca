/*
 * Keeps one replaceable factory for each kind of converter and creates converters through
 * whichever is installed. A setter exchanges the pointer in its slot, and the matching Create
 * function loads it and calls it at once, so a change affects later creations and leaves existing
 * converters alone. The slots are atomic because setters and creators may run on different
 * threads.
 */
#include "ConverterFactories.h"

#include <atomic>

#include "Chanfold/ILChanfold.h"
#include "Churnwell/ILFileChurnwellManager.h"
#include "Cleavon/ILCleavon.h"
#include "Filtrow/ILFiltrow.h"
#include "Recodia/Recodia.h"
#include "Sectora/Sectora.h"

namespace Varnis::ConverterFactories {

namespace {

// The constexpr constructor lets the slots be initialised before any dynamic initialiser runs, so
// start-up code elsewhere can already use them. Exchanging in one atomic step gives each of two
// competing setters the factory it really replaced.
template <class Factory>
class Slot {
public:
    constexpr explicit Slot(Factory real) : m_real(real), m_current(real) { }
    Factory Set(Factory factory) { return m_current.exchange(factory ? factory : m_real); }
    Factory Get() const { return m_current.load(); }

private:
    const Factory m_real;
    std::atomic<Factory> m_current;
};

Slot<FiltrowFactory> g_filtrow{&Varnis::CreateFiltrow};
Slot<SectoraFactory> g_sectora{&Varnis::CreateSectora};
Slot<CleavonFactory> g_cleavon{&Varnis::CreateCleavon};
Slot<ChanfoldFactory> g_chanfold{&Varnis::CreateChanfold};
Slot<RecodiaFactory> g_recodia{&Varnis::CreateRecodia};
Slot<ChurnwellFactory> g_churnwell{&Varnis::CreateChurnwellManager};

} // namespace

FiltrowFactory SetFiltrow(FiltrowFactory factory)
{
    return g_filtrow.Set(factory);
}
SectoraFactory SetSectora(SectoraFactory factory)
{
    return g_sectora.Set(factory);
}
CleavonFactory SetCleavon(CleavonFactory factory)
{
    return g_cleavon.Set(factory);
}
ChanfoldFactory SetChanfold(ChanfoldFactory factory)
{
    return g_chanfold.Set(factory);
}
RecodiaFactory SetRecodia(RecodiaFactory factory)
{
    return g_recodia.Set(factory);
}
ChurnwellFactory SetChurnwell(ChurnwellFactory factory)
{
    return g_churnwell.Set(factory);
}

ILFiltrow* CreateFiltrow()
{
    return g_filtrow.Get()();
}
ILSectora* CreateSectora()
{
    return g_sectora.Get()();
}
ILCleavon* CreateCleavon()
{
    return g_cleavon.Get()();
}
ILChanfold* CreateChanfold()
{
    return g_chanfold.Get()();
}
ILRecodia* CreateRecodia()
{
    return g_recodia.Get()();
}
ILFileChurnwellManager* CreateChurnwellManager(unsigned int threads)
{
    return g_churnwell.Get()(threads);
}

} // namespace Varnis::ConverterFactories
