#include "LProcessorInformation.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

namespace Varnis {

namespace {

constexpr std::uint16_t REQUEST_INFORMATION = 0x50;
constexpr std::uint16_t REQUEST_STRUCTURE = 0x51;
constexpr std::uint8_t STATUS_SUCCESS = 0x00;
constexpr std::uint8_t STATUS_TRY_AGAIN = 0x83;
constexpr std::uint8_t STATUS_NO_SUCH_HANDLE = 0x82;
constexpr std::uint8_t STATUS_BAD_REQUEST = 0x84;
constexpr std::uint16_t LAST_HANDLE = 0xFFFF;
constexpr std::uint8_t TYPE_PROCESSOR = 4;
constexpr std::uint8_t TYPE_END_OF_TABLE = 127;
constexpr std::uint32_t CURRENT_SPEED_OFFSET = 22;
constexpr std::size_t LARGEST_TABLE = 1 << 20;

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

void put32(std::uint8_t* p, std::uint32_t v)
{
    put16(p, static_cast<std::uint16_t>(v));
    put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

} // namespace

ILDmiDevice::~ILDmiDevice() = default;

LDmiTableDevice::LDmiTableDevice(const std::string& tablePath)
{
    std::ifstream in(tablePath, std::ios::binary);
    if (!in) {
        return;
    }
    m_table.assign(std::istreambuf_iterator<char>(in), {});
    if (in.bad() || m_table.size() > LARGEST_TABLE) {
        m_table.clear();
        return;
    }
    m_open = true;
    // A structure is its formatted area (length in its second byte) followed
    // by a string set that ends with two NULs. A damaged entry ends the walk.
    std::size_t at = 0;
    while (at + 4 <= m_table.size()) {
        const std::uint8_t type = m_table[at];
        const std::uint8_t length = m_table[at + 1];
        if (length < 4 || at + length > m_table.size()) {
            break;
        }
        std::size_t end = at + length;
        while (end + 1 < m_table.size() && !(m_table[end] == 0 && m_table[end + 1] == 0)) {
            ++end;
        }
        if (end + 1 >= m_table.size()) {
            break;
        }
        end += 2;
        m_structures.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at),
                                get16(&m_table[at + 2])});
        at = end;
        if (type == TYPE_END_OF_TABLE) {
            break;
        }
    }
}

bool LDmiTableDevice::IsOpen() const
{
    return m_open;
}

bool LDmiTableDevice::Control(std::uint32_t code, const std::uint8_t* in, std::uint32_t inSize,
                              std::uint8_t* out, std::uint32_t outSize, std::uint32_t& returned)
{
    returned = 0;
    if (!m_open || code != IOCTL_SMBIOS || in == nullptr || inSize < 2 || out == nullptr || outSize < 1) {
        return false;
    }
    const std::uint16_t request = get16(in);
    if (request == REQUEST_INFORMATION) {
        if (outSize < 12) {
            return false;
        }
        std::uint32_t largest = 0;
        for (const Structure& s : m_structures) {
            largest = s.size > largest ? s.size : largest;
        }
        std::memset(out, 0, 12);
        out[0] = STATUS_SUCCESS;
        put16(out + 2, static_cast<std::uint16_t>(m_structures.size() > 0xFFFF ? 0xFFFF : m_structures.size()));
        put16(out + 4, static_cast<std::uint16_t>(largest > 0xFFFF ? 0xFFFF : largest));
        put32(out + 6, 0); // the table is read from the kernel, not from memory
        returned = 12;
        return true;
    }
    if (request == REQUEST_STRUCTURE && inSize >= 4) {
        const std::uint16_t handle = get16(in + 2);
        std::size_t index = m_structures.size();
        for (std::size_t i = 0; i < m_structures.size(); ++i) {
            if (m_structures[i].handle == handle) {
                index = i;
                break;
            }
        }
        if (index == m_structures.size() && handle == 0 && !m_structures.empty()) {
            index = 0;
        }
        if (index == m_structures.size()) {
            out[0] = STATUS_NO_SUCH_HANDLE;
            returned = 1;
            return true;
        }
        if (outSize < 3) {
            return false;
        }
        const Structure& s = m_structures[index];
        out[0] = STATUS_SUCCESS;
        put16(out + 1, index + 1 < m_structures.size() ? m_structures[index + 1].handle : LAST_HANDLE);
        const std::uint32_t copied = s.size < outSize - 3 ? s.size : outSize - 3;
        std::memcpy(out + 3, &m_table[s.offset], copied);
        returned = 3 + copied;
        return true;
    }
    out[0] = STATUS_BAD_REQUEST;
    returned = 1;
    return true;
}

LProcessorInformation::LProcessorInformation()
{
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
    const std::uint32_t bufferSize = static_cast<std::uint32_t>(get16(info + 4)) + 3;
    const std::uint32_t tableAddress = get32(info + 6);

    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[bufferSize]);
    if (!buffer) {
        return false;
    }
    std::uint16_t handle = 0;
    for (std::uint32_t attempt = 0; attempt < count; ++attempt) {
        std::uint8_t request[8] = {};
        put16(request, REQUEST_STRUCTURE);
        put16(request + 2, handle);
        put16(request + 4, static_cast<std::uint16_t>(tableAddress / 16));
        std::memset(buffer.get(), 0, bufferSize);
        if (!device.Control(ILDmiDevice::IOCTL_SMBIOS, request, sizeof(request), buffer.get(), bufferSize,
                            returned) ||
            returned < 1) {
            break;
        }
        // A driver's count beyond the buffer is not to be believed.
        if (returned > bufferSize) {
            returned = bufferSize;
        }
        const std::uint8_t status = buffer[0];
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
    const auto speed = static_cast<std::int16_t>(get16(structure + CURRENT_SPEED_OFFSET));
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(speed));
}

bool LProcessorInformation::getProcessorInformationFromRegistry(const std::string& cpuInfoPath)
{
    // The first processor's "cpu MHz" line, rounded to whole MHz.
    std::ifstream in(cpuInfoPath);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("cpu MHz", 0) != 0) {
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            return false;
        }
        try {
            const double mhz = std::stod(line.substr(colon + 1));
            if (!(mhz >= 0.0) || mhz > 4294967295.0) {
                return false;
            }
            m_speed = static_cast<std::uint32_t>(std::llround(mhz));
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

} // namespace Varnis
