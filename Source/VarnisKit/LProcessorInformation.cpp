/*
 * Finds the processor speed at construction and keeps it in m_speed. It first walks the SMBIOS
 * structures through the DMI device, one request per handle, until a processor structure turns up;
 * if that yields nothing, it reads the CPU description file. Failures of either source are
 * absorbed, leaving the speed at 0.
 */
#include "LProcessorInformation.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>

namespace Varnis {

namespace {

using namespace Discaro::Dmi;

constexpr std::uint8_t TYPE_PROCESSOR = 4;
// Byte position of the 16-bit current speed within an SMBIOS processor structure, counted from its
// type byte.
constexpr std::uint32_t CURRENT_SPEED_OFFSET = 22;

// Assembled byte by byte, low byte first, so neither the host's byte order nor the pointer's
// alignment matters.
std::uint16_t get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

} // namespace

LProcessorInformation::LProcessorInformation()
{
    // The device is needed only while the constructor runs; no pointer to it is kept.
    LDmiTableDevice device(LDmiTableDevice::SYSTEM_TABLE);
    readSources(device.IsOpen() ? &device : nullptr, SYSTEM_CPU_INFO);
}

LProcessorInformation::LProcessorInformation(ILDmiDevice* desktop, const std::string& cpuInfoPath)
{
    readSources(desktop, cpuInfoPath);
}

std::uint32_t LProcessorInformation::GetProcessorSpeed() const
{
    return m_speed;
}

void LProcessorInformation::readSources(ILDmiDevice* desktop, const std::string& cpuInfoPath)
{
    m_speed = 0;
    try {
        if (desktop != nullptr && getDesktopProcessorInformation(*desktop)) {
            return;
        }
        // The result can be ignored because m_speed is set only on success and is otherwise still
        // 0.
        getProcessorInformationFromRegistry(cpuInfoPath);
    } catch (...) {
        // A source that fails leaves the speed unknown; nothing is raised.
    }
}

bool LProcessorInformation::getDesktopProcessorInformation(ILDmiDevice& device)
{
    std::uint8_t query[4] = {};
    put16(query, REQUEST_INFORMATION);
    std::uint8_t info[12] = {};
    std::uint32_t returned = 0;
    if (!device.Control(ILDmiDevice::IOCTL_SMBIOS, query, sizeof(query), info, sizeof(info), returned) ||
        returned < sizeof(info) || info[0] != STATUS_SUCCESS) {
        return false;
    }
    const std::uint16_t count = get16(info + 2);
    // The 3 extra bytes hold the status and the next handle that precede each structure. Widening
    // first lets 65535 become 65538 instead of wrapping.
    const std::uint32_t bufferSize = static_cast<std::uint32_t>(get16(info + 4)) + 3;
    const std::uint32_t tableAddress = get32(info + 6);

    // A failed allocation gives null instead of throwing, and returning false then sends the
    // caller on to the CPU file.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bufferSize]);
    if (!buffer) {
        return false;
    }
    std::uint16_t handle = 0;
    // Retries use up attempts too, so a device that keeps asking to try again, or handles that
    // form a loop, cannot hold the walk forever.
    for (std::uint32_t attempt = 0; attempt < count; ++attempt) {
        std::uint8_t request[8] = {};
        put16(request, REQUEST_STRUCTURE);
        put16(request + 2, handle);
        // The address is passed in 16-byte paragraphs: 0xF0000 becomes 0xF000.
        put16(request + 4, static_cast<std::uint16_t>(tableAddress / 16));
        std::memset(buffer.get(), 0, bufferSize);
        if (!device.Control(ILDmiDevice::IOCTL_SMBIOS, request, sizeof(request), buffer.get(), bufferSize, returned) ||
            returned < 1) {
            break;
        }
        // A driver's count beyond the buffer is not to be believed.
        if (returned > bufferSize) {
            returned = bufferSize;
        }
        const std::uint8_t status = buffer[0];
        // The handle is left unchanged, so the same structure is requested again.
        if (status == STATUS_TRY_AGAIN) {
            continue;
        }
        if (status != STATUS_SUCCESS || returned < 3) {
            break;
        }
        const std::uint16_t next = get16(buffer.get() + 1);
        const std::uint8_t* structure = buffer.get() + 3;
        const std::uint32_t received = returned - 3;
        // Only a structure long enough to carry the current speed is read.
        if (received >= 2 && structure[0] == TYPE_PROCESSOR && structure[1] >= CURRENT_SPEED_OFFSET + 2 &&
            received >= CURRENT_SPEED_OFFSET + 2) {
            m_speed = getDesktopSpeedInfo(structure);
            return true;
        }
        if (next == LAST_HANDLE) {
            break;
        }
        handle = next;
    }
    return false;
}

std::uint32_t LProcessorInformation::getDesktopSpeedInfo(const std::uint8_t* structure)
{
    // Taken as a signed 16-bit value and sign-extended: 3000 stays 3000, while 0xFFFF becomes
    // 4294967295.
    const auto speed = static_cast<std::int16_t>(get16(structure + CURRENT_SPEED_OFFSET));
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(speed));
}

bool LProcessorInformation::getProcessorInformationFromRegistry(const std::string& cpuInfoPath)
{
    // The first processor's "cpu MHz" line, rounded to whole MHz.
    std::ifstream in(cpuInfoPath);
    std::string line;
    // A file that could not be opened fails the first read, so the loop is skipped and the result
    // is false.
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test.
        if (line.rfind("cpu MHz", 0) != 0) {
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            return false;
        }
        try {
            const double mhz = std::stod(line.substr(colon + 1));
            // Written as a negation so that NaN is refused as well; the upper limit keeps the cast
            // to 32 bits exact.
            if (!(mhz >= 0.0) || mhz > 4294967295.0) {
                return false;
            }
            // A reading of 2399.998 becomes 2400, where a plain cast would give 2399.
            m_speed = static_cast<std::uint32_t>(std::llround(mhz));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

} // namespace Varnis
