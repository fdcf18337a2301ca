// The program as a process: its exit codes when there is no display, no
// resource module, or a first instance already running.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <string>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Ipc/SingleInstance.h"
#include "Utility/testing/SettingsTestSupport.h"

namespace {

const std::string kProgram = DISCARO_DCARO_E;

int ExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Hives(const SettingsTest::ScopedHives& hives)
{
    return "DISCARO_REGISTRY_USER=" + hives.root + "/user/registry.sqlite DISCARO_REGISTRY_MACHINE=" + hives.root +
        "/machine/registry.sqlite TMPDIR=" + hives.tmp;
}

TEST(EditShellProgram, NoDisplayIsExitTwoWithALine)
{
    SettingsTest::ScopedHives hives("edit-shell-program");
    int status = 0;
    const std::string out = TestSupport::Output("env -u DISPLAY -u WAYLAND_DISPLAY -u DISCARO_UI_BACKEND " +
                                                    Hives(hives) + " '" + kProgram + "' 2>&1",
                                                &status);
    EXPECT_EQ(ExitCode(status), 2);
    EXPECT_EQ(out, "dcaro-e: no display\n");
}

TEST(EditShellProgram, NoResourceModuleIsASilentExitOne)
{
    SettingsTest::ScopedHives hives("edit-shell-program");
    // The program in a folder of its own, its libraries where they would be
    // installed: no qdpRes-e beside it.
    const std::string lone = TestSupport::LoneCopy(kProgram, hives.root);
    int status = 0;
    const std::string out =
        TestSupport::Output("env DISCARO_UI_BACKEND=headless " + Hives(hives) + " '" + lone + "' 2>&1", &status);
    EXPECT_EQ(ExitCode(status), 1);
    EXPECT_EQ(out, "");
}

// The first instance (here the test) holds the guard; the second start
// asks it to come to the front, shows nothing and leaves DiscaroState.
TEST(EditShellProgram, ASecondStartRaisesTheFirstAndEndsWithOne)
{
    SettingsTest::ScopedHives hives("edit-shell-program");
    ASSERT_TRUE(SettingsTest::PutDword(hives.User(), u"Software\\Tervane\\Discaro\\1.3\\General", u"DiscaroState", 2));
    Discaro::Ipc::SingleInstance first("discaro-gui");
    ASSERT_EQ(first.Acquire(), Discaro::Ipc::SingleInstance::kFirst);
    std::atomic<int> raises{0};
    first.Listen([&](const Discaro::Ipc::InstanceMessage& m) {
        if (m.request == Discaro::Ipc::InstanceRequest::kRaise) ++raises;
    });
    int status = 0;
    const std::string out =
        TestSupport::Output("env DISCARO_UI_BACKEND=headless " + Hives(hives) + " '" + kProgram + "' 2>&1", &status);
    EXPECT_EQ(ExitCode(status), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(raises.load(), 1);
    EXPECT_EQ(SettingsTest::GetDword(hives.User(), u"Software\\Tervane\\Discaro\\1.3\\General", u"DiscaroState"), 2u);
}

} // namespace
