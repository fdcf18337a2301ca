#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include "Registry/Registry.h"
#include "Base/testing/TempDir.h"

using namespace Discaro::Registry;
using TestSupport::TempDir;

namespace {

std::uint32_t Dword(const Value& v)
{
    std::uint32_t n = 0;
    std::memcpy(&n, v.data.data(), 4);
    return n;
}

bool SetDword(const Store& s, std::u16string_view key, std::u16string_view name, std::uint32_t n)
{
    return s.SetValue(key, name, REG_DWORD, &n, 4);
}

// Runs fn in a child process; true when it exited with 0.
template <class Fn>
bool InChild(Fn fn)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(fn() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class StoreTest : public ::testing::TestWithParam<Store::Journal> {
protected:
    TempDir dir;
    Store store{dir / "hive/registry.sqlite", GetParam()};
};

} // namespace

TEST_P(StoreTest, NamesIgnoreCaseAndValuesKeepTypeAndBytes)
{
    const std::uint8_t bytes[] = {0x41, 0x00, 0x00, 0x00, 0xFF};
    ASSERT_TRUE(store.SetValue(u"Software\\Tervane", u"Mixed", REG_EXPAND_SZ, bytes, sizeof bytes));
    auto v = store.GetValue(u"SOFTWARE\\tervane\\", u"mIXED");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, REG_EXPAND_SZ);
    EXPECT_EQ(v->data, std::vector<std::uint8_t>(bytes, bytes + sizeof bytes));

    // Overwriting under another letter case replaces the one value.
    ASSERT_TRUE(SetDword(store, u"software\\TERVANE", u"MIXED", 7));
    v = store.GetValue(u"Software\\Tervane", u"Mixed");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, REG_DWORD);
    EXPECT_EQ(Dword(*v), 7u);

    // Letters beyond ASCII fold too; an empty value is kept as empty.
    ASSERT_TRUE(store.SetValue(u"K\u00e9y", u"", REG_SZ, nullptr, 0));
    v = store.GetValue(u"K\u00c9Y", u"");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->data.empty());
    EXPECT_FALSE(store.GetValue(u"Software\\Tervane", u"Other"));
    EXPECT_FALSE(store.GetValue(u"Software\\Nothing", u"Mixed"));
}

TEST_P(StoreTest, KeysAreCreatedWithParentsAndListedInOrder)
{
    ASSERT_TRUE(store.CreateKey(u"Software\\Tervane\\Discaro\\1.3\\General"));
    ASSERT_TRUE(store.CreateKey(u"software\\tervane\\discaro\\1.3\\Tapewell"));
    ASSERT_TRUE(store.CreateKey(u"Software\\Tervane\\Discaro\\1.3\\apple"));
    EXPECT_TRUE(store.KeyExists(u"Software\\Tervane\\Discaro"));
    EXPECT_TRUE(store.KeyExists(u""));

    auto names = store.SubKeys(u"SOFTWARE\\TERVANE\\DISCARO\\1.3");
    ASSERT_TRUE(names);
    // Listed by name without case; each keeps the case it was created with.
    EXPECT_EQ(*names, (std::vector<std::u16string>{u"apple", u"General", u"Tapewell"}));
    names = store.SubKeys(u"Software\\Tervane\\Discaro\\1.3\\General");
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->empty());
    EXPECT_FALSE(store.SubKeys(u"Software\\Missing"));
    names = store.SubKeys(u"");
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::u16string>{u"Software"});
}

TEST_P(StoreTest, MalformedKeyPathsAreRefused)
{
    const std::u16string longName(256, u'x');
    for (const std::u16string& bad :
         {std::u16string(u"\\Software"), std::u16string(u"A\\\\B"), std::u16string(u"\\"), longName}) {
        EXPECT_FALSE(store.CreateKey(bad)) << "key of " << bad.size() << " units";
        EXPECT_FALSE(SetDword(store, bad, u"v", 1));
    }
    EXPECT_TRUE(store.CreateKey(std::u16string(255, u'x')));
}

TEST_P(StoreTest, ReadingAMissingDatabaseCreatesNothing)
{
    EXPECT_FALSE(store.GetValue(u"Software", u"v"));
    EXPECT_FALSE(store.KeyExists(u"Software"));
    EXPECT_FALSE(store.KeyExists(u""));
    EXPECT_FALSE(store.SubKeys(u""));
    EXPECT_FALSE(std::filesystem::exists(dir / "hive"));
}

