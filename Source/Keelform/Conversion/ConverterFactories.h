#pragma once
// The converters the conversion queue and the disc-image batches drive are
// made through these factories, so that tests can hand in converters that
// report what the test scripts. Each setter answers the factory installed
// before; null puts the library's own back.
#include "ConversionExport.h"

namespace Varnis {

class ILFiltrow;
class ILSectora;
class ILCleavon;
class ILChanfold;
class ILRecodia;
class ILFileChurnwellManager;

namespace ConverterFactories {

using FiltrowFactory = ILFiltrow* (*)();
using SectoraFactory = ILSectora* (*)();

using CleavonFactory = ILCleavon* (*)();
using ChanfoldFactory = ILChanfold* (*)();
using RecodiaFactory = ILRecodia* (*)();
using ChurnwellFactory = ILFileChurnwellManager* (*)(unsigned int threads);

KEELFORM_CONVERSION_API FiltrowFactory SetFiltrow(FiltrowFactory factory);
KEELFORM_CONVERSION_API SectoraFactory SetSectora(SectoraFactory factory);
KEELFORM_CONVERSION_API CleavonFactory SetCleavon(CleavonFactory factory);
KEELFORM_CONVERSION_API ChanfoldFactory SetChanfold(ChanfoldFactory factory);
KEELFORM_CONVERSION_API RecodiaFactory SetRecodia(RecodiaFactory factory);
KEELFORM_CONVERSION_API ChurnwellFactory SetChurnwell(ChurnwellFactory factory);

ILFiltrow* CreateFiltrow();
ILSectora* CreateSectora();
ILCleavon* CreateCleavon();
ILChanfold* CreateChanfold();
ILRecodia* CreateRecodia();
ILFileChurnwellManager* CreateChurnwellManager(unsigned int threads);

} // namespace ConverterFactories
} // namespace Varnis
