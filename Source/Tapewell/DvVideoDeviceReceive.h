#pragma once
// The DV device's capture into files through the plug-in: plain capture on
// IBasicReceive, batch pieces on IAdvancedReceive.
#include <cstdint>
#include <memory>

#include "Capvault/CapvaultInterfaces.h"
#include "Utility/LFolder.h"
#include "VideoReceive.h"

class DvVideoDeviceReceive final : public VideoReceive {
public:
    // Varnis::InstantiationException "DvVideoDeviceReceive::DvVideoDeviceReceive"
    // when the plug-in lacks a receive face, refuses the capture format of
    // the video system or cannot build its capture graph.
    DvVideoDeviceReceive(IBasicDevice* plugin, int is625);
    ~DvVideoDeviceReceive() override;
    DvVideoDeviceReceive(const DvVideoDeviceReceive&) = delete;
    DvVideoDeviceReceive& operator=(const DvVideoDeviceReceive&) = delete;

    bool Start(bool automatic, bool dateStop) override;
    void StopCapture() override;

    void SetCaptureFolder(const Varnis::LFolder& folder);
    void SetCaptureFormat(int mode, std::uint32_t mpegBitRate);
    void RecreateGraph();
    bool StartBatchMode(bool dateStop);
    bool CaptureBatchPiece(std::uint32_t startAtn, std::uint32_t endAtn);
    void AbortBatchPiece();

    // The split condition for a folder (also when none is set).
    static std::uint32_t SplitCondition(const Varnis::LFolder* folder);

private:
    void Configure(bool automatic, bool advanced, bool dateStop);

    IBasicReceive* m_basic;
    IAdvancedReceive* m_advanced;
    std::unique_ptr<Varnis::LFolder> m_folder;
    int m_is625;
};

// The split-condition bits the plug-in reads.
namespace DvSplit {
inline constexpr std::uint32_t kStandard = 0x0F;
inline constexpr std::uint32_t kSmallFiles = 0x1F; // the volume cannot hold 4 GiB files
inline constexpr std::uint32_t kAutomatic = 0x80010000;
inline constexpr std::uint32_t kDateStop = 0x00020000;
} // namespace DvSplit