TEST_P(StoreTest, AnotherProcessSeesAWriteAtItsNextRead)
{
    ASSERT_TRUE(SetDword(store, u"Software\\K", u"v", 1));
    ASSERT_EQ(Dword(*store.GetValue(u"Software\\K", u"v")), 1u); // connection now open here

    // The child inherits this thread's open connection and must not use it.
    EXPECT_TRUE(InChild([&] {
        auto v = store.GetValue(u"Software\\K", u"v");
        return v && Dword(*v) == 1 && SetDword(store, u"Software\\K", u"v", 2) &&
            store.CreateKey(u"Software\\K\\Child");
    }));
    auto v = store.GetValue(u"Software\\K", u"v");
    ASSERT_TRUE(v);
    EXPECT_EQ(Dword(*v), 2u);
    EXPECT_EQ(store.SubKeys(u"Software\\K")->size(), 1u);
}

// A thread that ends leaves its connection to the next thread; one to a
// store removed and made again since is not taken up, though the new file
// may have the old one's numbers.
TEST_P(StoreTest, ALaterThreadTakesUpAConnectionOnlyToTheStoreAsItIs)
{
    const auto onThread = [](auto fn) {
        bool done = false;
        std::thread([&] { done = fn(); }).join();
        return done;
    };
    ASSERT_TRUE(onThread([&] { return SetDword(store, u"Software\\K", u"v", 1); }));
    EXPECT_TRUE(onThread([&] {
        auto v = store.GetValue(u"Software\\K", u"v");
        return v && Dword(*v) == 1;
    }));
    for (const char* leftover : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(dir / (std::string("hive/registry.sqlite") + leftover));
    ASSERT_TRUE(onThread([&] { return SetDword(store, u"Software\\K", u"w", 2); }));
    EXPECT_TRUE(onThread([&] { return !store.GetValue(u"Software\\K", u"v"); }));
    // Another process reads the file itself: the write went into it, not
    // into the removed one.
    EXPECT_TRUE(InChild([&] {
        auto w = store.GetValue(u"Software\\K", u"w");
        return w && Dword(*w) == 2 && !store.GetValue(u"Software\\K", u"v");
    }));
}

namespace {

// What the store's files are: a write changes one of them at least.
std::vector<std::tuple<std::uintmax_t, std::int64_t, std::int64_t>> FilesOf(const std::filesystem::path& hive)
{
    std::vector<std::tuple<std::uintmax_t, std::int64_t, std::int64_t>> files;
    for (const char* suffix : {"", "-wal", "-journal"}) {
        struct stat st { };
        if (::stat((hive.string() + suffix).c_str(), &st) != 0) {
            files.emplace_back(0, -1, -1);
            continue;
        }
        files.emplace_back(st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    }
    return files;
}

} // namespace

TEST_P(StoreTest, AKeyOrValueAsStoredIsNotWrittenAgain)
{
    const std::filesystem::path hive = dir / "hive/registry.sqlite";
    const std::uint8_t text[] = {'a', 0, 0, 0};
    ASSERT_TRUE(SetDword(store, u"Software\\K", u"v", 1));
    ASSERT_TRUE(store.SetValue(u"Software\\K", u"t", REG_SZ, text, sizeof text));
    ASSERT_TRUE(store.SetValue(u"Software\\K", u"e", REG_BINARY, nullptr, 0));
    const auto before = FilesOf(hive);
    EXPECT_TRUE(store.CreateKey(u"software\\k"));
    EXPECT_TRUE(SetDword(store, u"Software\\K", u"V", 1));
    EXPECT_TRUE(store.SetValue(u"Software\\K", u"t", REG_SZ, text, sizeof text));
    EXPECT_TRUE(store.SetValue(u"Software\\K", u"e", REG_BINARY, nullptr, 0));
    EXPECT_EQ(FilesOf(hive), before);
    // Another type, other bytes or a new key are written.
    EXPECT_TRUE(store.SetValue(u"Software\\K", u"t", REG_EXPAND_SZ, text, sizeof text));
    EXPECT_EQ(store.GetValue(u"Software\\K", u"t")->type, REG_EXPAND_SZ);
    EXPECT_TRUE(SetDword(store, u"Software\\K", u"v", 3));
    EXPECT_EQ(Dword(*store.GetValue(u"Software\\K", u"v")), 3u);
    EXPECT_TRUE(store.CreateKey(u"Software\\K\\New"));
    EXPECT_TRUE(store.KeyExists(u"Software\\K\\New"));
    EXPECT_NE(FilesOf(hive), before);
}

TEST_P(StoreTest, ConcurrentWritersLoseNothing)
{
    // The rollback journal syncs several times per write; fewer writes keep it quick.
    const int kWrites = GetParam() == Store::Journal::Wal ? 40 : 10;
    auto writer = [&](char16_t tag) {
        const pid_t pid = fork();
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                std::u16string name(1, tag);
                for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
                ok = SetDword(store, u"Software\\Race", name, static_cast<std::uint32_t>(i)) && ok;
                ok = SetDword(store, u"Software\\Race", u"last", static_cast<std::uint32_t>(i)) && ok;
                ok = store.GetValue(u"Software\\Race", name).has_value() && ok;
            }
            _exit(ok ? 0 : 1);
        }
        return pid;
    };
    const pid_t a = writer(u'a');
    const pid_t b = writer(u'b');
    for (pid_t pid : {a, b}) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (char16_t tag : {u'a', u'b'}) {
        for (int i = 0; i < kWrites; ++i) {
            std::u16string name(1, tag);
            for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
            auto v = store.GetValue(u"Software\\Race", name);
            ASSERT_TRUE(v) << i;
            EXPECT_EQ(Dword(*v), static_cast<std::uint32_t>(i));
        }
    }
    EXPECT_EQ(Dword(*store.GetValue(u"Software\\Race", u"last")), static_cast<std::uint32_t>(kWrites - 1));
}

