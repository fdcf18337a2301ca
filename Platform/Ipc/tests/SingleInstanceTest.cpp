/*
 * Checks that a name can be held by one process at a time and that later starts pass their
 * requests to the holder over a Unix socket. A test takes a name with Acquire, serves it with
 * Listen, and then plays the later start or a peer. It does so from a forked child where another
 * process or user is needed. Child bodies hold no gtest checks: they return a code, which Spawn
 * hands to _exit and Reap gives back to the parent. Requests that arrive collect in an Inbox, and
 * Acquire has to come before Listen in each test.
 */
#include "Ipc/SingleInstance.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/testing/ScopedEnv.h"
#include "Base/testing/TempDir.h"

using namespace Discaro::Ipc;
using TestSupport::ScopedEnv;
using TestSupport::TempDir;

namespace {

// The body's own locals are destroyed when it returns, but _exit skips what was copied from the
// parent's frame. A child therefore never runs the destructor of the parent's `first`, nor gtest's
// exit work. Only the calling thread exists in the child. Exit codes keep eight bits, so bodies
// return small numbers.
pid_t Spawn(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

// Folds both ways of ending into one number that cannot clash: 0 to 255 is an exit code, 1000 and
// up a signal, -1 a failed wait. A child ended by SIGKILL (9) gives 1009.
int Reap(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Collects what the first instance was told.
struct Inbox {
    // Guards messages, which the handler may fill on another thread. Tests index messages without
    // it, but only after the sends they wait for have returned.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<InstanceMessage> messages;

    // The handler keeps a pointer to this inbox, so no request may arrive once the inbox is gone.
    SingleInstance::Handler Handler()
    {
        return [this](const InstanceMessage& m) {
            std::lock_guard<std::mutex> hold(lock);
            messages.push_back(m);
            changed.notify_all();
        };
    }
    // Tests compare this right after Send returns, with no wait. They rely on the handler having
    // run before Send reports success.
    std::size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return messages.size();
    }
};

// Every test gets a runtime folder of its own.
class SingleInstanceTest : public ::testing::Test {
protected:
    // Must stay above env_, whose initializer reads the path. Members are destroyed in reverse, so
    // the variable is dealt with before the folder object goes.
    TempDir runtime_;
    ScopedEnv env_ {"XDG_RUNTIME_DIR", runtime_.path()};
};

} // namespace

TEST_F(SingleInstanceTest, ALaterStartIsTurnedAwayAndItsRequestsReachTheFirstInOrder)
{
    SingleInstance first("editor");
    ASSERT_EQ(first.Acquire(), SingleInstance::kFirst);
    EXPECT_EQ(first.Acquire(), SingleInstance::kFirst) << "asking again keeps the lock";
    Inbox inbox;
    ASSERT_TRUE(first.Listen(inbox.Handler()));

    struct stat st {};
    ASSERT_EQ(::stat(SingleInstance::SocketPath("editor").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // No bit for group or others may be set; the owner's bits are left open here, while the folder
    // below must be exactly 0700.
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(::stat((runtime_.path() + "/discaro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The longest text that is still allowed; the next test sends one character more and expects a
    // refusal.
    const std::string big(SingleInstance::kMaxText, 'x');
    const std::vector<InstanceMessage> sent = {
        {InstanceRequest::kRaise, ""},
        {InstanceRequest::kText, "/home/u/My Projects/Ünïcode € project.qdp"},
        {InstanceRequest::kText, big},
        {InstanceRequest::kText, ""},
        {InstanceRequest::kClose, ""},
    };
    // A second process, as a second start would be.
    const pid_t child = Spawn([&] {
        // The child tells its failures apart by code: 2 when it was not turned away, 3 when a send
        // failed. It ends only after its last Send returned, so the parent can count at once after
        // Reap.
        SingleInstance second("editor");
        if (second.Acquire() != SingleInstance::kRunning) return 2;
        for (const InstanceMessage& m : sent)
            if (!SingleInstance::Send("editor", m)) return 3;
        return 0;
    });
    ASSERT_EQ(Reap(child), 0);
    ASSERT_EQ(inbox.Count(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(inbox.messages[i].request, sent[i].request) << i;
        EXPECT_EQ(inbox.messages[i].text, sent[i].text) << i;
    }
}

TEST_F(SingleInstanceTest, RequestsThatCannotBeCarriedAreRefusedBeforeSending)
{
    SingleInstance first("editor");
    ASSERT_EQ(first.Acquire(), SingleInstance::kFirst);
    Inbox inbox;
    ASSERT_TRUE(first.Listen(inbox.Handler()));
    EXPECT_FALSE(SingleInstance::Send("editor", {InstanceRequest::kText, std::string(SingleInstance::kMaxText + 1, 'y')}));
    // Only kText may carry text; a raise with any is refused, and the count of 0 below shows that
    // nothing reached the handler.
    EXPECT_FALSE(SingleInstance::Send("editor", {InstanceRequest::kRaise, "text on a raise"}));
    EXPECT_FALSE(SingleInstance::Send("other", {InstanceRequest::kRaise, ""}, 300)) << "nobody runs as other";
    EXPECT_EQ(inbox.Count(), 0u);
}

TEST_F(SingleInstanceTest, NamesThatWouldLeaveTheFolderAreRefused)
{
    // Covers an empty name, path separators, a leading dot, a space and a control character. Each
    // must fail in all three entry points, with an empty path from LockPath.
    for (const char* name : {"", "../editor", "a/b", ".hidden", "with space", "x\n"}) {
        SingleInstance one(name);
        EXPECT_EQ(one.Acquire(), SingleInstance::kFailed) << name;
        EXPECT_EQ(SingleInstance::LockPath(name), "") << name;
        EXPECT_FALSE(SingleInstance::Send(name, {InstanceRequest::kRaise, ""}, 100)) << name;
    }
}

TEST_F(SingleInstanceTest, ARuntimeFolderOthersMayEnterIsNotUsed)
{
    // The folder exists before the first use, so its mode has to be looked at rather than set.
    // With XDG_RUNTIME_DIR given there is no spare folder to turn to: the path comes back empty
    // and Acquire fails.
    ASSERT_EQ(::mkdir((runtime_.path() + "/discaro").c_str(), 0755), 0);
    SingleInstance one("editor");
    EXPECT_EQ(one.Acquire(), SingleInstance::kFailed);
    EXPECT_EQ(RuntimeFolder(), "");
}

// The lock dies with its holder: the next start is the first, replaces the
// dead one's socket, and a request meanwhile finds nobody.
TEST_F(SingleInstanceTest, AKilledHolderLeavesNoLockBehind)
{
    // The byte sent through this pipe says that the child has the lock. Without it the parent
    // could ask before the child got there and become the first itself.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = Spawn([&] {
        SingleInstance one("editor");
        if (one.Acquire() != SingleInstance::kFirst) return 2;
        char c = 1;
        if (::write(ready[1], &c, 1) != 1) return 3;
        // pause returns after a handled signal, hence the loop: the holder must end by SIGKILL
        // alone, with no destructor run to tidy up.
        for (;;) ::pause();
    });
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    {
        SingleInstance second("editor");
        EXPECT_EQ(second.Acquire(), SingleInstance::kRunning);
    }
    ::kill(holder, SIGKILL);
    // Reaping also makes sure that the process is gone, and its lock with it, before the checks
    // below.
    EXPECT_EQ(Reap(holder), 1000 + SIGKILL);
    struct stat st {};
    EXPECT_EQ(::stat(SingleInstance::SocketPath("editor").c_str(), &st), 0) << "the dead holder's socket stays";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(SingleInstance::Send("editor", {InstanceRequest::kRaise, ""}, 3000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000))
        << "an unheld lock is answered at once, not waited out";

    SingleInstance next("editor");
    ASSERT_EQ(next.Acquire(), SingleInstance::kFirst);
    Inbox inbox;
    ASSERT_TRUE(next.Listen(inbox.Handler()));
    EXPECT_TRUE(SingleInstance::Send("editor", {InstanceRequest::kRaise, ""}));
    EXPECT_EQ(inbox.Count(), 1u);
}

TEST_F(SingleInstanceTest, TheEndOfTheFirstFreesTheNameAndRemovesItsSocket)
{
    {
        SingleInstance first("editor");
        ASSERT_EQ(first.Acquire(), SingleInstance::kFirst);
        // A null handler is accepted: the instance still listens and makes its socket, which the
        // end of this block must remove.
        ASSERT_TRUE(first.Listen(nullptr));
    }
    struct stat st {};
    EXPECT_NE(::stat(SingleInstance::SocketPath("editor").c_str(), &st), 0);
    SingleInstance again("editor");
    EXPECT_EQ(again.Acquire(), SingleInstance::kFirst);
}

// A request sent while the first has its lock but does not listen yet is
// answered once it does.
TEST_F(SingleInstanceTest, ARequestWaitsForAFirstStillStarting)
{
    SingleInstance first("editor");
    ASSERT_EQ(first.Acquire(), SingleInstance::kFirst);
    // A plain bool is enough, since it is read only after join.
    bool delivered = false;
    std::thread later([&] { delivered = SingleInstance::Send("editor", {InstanceRequest::kText, "a.qdp"}); });
    // Gives the sender time to find the lock held and nobody listening. If the thread starts later
    // than that, the test still passes but no longer covers the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Inbox inbox;
    ASSERT_TRUE(first.Listen(inbox.Handler()));
    later.join();
    EXPECT_TRUE(delivered);
    ASSERT_EQ(inbox.Count(), 1u);
    EXPECT_EQ(inbox.messages[0].text, "a.qdp");
}

// A peer that sends junk, a length past the limit, or stalls is dropped
// without reaching the handler, and those after it are still served.
TEST_F(SingleInstanceTest, MalformedOrStalledPeersAreDroppedAndServingGoesOn)
{
    SingleInstance first("editor");
    ASSERT_EQ(first.Acquire(), SingleInstance::kFirst);
    Inbox inbox;
    ASSERT_TRUE(first.Listen(inbox.Handler()));
    const std::string path = SingleInstance::SocketPath("editor");
    // Strictly less, because the memcpy calls below also copy the terminating null into sun_path.
    ASSERT_LT(path.size(), sizeof(sockaddr_un::sun_path));
    // Plays a peer by hand and returns what recv gave: 1 for an acknowledgement, 0 when the server
    // closed, -1 on an error such as a reset. Closing the sending half marks the end of the input,
    // so a short message is seen as cut off rather than still on its way.
    auto raw = [&](const std::string& bytes) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // MSG_NOSIGNAL turns a connection already dropped by the server into a failed check
        // instead of a SIGPIPE that would end the test program.
        EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        ::shutdown(fd, SHUT_WR);
        char answer = 0;
        const ssize_t n = ::recv(fd, &answer, 1, 0);
        ::close(fd);
        return n;
    };
    // The length follows the request byte, lowest byte first: 01 00 01 00 is 1 + 65536. The
    // explicit count of 9 is needed because the literal holds null bytes.
    const std::string tooLong("DSI1\x03\x01\x00\x01\x00", 9); // 65 537 bytes announced
    // A message is four bytes of tag, one of request and four of length, then the text. The last
    // entry announces 5 bytes and brings 2. Each entry breaks one rule, so a failure points at a
    // single check.
    const std::vector<std::string> bad = {
        "junk",
        std::string("DSX1\x01\0\0\0\0", 9),
        std::string("DSI1\x07\0\0\0\0", 9), // no such request
        std::string("DSI1\x01\x02\0\0\0ab", 11), // text on a raise
        tooLong,
        std::string("DSI1\x03\x05\0\0\0ab", 11), // shorter than announced
    };
    for (const std::string& b : bad) EXPECT_LE(raw(b), 0) << "no acknowledgement";
    EXPECT_EQ(inbox.Count(), 0u);
    // A peer that connects and says nothing holds the line only for a while.
    const int stalled = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The stalled socket is still open here, so this succeeds only if the server gives up on it by
    // itself, and before the default wait of Send runs out.
    EXPECT_TRUE(SingleInstance::Send("editor", {InstanceRequest::kClose, ""}));
    ::close(stalled);
    EXPECT_EQ(inbox.Count(), 1u);
}

TEST_F(SingleInstanceTest, ScopesAndNamesAreKeptApart)
{
    SingleInstance editor("editor");
    ASSERT_EQ(editor.Acquire(), SingleInstance::kFirst);
    SingleInstance eraser("eraser");
    EXPECT_EQ(eraser.Acquire(), SingleInstance::kFirst);
    // From here on the same name leads to another lock: "editor" is still held above, yet a second
    // Acquire of it is the first in its scope.
    ScopedEnv scope("DISCARO_IPC_SCOPE", "/another/tree");
    SingleInstance scoped("editor");
    EXPECT_EQ(scoped.Acquire(), SingleInstance::kFirst);
    EXPECT_NE(SingleInstance::LockPath("editor").find("editor-"), std::string::npos);
}

// Socket paths are capped at 108 bytes; a deep runtime folder still works.
TEST_F(SingleInstanceTest, ADeepRuntimeFolderStillCarriesRequests)
{
    std::string deep = runtime_.path();
    // Each turn adds 26 characters and makes one level, as mkdir makes no parents. A start of 30
    // characters ends at 212 after seven turns, well past what sun_path can hold.
    while (deep.size() < 200) {
        deep += "/a-rather-long-folder-name";
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    }
    ScopedEnv env("XDG_RUNTIME_DIR", deep);
    SingleInstance first("editor");
    ASSERT_EQ(first.Acquire(), SingleInstance::kFirst);
    Inbox inbox;
    ASSERT_TRUE(first.Listen(inbox.Handler()));
    EXPECT_TRUE(SingleInstance::Send("editor", {InstanceRequest::kText, "deep"}));
    EXPECT_EQ(inbox.Count(), 1u);
}

// Another user cannot reach the instance: the folder and the socket are
// ours alone, and a peer of another uid is not served.
TEST_F(SingleInstanceTest, AnotherUserCannotAskTheFirstAnything)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    SingleInstance first("editor");
    ASSERT_EQ(first.Acquire(), SingleInstance::kFirst);
    Inbox inbox;
    ASSERT_TRUE(first.Listen(inbox.Handler()));
    const std::string path = SingleInstance::SocketPath("editor");
    // Opens the outer folder to everybody, so that it is not what stops the child; the private
    // folder inside and the socket must do that.
    ASSERT_EQ(::chmod(runtime_.path().c_str(), 0755), 0);
    const pid_t child = Spawn([&] {
        // The group goes first: after setuid the process no longer has the right to change it.
        // Code 2 means the change failed, 3 that a bare connect got through, 4 that Send did.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return 3;
        return SingleInstance::Send("editor", {InstanceRequest::kClose, ""}, 300) ? 4 : 0;
    });
    EXPECT_EQ(Reap(child), 0);
    EXPECT_EQ(inbox.Count(), 0u);
}

// Without a session runtime folder the folder's name in the temporary
// folder is known to all: another user who makes it first (open to all, or
// private to himself) gets it said on stderr, and every process of ours
// meets in a spare folder whose name nobody could know.
TEST(SingleInstanceRuntime, AFolderAnotherUserMadeFirstDoesNotKeepUsFromStarting)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    for (const mode_t mode : {0755, 0700}) {
        SCOPED_TRACE(mode);
        TempDir shared(TempDir::Public); // a temporary folder everybody may write in, as /tmp
        ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
        const ScopedEnv tmp("TMPDIR", shared.path());
        const ScopedEnv noSession("XDG_RUNTIME_DIR", nullptr);
        // The name anyone can work out from the user id; as the test runs as root, it ends in
        // discaro-runtime-0.
        const std::string taken = shared.path() + "/discaro-runtime-" + std::to_string(::geteuid());
        const pid_t other = Spawn([&] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
            // mkdir cuts the mode by the umask, so chmod sets it exactly. Under a umask of 077
            // both rounds would otherwise test 0700.
            return ::mkdir(taken.c_str(), mode) == 0 && ::chmod(taken.c_str(), mode) == 0 ? 0 : 3;
        });
        ASSERT_EQ(Reap(other), 0);

        testing::internal::CaptureStderr();
        const std::string folder = RuntimeFolder();
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find(taken + " is not a private folder of this user"), std::string::npos) << told;
        // rfind from position 0 is a test for a prefix: the spare folder is named after the taken
        // one, with a dot and more behind it.
        ASSERT_EQ(folder.rfind(taken + ".", 0), 0u) << folder;
        struct stat st {};
        // lstat does not follow links, so a symbolic link in this place would fail the directory
        // check.
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 077, 0u);

