/*
 * Registers two made-up classes in test hives and checks that registration is all or nothing: a
 * failed attempt leaves the store as it was, and an unchanged one writes nothing. The Registration
 * fixture points registration at the user hive, and AnythingLeft looks for the keys afterwards.
 * FailRegistrationWriteAfter(n) lets n writes through and fails the next, which is how the tests
 * stop at a chosen point; -1 turns it off. Both settings outlive a test, so TearDown puts them
 * back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "Com/Com.h"
#include "Com/Registration.h"
#include "ComTestSupport.h"

using namespace ComTest;
using Discaro::Com::ClassInfo;
using Discaro::Com::GuidToString;

namespace {

constexpr CLSID CLSID_A = Discaro::Com::MakeGuid("1B2C3D4E-0000-4000-8000-00000000000A");
constexpr CLSID CLSID_B = Discaro::Com::MakeGuid("1B2C3D4E-0000-4000-8000-00000000000B");
constexpr CATID CATID_X = Discaro::Com::MakeGuid("1B2C3D4E-0000-4000-8000-0000000000CA");
constexpr CATID CATID_Y = Discaro::Com::MakeGuid("1B2C3D4E-0000-4000-8000-0000000000CB");
// Shared by both classes; the count at the end of each CLASSES entry says how much of it applies.
// The first class takes 2 and is in both categories, the second takes 1 and is in CATID_X only.
const CATID BOTH[] = {CATID_X, CATID_Y};

const ClassInfo CLASSES[] = {
    {CLSID_A, u"first", u"Test.A.1", u"Test.A", u"Apartment", true, nullptr, BOTH, 2},
    {CLSID_B, u"second", u"Test.B.1", nullptr, nullptr, false, nullptr, BOTH, 1},
};

// Everything a registration of CLASSES may write.
bool AnythingLeft(const Discaro::Registry::Store& store)
{
    // One key found is enough, so false means that the ProgIDs and the class keys are all gone.
    for (const char16_t* key :
         {u"Software\\Classes\\Test.A.1", u"Software\\Classes\\Test.A", u"Software\\Classes\\Test.B.1"})
        if (store.KeyExists(key)) return true;
    return store.KeyExists(ClassKey(GuidToString(CLSID_A))) || store.KeyExists(ClassKey(GuidToString(CLSID_B)));
}

// How many of this process's descriptors are open on file.
int DescriptorsOn(const std::string& file)
{
    int count = 0;
    std::error_code error;
    // Each entry is a symbolic link to what the descriptor has open. The links hold resolved
    // absolute paths, so the caller must pass a canonical one or nothing will match.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        // A descriptor may vanish between listing and reading; the error code keeps that from
        // throwing, and the empty path returned matches no file.
        if (std::filesystem::read_symlink(entry.path(), unreadable) == std::filesystem::path(file)) ++count;
    }
    return count;
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override { Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User); }
    void TearDown() override
    {
        // Also runs after a failed ASSERT, so a test that stops with the hook armed does not make
        // the next one fail.
        Discaro::Com::Testing::FailRegistrationWriteAfter(-1);
        Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::Machine);
    }
    TestHives hives;
};

} // namespace

TEST_F(Registration, FailingHalfwayRemovesWhatItWrote)
{
    const auto user = hives.User();
    int writes = 0;
    // Allows one more write each round: with 0 the first write fails, with 1 the second, and so on
    // until registration gets through. Each possible stopping point is thus tried once, and writes
    // ends as the number a full registration needs.
    for (;; ++writes) {
        // Ends the test if registration never succeeds, where the loop would otherwise run
        // forever.
        ASSERT_LT(writes, 100);
        Discaro::Com::Testing::FailRegistrationWriteAfter(writes);
        // Any address inside the test binary will do here; the function is not called through it.
        // A null address is refused, see RefusedDescriptions.
        const HRESULT hr = Discaro::Com::RegisterClasses(reinterpret_cast<const void*>(&AnythingLeft), CLASSES, 2);
        if (SUCCEEDED(hr)) break;
        EXPECT_EQ(hr, SELFREG_E_CLASS) << "write " << writes;
        EXPECT_FALSE(AnythingLeft(user)) << "after failing write " << writes;
    }
    // Makes sure the loop really failed at many different points and did not succeed almost at
    // once.
    EXPECT_GT(writes, 10);
    EXPECT_TRUE(AnythingLeft(user));
    const auto inCategory = [](REFCATID c) {
        auto v = Discaro::Com::ClassesInCategory(c);
        // Sorted so that the comparison does not depend on the order in which the category lists
        // its classes.
        std::sort(v.begin(), v.end(), Discaro::Com::GuidLess());
        return v;
    };
    EXPECT_EQ(inCategory(CATID_X), (std::vector<CLSID>{CLSID_A, CLSID_B}));
    EXPECT_EQ(inCategory(CATID_Y), (std::vector<CLSID>{CLSID_A}));
    ASSERT_EQ(Discaro::Com::UnregisterClasses(CLASSES, 2), S_OK);
    EXPECT_FALSE(AnythingLeft(user));
    EXPECT_TRUE(inCategory(CATID_X).empty());
}

// The class table's reads and the program's own go through one store
// connection per thread: each further connection opens and checks the
// database again.
TEST_F(Registration, TheClassTableAndTheProgramShareTheThreadsConnection)
{
    const std::string file = hives.User().File();
    // A new thread starts without a store connection of its own, so what is open at the end was
    // opened by the calls below. A failing ASSERT only leaves the lambda, and join still runs.
    std::thread([&] {
        ASSERT_EQ(Discaro::Com::RegisterClasses(reinterpret_cast<const void*>(&AnythingLeft), CLASSES, 1), S_OK);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"Test.A.1", &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_A);
        EXPECT_TRUE(hives.User().KeyExists(ClassKey(GuidToString(CLSID_A))));
        // The count covers the whole process, so 1 means that registration, the ProgID lookup and
        // the direct read did not open a second connection.
        EXPECT_EQ(DescriptorsOn(std::filesystem::canonical(file)), 1);
    }).join();
}

TEST_F(Registration, AFailedUpdateKeepsTheEarlierRegistration)
{
    ASSERT_EQ(Discaro::Com::RegisterClasses(reinterpret_cast<const void*>(&AnythingLeft), CLASSES, 1), S_OK);
    // The fourth write fails while the second class is being added. Undoing that must remove the
    // new class without touching the first, which was there before the call.
    Discaro::Com::Testing::FailRegistrationWriteAfter(3);
    EXPECT_EQ(Discaro::Com::RegisterClasses(reinterpret_cast<const void*>(&AnythingLeft), CLASSES, 2), SELFREG_E_CLASS);
    EXPECT_TRUE(hives.User().KeyExists(ClassKey(GuidToString(CLSID_A)) + u"\\InprocServer32"));
    EXPECT_FALSE(hives.User().KeyExists(ClassKey(GuidToString(CLSID_B))));
}

TEST_F(Registration, RefusedDescriptions)
{
    // A backslash separates registry keys, so this ProgID would name a nested key instead of one
    // class name.
    const ClassInfo badProgId[] = {{CLSID_A, u"x", u"Bad\\ProgID", nullptr, nullptr, false, nullptr, nullptr, 0}};
    const ClassInfo nullClass[] = {{CLSID_NULL, u"x", nullptr, nullptr, nullptr, false, nullptr, nullptr, 0}};
    const void* here = reinterpret_cast<const void*>(&AnythingLeft);
    EXPECT_EQ(Discaro::Com::RegisterClasses(here, badProgId, 1), E_INVALIDARG);
    EXPECT_EQ(Discaro::Com::RegisterClasses(here, nullClass, 1), E_INVALIDARG);
    // The description is valid here; only the missing module address makes it fail, and with a
    // different code from the two above.
    EXPECT_EQ(Discaro::Com::RegisterClasses(nullptr, CLASSES, 1), SELFREG_E_CLASS);
    EXPECT_FALSE(AnythingLeft(hives.User()));
    // ProgIDs whose CurVer chain loops resolve to nothing.
    const auto user = hives.User();
    // The lookup goes from Loop.A to Loop.B and back to Loop.A, so following CurVer without a
    // limit would never end.
    ASSERT_TRUE(WriteText(user, u"Software\\Classes\\Loop.A\\CurVer", u"", u"Loop.B"));
    ASSERT_TRUE(WriteText(user, u"Software\\Classes\\Loop.B\\CurVer", u"", u"Loop.A"));
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"Loop.A", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Bad\\Name", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
}

// A registration the store holds already is not written again (the write
// hook would fail any write); one that differs anywhere, a value's type
// included, is written whole again.
TEST_F(Registration, OnlyAMissingOrDifferentRegistrationIsWritten)
{
    const void* here = reinterpret_cast<const void*>(&AnythingLeft);
    const auto user = hives.User();
    const std::u16string a = ClassKey(GuidToString(CLSID_A));
    ASSERT_EQ(Discaro::Com::RegisterClasses(here, CLASSES, 2), S_OK);
    // Type and bytes as first written, the reference that each repair below is compared with.
    const auto path = user.GetValue(a + u"\\InprocServer32", u"");
    ASSERT_TRUE(path);
    Discaro::Com::Testing::FailRegistrationWriteAfter(0);
    EXPECT_EQ(Discaro::Com::RegisterClasses(here, CLASSES, 2), S_OK);

    const std::u16string inproc = a + u"\\InprocServer32";
    const struct {
        const char* change;
        std::function<bool()> make;
    } changes[] = {
        {"another module path", [&] { return WriteText(user, inproc, u"", u"/elsewhere/module.so"); }},
        {"a value gone", [&] { return user.DeleteValue(inproc, u"ThreadingModel"); }},
        {"a key gone", [&] { return user.DeleteTree(a + u"\\Programmable"); }},
        {"a ProgID gone", [&] { return user.DeleteTree(u"Software\\Classes\\Test.B.1"); }},
        {"the same text as another type",
         [&] {
             // Writes the very same bytes back under another type, so a comparison of the data
             // alone would miss the change.
             return user.SetValue(inproc, u"", Discaro::Registry::REG_EXPAND_SZ, path->data.data(), path->data.size());
         }},
    };
    // Each round damages a complete registration and ends with it repaired, so the changes do not
    // build up on one another.
    for (const auto& [change, make] : changes) {
        SCOPED_TRACE(change);
        // If the change itself failed, the store would still match and the round would prove
        // nothing.
        ASSERT_TRUE(make());
        Discaro::Com::Testing::FailRegistrationWriteAfter(0);
        // With no write allowed, failure shows that the difference was noticed. The damage is
        // still there afterwards, and the next call, with the hook off, repairs it.
        EXPECT_EQ(Discaro::Com::RegisterClasses(here, CLASSES, 2), SELFREG_E_CLASS);
        Discaro::Com::Testing::FailRegistrationWriteAfter(-1);
        EXPECT_EQ(Discaro::Com::RegisterClasses(here, CLASSES, 2), S_OK);
        const auto now = user.GetValue(inproc, u"");
        ASSERT_TRUE(now);
        EXPECT_EQ(now->type, path->type);
        EXPECT_EQ(now->data, path->data);
        EXPECT_TRUE(user.KeyExists(a + u"\\Programmable"));
        EXPECT_TRUE(user.KeyExists(u"Software\\Classes\\Test.B.1"));
        ASSERT_TRUE(user.GetValue(inproc, u"ThreadingModel"));
        Discaro::Com::Testing::FailRegistrationWriteAfter(0);
        // Succeeds with writes forbidden, so the repaired registration counts as identical again.
        EXPECT_EQ(Discaro::Com::RegisterClasses(here, CLASSES, 2), S_OK);
    }
}