TEST_P(StoreTest, TreeDeleteTakesEverythingBelowAndNothingBeside)
{
    ASSERT_TRUE(SetDword(store, u"Classes\\CLSID\\{A}\\InprocServer32", u"", 1));
    ASSERT_TRUE(SetDword(store, u"Classes\\CLSID\\{A}", u"x", 2));
    ASSERT_TRUE(store.CreateKey(u"Classes\\CLSID\\{A}\\Implemented Categories\\{C}"));
    // Neighbours whose names begin like the deleted key.
    ASSERT_TRUE(SetDword(store, u"Classes\\CLSID\\{A}x", u"", 3));
    ASSERT_TRUE(SetDword(store, u"Classes\\CLSID\\{A", u"", 4));
    ASSERT_TRUE(SetDword(store, u"Classes\\CLSID\\{B}", u"", 5));

    ASSERT_TRUE(store.DeleteTree(u"classes\\clsid\\{a}"));
    EXPECT_FALSE(store.KeyExists(u"Classes\\CLSID\\{A}"));
    EXPECT_FALSE(store.KeyExists(u"Classes\\CLSID\\{A}\\Implemented Categories"));
    EXPECT_FALSE(store.GetValue(u"Classes\\CLSID\\{A}\\InprocServer32", u""));
    const auto left = store.SubKeys(u"Classes\\CLSID");
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, (std::vector<std::u16string>{u"{A", u"{A}x", u"{B}"}));
    EXPECT_TRUE(store.DeleteTree(u"Classes\\CLSID\\{A}")) << "absent afterwards: done";
    EXPECT_FALSE(store.DeleteTree(u"")) << "the root stays";
    EXPECT_TRUE(store.KeyExists(u"Classes\\CLSID"));
}