        // Another process of ours finds the same folder: a second start
        // reaches the first.
        SingleInstance first("editor");
        ASSERT_EQ(first.Acquire(), SingleInstance::kFirst);
        Inbox inbox;
        ASSERT_TRUE(first.Listen(inbox.Handler()));
        const pid_t second = Spawn([&] {
            SingleInstance again("editor");
            if (again.Acquire() != SingleInstance::kRunning) return 2;
            return RuntimeFolder() == folder && SingleInstance::Send("editor", {InstanceRequest::kRaise, ""}) ? 0 : 3;
        });
        EXPECT_EQ(Reap(second), 0);
        EXPECT_EQ(inbox.Count(), 1u);
    }
}

TEST_F(SingleInstanceTest, ALookAtALockNeverTakesOrMakesIt)
{
    EXPECT_FALSE(SingleInstance::IsHeld("gui"));
    struct stat st {};
    EXPECT_NE(::stat(SingleInstance::LockPath("gui").c_str(), &st), 0) << "looking made no lock file";

    // ready tells the parent that the lock is held, done tells the holder to let go. Between the
    // two the lock is surely held by another process.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = Spawn([&] {
        SingleInstance one("gui");
        if (one.Acquire() != SingleInstance::kFirst) return 2;
        char c = 1;
        if (::write(ready[1], &c, 1) != 1) return 3;
        // Blocks until the parent has looked. Returning then destroys `one` before the child
        // exits, so this is an orderly release, unlike the killed holder above.
        return ::read(done[0], &c, 1) == 1 ? 0 : 4;
    });
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_TRUE(SingleInstance::IsHeld("gui"));
    ASSERT_EQ(::write(done[1], &c, 1), 1);
    EXPECT_EQ(Reap(holder), 0);
    EXPECT_FALSE(SingleInstance::IsHeld("gui")) << "the lock file stays, unheld";
    SingleInstance mine("gui");
    ASSERT_EQ(mine.Acquire(), SingleInstance::kFirst);
    EXPECT_TRUE(SingleInstance::IsHeld("gui")) << "this process's own hold counts too";
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST_F(SingleInstanceTest, AStartIsNeverTurnedAwayByALook)
{
    {
        // Leaves an unheld lock file behind, so looker2 has a file to look at from its first turn,
        // while the other looker asks for a name that has none.
        SingleInstance made("gui");
        ASSERT_EQ(made.Acquire(), SingleInstance::kFirst);
    }
    std::atomic<bool> stop{false};
    std::thread looker([&] {
        while (!stop) EXPECT_FALSE(SingleInstance::IsHeld("gui-other"));
    });
    // The answer is dropped because it may be either, depending on whether a start holds the lock
    // at that moment.
    std::thread looker2([&] {
        while (!stop) SingleInstance::IsHeld("gui");
    });
    // Each turn takes the lock and frees it again at the closing brace. A look that held the lock
    // even briefly could make one of these starts get kRunning, and many turns make such an
    // overlap likely to show.
    for (int i = 0; i < 300; ++i) {
        SingleInstance start("gui");
        ASSERT_EQ(start.Acquire(), SingleInstance::kFirst) << i;
    }
    stop = true;
    looker.join();
    looker2.join();
}

// Root opens any file: as root (CI) the case runs in a child that gave root
// up, in a runtime folder handed to that user.
TEST_F(SingleInstanceTest, ALockFileThatMayNotBeOpenedCountsAsHeld)
{
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root) {
        // The child makes its private folder in here after giving root up, so the runtime folder
        // must belong to it.
        ASSERT_EQ(::chown(runtime_.path().c_str(), kNobody, kNobody), 0);
    }
    const pid_t child = Spawn([root] {
        // setuid comes last, since the two calls before it need root's rights. Dropping the extra
        // groups leaves no access that root's groups might give.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return 2;
        {
            // The block ends the instance before the look, so nobody holds the lock any more and a
            // true from IsHeld can only come from the file that cannot be opened.
            SingleInstance made("gui");
            if (made.Acquire() != SingleInstance::kFirst) return 3;
        }
        // Mode 0 shuts out even the file's owner, but not root, which is why the child must be an
        // ordinary user.
        if (::chmod(SingleInstance::LockPath("gui").c_str(), 0) != 0) return 4;
        return SingleInstance::IsHeld("gui") ? 0 : 5;
    });
    EXPECT_EQ(Reap(child), 0) << "2: could not give root up, 3: not first, 4: chmod failed, 5: not held";
}
