// Turning a still picture into a clip needs the suite's still-picture
// encoder, which is not built yet: until then the conversion answers
// E_NOTIMPL (E_UNEXPECTED while busy, as every method).
#include "PrePackObject.h"

namespace MirelStager {

HRESULT CPrePack::CreateVideoM2V(BSTR I_pbzFilename, E_PrepackTVSystem, E_PrepackAspectRatio, E_PrepackPanScanMode,
                                 E_PrepackLine21Mode, BSTR*)
{
    if (!I_pbzFilename) return E_POINTER;
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

} // namespace MirelStager
