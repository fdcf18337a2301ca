#pragma once
// The processor clock in MHz, read once from the first source that answers:
// the machine's SMBIOS tables, else the kernel's CPU description. The
// programs compare it with thresholds to decide whether MPEG capture is
// offered.
#include <cstdint>
#include <string>
#include <vector>

#include "VarnisKitExport.h"

namespace Varnis {

// The desktop DMI driver as the probe talks to it: one control code, byte
// requests and byte answers.
class VARNISKIT_API ILDmiDevice {
public:
    // Device type unknown, function 0, buffered, any access.
    static constexpr std::uint32_t IOCTL_SMBIOS = 0x220000;

    // False when the call itself fails; returned is the answer's size.
    virtual bool Control(std::uint32_t code, const std::uint8_t* in, std::uint32_t inSize, std::uint8_t* out,
                         std::uint32_t outSize, std::uint32_t& returned) = 0;
    virtual ~ILDmiDevice();
};

// The driver over the SMBIOS structure table the kernel exposes
// (/sys/firmware/dmi/tables/DMI). Handles are the structures' own; handle 0
// also names the first structure, and the next handle after the last is
// 0xFFFF.
class VARNISKIT_API LDmiTableDevice : public ILDmiDevice {
public:
    static constexpr const char* SYSTEM_TABLE = "/sys/firmware/dmi/tables/DMI";

    explicit LDmiTableDevice(const std::string& tablePath);
    // Whether the table could be read; a device that is not open fails every call.
    bool IsOpen() const;

    bool Control(std::uint32_t code, const std::uint8_t* in, std::uint32_t inSize, std::uint8_t* out,
                 std::uint32_t outSize, std::uint32_t& returned) override;

private:
    struct Structure {
        std::uint32_t offset;
        std::uint32_t size; // formatted area and strings
        std::uint16_t handle;
    };

    bool m_open = false;
    std::vector<std::uint8_t> m_table;
    std::vector<Structure> m_structures;
};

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