// A class key replaced whole while another program activates the class:
// inside one transaction the reader never finds it missing; without, it
// does (the writer's first step deletes the tree). A refused batch keeps
// nothing, and a second file cannot join the transaction.
TEST_P(StoreTest, ATreeReplacedInOneTransactionIsNeverSeenMissing)
{
    const std::u16string key = u"Classes\\CLSID\\{A}";
    auto replace = [&] {
        return store.DeleteTree(key) && SetDword(store, key, u"", 1) &&
            SetDword(store, key + u"\\InprocServer32", u"", 2);
    };
    ASSERT_TRUE(replace());
    // Counts the reader's looks that found the key's value missing while
    // the writer replaced the tree up to `times` times; the writer stops
    // early once the reader tells it of a miss.
    auto missedWhileReplacing = [&](bool atomically, int times) {
        int ends[2], told[2];
        if (::pipe(ends) != 0 || ::pipe(told) != 0) return -1;
        const pid_t reader = fork();
        if (reader == 0) {
            ::close(ends[1]);
            ::close(told[0]);
            const Store mine(store.File(), GetParam());
            std::uint8_t missed = 0;
            char byte = 0;
            // Until the writer closes its end: look, then check for the end.
            for (;;) {
                if (!mine.GetValue(key + u"\\InprocServer32", u"") && missed < 255 && ++missed == 1)
                    (void)!::write(told[1], &byte, 1);
                pollfd p{ends[0], POLLIN, 0};
                if (::poll(&p, 1, 0) == 1 && ::read(ends[0], &byte, 1) <= 0) break;
            }
            _exit(missed);
        }
        ::close(ends[0]);
        ::close(told[1]);
        bool ok = true;
        for (int i = 0; i < times; ++i) {
            ok = (atomically ? store.Transact(replace) : replace()) && ok;
            pollfd p{told[0], POLLIN, 0};
            if (::poll(&p, 1, 0) == 1) break;
        }
        ::close(ends[1]);
        ::close(told[0]);
        int status = 0;
        waitpid(reader, &status, 0);
        return ok && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The rollback journal syncs at every commit: fewer rounds keep it quick.
    const int rounds = GetParam() == Store::Journal::Wal ? 60 : 15;
    EXPECT_EQ(missedWhileReplacing(true, rounds), 0);
    // The fixture sees the fault (the rollback journal's syncs make the
    // gaps rare there, and slow to meet).
    if (GetParam() == Store::Journal::Wal) {
        EXPECT_GT(missedWhileReplacing(false, 50 * rounds), 0) << "the reader never looked between two steps";
    }

    EXPECT_FALSE(store.Transact([&] { return store.DeleteTree(key) && false; }));
    EXPECT_TRUE(store.KeyExists(key)) << "a refused batch keeps nothing";
    TempDir other;
    const Store elsewhere(other / "other.sqlite", GetParam());
    EXPECT_FALSE(store.Transact([&] { return SetDword(store, key, u"x", 3) && SetDword(elsewhere, u"K", u"", 4); }));
    EXPECT_FALSE(store.GetValue(key, u"x"));
    EXPECT_FALSE(elsewhere.KeyExists(u"K"));
}

// Reads run together see one state of the store: a write another
// connection commits meanwhile shows only after them (WAL; the rollback
// journal keeps writers out while a reader reads). They answer what the
// reads answer, and a store not made yet is not made by them.
TEST_P(StoreTest, ReadsRunTogetherSeeOneStateOfTheStore)
{
    const bool wal = GetParam() == Store::Journal::Wal;
    ASSERT_TRUE(SetDword(store, u"K", u"n", 1));
    std::uint32_t first = 0, second = 0;
    bool written = false;
    EXPECT_TRUE(store.Read([&] {
        const auto before = store.GetValue(u"K", u"n");
        if (wal) std::thread([&] { written = SetDword(Store(store.File(), GetParam()), u"K", u"n", 2); }).join();
        const auto after = store.GetValue(u"K", u"n");
        if (!before || !after) return false;
        first = Dword(*before);
        second = Dword(*after);
        return true;
    }));
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 1u);
    if (wal) {
        EXPECT_TRUE(written);
        const auto now = store.GetValue(u"K", u"n");
        ASSERT_TRUE(now);
        EXPECT_EQ(Dword(*now), 2u);
    }
    EXPECT_FALSE(store.Read([] { return false; }));
    TempDir other;
    const Store missing(other / "none.sqlite", GetParam());
    EXPECT_FALSE(missing.Read([] { return true; }));
    EXPECT_FALSE(std::filesystem::exists(other / "none.sqlite"));
}

