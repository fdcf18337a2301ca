#pragma once
// The processor clock in MHz, read once from the first source that answers:
// the machine's SMBIOS tables, else the kernel's CPU description. The
// programs compare it with thresholds to decide whether MPEG capture is
// offered.
#include <cstdint>
#include <string>
#include <vector>

#include "Dmi/DmiDevice.h"
#include "VarnisKitExport.h"

namespace Varnis {

// The probe's DMI driver and its stand-in over the kernel's table.
using Discaro::Dmi::ILDmiDevice;
using Discaro::Dmi::LDmiTableDevice;

class VARNISKIT_API LProcessorInformation {
public:
    static constexpr const char* SYSTEM_CPU_INFO = "/proc/cpuinfo";

    // Reads the machine's own sources.
    LProcessorInformation();
    // Reads the given sources: desktop may be null (no DMI driver); the CPU
    // description is a file in the format of /proc/cpuinfo.
    LProcessorInformation(ILDmiDevice* desktop, const std::string& cpuInfoPath);
    LProcessorInformation(const LProcessorInformation&) = default;
    LProcessorInformation& operator=(const LProcessorInformation&) = default;

    // 0 when no source answered.
    std::uint32_t GetProcessorSpeed() const;

private:
    void readSources(ILDmiDevice* desktop, const std::string& cpuInfoPath);
    bool getDesktopProcessorInformation(ILDmiDevice& device);
    static std::uint32_t getDesktopSpeedInfo(const std::uint8_t* structure);
    // The system's own description of the processor; the last source.
    bool getProcessorInformationFromRegistry(const std::string& cpuInfoPath);

    std::uint32_t m_speed = 0;
};

} // namespace Varnis
