#pragma once
// The desktop DMI driver of the processor probe, replaced by a reader of the
// SMBIOS structure table the kernel exposes: the probe's byte protocol
// (requests and answers of one control code) over the table's structures.
#include <cstdint>
#include <string>
#include <vector>

namespace Discaro::Dmi {

// Requests, answer codes and handles of the protocol.
inline constexpr std::uint16_t REQUEST_INFORMATION = 0x50;
inline constexpr std::uint16_t REQUEST_STRUCTURE = 0x51;
inline constexpr std::uint8_t STATUS_SUCCESS = 0x00;
inline constexpr std::uint8_t STATUS_NO_SUCH_HANDLE = 0x82;
inline constexpr std::uint8_t STATUS_TRY_AGAIN = 0x83;
inline constexpr std::uint8_t STATUS_BAD_REQUEST = 0x84;
inline constexpr std::uint16_t LAST_HANDLE = 0xFFFF;

// The desktop DMI driver as the probe talks to it: one control code, byte
// requests and byte answers.
class ILDmiDevice {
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
class LDmiTableDevice : public ILDmiDevice {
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

} // namespace Discaro::Dmi
