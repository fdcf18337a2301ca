#pragma once
// The converters the conversion queue and the disc-image batches drive are
// made through these factories, so that tests can hand in converters that
// report what the test scripts. Each setter answers the factory installed
// before; null puts the library's own back.
#include "ConversionExport.h"

namespace Varnis {

class ILFiltrow;
class ILSectora;

namespace ConverterFactories {

using FiltrowFactory = ILFiltrow* (*)();
using SectoraFactory = ILSectora* (*)();

KEELFORM_CONVERSION_API FiltrowFactory SetFiltrow(FiltrowFactory factory);
KEELFORM_CONVERSION_API SectoraFactory SetSectora(SectoraFactory factory);

ILFiltrow* CreateFiltrow();
ILSectora* CreateSectora();

} // namespace ConverterFactories
} // namespace Varnis
