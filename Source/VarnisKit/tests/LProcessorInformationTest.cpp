/*
 * Checks where a processor speed comes from: first the SMBIOS processor structure reached through
 * a device, then the "cpu MHz" text of a cpuinfo file, and 0 when neither gives a number. The
 * helpers build raw table bytes, which the fixture writes to a temporary file for LDmiTableDevice
 * to serve. Two scripted devices instead answer control requests directly, to produce replies a
 * table file would not. The fixture's cpuinfo yields 1800, so that result shows the device's
 * answer was not used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "VarnisKit/LProcessorInformation.h"
#include "Base/testing/TempDir.h"

using namespace Varnis;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// One SMBIOS structure: formatted area of the given length, then strings.
Bytes structure(std::uint8_t type, std::uint8_t length, std::uint16_t handle, const std::string& strings = "")
{
    // The four header bytes are written unconditionally, so length must be at least 4. The handle
    // is stored low byte first.
    Bytes s(length, 0);
    s[0] = type;
    s[1] = length;
    s[2] = static_cast<std::uint8_t>(handle);
    s[3] = static_cast<std::uint8_t>(handle >> 8);
    s.insert(s.end(), strings.begin(), strings.end());
    // Each string ends with a NUL and the set with one more; no strings: two NULs.
    s.push_back(0);
    s.push_back(0);
    return s;
}

Bytes processor(std::uint16_t handle, std::uint16_t currentMhz, std::uint8_t length = 0x30)
{
    // The count of 10 keeps the NUL between the two strings; without it the text would end after
    // CPU0.
    Bytes s = structure(4, length, handle, std::string("CPU0\0Maker", 10));
    // Speeds lie at offsets 20 to 23, so a shorter structure has no room for them and writing
    // there would spoil its strings.
    if (length >= 24) {
        s[20] = 0x10; // max speed, not the one read
        s[21] = 0x27;
        s[22] = static_cast<std::uint8_t>(currentMhz);
        s[23] = static_cast<std::uint8_t>(currentMhz >> 8);
    }
    return s;
}

Bytes& operator+=(Bytes& a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    return a += b;
}

class ProcessorSpeed : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 1799.6 must round to 1800, and the second processor's 3000 must not be picked.
        writeText("cpuinfo",
                  "processor\t: 0\nvendor_id\t: Made Up\ncpu MHz\t\t: 1799.6\n\n"
                  "processor\t: 1\ncpu MHz\t\t: 3000.000\n");
    }
    std::string writeText(const std::string& name, const std::string& text)
    {
        const std::string path = (m_dir / name).string();
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the path is returned.
        std::ofstream(path) << text;
        return path;
    }
    std::string writeTable(const Bytes& table)
    {
        const std::string path = (m_dir / "DMI").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
        return path;
    }
    std::string cpuinfo() const { return (m_dir / "cpuinfo").string(); }

    // Must stay declared before m_dir, which is initialised from its path.
    TestSupport::TempDir m_folder;
    fs::path m_dir{m_folder.path()};
};

// A driver that answers the information request and then gives the same
// status for every structure request, counting them.
struct StubbornDevice : ILDmiDevice {
    std::uint8_t status = 0x83;
    bool failInformation = false;
    int structureRequests = 0;
    bool Control(std::uint32_t code, const std::uint8_t* in, std::uint32_t, std::uint8_t* out, std::uint32_t,
                 std::uint32_t& returned) override
    {
        EXPECT_EQ(0x220000u, code);
        if (in[0] == 0x50) {
            if (failInformation) {
                return false;
            }
            // Little-endian fields: 5 structures at byte 2, a largest size of 40 at byte 4, and
            // the table base 0x000F0000 at byte 6.
            const std::uint8_t info[12] = {0, 0, 5, 0, 40, 0, 0, 0, 0x0F, 0, 0, 0};
            std::copy(info, info + 12, out);
            returned = 12;
            return true;
        }
        ++structureRequests;
        EXPECT_EQ(0xF000, in[4] | (in[5] << 8)); // base address 0xF0000 / 16
        out[0] = status;
        returned = 1;
        return true;
    }
};

// A driver that claims to have answered more bytes than the buffer holds:
// a processor structure header whose speed would lie beyond the buffer.
struct BoastfulDevice : ILDmiDevice {
    bool Control(std::uint32_t, const std::uint8_t* in, std::uint32_t, std::uint8_t* out, std::uint32_t outSize,
                 std::uint32_t& returned) override
    {
        if (in[0] == 0x50) {
            const std::uint8_t info[12] = {0, 0, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0}; // largest structure: 4 bytes
            std::copy(info, info + 12, out);
            returned = 12;
            return true;
        }
        // Status 0, two bytes of 0xFF, then a type 4 header claiming 0x30 bytes. The speed at
        // structure offset 22 would be byte 25 of the answer, within the claimed 0x40 but past the
        // 7 bytes given.
        const std::uint8_t answer[7] = {0, 0xFF, 0xFF, 4, 0x30, 0, 0};
        std::copy(answer, answer + (outSize < 7 ? outSize : 7), out);
        returned = 0x40;
        return true;
    }
};

} // namespace

TEST_F(ProcessorSpeed, AnswerLongerThanTheBufferIsNotRead)
{
    BoastfulDevice device;
    EXPECT_EQ(1800u, LProcessorInformation(&device, cpuinfo()).GetProcessorSpeed());
}

TEST_F(ProcessorSpeed, ProcessorFoundAlongTheHandleChain)
{
    // The literal is split because \0 directly followed by 1 would be read as one octal escape.
    // The length is 6 + 1 + 3 = 10.
    Bytes table = structure(0, 0x18, 0x0000,
                            std::string("Vendor\0"
                                        "1.0",
                                        10));
    table += structure(1, 0x1B, 0x0001, "Board");
    table += structure(3, 0x11, 0x0300);
    // The handles have gaps (1, 0x300, 0x400), so the processor is found only by following the
    // table's own handles, not by counting upwards.
    table += processor(0x0400, 2400);
    table += structure(127, 4, 0xFEFF);
    LDmiTableDevice device(writeTable(table));
    ASSERT_TRUE(device.IsOpen());
    EXPECT_EQ(2400u, LProcessorInformation(&device, cpuinfo()).GetProcessorSpeed());
}

TEST_F(ProcessorSpeed, DesktopWithoutAnswerFallsToCpuDescription)
{
    const struct {
        const char* name;
        Bytes table;
    } cases[] = {
        {"no processor structure", structure(0, 0x18, 0, "V") + structure(127, 4, 1)},
        {"processor too short to hold a speed", processor(0, 2400, 0x14) + structure(127, 4, 1)},
        {"empty table", Bytes{}},
        {"damaged first entry", Bytes{4, 2, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        LDmiTableDevice device(writeTable(c.table));
        EXPECT_EQ(1800u, LProcessorInformation(&device, cpuinfo()).GetProcessorSpeed()) << c.name;
    }
    LDmiTableDevice missing((m_dir / "nothing").string());
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(1800u, LProcessorInformation(&missing, cpuinfo()).GetProcessorSpeed());
    EXPECT_EQ(1800u, LProcessorInformation(nullptr, cpuinfo()).GetProcessorSpeed());
}

TEST_F(ProcessorSpeed, RetryStatusIsBoundedByStructureCount)
{
    StubbornDevice device;
    EXPECT_EQ(1800u, LProcessorInformation(&device, cpuinfo()).GetProcessorSpeed());
    // Status 0x83 is asked again, but no more often than the 5 structures announced; 0x82 below
    // ends the search after one request.
    EXPECT_EQ(5, device.structureRequests);

    StubbornDevice refusing;
    refusing.status = 0x82;
    EXPECT_EQ(1800u, LProcessorInformation(&refusing, cpuinfo()).GetProcessorSpeed());
    EXPECT_EQ(1, refusing.structureRequests);

    StubbornDevice broken;
    broken.failInformation = true;
    EXPECT_EQ(1800u, LProcessorInformation(&broken, cpuinfo()).GetProcessorSpeed());
    // Without the information reply there is no count or base address, so no structure may be
    // requested.
    EXPECT_EQ(0, broken.structureRequests);
}

TEST_F(ProcessorSpeed, NoSourceLeavesZero)
{
    const std::string noMhz = writeText("nomhz", "processor\t: 0\nBogoMIPS\t: 50.00\n");
    const std::string garbage = writeText("garbage", "cpu MHz\t\t: fast\n");
    EXPECT_EQ(0u, LProcessorInformation(nullptr, noMhz).GetProcessorSpeed());
    EXPECT_EQ(0u, LProcessorInformation(nullptr, garbage).GetProcessorSpeed());
    EXPECT_EQ(0u, LProcessorInformation(nullptr, (m_dir / "absent").string()).GetProcessorSpeed());

    LProcessorInformation copy(nullptr, noMhz);
    // The temporary is gone after this statement, so the assigned object has to give 1800 on its
    // own, not the 0 it started with.
    copy = LProcessorInformation(nullptr, cpuinfo());
    EXPECT_EQ(1800u, copy.GetProcessorSpeed());
}
