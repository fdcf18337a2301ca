// The methods whose semantics belong to the audio and still-picture share of the
// prepacker: until it is built they answer E_NOTIMPL (E_UNEXPECTED while busy, as every method).
#include "PrePackObject.h"

namespace MirelStager {

HRESULT CPrePack::CreateVideoM2V(BSTR, E_PrepackTVSystem, E_PrepackAspectRatio, E_PrepackPanScanMode, E_PrepackLine21Mode, BSTR*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::CreateVideoM2VwithVATR(BSTR, ULONG, BSTR*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

} // namespace MirelStager