// A tree replaced whole is written only where it differs from what it
// should hold: a server registered again over its own entries leaves the
// files as they were, while anything stale (an extra value or key, another
// text, another spelling, a missing value) has the tree rewritten. TreeHolds
// tells which without writing.
TEST_P(StoreTest, ATreeReplacedByWhatItHoldsIsNotWritten)
{
    const std::u16string key = u"Classes\\CLSID\\{A}";
    const std::vector<TreeValue> values = {TextValue(u"", u"", u"first"), TextValue(u"InprocServer32", u"", u"/a.so"),
                                           TextValue(u"InprocServer32", u"ThreadingModel", u"Both")};
    const std::vector<std::u16string> keys = {u"Programmable"};
    auto files = [&] {
        std::string bytes;
        for (const std::string& f : {store.File(), store.File() + "-wal"}) {
            std::ifstream in(f, std::ios::binary);
            bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            bytes += '|';
        }
        return bytes;
    };
    struct Case {
        const char* what;
        std::function<bool()> disturb; // null: nothing
    };
    const Case cases[] = {
        {"as written", nullptr},
        {"an extra value", [&] { return SetDword(store, key + u"\\InprocServer32", u"x", 1); }},
        {"an extra key", [&] { return store.CreateKey(key + u"\\Stale\\Deeper"); }},
        {"another text", [&] { return store.ReplaceTree(key, {TextValue(u"", u"", u"other")}); }},
        {"another spelling",
         [&] { return store.DeleteTree(key + u"\\programmable") && store.CreateKey(key + u"\\PROGRAMMABLE"); }},
        {"a missing value", [&] { return store.DeleteValue(key + u"\\InprocServer32", u"ThreadingModel"); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(store.ReplaceTree(key, values, keys)) << c.what;
        if (c.disturb) {
            ASSERT_TRUE(c.disturb()) << c.what;
        }
        const std::string before = files();
        // The look alone tells the same, and writes nothing.
        EXPECT_EQ(c.disturb == nullptr, store.TreeHolds(key, values, keys)) << c.what;
        EXPECT_EQ(files(), before) << c.what;
        ASSERT_TRUE(store.ReplaceTree(key, values, keys)) << c.what;
        EXPECT_EQ(c.disturb == nullptr, files() == before) << c.what;
        EXPECT_TRUE(store.TreeHolds(key, values, keys)) << c.what;
        EXPECT_EQ(store.SubKeys(key), (std::vector<std::u16string>{u"InprocServer32", u"Programmable"})) << c.what;
        EXPECT_EQ(store.ValueNames(key + u"\\InprocServer32"), (std::vector<std::u16string>{u"", u"ThreadingModel"}))
            << c.what;
        const auto model = store.GetValue(key + u"\\InprocServer32", u"threadingmodel");
        ASSERT_TRUE(model) << c.what;
        EXPECT_EQ(model->data, values[2].data) << c.what;
    }
    EXPECT_TRUE(store.Transact([&] { return store.ReplaceTree(key, values, keys); })) << "inside a transaction";
    EXPECT_FALSE(store.ReplaceTree(u"", values)) << "the root stays";
}

TEST_P(StoreTest, ValuesAreListedAndDeletedOneByOne)
{
    EXPECT_FALSE(store.ValueNames(u"Missing"));
    ASSERT_TRUE(SetDword(store, u"K", u"beta", 1));
    ASSERT_TRUE(SetDword(store, u"K", u"Alpha", 2));
    ASSERT_TRUE(SetDword(store, u"K", u"", 3));
    ASSERT_TRUE(SetDword(store, u"K\\Sub", u"gamma", 4));
    auto names = store.ValueNames(u"k");
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::u16string>{u"", u"Alpha", u"beta"}));
    EXPECT_TRUE(store.DeleteValue(u"K", u"ALPHA"));
    EXPECT_TRUE(store.DeleteValue(u"K", u"never there"));
    names = store.ValueNames(u"K");
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::u16string>{u"", u"beta"}));
    EXPECT_TRUE(store.KeyExists(u"K")) << "a key outlives its values";
    EXPECT_TRUE(store.GetValue(u"K\\Sub", u"gamma"));
}

