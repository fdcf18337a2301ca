/*
 * Checks how an id set on a DvdmlTagMixin reaches the command tags registered before it, and how a
 * ButtonInformationRecord turns one id into a call for a direction. The recording doubles write
 * their calls as text into a shared Calls log, so one comparison covers who was told, with which
 * id and in which order. They hold the log by reference, so it is declared first in each test and
 * outlives them.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Keelform/DvdmlTagMixin.h"

using namespace Varnis;

namespace {

struct Calls {
    std::vector<std::string> log;
};

class RecordingTag : public ILCommandTag {
public:
    RecordingTag(Calls& calls, std::string name) : m_calls(calls), m_name(std::move(name)) { }
    ~RecordingTag() override = default;
    void SetDvdmlId(DvdmlId id) override { m_calls.log.push_back(m_name + "=" + std::to_string(id)); }

private:
    Calls& m_calls;
    std::string m_name;
};

class RecordingButton : public ILButtonInformation {
public:
    explicit RecordingButton(Calls& calls) : m_calls(calls) { }
    ~RecordingButton() override = default;
    void SetUpperButtonId(DvdmlId id) override { Record("up", id); }
    void SetLowerButtonId(DvdmlId id) override { Record("down", id); }
    void SetLeftButtonId(DvdmlId id) override { Record("left", id); }
    void SetRightButtonId(DvdmlId id) override { Record("right", id); }

private:
    void Record(const char* what, DvdmlId id) { m_calls.log.push_back(what + std::string("=") + std::to_string(id)); }
    Calls& m_calls;
};

TEST(DvdmlTagMixinTest, FirstIdWinsAndTagsAreToldInRegistrationOrder)
{
    Calls calls;
    RecordingTag first(calls, "first");
    RecordingTag second(calls, "second");
    DvdmlTagMixin mixin;
    EXPECT_EQ(mixin.GetDvdmlId(), 0);
    mixin.AddCommandTag(&first);
    mixin.AddCommandTag(&second);
    mixin.SetDvdmlId(5);
    // The second id changes neither the stored value, which stays 5, nor the log, where no
    // "first=7" turns up.
    mixin.SetDvdmlId(7);
    EXPECT_EQ(mixin.GetDvdmlId(), 5);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"first=5", "second=5"}));

    // A tag registered after numbering is not told.
    RecordingTag late(calls, "late");
    mixin.AddCommandTag(&late);
    EXPECT_EQ(calls.log.size(), 2u);
}

TEST(DvdmlTagMixinTest, ClearReturnsToUnnumberedAndForgetsTags)
{
    Calls calls;
    RecordingTag before(calls, "before");
    RecordingTag after(calls, "after");
    DvdmlTagMixin mixin;
    mixin.AddCommandTag(&before);
    mixin.SetDvdmlId(3);
    // Clearing opens the way for a new first id. Without it 9 would be ignored after 3, and if
    // "before" were still registered the log would also show "before=9".
    mixin.ClearCommandTags();
    EXPECT_EQ(mixin.GetDvdmlId(), 0);
    mixin.AddCommandTag(&after);
    mixin.SetDvdmlId(9);
    EXPECT_EQ(mixin.GetDvdmlId(), 9);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"before=3", "after=9"}));
}

TEST(DvdmlTagMixinTest, IdHoldsAnAddress)
{
    Calls calls;
    RecordingTag tag(calls, "tag");
    DvdmlTagMixin mixin;
    mixin.AddCommandTag(&tag);
    int element = 0;
    // DvdmlId has to be wide enough for a pointer. In a narrower type the address would be cut off
    // and the cast back would not give &element again.
    const DvdmlId address = reinterpret_cast<std::intptr_t>(&element);
    mixin.SetDvdmlId(address);
    EXPECT_EQ(reinterpret_cast<int*>(mixin.GetDvdmlId()), &element);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"tag=" + std::to_string(address)}));
}

TEST(DvdmlTagMixinTest, PlainMixinKeepsNoButtonInformation)
{
    Calls calls;
    RecordingButton button(calls);
    DvdmlTagMixin mixin;
    ILDvdmlTagMixin& asInterface = mixin;
    // Registration is accepted without effect: the id 4 set next reaches no button, so the log
    // stays empty.
    asInterface.AddButtonInformation(&button, 0);
    asInterface.SetDvdmlId(4);
    EXPECT_TRUE(calls.log.empty());
}

TEST(ButtonInformationRecordTest, DirectionSelectsTheNeighbourOperation)
{
    struct Case {
        int direction;
        const char* expected; // null: nothing told
    };
    // Directions 0 to 3 select up, down, left and right. The values just outside that range, 4 and
    // -1, are kept and reported by the record but tell the button nothing.
    const Case cases[] = {{0, "up=11"}, {1, "down=11"}, {2, "left=11"}, {3, "right=11"}, {4, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        Calls calls;
        RecordingButton button(calls);
        const ButtonInformationRecord record(&button, c.direction);
        EXPECT_EQ(record.GetButtonInformation(), &button);
        EXPECT_EQ(record.GetDirection(), c.direction);
        record.SetDvdmlId(11);
        if (c.expected == nullptr)
            EXPECT_TRUE(calls.log.empty()) << c.direction;
        else
            EXPECT_EQ(calls.log, (std::vector<std::string>{c.expected})) << c.direction;
    }
}

} // namespace
