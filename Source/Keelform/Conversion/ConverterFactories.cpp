#include "ConverterFactories.h"

#include <atomic>

#include "Filtrow/ILFiltrow.h"
#include "Sectora/Sectora.h"

namespace Varnis::ConverterFactories {

namespace {
std::atomic<FiltrowFactory> g_filtrow{&Varnis::CreateFiltrow};
std::atomic<SectoraFactory> g_sectora{&Varnis::CreateSectora};
} // namespace

FiltrowFactory SetFiltrow(FiltrowFactory factory)
{
    return g_filtrow.exchange(factory ? factory : &Varnis::CreateFiltrow);
}

SectoraFactory SetSectora(SectoraFactory factory)
{
    return g_sectora.exchange(factory ? factory : &Varnis::CreateSectora);
}

ILFiltrow* CreateFiltrow()
{
    return g_filtrow.load()();
}

ILSectora* CreateSectora()
{
    return g_sectora.load()();
}

} // namespace Varnis::ConverterFactories
