/*
 * Records DV into files through two interfaces of the same plug-in device, one for plain captures
 * and one for batch pieces. The constructor builds the plain graph, so Start can follow at once;
 * pieces need StartBatchMode first, and RecreateGraph brings the plain graph back afterwards. The
 * folder is only stored when set and reaches the plug-in at the next Start or StartBatchMode.
 */
#include "DvVideoDeviceReceive.h"

#include "Capvault/CapvaultInterfaces.h"
#include "Com/Object.h"
#include "Utility/Exceptions.h"
#include "VideoDevice.h"

namespace {

const char kReceiveName[] = "DvVideoDeviceReceive::DvVideoDeviceReceive";

HRESULT SetFormat(IBasicReceive* receive, GUID format)
{
    // The list points at this function's own parameter, so it is valid only during the call.
    FUNCTION_LIST list{1, &format};
    return receive->SetCaptureFormat(&list);
}

GUID NativeFormat(int is625)
{
    return is625 ? Capvault::kFormatDv625 : Capvault::kFormatDv525;
}

LPWSTR Text(const Varnis::LString& s)
{
    return const_cast<LPWSTR>(s.GetString());
}

} // namespace

DvVideoDeviceReceive::DvVideoDeviceReceive(IBasicDevice* plugin, int is625)
    : m_basic(nullptr), m_advanced(nullptr), m_is625(is625)
{
    if (!plugin || plugin->QueryInterface(IID_IBasicReceive, reinterpret_cast<void**>(&m_basic)) != S_OK ||
        plugin->QueryInterface(IID_IAdvancedReceive, reinterpret_cast<void**>(&m_advanced)) != S_OK ||
        FAILED(SetFormat(m_basic, NativeFormat(is625))) || FAILED(m_basic->Create())) {
        // Either pointer can still be null, depending on the step that failed, and the destructor
        // will not run after the throw.
        if (m_advanced) m_advanced->Release();
        if (m_basic) m_basic->Release();
        throw Varnis::InstantiationException(kReceiveName);
    }
}

DvVideoDeviceReceive::~DvVideoDeviceReceive()
{
    m_advanced->Release();
    m_basic->Release();
}

std::uint32_t DvVideoDeviceReceive::SplitCondition(const Varnis::LFolder* folder)
{
    return folder && !folder->IsNTFSFileSystem() ? DvSplit::kSmallFiles : DvSplit::kStandard;
}

void DvVideoDeviceReceive::Configure(bool automatic, bool advanced, bool dateStop)
{
    IBasicReceive* receive = advanced ? m_advanced : m_basic;
    if (m_folder) receive->SetFolder(Text(m_folder->GetPath()));
    receive->SetSplitCondition(SplitCondition(m_folder.get()));
    // Sent after the folder's condition, for automatic plain captures only: 0x80010000, or
    // 0x80030000 with the date stop.
    if (!advanced && automatic)
        receive->SetSplitCondition(DvSplit::kAutomatic | (dateStop ? DvSplit::kDateStop : 0));
}

bool DvVideoDeviceReceive::Start(bool automatic, bool dateStop)
{
    Configure(automatic, false, dateStop);
    Varnis::LString name;
    MakeCaptureFileName(name);
    m_basic->SetFileName(Text(name), 1);
    return SUCCEEDED(m_basic->CaptureStart());
}

void DvVideoDeviceReceive::StopCapture()
{
    m_basic->CaptureStop();
}

void DvVideoDeviceReceive::SetCaptureFolder(const Varnis::LFolder& folder)
{
    m_folder = std::make_unique<Varnis::LFolder>(folder);
}

// Mode 1 selects MPEG and other modes the native DV format of the video system. The bit rate
// matters only for MPEG, and is passed on only once the plug-in has accepted that format.
void DvVideoDeviceReceive::SetCaptureFormat(int mode, std::uint32_t mpegBitRate)
{
    const bool mpeg = mode == 1;
    const GUID format = mpeg ? (m_is625 ? Capvault::kFormatDv625Mpeg : Capvault::kFormatDv525Mpeg)
                             : NativeFormat(m_is625);
    if (FAILED(SetFormat(m_basic, format)) || !mpeg) return;
    Discaro::Com::Ptr<IDVPluginMpegCapture> encoder;
    if (SUCCEEDED(m_basic->QueryInterface(IID_IDVPluginMpegCapture, encoder.OutVoid())) && encoder)
        encoder->SetMpegVideoBitRate(static_cast<LONG>(mpegBitRate));
}

void DvVideoDeviceReceive::RecreateGraph()
{
    m_basic->Create();
}

bool DvVideoDeviceReceive::StartBatchMode(bool dateStop)
{
    // The format is set before the graph is built, the same order as in the constructor.
    if (FAILED(SetFormat(m_advanced, NativeFormat(m_is625))) || FAILED(m_advanced->CreateAdvancedReceive()))
        return false;
    Configure(false, true, dateStop);
    Varnis::LString name;
    MakeCaptureFileName(name);
    return SUCCEEDED(m_advanced->SetFileName(Text(name), 1));
}

bool DvVideoDeviceReceive::CaptureBatchPiece(std::uint32_t startAtn, std::uint32_t endAtn)
{
    m_advanced->AddBatchCaptureItem(startAtn, endAtn, nullptr, 0);
    return SUCCEEDED(m_advanced->BatchCaptureStart());
}

void DvVideoDeviceReceive::AbortBatchPiece()
{
    m_advanced->BatchCaptureAbort();
}
