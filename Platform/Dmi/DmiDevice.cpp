/*
 * Loads a table of SMBIOS structures from a file and answers requests about it from memory. The
 * constructor reads the file once and walks it, noting the offset, size and handle of each
 * structure; Control then searches those notes and copies out of the kept bytes. A file that
 * cannot be read or is too large leaves the device closed, and Control refuses everything. Control
 * returns false when a call cannot be served at all, and true with a status byte in out when the
 * request itself is turned down.
 */
#include "DmiDevice.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace Discaro::Dmi {

namespace {

constexpr std::uint8_t TYPE_END_OF_TABLE = 127;
constexpr std::size_t LARGEST_TABLE = 1 << 20;

// Assembles the value byte by byte, so the result is the same on any host: 34 12 gives 0x1234.
std::uint16_t get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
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
        // A length under 4 would not even cover the type, length and handle.
        if (length < 4 || at + length > m_table.size()) {
            break;
        }
        std::size_t end = at + length;
        // A structure without strings has just the two NULs: with a formatted area of 24 bytes it
        // takes 26.
        while (end + 1 < m_table.size() && !(m_table[end] == 0 && m_table[end + 1] == 0)) {
            ++end;
        }
        if (end + 1 >= m_table.size()) {
            break;
        }
        end += 2;
        m_structures.push_back(
            {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end - at), get16(&m_table[at + 2])});
        at = end;
        // The end marker has already been added, so it can be asked for like the others.
        if (type == TYPE_END_OF_TABLE) {
            break;
        }
    }
}

bool LDmiTableDevice::IsOpen() const
{
    return m_open;
}

bool LDmiTableDevice::Control(std::uint32_t code, const std::uint8_t* in, std::uint32_t inSize, std::uint8_t* out,
                              std::uint32_t outSize, std::uint32_t& returned)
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
        // The reply has 16 bits for the count and for the largest size, so both stop at 0xFFFF
        // instead of wrapping.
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
        // Handle 0 means the first structure when none bears it, so a caller can start there and
        // follow the next handle in each reply.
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
        // A structure that does not fit is cut short: with outSize 64, one of 100 bytes gives 61
        // and returned is 64.
        const std::uint32_t copied = s.size < outSize - 3 ? s.size : outSize - 3;
        std::memcpy(out + 3, &m_table[s.offset], copied);
        returned = 3 + copied;
        return true;
    }
    out[0] = STATUS_BAD_REQUEST;
    returned = 1;
    return true;
}

} // namespace Discaro::Dmi
