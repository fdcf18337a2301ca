// A project saved into a folder the user may not write to, over the real
// project package: the write warning 12020, no file, and a New whose save
// (after Yes) failed the same way keeps the modified project. Root may write
// anywhere, so the test runs this program again as a child that gave up
// root for the unprivileged "nobody" before it started.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "RealProjectFixture.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "dcaro-e/ShellIds.h"

extern char** environ;

namespace EditShellTest {
namespace {

using namespace Varnis::ShellIds;

constexpr char kLockedEnv[] = "DISCARO_EDIT_FRAME_LOCKED_FOLDER";
constexpr uid_t kNobody = 65534;
constexpr int kChildCannotSkip = 77;

// The child's part: it runs only when the parent named the folder.
class EditFrameUnprivilegedChild : public EditCommandsRealProject {
protected:
    void SetUp() override
    {
        const char* named = std::getenv(kLockedEnv);
        if (!named) GTEST_SKIP() << "the unprivileged child of EditFrameUnprivilegedSave";
        locked = named;
        EditCommandsRealProject::SetUp();
    }
    void TearDown() override
    {
        if (real) EditCommandsRealProject::TearDown();
    }
    std::string locked;
};

TEST_F(EditFrameUnprivilegedChild, TheSaveIsDeniedAndNewKeepsTheProject)
{
    ASSERT_NE(::access(locked.c_str(), W_OK), 0) << "the folder is writable";
    chosen = Utf8ToUtf16(locked + "/trip");
    EXPECT_EQ(frame->SaveProjectAs(), IDCANCEL);
    EXPECT_EQ(BoxIds(), std::vector<UINT>{kWriteDenied});
    EXPECT_FALSE(std::filesystem::exists(locked + "/trip.qdp"));

    hub->GetDvdStructManager()->GetGlyphSlideShow()->SetPlayTime(4000);
    ASSERT_TRUE(real->GetWorkara()->IsModified());
    boxes.clear();
    answers[kSaveQuestion] = IDYES;
    frame->SendMessage(WM_COMMAND, kCommandNew, 0);
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{kSaveQuestion, kWriteDenied}));
    EXPECT_TRUE(real->GetWorkara()->IsModified());
    EXPECT_EQ(hub->GetDvdStructManager()->GetGlyphSlideShow()->GetPlayTime(), 4000u);
}

// The temporary folder when every folder above it lets others in (a test
// run's own temporary folder may be closed to them), else /tmp.
std::string Base()
{
    const char* tmp = std::getenv("TMPDIR");
    if (!tmp || !*tmp) return "/tmp";
    for (std::filesystem::path p = std::filesystem::absolute(tmp); p != p.root_path(); p = p.parent_path()) {
        struct stat st;
        if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return "/tmp";
    }
    return tmp;
}

// Everything the child makes lives in a folder of its own, open to it; the
// folder it saves into is read and entered by all, written by none.
struct ChildFolders {
    ChildFolders()
    {
        std::string pattern = Base() + "/edit-frame-unprivileged-XXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        root = pattern;
        for (const char* sub : {"/tmp", "/ipc", "/locked"}) std::filesystem::create_directory(root + sub);
        ::chmod(root.c_str(), 0777);
        ::chmod((root + "/tmp").c_str(), 01777);
        ::chmod((root + "/ipc").c_str(), 01777);
        ::chmod((root + "/locked").c_str(), 0555);
    }
    ~ChildFolders()
    {
        if (root.empty()) return;
        std::error_code ec;
        std::filesystem::permissions(root + "/locked", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};

// The child's environment: the parent's, with its own temporary, IPC and
// home folders and the folder to save into.
std::vector<std::string> ChildEnvironment(const ChildFolders& folders)
{
    const std::vector<std::pair<std::string, std::string>> own = {
        {"TMPDIR", folders.root + "/tmp"},
        {"DISCARO_IPC_SCOPE", folders.root + "/ipc"},
        {"HOME", folders.root + "/tmp"},
        {kLockedEnv, folders.root + "/locked"}};
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : own) replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : own) environment.push_back(name + "=" + value);
    return environment;
}

TEST(EditFrameUnprivilegedSave, AReadOnlyFolderGivesTheWriteWarningAndNewKeepsTheProject)
{
    if (std::getenv(kLockedEnv)) GTEST_SKIP() << "the child's own run";
    ChildFolders folders;
    ASSERT_FALSE(folders.root.empty());
    const bool root = ::geteuid() == 0;
    if (!root && ::access((folders.root + "/locked").c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user may write to a read-only folder";

    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string filter = "--gtest_filter=EditFrameUnprivilegedChild.*";
    std::vector<std::string> environment = ChildEnvironment(folders);
    std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string locked = folders.root + "/locked";

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        // Groups first: after setuid the supplementary groups may not change.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
        if (root && ::setuid(0) == 0) ::_exit(126); // root must be gone for good
        if (::access(locked.c_str(), W_OK) == 0) ::_exit(kChildCannotSkip);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    ASSERT_NE(WEXITSTATUS(status), kChildCannotSkip) << "nobody may write to the read-only folder";
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    // Passed, not skipped.
    EXPECT_NE(output.find("[       OK ] EditFrameUnprivilegedChild.TheSaveIsDeniedAndNewKeepsTheProject"),
              std::string::npos)
        << output;
}

} // namespace
} // namespace EditShellTest