TEST(StoreWithoutFile, DeletesSucceedAndCreateNothing)
{
    TempDir dir;
    const Store store(dir / "none/registry.sqlite", Store::Journal::Wal);
    EXPECT_TRUE(store.DeleteTree(u"A\\B"));
    EXPECT_TRUE(store.DeleteValue(u"A", u"v"));
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

INSTANTIATE_TEST_SUITE_P(Journals, StoreTest, ::testing::Values(Store::Journal::Wal, Store::Journal::Rollback));

namespace {

// Runs fn in a child process that ends as a program does (its threads' and
// static objects' destructors run); true when it exited with 0.
template <class Fn>
bool InExitingChild(Fn fn)
{
    const pid_t pid = fork();
    if (pid == 0) std::exit(fn() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every kind of operation, so that each statement the store runs has been
// used on the connection.
bool UseEveryOperation(const Store& s, std::uint32_t n)
{
    const std::vector<TreeValue> tree{TextValue(u"Sub", u"t", u"text")};
    return SetDword(s, u"Software\\K", u"v", n) && SetDword(s, u"Software\\K", u"gone", n) &&
        s.DeleteValue(u"Software\\K", u"gone") && s.CreateKey(u"Software\\K\\Child") && s.KeyExists(u"Software\\K") &&
        s.GetValue(u"Software\\K", u"v") && s.SubKeys(u"Software\\K") && s.ValueNames(u"Software\\K") &&
        s.ReplaceTree(u"Software\\Tree", tree) && s.ReplaceTree(u"Software\\Tree", tree) &&
        SetDword(s, u"Software\\Old", u"v", n) && s.DeleteTree(u"Software\\Old") &&
        s.Transact([&] { return SetDword(s, u"Software\\K", u"w", n) && s.CreateKey(u"Software\\K\\T"); }) &&
        !s.Transact([&] { // undone: the rollback's statements too
            SetDword(s, u"Software\\K", u"w", 0);
            return false;
        });
}

} // namespace

// A connection keeps its statements prepared between operations: it still
// closes whole (a WAL store's last connection checkpoints and removes its
// WAL), and each kept statement reads what another process wrote since.
TEST(StoreConnections, CloseWholeAndSeeOtherProcessesWrites)
{
    TempDir dir;
    const std::string file = dir / "hive/registry.sqlite";
    const Store store(file, Store::Journal::Wal);
    ASSERT_TRUE(InExitingChild([&] {
        bool used = UseEveryOperation(store, 1);
        std::thread([&] { used = used && UseEveryOperation(store, 2); }).join();
        return used;
    }));
    EXPECT_FALSE(std::filesystem::exists(file + "-wal")) << "a connection was left open";
    EXPECT_FALSE(std::filesystem::exists(file + "-shm")) << "a connection was left open";

    // This process's connection keeps its statements across the children's
    // writes.
    ASSERT_TRUE(UseEveryOperation(store, 3));
    ASSERT_TRUE(InExitingChild([&] {
        return SetDword(store, u"Software\\K", u"v", 4) && store.DeleteValue(u"Software\\K", u"w") &&
            store.CreateKey(u"Software\\K\\Late") && store.DeleteTree(u"Software\\Tree");
    }));
    const auto v = store.GetValue(u"Software\\K", u"v");
    ASSERT_TRUE(v);
    EXPECT_EQ(Dword(*v), 4u);
    EXPECT_EQ(store.ValueNames(u"Software\\K"), (std::vector<std::u16string>{u"v"}));
    EXPECT_EQ(store.SubKeys(u"Software\\K"), (std::vector<std::u16string>{u"Child", u"Late", u"T"}));
    EXPECT_FALSE(store.KeyExists(u"Software\\Tree"));
}

// A run of calls looks at the store's file once: values are still read
// afresh at each call, while a store replaced meanwhile is seen from the next
// run on; an inner run's end does not end the outer one.
TEST(ThreadRun, ReadsValuesAfreshAndSeesAReplacedStoreAtTheNextRun)
{
    TempDir dir;
    const std::string file = dir / "hive/registry.sqlite";
    const Store store(file, Store::Journal::Rollback);
    ASSERT_TRUE(SetDword(store, u"Software\\K", u"v", 1));
    const auto elsewhere = [&](const std::function<bool()>& fn) {
        bool done = false;
        std::thread([&] { done = fn(); }).join();
        return done;
    };
    const auto read = [&] {
        const auto v = store.GetValue(u"Software\\K", u"v");
        return v ? Dword(*v) : 0u;
    };
    {
        const ThreadRun run;
        EXPECT_EQ(read(), 1u);
        ASSERT_TRUE(elsewhere([&] { return SetDword(store, u"Software\\K", u"v", 2); }));
        EXPECT_EQ(read(), 2u) << "a value written meanwhile";
        {
            const ThreadRun inner;
            EXPECT_EQ(read(), 2u);
        }
        std::filesystem::rename(file, file + ".old");
        ASSERT_TRUE(elsewhere([&] { return SetDword(store, u"Software\\K", u"v", 3); }));
        EXPECT_EQ(read(), 2u) << "the store checked at the run's first call serves the run";
    }
    EXPECT_EQ(read(), 3u) << "the store in place now";
    {
        const ThreadRun run;
        EXPECT_EQ(read(), 3u);
    }
}

// A key found or made is not looked for again in the run, but a value
// written then still makes its key: another program's deletion of the key
// meanwhile loses nothing written after it.
TEST(ThreadRun, KeysAreLookedForOnceAndWritesStillMakeTheirKeys)
{
    TempDir dir;
    const Store store(dir / "hive/registry.sqlite", Store::Journal::Wal);
    {
        const ThreadRun run;
        ASSERT_TRUE(store.CreateKey(u"Software\\K"));
        bool deleted = false;
        std::thread([&] { deleted = store.DeleteTree(u"Software\\K"); }).join();
        ASSERT_TRUE(deleted);
        EXPECT_TRUE(store.KeyExists(u"Software\\K")) << "found once in the run";
        EXPECT_TRUE(store.CreateKey(u"Software\\K"));
        EXPECT_TRUE(SetDword(store, u"Software\\K", u"v", 5));
        // This thread's own deletion is seen at once.
        ASSERT_TRUE(store.DeleteTree(u"Software\\K\\Sub") && store.CreateKey(u"Software\\K\\Sub"));
        ASSERT_TRUE(store.DeleteTree(u"Software\\K\\Sub"));
        EXPECT_FALSE(store.KeyExists(u"Software\\K\\Sub"));
        // Nor is a key made in a transaction undone taken for made.
        EXPECT_FALSE(store.Transact([&] { return !store.CreateKey(u"Software\\Undone"); }));
        EXPECT_FALSE(store.KeyExists(u"Software\\Undone"));
    }
    EXPECT_TRUE(store.KeyExists(u"Software\\K"));
    const auto v = store.GetValue(u"Software\\K", u"v");
    ASSERT_TRUE(v);
    EXPECT_EQ(Dword(*v), 5u);
    bool deleted = false;
    std::thread([&] { deleted = store.DeleteTree(u"Software\\K"); }).join();
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(store.KeyExists(u"Software\\K")) << "outside a run the key is looked for at each call";
}

TEST(MachineHive, IsReadableByAUserWhoCannotWriteIt)
{
    TempDir dir(TempDir::Public); // the unprivileged child must reach it
    const std::string folder = dir / "etc";
    const Store seeded(folder + "/registry.sqlite", Store::Journal::Rollback);
    ASSERT_TRUE(SetDword(seeded, u"Software\\Tervane", u"DvdBitRateHigh", 7620000));
    chmod(dir.path().c_str(), 0755);
    chmod(folder.c_str(), 0555);
    chmod((folder + "/registry.sqlite").c_str(), 0444);

    EXPECT_TRUE(InChild([&] {
        // As root, become an ordinary user first; otherwise the modes suffice.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
        const Store reader(folder + "/registry.sqlite", Store::Journal::Rollback);
        auto v = reader.GetValue(u"software\\tervane", u"dvdbitratehigh");
        return v && Dword(*v) == 7620000 && !SetDword(reader, u"Software\\Tervane", u"x", 1);
    }));
}

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A store of some pages, written by another process so that no connection
// of this one knows it.
bool MakeStore(const std::string& file)
{
    return InChild([&] {
        const Store seeded(file, Store::Journal::Rollback);
        for (std::uint32_t i = 0; i < 300; ++i) {
            const std::string name = "value" + std::to_string(i) + std::string(150, 'v');
            if (!SetDword(seeded, u"Software\\Tervane", std::u16string(name.begin(), name.end()), i)) return false;
        }
        return true;
    });
}

std::vector<DamageNotice> g_notices;
void Collect(const DamageNotice& notice)
{
    g_notices.push_back(notice);
}

std::vector<std::string> AsideFiles(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("registry.sqlite.corrupt-", 0) == 0 && name.find("-wal") == std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

} // namespace

// A damaged user store is moved aside, kept, and replaced by a fresh one at
// once; a damaged machine store stays where it is and is reported once.
TEST(DamagedStore, UserStoreIsSetAsideMachineStoreIsLeft)
{
    const struct {
        const char* name;
        void (*damage)(const std::string& file);
    } cases[] = {
        {"garbage", [](const std::string& file) { WriteAll(file, std::string(8192, '\x5A')); }},
        {"truncated",
         [](const std::string& file) { std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2); }},
        {"flipped",
         [](const std::string& file) {
             std::string bytes = ReadAll(file);
             for (std::size_t i = 4096; i < 4104 && i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>(bytes[i] ^ 0xFF);
             WriteAll(file, bytes);
         }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string file = dir / "registry.sqlite";
        ASSERT_TRUE(MakeStore(file)) << c.name;
        c.damage(file);
        const std::string damaged = ReadAll(file);

        EXPECT_TRUE(InChild([&] {
            setenv(USER_HIVE_ENV, file.c_str(), 1);
            const Store user(Hive::CurrentUser);
            if (user.GetValue(u"Software\\Tervane", u"x")) return false;
            SetDamageHandler(&Collect); // notices of damage found earlier arrive now
            if (!SetDword(user, u"Software\\Tervane", u"x", 5)) return false;
            auto v = user.GetValue(u"Software\\Tervane", u"x");
            const auto aside = AsideFiles(dir.path());
            return v && Dword(*v) == 5 && aside.size() == 1 && ReadAll(aside[0]) == damaged && g_notices.size() == 1 &&
                g_notices[0].file == file && g_notices[0].movedTo == aside[0];
        })) << c.name;

        const std::string machine = dir / "machine.sqlite";
        ASSERT_TRUE(MakeStore(machine)) << c.name;
        c.damage(machine);
        const std::string machineBytes = ReadAll(machine);
        EXPECT_TRUE(InChild([&] {
            setenv(MACHINE_HIVE_ENV, machine.c_str(), 1);
            SetDamageHandler(&Collect);
            const Store store(Hive::LocalMachine);
            for (int i = 0; i < 3; ++i) {
                if (store.GetValue(u"Software\\Tervane", u"value1")) return false;
            }
            return g_notices.size() == 1 && g_notices[0].file == machine && g_notices[0].movedTo.empty();
        })) << c.name;
        EXPECT_EQ(ReadAll(machine), machineBytes) << c.name;
    }
}

// A user store another program holds locked is no damaged one: the read
// fails while the lock is held and finds the old values once it is let go;
// nothing is moved aside and no damage is told. The first read waits out
// the store's busy timeout (ten seconds) before it gives up.
TEST(LockedStore, IsNotTakenForDamaged)
{
    TempDir dir;
    const std::string file = dir / "registry.sqlite";
    ASSERT_TRUE(InChild([&] { return SetDword(Store(file, Store::Journal::Wal), u"Software\\Tervane", u"x", 5); }));

    EXPECT_TRUE(InChild([&] {
        setenv(USER_HIVE_ENV, file.c_str(), 1);
        SetDamageHandler(&Collect);
        // Connections are kept per thread: each read on a thread of its own
        // opens and checks the store anew.
        auto read = [] {
            std::optional<Value> v;
            std::thread([&] { v = Store(Hive::CurrentUser).GetValue(u"Software\\Tervane", u"x"); }).join();
            return v;
        };
        sqlite3* other = nullptr;
        if (sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_exec(other,
                         "PRAGMA locking_mode=EXCLUSIVE; BEGIN IMMEDIATE;"
                         " UPDATE reg_values SET data = x'09000000';",
                         nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(other);
            return false;
        }
        const bool failedWhileLocked = !read() && AsideFiles(dir.path()).empty() && g_notices.empty();
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        const auto v = read();
        return failedWhileLocked && v && Dword(*v) == 5 && AsideFiles(dir.path()).empty() && g_notices.empty();
    }));
}

// The user's store and its journal are the user's alone.
TEST(UserStore, IsMadeReadableByTheUserOnly)
{
    TempDir dir;
    const std::string file = dir / "hive/registry.sqlite";
    EXPECT_TRUE(InChild([&] {
        umask(022);
        setenv(USER_HIVE_ENV, file.c_str(), 1);
        const Store user(Hive::CurrentUser);
        if (!SetDword(user, u"Software\\Tervane", u"x", 1)) return false;
        for (const std::string& made : {file, file + "-wal"}) {
            struct stat st;
            if (lstat(made.c_str(), &st) != 0 || (st.st_mode & 0777) != 0600) return false;
        }
        return true;
    }));
}

TEST(HiveFile, FollowsTheEnvironment)
{
    struct Case {
        const char* user;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/t/u.sqlite", "/x", "/h", "/t/u.sqlite"},
        {nullptr, "/x", "/h", "/x/discaro/registry.sqlite"},
        {nullptr, "relative", "/h", "/h/.config/discaro/registry.sqlite"},
        {nullptr, nullptr, "/h", "/h/.config/discaro/registry.sqlite"},
    };
    auto saved = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto oldUser = saved(USER_HIVE_ENV), oldXdg = saved("XDG_CONFIG_HOME"), oldHome = saved("HOME"),
               oldMachine = saved(MACHINE_HIVE_ENV);
    auto put = [](const char* name, const std::optional<std::string>& v) {
        if (v)
            setenv(name, v->c_str(), 1);
        else
            unsetenv(name);
    };
    auto putc = [&](const char* name, const char* v) { put(name, v ? std::optional<std::string>(v) : std::nullopt); };
    for (const Case& c : cases) {
        putc(USER_HIVE_ENV, c.user);
        putc("XDG_CONFIG_HOME", c.xdg);
        putc("HOME", c.home);
        EXPECT_EQ(HiveFile(Hive::CurrentUser), c.expected);
    }
    unsetenv(MACHINE_HIVE_ENV);
    EXPECT_EQ(HiveFile(Hive::LocalMachine), "/etc/discaro/registry.sqlite");
    setenv(MACHINE_HIVE_ENV, "/t/m.sqlite", 1);
    EXPECT_EQ(HiveFile(Hive::LocalMachine), "/t/m.sqlite");
    put(USER_HIVE_ENV, oldUser);
    put("XDG_CONFIG_HOME", oldXdg);
    put("HOME", oldHome);
    put(MACHINE_HIVE_ENV, oldMachine);
}
