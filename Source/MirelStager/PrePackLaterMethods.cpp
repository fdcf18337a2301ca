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

HRESULT CPrePack::GetNumberFramesInPack(INT, INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetFirstPVFIndexInPack(INT, INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetSampleRate(E_PrepackSampleRate*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetNumberPacks(INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::ConvertToVideoFrames(E_PrepackTVSystem, INT, INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::ConvertVideoFrames2AudioFrames(E_PrepackTVSystem, INT, INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetBytesPerFrame(INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetPaddingSize(INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetPackStartTime(INT, INT*, INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetSampleRateAsInt(INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetPackStartTimeAsFramesAndSamples(INT, float, INT*, float*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetSamplesPerFrame(INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetAudioTypes(E_PrepackAudioType*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetOffsetSize(E_PrepackTVSystem, INT, LONGLONG*, LONGLONG*, INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetLastEsSize(LONGLONG, INT*, INT*, INT*, INT*, INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetSampleQuantisation(E_PrepackSampleQuantisation*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetNumberSamples(double*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetNumberChannels(INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetLFEON(INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetBitRate(INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetStartOffset(LONGLONG*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

HRESULT CPrePack::GetDVDBitRate(INT*)
{
    return Busy() ? E_UNEXPECTED : E_NOTIMPL;
}

} // namespace MirelStager
