/*
 * Checks the power query against supply folders built on disk. The fixture points the library at a
 * fresh temporary folder before each test and back to its default afterwards, since that setting
 * is global to the process. Tests add supplies as small files, read the status and compare fields;
 * the last one replaces the folder reading with hooks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <map>
#include <string>

#include "Power/Power.h"

namespace {

namespace fs = std::filesystem;

// A power-supply folder made of supplies, each a map of file -> content.
using Supply = std::map<std::string, std::string>;

class PowerStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name together keep test processes running at the same time out of
        // each other's folders.
        root = fs::temp_directory_path() / ("power-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        Discaro::Power::SetPowerSupplyRoot(root.string());
    }
    void TearDown() override
    {
        Discaro::Power::SetPowerSupplyRoot("");
        fs::remove_all(root);
    }
    void Add(const std::string& name, const Supply& files)
    {
        fs::create_directories(root / name);
        // The temporary stream closes at the end of the statement, so the content is on file
        // before the status is read.
        for (const auto& [file, content] : files) std::ofstream(root / name / file) << content << "\n";
    }
    SYSTEM_POWER_STATUS Read()
    {
        SYSTEM_POWER_STATUS status{};
        EXPECT_TRUE(GetSystemPowerStatus(&status));
        return status;
    }
    fs::path root;
};

TEST_F(PowerStatusTest, LineStatusByTheSuppliesListed)
{
    struct Case {
        const char* what;
        std::map<std::string, Supply> supplies;
        BYTE line;
        // For example, charge 50 sets no level bit, so with charging the flag is 0 | 8 = 8; charge
        // 80 with status "Full" gives just 1.
        BYTE batteryFlag;
    } cases[] = {
        {"desktop, nothing listed", {}, 1, 128},
        {"laptop on mains", {{"AC", {{"type", "Mains"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "80"}, {"status", "Full"}}}}, 1, 1},
        {"laptop on battery", {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "20"}, {"status", "Discharging"}}}}, 0, 2},
        {"charging over a USB port", {{"ucsi", {{"type", "USB"}, {"online", "1"}}}, {"BAT1", {{"type", "Battery"}, {"capacity", "50"}, {"status", "Charging"}}}}, 1, 8},
        {"a battery without a charger entry", {{"BAT0", {{"type", "Battery"}, {"capacity", "3"}}}}, 1, 4},
        {"an absent battery slot", {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"BAT0", {{"type", "Battery"}, {"present", "0"}}}}, 0, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Supplies of the previous case must go first, or its charger would still count in this
        // one.
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto& [name, files] : c.supplies) Add(name, files);
        const SYSTEM_POWER_STATUS status = Read();
        EXPECT_EQ(status.ACLineStatus, c.line);
        EXPECT_EQ(status.BatteryFlag, c.batteryFlag);
    }
}

TEST_F(PowerStatusTest, GarbledFilesReadAsUnknownCharge)
{
    Add("AC", {{"type", "Mains"}, {"online", "yes"}});
    // Twenty digits fail the three-digit limit, so the number is never converted and the
    // percentage keeps its initial 255.
    Add("BAT0", {{"type", "Battery"}, {"capacity", "12345678901234567890"}});
    const SYSTEM_POWER_STATUS status = Read();
    EXPECT_EQ(status.ACLineStatus, 0); // "yes" is not the kernel's online
    EXPECT_EQ(status.BatteryLifePercent, 255);
}

TEST_F(PowerStatusTest, MissingFolderIsADesktopAndNullIsRefused)
{
    // A folder that does not exist lists no charger, which reads as on line.
    Discaro::Power::SetPowerSupplyRoot((root / "none").string());
    EXPECT_EQ(Read().ACLineStatus, 1);
    EXPECT_FALSE(GetSystemPowerStatus(nullptr));
}

TEST_F(PowerStatusTest, HookAnswersInstead)
{
    // The hook receives a record already filled with unknown values, so it may set just the fields
    // it cares about.
    Discaro::Power::SetPowerStatusHook([](SYSTEM_POWER_STATUS& s) {
        s.ACLineStatus = 0;
        return TRUE;
    });
    EXPECT_EQ(Read().ACLineStatus, 0);
    Discaro::Power::SetPowerStatusHook([](SYSTEM_POWER_STATUS&) { return FALSE; });
    SYSTEM_POWER_STATUS status{};
    // The hook's own return value is passed through, so FALSE is possible even for a valid
    // pointer.
    EXPECT_FALSE(GetSystemPowerStatus(&status));
    // The fixture resets only the folder, so the hook must be cleared here or it would answer for
    // later tests in this process.
    Discaro::Power::SetPowerStatusHook(nullptr);
}

} // namespace
